/*
 * Lays out the light preview page and keeps its picture, marker, colour swatch, band and dose
 * table in step with the device state. Record notices reach recordChanged, which calls refresh.
 * refresh rebuilds the light setup and the day's curve, bumps generation_ and starts the weather
 * band when that is chosen. redraw then builds a PreviewScene and hands the previous picture to
 * DrawPreview for reuse. The band runs day by day on a one-thread pool and returns through a
 * queued bandDone, which drops it unless its generation is still current. Playing only moves the
 * surface's marker, and while the page is hidden refresh, legend changes and bandDone set stale_
 * so pageShown draws later.
 */
#include "schedule/preview_page.h"

#include "lang/texts.h"
#include "pages/light_setup.h"
#include "pages/services.h"
#include "pages/window_services.h"
#include "schedule/day_curves.h"
#include "values/device_text.h"
#include "values/number_text.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quenda {

namespace {
constexpr QRgb kMarkerColour = 0xFFFFFFFF;
constexpr int kFrameMs = 40; // the marker's fastest pace: 25 frames a second
} // namespace

// ---- Surface ------------------------------------------------------------------------

PreviewSurface::PreviewSurface(QWidget* parent) : QWidget(parent) {
    // paintEvent covers every dirty pixel, with the picture or with black, so Qt need not clear
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(160);
}

// The surface only borrows the image; the owner must call this with null before it changes or
// frees it.
void PreviewSurface::setPicture(const QImage* image) {
    picture_ = image;
    update();
}

QRect PreviewSurface::markerRect(double minute) const {
    // Three columns around the column the line is drawn in, so the old marker is fully painted
    // over when this area repaints.
    const int x = int(std::floor(PreviewMinuteX(minute, width())));
    return QRect(x - 1, 0, 3, height());
}

void PreviewSurface::setMarker(double minute) {
    // Invalidates only the old and the new strip, so a moving marker repaints two narrow columns
    // from the picture instead of the whole widget.
    if (minute == marker_) return;
    if (marker_ >= 0) update(markerRect(marker_));
    marker_ = minute;
    if (marker_ >= 0) update(markerRect(marker_));
}

void PreviewSurface::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Copies the picture's pixels as they are instead of blending them over what was there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (picture_ && !picture_->isNull())
        p.drawImage(e->rect(), *picture_, e->rect());
    else
        p.fillRect(e->rect(), Qt::black);
    if (marker_ >= 0) {
        // The half pixel centres the one-pixel pen on a whole column, so the line covers exactly
        // that column and no more.
        const double x = std::floor(PreviewMinuteX(marker_, width())) + 0.5;
        p.setPen(QColor::fromRgba(kMarkerColour));
        p.drawLine(QLineF(x, 0, x, height()));
    }
}

void PreviewSurface::resizeEvent(QResizeEvent*) {
    emit resized();
}

void PreviewSurface::mousePressEvent(QMouseEvent* e) {
    emit clicked(e->position());
}

// ---- Swatch -------------------------------------------------------------------------

LightSwatch::LightSwatch(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LightSwatch::setColour(QRgb colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void LightSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(colour_));
    p.setPen(palette().windowText().color());
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- Page ---------------------------------------------------------------------------

PreviewPage::PreviewPage(const QString& objectName, const QString& caption, WindowServices& win,
                         QWidget* parent)
    : Page(objectName, caption, win, parent) {
    // One thread: at most one band job runs at a time, and a later one waits in the pool's queue.
    pool_.setMaxThreadCount(1);
    auto* layout = new QVBoxLayout(this);

    auto* strip = new QHBoxLayout;
    auto* lblDate = new QLabel(this);
    lblDate->setObjectName(QStringLiteral("lblPreviewDate"));
    dtp_ = new QDateEdit(this);
    dtp_->setObjectName(QStringLiteral("dtpPreview"));
    dtp_->setCalendarPopup(true);
    lblDate->setBuddy(dtp_);
    btnToday_ = new QPushButton(this);
    btnToday_->setObjectName(QStringLiteral("btnPreviewToday"));
    auto* lblWeather = new QLabel(this);
    lblWeather->setObjectName(QStringLiteral("lblPreviewWeather"));
    cmbWeather_ = new QComboBox(this);
    cmbWeather_->setObjectName(QStringLiteral("cmbPreviewWeather"));
    cmbWeather_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lblWeather->setBuddy(cmbWeather_);
    btnPlay_ = new QPushButton(this);
    btnPlay_->setObjectName(QStringLiteral("btnPreviewPlay"));
    btnPlay_->setCheckable(true);
    cmbSpeed_ = new QComboBox(this);
    cmbSpeed_->setObjectName(QStringLiteral("cmbPreviewSpeed"));
    for (const int speed : kSpeeds)
        cmbSpeed_->addItem(QString(), speed); // named in languageApplied
    // The third entry of kSpeeds is the default speed.
    cmbSpeed_->setCurrentIndex(2);
    lblTime_ = new QLabel(this);
    lblTime_->setObjectName(QStringLiteral("lblPreviewTime"));
    // Of a fixed size: a label whose text changes 25 times a second would otherwise lay out
    // the page again each time.
    lblTime_->setFixedSize(fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 8,
                           fontMetrics().height() + 4);
    swatch_ = new LightSwatch(this);
    swatch_->setObjectName(QStringLiteral("pnlPreviewSwatch"));
    swatch_->setFixedSize(56, 26);
    swatch_->setFocusPolicy(Qt::TabFocus); // a screen reader reaches its name
    for (QWidget* w : std::initializer_list<QWidget*>{lblDate, dtp_, btnToday_, lblWeather, cmbWeather_})
        strip->addWidget(w);
    strip->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{btnPlay_, cmbSpeed_, lblTime_, swatch_})
        strip->addWidget(w);
    layout->addLayout(strip);

    lblModel_ = new QLabel(this);
    lblModel_->setObjectName(QStringLiteral("lblPreviewModel"));
    lblModel_->setWordWrap(true);
    layout->addWidget(lblModel_);

    img_ = new PreviewSurface(this);
    img_->setObjectName(QStringLiteral("imgPreview"));
    img_->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(img_, 1);

    legend_ = new PreviewLegend(this);
    legend_->setObjectName(QStringLiteral("pnlPreviewLegend"));
    layout->addWidget(legend_);

    lblBand_ = new QLabel(this);
    lblBand_->setObjectName(QStringLiteral("lblPreviewBand"));
    layout->addWidget(lblBand_);

    lblSum_ = new QLabel(this);
    lblSum_->setObjectName(QStringLiteral("lblPreviewSum"));
    layout->addWidget(lblSum_);

    // Dose, hours above 5 % and, with the weather band, the band's mean dose.
    tblDose_ = new QTableWidget(3, kChannels, this);
    tblDose_->setObjectName(QStringLiteral("tblPreviewDose"));
    tblDose_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblDose_->setTabKeyNavigation(false); // Tab goes on to the next control
    // The band's dose row stays hidden until a band is shown; showDose toggles it.
    tblDose_->setRowHidden(2, true);
    tblDose_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblDose_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblDose_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblDose_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblDose_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < kChannels; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tblDose_->setItem(r, c, item);
        }
    layout->addWidget(tblDose_);

    tmrPlay_ = new QTimer(this);
    tmrPlay_->setObjectName(QStringLiteral("tmrPreviewPlay"));

    connect(dtp_, &QDateEdit::dateChanged, this, [this] { dateChosen(); });
    connect(btnToday_, &QPushButton::clicked, this, [this] {
        followDevice_ = true;
        showDeviceDate();
    });
    connect(cmbWeather_, &QComboBox::currentIndexChanged, this, [this] {
        // Index 1 is the weather band entry; languageApplied adds exactly the two entries, with no
        // weather first.
        if (cmbWeather_->currentIndex() == 1) startBand();
        redraw();
    });
    connect(btnPlay_, &QPushButton::toggled, this, [this] { togglePlay(); });
    connect(cmbSpeed_, &QComboBox::currentIndexChanged, this, [this] {
        if (tmrPlay_->isActive()) togglePlay(); // restarts at the new pace from where it is
    });
    connect(tmrPlay_, &QTimer::timeout, this, &PreviewPage::playTick);
    connect(img_, &PreviewSurface::resized, this, [this] {
        // A resize while the page is hidden draws nothing here.
        if (img_->isVisible()) redraw();
    });
    connect(img_, &PreviewSurface::clicked, this, [this](QPointF pos) {
        // A click outside the plot area yields no minute and is ignored; resetting playFrom_ and
        // the clock lets a running playback go on from the clicked minute.
        if (const auto minute = PreviewMinuteAt(pos.x(), img_->width())) {
            playFrom_ = *minute;
            played_.restart();
            showMarker(*minute);
        }
    });
    connect(legend_, &PreviewLegend::changed, this, [this] {
        if (isVisible())
            redraw();
        else
            stale_ = true;
    });
    connect(&win_.changes(), &RecordChanges::recordEdited, this, &PreviewPage::recordEdited);
    {
        // Until the device tells its date, the computer's.
        const QSignalBlocker block(dtp_);
        dtp_->setDate(win_.clock().now().date());
    }
    languageApplied();
}

PreviewPage::~PreviewPage() {
    // A band under way ends after the day it is on (the bounded wait at shutdown).
    wanted_->store(~uint64_t{0});
    pool_.waitForDone();
}

double PreviewPage::presentMinute() const {
    const TInfo& i = win_.state().Info;
    if (!deviceDate_.isValid() || dtp_->date() != deviceDate_) return -1;
    // Seconds are clamped to 0..59, so the fraction stays below a whole minute: 13:45:30 gives
    // 825.5.
    return i.Hour * 60 + i.Minute + std::clamp(int(i.Second), 0, 59) / 60.0;
}

std::array<QRgb, kChannels> PreviewPage::colours() const {
    std::array<int, kChannels> names{};
    for (int c = 0; c < kChannels; ++c)
        names[std::size_t(c)] = win_.state().Config.ColorName[c];
    // The names are spread at every poll; the colours are worked out again only when they change.
    if (names != colourNames_) {
        colourNames_ = names;
        curveColours_ = PreviewColours(names);
    }
    return curveColours_;
}

// The palette colour of each channel's name, not the legend's distinct colours: the swatch mixes
// these to look like the tank.
std::array<QRgb, kChannels> PreviewPage::nameColours() const {
    std::array<QRgb, kChannels> out{};
    for (int c = 0; c < kChannels; ++c)
        out[std::size_t(c)] = CurvePalette(win_.state().Config.ColorName[c]);
    return out;
}

void PreviewPage::showDeviceDate() {
    // Does nothing before the device has reported a date.
    if (!deviceDate_.isValid()) return;
    const QSignalBlocker block(dtp_);
    dtp_->setDate(deviceDate_);
    refresh(true);
}

void PreviewPage::dateChosen() {
    // Picking the device's date again makes the page follow the device once more.
    followDevice_ = dtp_->date() == deviceDate_;
    refresh(true);
}

void PreviewPage::recordChanged(RecordKind kind) {
    if (kind == RecordKind::Info) {
        const QDate date = DeviceDate(win_.state().Info);
        // Only a new, valid device date forces a full refresh; the same date falls through to the
        // cheaper path below.
        if (date.isValid() && date != deviceDate_) {
            deviceDate_ = date;
            if (followDevice_) {
                const QSignalBlocker block(dtp_);
                dtp_->setDate(date);
            }
            refresh(true);
            return;
        }
        // Manual mode shows the device's own levels; otherwise the marker of the present
        // moment moves once a minute.
        refresh();
        // Draws again only when the present moment's whole minute moves: with 825 drawn, 825.9
        // leaves the picture as it is and 826.0 redraws. A stale page is drawn by pageShown
        // instead.
        if (!stale_ && isVisible() && int(presentMinute()) != drawnPresent_) redraw();
        return;
    }
    // Other record kinds do not touch the light model and are ignored.
    if (kind == RecordKind::Config || kind == RecordKind::ScheduleRow || kind == RecordKind::Expert ||
        kind == RecordKind::ExpertWeather)
        refresh();
}

void PreviewPage::recordEdited(RecordKind kind) {
    recordChanged(kind);
}

void PreviewPage::pageShown() {
    refresh(); // a change no notice announced (a point dragged on the Visualization page)
    if (stale_) redraw();
}

void PreviewPage::channelNamesChanged() {
    std::array<QString, kChannels> captions;
    for (int c = 0; c < kChannels; ++c)
        captions[std::size_t(c)] = ChannelCaption(c, win_.state().Config.ColorName[c]);
    legend_->setEntries(captions, colours());
    for (int c = 0; c < kChannels; ++c) {
        const int name = win_.state().Config.ColorName[c];
        auto* header = tblDose_->horizontalHeaderItem(c);
        // Header items are created on first use and then only retitled.
        if (!header) tblDose_->setHorizontalHeaderItem(c, header = new QTableWidgetItem);
        // One word a line ("Cold", "White"): whole names fit the narrow columns at any scale.
        static const QRegularExpression wordStart(QStringLiteral("(?<=[a-z])(?=[A-Z])"));
        const QString text = ChannelLetter(c) + QLatin1Char('\n') +
                             QString(ColorName(name)).replace(wordStart, QStringLiteral("\n"));
        if (header->text() != text) header->setText(text);
    }
    fitDoseTable();
    // The curve colours follow the names; the names are spread at every poll.
    if (isVisible() && colours() != lastColours_) redraw();
}

// As high as its rows shown: the curves take the rest of the page.
void PreviewPage::fitDoseTable() {
    // Header height plus both frame edges plus each visible row, so showing or hiding the band row
    // changes the table's height.
    int height = tblDose_->horizontalHeader()->sizeHint().height() + 2 * tblDose_->frameWidth();
    for (int r = 0; r < tblDose_->rowCount(); ++r)
        if (!tblDose_->isRowHidden(r)) height += tblDose_->rowHeight(r);
    tblDose_->setFixedHeight(height);
}

void PreviewPage::languageApplied() {
    {
        const QSignalBlocker block(cmbWeather_);
        // Keeps the chosen entry across a rebuild; the first call sees -1 and picks 0. The blocker
        // keeps the rebuild from starting a band or redrawing.
        const int index = std::max(cmbWeather_->currentIndex(), 0);
        cmbWeather_->clear();
        cmbWeather_->addItem(Msg(QStringLiteral("PreviewNoWeather")));
        cmbWeather_->addItem(MsgFmt(QStringLiteral("PreviewWeatherBand"), {QString::number(kBandDays)}));
        cmbWeather_->setCurrentIndex(index);
    }
    // Items keep the order of kSpeeds, so index i names kSpeeds[i].
    for (int i = 0; i < cmbSpeed_->count(); ++i)
        cmbSpeed_->setItemText(i, MsgFmt(QStringLiteral("PreviewSpeed"), {QString::number(kSpeeds[i])}));
    btnPlay_->setText(
        Msg(btnPlay_->isChecked() ? QStringLiteral("PreviewStop") : QStringLiteral("PreviewPlay")));
    tblDose_->setVerticalHeaderLabels(
        {Msg(QStringLiteral("PreviewDose")),
         MsgFmt(QStringLiteral("PreviewHoursAbove"), {formatNumber(kDoseThreshold, "0")}),
         Msg(QStringLiteral("PreviewBandDose"))});
    swatch_->setToolTip(Msg(QStringLiteral("PreviewSwatchHint")));
    legend_->setHint(Msg(QStringLiteral("PreviewLegendHint")));
    // Re-titles the legend and the table headers in the new language.
    channelNamesChanged();
    showDose();
}

void PreviewPage::refresh(bool force) {
    light::Setup setup = LightSetupOf(win_.state());
    // Without force, nothing happens while SameLight reports the setup unchanged, so frequent
    // polls cost only the comparison.
    if (!force && haveSetup_ && SameLight(setup, setup_)) return;
    setup_ = std::move(setup);
    haveSetup_ = true;
    // The new generation marks every band started before it as out of date; storing 0 in wanted_
    // makes a running job see a mismatch and stop.
    ++generation_;
    wanted_->store(0); // a band under way for the old setup stops
    // Falls back to the device's date; with neither date valid the curve is empty, so the doses
    // are blank and the marker finds no row.
    const QDate date = dtp_->date().isValid() ? dtp_->date() : deviceDate_;
    day_ = date.isValid() ? light::dayCurve(setup_, date) : light::DayCurve{};
    showDose();
    if (cmbWeather_->currentIndex() == 1) startBand();
    if (isVisible())
        redraw();
    else
        stale_ = true;
    // Shows the marker again so the swatch mixes the new rows at the same minute.
    if (img_->marker() >= 0) showMarker(img_->marker());
}

void PreviewPage::redraw() {
    PreviewScene scene;
    scene.size = img_->size();
    scene.font = img_->font();
    scene.stepMinutes = day_.stepMinutes;
    scene.rows = day_.rows;
    // The band goes into the scene only for the weather entry and a finished band; bandKey is the
    // band's generation, so a newer band makes DrawPreview draw its ground again.
    if (cmbWeather_->currentIndex() == 1 && bandShown()) {
        scene.least = band_.least;
        scene.most = band_.most;
        scene.bandKey = bandFor_;
    }
    // lastColours_ lets channelNamesChanged tell whether the curve colours really changed since
    // this drawing.
    scene.colours = lastColours_ = colours();
    scene.shown = legend_->shown();
    scene.order = legend_->order();
    scene.presentMinute = presentMinute();
    // The whole minute drawn, compared in recordChanged to decide on the next redraw.
    drawnPresent_ = int(scene.presentMinute);
    img_->setPicture(nullptr); // its pixels are about to be reused
    // The old picture is moved in so DrawPreview can reuse its image and its cached frame and
    // ground.
    picture_ = DrawPreview(scene, std::move(picture_));
    img_->setPicture(&picture_.image);
    stale_ = false;

    QString band;
    // With no weather the text stays empty and the label is hidden; otherwise it reports either
    // the finished band's mean clouds and storms or that work is under way.
    if (cmbWeather_->currentIndex() == 1)
        band = bandShown() ? MsgFmt(QStringLiteral("PreviewBandDone"),
                                    {QString::number(kBandDays), formatNumber(band_.meanClouds, "0.0"),
                                     formatNumber(band_.meanStorms, "0.0")})
                           : Msg(QStringLiteral("PreviewBandWorking"));
    lblBand_->setText(band);
    lblBand_->setVisible(!band.isEmpty());
    showDose();
}

void PreviewPage::showDose() {
    const bool known = !day_.rows.empty();
    // Without rows every cell is blanked rather than showing zeros.
    const light::PerChannel dose = known ? light::dailyDose(day_) : light::PerChannel{};
    const light::PerChannel hours = known ? light::hoursAbove(day_, kDoseThreshold) : light::PerChannel{};
    const bool band = known && cmbWeather_->currentIndex() == 1 && bandShown();
    for (int c = 0; c < kChannels; ++c) {
        tblDose_->item(0, c)->setText(known ? formatNumber(dose[std::size_t(c)], "0.0") : QString());
        tblDose_->item(1, c)->setText(known ? formatNumber(hours[std::size_t(c)], "0.0") : QString());
        tblDose_->item(2, c)->setText(band ? formatNumber(band_.meanDose[std::size_t(c)], "0.0") : QString());
    }
    // Toggles the row only when its hidden state disagrees with `band`, then refits the height, so
    // repeated calls cost nothing.
    if (tblDose_->isRowHidden(2) == band) {
        tblDose_->setRowHidden(2, !band);
        fitDoseTable();
    }
    // The sum in force that date: a dose that moves between dates under a ramp says why.
    lblSum_->setText(
        known ? MsgFmt(QStringLiteral("PreviewSum"),
                       {formatNumber(day_.balanceSum, "0"), formatNumber(setup_.expert.BalanceSumRamp, "0")})
              : QString());
}

void PreviewPage::showMarker(double minute) {
    img_->setMarker(minute);
    const light::Levels* levels = PreviewRowAt(day_.rows, day_.stepMinutes, minute);
    // Black when the day has no row at that minute.
    const QRgb mixed = levels ? MixedLight(*levels, nameColours()) : qRgb(0, 0, 0);
    swatch_->setColour(mixed);
    // Clamped into the day for the clock text: 1439.7 shows 23:59.
    const int whole = std::clamp(int(minute), 0, light::kDayMinutes - 1);
    const QString text = formatNumber(whole / 60, "00") + QLatin1Char(':') + formatNumber(whole % 60, "00");
    if (lblTime_->text() != text) lblTime_->setText(text);
}

void PreviewPage::togglePlay() {
    const bool on = btnPlay_->isChecked();
    btnPlay_->setText(Msg(on ? QStringLiteral("PreviewStop") : QStringLiteral("PreviewPlay")));
    if (!on) {
        tmrPlay_->stop();
        return;
    }
    // From where the marker stands, else from the present moment, else from midnight.
    const double present = presentMinute();
    playFrom_ = img_->marker() >= 0 ? img_->marker() : present >= 0 ? present : 0;
    played_.start();
    const int speed = cmbSpeed_->currentData().toInt();
    Q_ASSERT(speed > 0);
    // One device minute a tick at the slow speeds, a frame's worth at the fast one.
    tmrPlay_->start(std::max(kFrameMs, 60000 / speed));
    showMarker(playFrom_);
}

void PreviewPage::playTick() {
    const int speed = cmbSpeed_->currentData().toInt();
    // The minute comes from the elapsed wall time, not from counting ticks, so late ticks do not
    // make playback drift: from 600 at speed 60, 90 s later it is 690.
    const double minute = playFrom_ + double(played_.elapsed()) * speed / 60000.0;
    // The day runs round: after 24:00 the time lapse goes on from midnight.
    showMarker(std::fmod(minute, double(light::kDayMinutes)));
}

void PreviewPage::startBand() {
    // Nothing to do when the band already belongs to this generation, or without a setup or a
    // valid date.
    if (bandFor_ == generation_ || !haveSetup_ || !dtp_->date().isValid()) return;
    const uint64_t generation = generation_;
    if (wanted_->load() == generation) return; // already under way
    wanted_->store(generation);
    // The job keeps its own copy of the shared counter and of setup, date and step, so later
    // changes on the page do not reach a running job.
    auto wanted = wanted_;
    const light::Setup setup = setup_;
    const QDate date = dtp_->date();
    const int step = day_.stepMinutes;
    pool_.start([this, wanted, setup, date, step, generation] {
        // Day by day, so a newer setup or the page's end stops it within a day's work.
        auto band = std::make_shared<light::WeatherBand>();
        for (int k = 0; k < kBandDays; ++k) {
            if (wanted->load() != generation) return;
            // Each day runs with its own seed, k + 1, so the same setup and date always give the
            // same band.
            const light::WeatherBand one = light::weatherBand(setup, date, step, 1, uint64_t(k) + 1);
            // The first day is taken whole; later days are merged into it.
            if (band->least.empty()) {
                *band = one;
                continue;
            }
            // Keeps the lowest least and highest most of each row and channel over all days, and
            // sums the means; only the rows both results have are merged.
            for (std::size_t r = 0; r < band->least.size() && r < one.least.size(); ++r)
                for (int c = 0; c < kChannels; ++c) {
                    auto& lo = band->least[r][std::size_t(c)];
                    auto& hi = band->most[r][std::size_t(c)];
                    lo = std::min(lo, one.least[r][std::size_t(c)]);
                    hi = std::max(hi, one.most[r][std::size_t(c)]);
                    band->mean[r][std::size_t(c)] += one.mean[r][std::size_t(c)];
                }
            band->meanClouds += one.meanClouds;
            band->meanStorms += one.meanStorms;
            for (int c = 0; c < kChannels; ++c)
                band->meanDose[std::size_t(c)] += one.meanDose[std::size_t(c)];
        }
        // The summed means, clouds, storms and doses are divided by the day count to give
        // averages.
        for (auto& row : band->mean)
            for (double& v : row)
                v /= kBandDays;
        band->meanClouds /= kBandDays;
        band->meanStorms /= kBandDays;
        for (double& d : band->meanDose)
            d /= kBandDays;
        // The page waits for this pool before it goes, so `this` is alive here.
        QMetaObject::invokeMethod(
            this, [this, generation, band] { bandDone(generation, band); }, Qt::QueuedConnection);
    });
}

void PreviewPage::bandDone(uint64_t generation, std::shared_ptr<light::WeatherBand> band) {
    if (generation != generation_) return; // the setup or the date changed meanwhile
    // The result is kept and tagged with its generation; clearing wanted_ marks no band job as
    // running.
    band_ = std::move(*band);
    bandFor_ = generation;
    wanted_->store(0);
    if (isVisible())
        redraw();
    else
        stale_ = true;
}

} // namespace quenda
