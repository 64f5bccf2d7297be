/*
 * Helpers for the window tests: they build and show a quiet main window, drive its state as if a
 * device had connected, feed records into the device state, and simulate typing, pasting and
 * slider drags. The window is built with no taskbar, no system watching, no ports and a link
 * starter that does nothing, so tests reach it only through these helpers. Record data enters the
 * state the way a transfer would: a TransferBuffer payload is filled, then stored.
 */
#include "common/page_test_util.h"

#include "app/page_table.h"
#include "device/record_table.h"

namespace quenda::testing {

int64_t fieldOf(TfrmQuenda& w, RecordKind kind, const char* name, int index) {
    // Reads the named field from the record's current copy in the window's state; the name must
    // belong to kind, because findField's result is dereferenced directly.
    return readField(recordRow(kind).copy.at(w.state()), *findField(kind, name), index);
}

bool showActive(TfrmQuenda& w) {
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    // Returns whether the window became active within QTest's default wait.
    return QTest::qWaitForWindowActive(&w);
}

WindowOptions quietWindowOptions(QStringList args) {
    WindowOptions o;
    o.args = std::move(args);
    o.useTaskbar = false;
    o.watchSystem = false;
    // No ports are listed and starting a link does nothing, so no device is reached.
    o.enumeratePorts = [] { return PortRecords(); };
    o.startLink = [](const QString&, bool) {};
    return o;
}

std::unique_ptr<TfrmQuenda> makeShownWindow(QStringList args, std::shared_ptr<Clock> clock) {
    WindowOptions o = quietWindowOptions(std::move(args));
    // A null clock leaves the clock that WindowOptions holds by default.
    if (clock) o.clock = std::move(clock);
    auto w = std::make_unique<TfrmQuenda>(std::move(o));
    // A window that does not become active is still returned; the test gets only a warning.
    if (!showActive(*w)) qWarning("window did not become active");
    return w;
}

PageId pageNamed(const QString& name) {
    for (const PageEntry& e : pageTable())
        if (name == QLatin1String(e.name)) return e.id;
    // An unknown name ends the whole test run through qFatal.
    qFatal("no page %s", qPrintable(name));
}

void connectInMode(TfrmQuenda& w, int mode, PageId page) {
    // The mode is set before controls are enabled and Config is reported stored, so the window
    // reacts as if the device had reported that mode; the request count is then set to 0, so a
    // test counts only its own requests.
    w.state().Config.Mode = static_cast<uint8_t>(mode);
    w.EnableControls(true);
    w.RecordStored(RecordKind::Config);
    w.ShowPage(page);
    w.state().assignRequests(0);
}

void pressAt(QWidget* w, QPointF pos) {
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

void downloadLine(DeviceState& st, int n, const TScheduleRow& row) {
    TransferBuffer b;
    // Payload byte 0 holds the row number n, followed by the raw bytes of the row.
    b.Payload[0] = static_cast<uint8_t>(n);
    std::memcpy(b.Payload + 1, &row, sizeof row);
    st.storeScheduleRow(b);
}

bool readBack(DeviceState& st, RecordKind kind) {
    TransferBuffer b;
    // The state's own copy of the record is stored back, as if the device returned it unchanged;
    // the result is store's.
    std::memcpy(b.Payload, recordRow(kind).copy.at(st), recordRow(kind).size);
    return st.store(kind, b);
}

void typeInto(QLineEdit* e, const QString& text) {
    e->setFocus(Qt::MouseFocusReason);
    e->selectAll();
    // Empty text is typed as Delete on the selection, which clears the field.
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        QTest::keyClicks(e, text);
}

void pasteInto(QLineEdit* e, const QString& text) {
    e->setFocus(Qt::MouseFocusReason);
    e->selectAll();
    // insert replaces the selection in one step, like a paste, with no key events.
    e->insert(text);
}

QRect sliderHandle(QSlider* s) {
    // The option is built from the slider's current values, so the style reports where the handle
    // is drawn now.
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.maximum = s->maximum();
    opt.minimum = s->minimum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.pageStep = s->pageStep();
    opt.singleStep = s->singleStep();
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
}

bool pressAndDragTo(QSlider* s, int value) {
    const QPoint start = sliderHandle(s).center();
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, start);
    if (!s->isSliderDown()) return false;
    // Moves right one pixel at a time from the left edge and stops once the position passes value,
    // because a pixel step can skip over a value; on success the button is still held down.
    for (int x = 0; x < s->width(); ++x) {
        QTest::mouseMove(s, QPoint(x, start.y()));
        if (s->sliderPosition() == value) return true;
        if (s->sliderPosition() > value) break;
    }
    return false;
}

void release(QSlider* s) {
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, sliderHandle(s).center());
}

bool dragToExactly(QWidget* window, QSlider* s, int value) {
    const QSize base = window->size();
    // Each attempt widens the window by one more pixel, up to 23, which changes how the slider
    // maps pixels to values, until some pixel lands exactly on value.
    for (int extra = 0; extra < 24; ++extra) {
        window->resize(base.width() + extra, base.height());
        QApplication::processEvents();
        if (pressAndDragTo(s, value)) return true;
        // Released before the next width, so each attempt starts with the slider up; after a
        // successful attempt the caller must release.
        release(s);
    }
    return false;
}

} // namespace quenda::testing
