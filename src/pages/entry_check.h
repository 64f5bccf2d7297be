// Small pieces every entry control uses: the user-change check, the red mark for
// text that does not parse (with the stored value put back when the user leaves the
// control), and a wheel guard for unfocused controls.
#pragma once

#include <QString>
#include <functional>

class QLineEdit;
class QObject;
class QWidget;

namespace quenda {

// A change handler acts only for a change the user made: its control has the focus,
// or it is a slider held by the mouse (which belongs to the user even without focus).
bool userChange(const QObject* control);

// Marks a control whose text does not parse (a red background), or clears the mark.
void markUnparsed(QWidget* control, bool unparsed);
bool isMarkedUnparsed(const QWidget* control);

// While the user types, `parses` decides the mark; when the edit loses the focus its
// text becomes `storedText()`, the value that was actually stored.
void attachEntryCheck(QLineEdit* edit, std::function<bool(const QString&)> parses,
                      std::function<QString()> storedText);

// A wheel over the control while it has no focus leaves it alone and goes to its
// parent (which scrolls); the wheel no longer gives the control the focus.
void installWheelGuard(QWidget* control);

} // namespace quenda
