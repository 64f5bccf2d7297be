// The light preview: what the lamp gives on a chosen date by the tool's light model (the
// twelve output levels, the weather band of seeded days, the present moment), a time
// lapse with a moving marker and the colour of the tank under it, and each channel's
// daily dose. It follows every change of the records, the user's edits included.
#pragma once

#include "light/light_model.h"
#include "pages/page.h"
#include "schedule/preview_draw.h"
#include "schedule/preview_legend.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <atomic>
#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace quenda {

// Shows the preview's picture with the play marker over it.
class PreviewSurface : public QWidget {
    Q_OBJECT
public:
    explicit PreviewSurface(QWidget* parent = nullptr);
    void setPicture(const QImage* image);
    // The marker at a minute of the day; < 0 hides it. Repaints only the columns it left
    // and entered.
    void setMarker(double minute);
    double marker() const { return marker_; }

signals:
    void resized();
    void clicked(QPointF pos);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QRect markerRect(double minute) const;
    const QImage* picture_ = nullptr;
    double marker_ = -1;
};

// The colour of the tank at the marker: a filled box whose colour changes without the
// palette's propagation and polish at every frame of the time lapse.
class LightSwatch : public QWidget {
    Q_OBJECT
public:
    explicit LightSwatch(QWidget* parent = nullptr);
    void setColour(QRgb colour);
    QRgb colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRgb colour_ = 0xFF000000;
};

class PreviewPage : public Page {
    Q_OBJECT
public:
    static constexpr int kBandDays = 30;
    static constexpr double kDoseThreshold = 5; // percent: the hours above it are counted
    static constexpr int kSpeeds[] = {60, 600, 3600};

    PreviewPage(const QString& objectName, const QString& caption, WindowServices& win,
                QWidget* parent = nullptr);
    ~PreviewPage() override;

    void recordChanged(RecordKind kind) override;
    void pageShown() override;
    void channelNamesChanged() override;
    void languageApplied() override;

    // For tests and the benchmark.
    const light::DayCurve& day() const { return day_; }
    const QImage& picture() const { return picture_.image; }
    PreviewSurface* surface() const { return img_; }
    PreviewLegend* legend() const { return legend_; }
    QComboBox* weatherChoice() const { return cmbWeather_; }
    QComboBox* speedChoice() const { return cmbSpeed_; }
    QPushButton* playButton() const { return btnPlay_; }
    bool bandShown() const { return bandFor_ == generation_ && !band_.least.empty(); }
    // Recomputes and redraws now when the setup changed (or `force`).
    void refresh(bool force = false);
    // One step of the time lapse (the timer's handler).
    void playTick();

private:
    void recordEdited(RecordKind kind);
    void showDeviceDate();
    void dateChosen();
    void redraw();
    void showDose();
    void fitDoseTable();
    void showMarker(double minute);
    void startBand();
    void bandDone(uint64_t generation, std::shared_ptr<light::WeatherBand> band);
    void togglePlay();
    double presentMinute() const;
    // The curves' colours, one of its own each, and the colours of the channels' names
    // (the light they give, mixed in the tank colour).
    std::array<QRgb, kChannels> colours() const;
    std::array<QRgb, kChannels> nameColours() const;

    PreviewSurface* img_ = nullptr;
    PreviewLegend* legend_ = nullptr;
    QLabel* lblModel_ = nullptr;
    QLabel* lblBand_ = nullptr;
    QLabel* lblSum_ = nullptr;
    QLabel* lblTime_ = nullptr;
    QDateEdit* dtp_ = nullptr;
    QPushButton* btnToday_ = nullptr;
    QComboBox* cmbWeather_ = nullptr;
    QComboBox* cmbSpeed_ = nullptr;
    QPushButton* btnPlay_ = nullptr;
    LightSwatch* swatch_ = nullptr;
    QTableWidget* tblDose_ = nullptr;
    QTimer* tmrPlay_ = nullptr;

    light::Setup setup_;
    bool haveSetup_ = false;
    light::DayCurve day_;
    PreviewPicture picture_;
    bool followDevice_ = true; // the date follows the device's until the user picks one
    QDate deviceDate_;
    int drawnPresent_ = -2; // the present minute of the last drawing
    std::array<QRgb, kChannels> lastColours_{};
    mutable std::array<int, kChannels> colourNames_{-1};
    mutable std::array<QRgb, kChannels> curveColours_{};
    bool stale_ = true; // the picture waits for the page to be shown

    // The weather band comes from a worker: seeded days take longer than a frame.
    uint64_t generation_ = 0; // of setup and date
    uint64_t bandFor_ = ~uint64_t{0};
    light::WeatherBand band_;
    std::shared_ptr<std::atomic<uint64_t>> wanted_ = std::make_shared<std::atomic<uint64_t>>(0);
    QThreadPool pool_;

    QElapsedTimer played_;
    double playFrom_ = 0;
};

} // namespace quenda
