// The Chart page: the recorded samples as a picture filling the page; a click reads them
// again, and the right-click menu chooses the quantity the device records.
#pragma once

#include "pages/page.h"
#include "schedule/chart.h"

#include <optional>

class QAction;
class QMenu;

namespace quenda {

// The drawing surface imgTemp: shows the last picture and reports clicks and resizes.
class ChartView : public QWidget {
    Q_OBJECT
public:
    explicit ChartView(QWidget* parent = nullptr);
    void setPicture(ChartPicture picture);
    const ChartPicture& picture() const { return picture_; }
    // Hands the picture's memory back for the next drawing.
    QImage takeImage() { return std::move(picture_.image); }

signals:
    void clicked();
    void contextMenuAt(const QPoint& globalPos);
    void resized();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    ChartPicture picture_;
};

class ChartPage : public Page {
    Q_OBJECT
public:
    ChartPage(const QString& objectName, const QString& caption, WindowServices& win,
              QWidget* parent = nullptr);

    ChartView* view() const { return imgTemp_; }
    QMenu* chartMenu() const { return pumChart_; }

    // Draws the chart from the window's record copies at the surface's size, on the time
    // axis of the last read of the samples.
    void DrawChart();
    // A read of the samples moves the time axis to the device's clock of now and draws.
    // The value labels depend on the unit and the quantity: a change of either redraws, a
    // hidden page when it is shown. Other polls leave the picture alone.
    void recordChanged(RecordKind kind) override;

public slots:
    void imgTempClick();
    void imgTempResize();
    // Sets enabling and the check mark of the four sources before the menu opens.
    void pumChartPopup();
    void mnuCHMTempWaterClick() { chooseSource(csTempWater); }
    void mnuCHMTempBoardClick() { chooseSource(csTempBoard); }
    void mnuCHMVoltageClick() { chooseSource(csVoltage); }
    void mnuCHMTempSlaveClick() { chooseSource(csTempSlave); }

protected:
    void showEvent(QShowEvent* e) override;
    // A light or dark desktop palette chosen while the program runs.
    void changeEvent(QEvent* e) override;

private:
    void chooseSource(int mode);

    // When the samples were read: the device's clock and the computer's date of that
    // moment, and the interval they were recorded at.
    struct SampleTime {
        int hour = 0, minute = 0, second = 0, centisecond = 0;
        int interval = 0;
        QDateTime now;
    };
    SampleTime sampleTimeNow() const;

    ChartView* imgTemp_ = nullptr;
    QMenu* pumChart_ = nullptr;
    QAction* source_[4] = {};
    bool stale_ = false; // a redraw was skipped while the page was hidden
    std::optional<SampleTime> sampled_;
    bool drawnFahrenheit_ = false;
    int drawnSource_ = -1;
};

} // namespace quenda
