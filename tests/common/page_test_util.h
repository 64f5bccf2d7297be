// A shown, active, connected main window for driving pages as a user would.
#pragma once

#include "app/main_window.h"
#include "device/records.h"
#include "pages/page.h"
#include "pages/services.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTest>

#include <cstring>
#include <memory>

namespace quenda::testing {

// A computer clock that shows what the test sets.
class FixedClock : public Clock {
public:
    QDateTime t;
    QDateTime now() const override { return t; }
};

// A control of the window by object name; a missing one is reported.
template <class T = QWidget> T* ctl(TfrmQuenda& w, const QString& name) {
    T* c = w.findChild<T*>(name);
    if (!c) qWarning() << "no control" << name;
    return c;
}

// A field of the window's copy of a record, by its code name.
int64_t fieldOf(TfrmQuenda& w, RecordKind kind, const char* name, int index = 0);

// Shows the window and waits until it is the active one.
bool showActive(TfrmQuenda& w);

// Options for a window with no taskbar, no watching of the system, no serial ports and
// no link: the tests play the device's part.
WindowOptions quietWindowOptions(QStringList args = {});

// Quiet, shown and active; without a clock the computer's is used.
std::unique_ptr<TfrmQuenda> makeShownWindow(QStringList args = {}, std::shared_ptr<Clock> clock = {});

// The page of that object name in the page table; a name it lacks ends the test run.
PageId pageNamed(const QString& name);

// Connected in the given mode, on the given page, with no request pending.
void connectInMode(TfrmQuenda& w, int mode, PageId page);

// A left press exactly at `pos`; QTest reads (0, 0) as "the widget's centre".
void pressAt(QWidget* w, QPointF pos);

// Puts a line into the schedule the way a download does (it counts as read).
void downloadLine(DeviceState& st, int n, const TScheduleRow& row);

// A read of the state's own copy of `kind` as the link stores it: its values now count
// as the device's.
bool readBack(DeviceState& st, RecordKind kind);

// Types text into an edit the way a user does: focus, select all, keys.
void typeInto(QLineEdit* e, const QString& text);
// Pastes `text` over the whole of an edit: one change, as the user makes it.
void pasteInto(QLineEdit* e, const QString& text);

QRect sliderHandle(QSlider* s);

// Presses the handle of a slider and moves the mouse until the slider shows `value`
// (searching the pixel that maps to it); the button stays down. False if no pixel does.
bool pressAndDragTo(QSlider* s, int value);

void release(QSlider* s);

// A slider of a few hundred pixels steps by several values per pixel; widen the window
// pixel by pixel until one pixel maps exactly onto `value`. The button stays down.
bool dragToExactly(QWidget* window, QSlider* s, int value);

} // namespace quenda::testing
