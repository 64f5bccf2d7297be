// Where the main window reopens: its size, position, maximised state and whether the
// expert pages were shown, kept in the tool's settings between runs.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>

class QMainWindow;
class QWidget;

namespace quenda {

// The saved frame when some screen shows enough of its title strip to grab it; else
// the same size, held to the primary screen, centred on it (a monitor unplugged
// since, a smaller desktop).
QRect placeOnScreens(const QRect& saved, const QList<QRect>& screens, const QRect& primary);

// A first start's client rectangle: `wanted` where the free area allows, held so the
// frame around it (`frame`) lies wholly on that area, and centred on it.
QRect firstPlacement(QSize wanted, const QMargins& frame, const QRect& free);

// The window's least size within its screen's free area, frame included: `pages`, whose
// designed least size is `designed`, gives up what the window would exceed it by (its
// pages scroll). The designed size where the screen allows.
void fitMinimumToScreen(QMainWindow& window, QWidget& pages, QSize designed);

// Sizes and centres a window that has no saved place on its screen, and places it again
// once the window manager has put its frame around it, should that frame reach off the
// free area (before showing, the frame's size is a guess).
void placeFirstTime(QMainWindow& window, QSize wanted);

// At close: geometry (with the maximised state) and the expert view.
void saveWindowPlace(const QMainWindow& window, bool expertShown);
// Before the window is first shown. False when nothing was saved, and the window is
// left as it is. `expertShown` gets the saved expert view.
bool restoreWindowPlace(QMainWindow& window, bool* expertShown);

} // namespace quenda
