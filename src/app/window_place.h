// Where the main window reopens: its size, position, maximised state and whether the
// expert pages were shown, kept in the tool's settings between runs.
#pragma once

#include <QList>
#include <QRect>

class QMainWindow;

namespace quenda {

// The saved frame when some screen shows enough of its title strip to grab it; else
// the same size, held to the primary screen, centred on it (a monitor unplugged
// since, a smaller desktop).
QRect placeOnScreens(const QRect& saved, const QList<QRect>& screens, const QRect& primary);

// At close: geometry (with the maximised state) and the expert view.
void saveWindowPlace(const QMainWindow& window, bool expertShown);
// Before the window is first shown. False when nothing was saved, and the window is
// left as it is. `expertShown` gets the saved expert view.
bool restoreWindowPlace(QMainWindow& window, bool* expertShown);

} // namespace quenda
