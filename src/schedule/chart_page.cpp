/*
 * Draws the device's recorded samples as a picture in a ChartView that fills the page. The view
 * only paints the picture and reports left clicks, right clicks and resizes; the page turns a
 * click into a read of the chart, a resize into a redraw, and a right click into the source menu.
 * recordChanged, showEvent and changeEvent decide when DrawChart runs, and while the page is
 * hidden they set stale_ so that showEvent draws it later. The menu's four checkable actions write
 * the chosen mode into the Expert record, announce that record and request the new mode from the
 * device.
 */
#include "schedule/chart_page.h"

#include "lang/texts.h"
#include "pages/services.h"
#include "pages/window_services.h"
#include "values/temp_text.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quenda {

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imgTemp"));
    // paintEvent covers the whole rectangle with white before drawing the image, so Qt need not
    // clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Cross-hair while the pointer is over the chart, the default cursor elsewhere.
    setCursor(Qt::CrossCursor);
    setMinimumSize(120, 80);
}

void ChartView::setPicture(ChartPicture picture) {
    picture_ = std::move(picture);
    update();
}

void ChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The image is null before the first drawing and while takeImage has moved it out, which
    // leaves plain white. The image is drawn at its own size, so any part of a grown widget stays
    // white until the next drawing.
    if (!picture_.image.isNull()) p.drawImage(0, 0, picture_.image);
}

void ChartView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Emitted after the base handling, so the page redraws at the new size.
    emit resized();
}

void ChartView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        emit clicked();
    else if (e->button() == Qt::RightButton)
        emit contextMenuAt(e->globalPosition().toPoint());
    QWidget::mousePressEvent(e);
}

ChartPage::ChartPage(const QString& objectName, const QString& caption, WindowServices& win, QWidget* parent)
    : Page(objectName, caption, win, parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    imgTemp_ = enableWhen(EnableWhen::Connected, new ChartView(this));
    l->addWidget(imgTemp_);

    pumChart_ = new QMenu(this);
    pumChart_->setObjectName(QStringLiteral("pumChart"));
    // Captions follow the chart-source radio buttons once the language is applied.
    const struct {
        const char* name;
        const char* caption;
        void (ChartPage::*slot)();
    } items[4] = {
        {"mnuCHMTempWater", "Water temperature (Tempravik)", &ChartPage::mnuCHMTempWaterClick},
        {"mnuCHMTempBoard", "Board temperature", &ChartPage::mnuCHMTempBoardClick},
        {"mnuCHMVoltage", "Input voltage", &ChartPage::mnuCHMVoltageClick},
        {"mnuCHMTempSlave",
         "Slave temperature (measurements will only make sense if a single slave board is connected)",
         &ChartPage::mnuCHMTempSlaveClick},
    };
    // source_[i] holds the action built from items[i].
    for (int i = 0; i < 4; ++i) {
        QAction* a = pumChart_->addAction(QString::fromUtf8(items[i].caption));
        a->setObjectName(QLatin1String(items[i].name));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, items[i].slot);
        source_[i] = a;
    }
    // Enabling and check marks are refreshed each time, just before the menu shows.
    connect(pumChart_, &QMenu::aboutToShow, this, &ChartPage::pumChartPopup);
    connect(imgTemp_, &ChartView::clicked, this, &ChartPage::imgTempClick);
    connect(imgTemp_, &ChartView::resized, this, &ChartPage::imgTempResize);
    // The position is global, which is what QMenu::popup expects.
    connect(imgTemp_, &ChartView::contextMenuAt, pumChart_,
            [this](const QPoint& at) { pumChart_->popup(at); });
}

ChartPage::SampleTime ChartPage::sampleTimeNow() const {
    const DeviceState& s = win_.state();
    // The device's clock comes from Info and the interval from Expert, both in the window's state;
    // the computer's date and time are read from the window's clock at the same call.
    return {s.Info.Hour,        s.Info.Minute,          s.Info.Second,
            s.Info.Centisecond, s.Expert.ChartInterval, win_.clock().now()};
}

void ChartPage::DrawChart() {
    const DeviceState& s = win_.state();
    // Before the first read there are no samples to place; the clock of now will do.
    const SampleTime t = sampled_.value_or(sampleTimeNow());
    ChartInput in;
    in.chart = s.Chart;
    in.mode = s.Expert.ChartMode;
    in.interval = t.interval;
    in.hour = t.hour;
    in.minute = t.minute;
    in.second = t.second;
    in.centisecond = t.centisecond;
    in.now = t.now;
    in.fahrenheit = fahrenheitUnit(s.Config);
    // The unit and source drawn are remembered so that recordChanged redraws only when one of them
    // changes. For example, a Config poll that leaves the unit in Celsius does not redraw.
    drawnFahrenheit_ = in.fahrenheit;
    drawnSource_ = in.mode;
    in.locale = QLocale::system();
    in.notConnected = Msg(QStringLiteral("TempravikNotConnected"));
    in.font = imgTemp_->font();
    in.dpi = imgTemp_->logicalDpiY();
    in.colors = ChartColorsFor(palette()); // the page's: it hears of a new one before its children
    // takeImage moves the old pixels out so that DrawChart can reuse them, and setPicture puts the
    // result back before any repaint can run.
    imgTemp_->setPicture(quenda::DrawChart(in, imgTemp_->size(), imgTemp_->takeImage()));
    stale_ = false;
}

void ChartPage::recordChanged(RecordKind kind) {
    const DeviceState& s = win_.state();
    if (kind == RecordKind::Chart) {
        // The samples were read: the time axis moves to the device's clock of now.
        sampled_ = sampleTimeNow();
        DrawChart();
    } else if ((kind == RecordKind::Config && fahrenheitUnit(s.Config) != drawnFahrenheit_) ||
               (kind == RecordKind::Expert && s.Expert.ChartMode != drawnSource_)) {
        // A hidden page does not draw; stale_ makes showEvent draw it later.
        if (imgTemp_->isVisible())
            DrawChart();
        else
            stale_ = true;
    }
}

void ChartPage::imgTempClick() {
    // The chart itself is redrawn only once the read arrives as a Chart record.
    win_.raiseRequest(rqGetChart);
}

void ChartPage::imgTempResize() {
    // A resize while hidden is skipped, and showEvent notices the size mismatch.
    if (imgTemp_->isVisible()) DrawChart();
}

void ChartPage::showEvent(QShowEvent* e) {
    Page::showEvent(e);
    // A chart drawn while the page was hidden may have had another size.
    if (stale_ || imgTemp_->picture().image.size() != imgTemp_->size()) DrawChart();
}

void ChartPage::changeEvent(QEvent* e) {
    Page::changeEvent(e);
    // Only palette changes affect the picture, because its colours come from the palette.
    if (e->type() != QEvent::PaletteChange) return;
    if (imgTemp_->isVisible())
        DrawChart();
    else
        stale_ = true;
}

void ChartPage::pumChartPopup() {
    const TInfo& info = win_.state().Info;
    // Water and slave temperature can be chosen only when measured reports a value for them; board
    // and voltage can always be chosen.
    source_[csTempWater]->setEnabled(measured(info.TempWater));
    source_[csTempSlave]->setEnabled(measured(info.TempSlave));
    source_[csTempBoard]->setEnabled(true);
    source_[csVoltage]->setEnabled(true);
    const int mode = win_.state().Expert.ChartMode;
    // A mode outside 0..3 leaves no entry checked.
    for (int i = 0; i < 4; ++i)
        source_[i]->setChecked(i == mode);
}

void ChartPage::chooseSource(int mode) {
    DeviceState& s = win_.state();
    // The mode is written straight into the window's copy of the Expert record before it is
    // announced and requested.
    s.Expert.ChartMode = static_cast<uint8_t>(mode);
    // The menu's own toggle is not the truth: the record is.
    for (int i = 0; i < 4; ++i)
        source_[i]->setChecked(i == mode);
    win_.changes().announce(RecordKind::Expert);
    win_.raiseRequest(rqChartMode);
}

} // namespace quenda
