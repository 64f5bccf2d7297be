/*
 * Builds the place-and-clock page and keeps its controls and the device state in step, in both
 * directions. A user edit opens an EditScope, writes the Config or Info record in win_.state(),
 * redraws through DrawGeo and raises rqSetConfig or rqSetTime. Changes from elsewhere arrive
 * through recordChanged, which moves the controls with their signals blocked, so the change slots
 * do not write the values back. The slots also check userChange, which keeps programmatic updates
 * from becoming edits. Every redraw starts again from pristine_, writes into scene_, and then
 * passes the results to the map view, the label and the moon view.
 */
#include "pages/geo_page.h"

#include "lang/texts.h"
#include "pages/apply_language.h"
#include "pages/entry_check.h"
#include "pages/services.h"
#include "pages/window_services.h"
#include "values/number_text.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

namespace quenda {

namespace {
// The zoom runs from a quarter of the map's size to eight times it. Each Ctrl+wheel notch
// multiplies or divides the scale by 1.25.
constexpr double kMinScale = 0.25;
constexpr double kMaxScale = 8;
constexpr double kScaleStep = 1.25;
const QString kDegree = QStringLiteral("\u00B0");

GeoTextStyle interfaceTextStyle() {
    GeoTextStyle s;
    // Keys are looked up through Msg on every call, so the figures follow the current language.
    s.text = [](std::string_view key) {
        return Msg(QString::fromUtf8(key.data(), qsizetype(key.size()))).toStdString();
    };
    s.decimalSeparator = QString(desktopDecimalSeparator()).toStdString();
    return s;
}

QString clockText(int hour, int minute) {
    // Both parts are padded to two digits, so 7 and 5 give "07:05".
    return formatNumber(hour, "00") + QLatin1Char(':') + formatNumber(minute, "00");
}

// "H:M" with hour 0..23 and minute 0..59; nothing for any other text.
std::optional<QTime> parseClock(const QString& text) {
    // Only the first colon splits the text. In "12:30:00" the minute part is "30:00", which does
    // not parse, so the result is nothing.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    bool okHour = false, okMinute = false;
    // The parts are trimmed, so " 7 : 5 " is read as 07:05.
    const int hour = text.left(colon).trimmed().toInt(&okHour);
    const int minute = text.mid(colon + 1).trimmed().toInt(&okMinute);
    // A device clock of 25:70 is never sound: out-of-range values count as unparsable.
    if (!okHour || !okMinute || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    return QTime(hour, minute);
}

QLineEdit* labelledEdit(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                        QLabel** label) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setToolTip(hint);
    *label = new QLabel(caption, parent);
    (*label)->setBuddy(e);
    AttachLabel(e, *label);
    return e;
}
} // namespace

// ---- Map and moon views ------------------------------------------------------------

GeoMapCanvas::GeoMapCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imgGeoCanvas"));
    // Mouse tracking reports moves with no button held, which feeds the position shown in the
    // status panel.
    setMouseTracking(true);
    // paintEvent covers the whole rectangle, with either the image or black, so Qt does not need
    // to clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kMapWidth, kMapHeight);
}

void GeoMapCanvas::setImage(const QImage& image) {
    image_ = image;
    // Applying the current scale again resizes the canvas to the new image's size.
    setScale(scale_);
    update();
}

void GeoMapCanvas::setScale(double scale) {
    scale_ = std::clamp(scale, kMinScale, kMaxScale);
    // Without an image the canvas keeps the map's proportions. At scale 2 it becomes 2000 x 1000.
    const QSize base = image_.isNull() ? QSize(kMapWidth, kMapHeight) : image_.size();
    resize(qRound(base.width() * scale_), qRound(base.height() * scale_));
    update();
}

void GeoMapCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // No smoothing: each map pixel stays a block of pixels when enlarged.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (image_.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(rect(), image_);
}

void GeoMapCanvas::mousePressEvent(QMouseEvent* e) {
    // At scale 2, a click at view position (400, 100) is reported as map pixel (200, 50).
    if (e->button() == Qt::LeftButton) emit mouseDown(mapPixelAt(e->position()));
}
void GeoMapCanvas::mouseMoveEvent(QMouseEvent* e) {
    emit mouseMove(mapPixelAt(e->position()));
}
void GeoMapCanvas::enterEvent(QEnterEvent*) {
    emit mouseEnter();
}
void GeoMapCanvas::leaveEvent(QEvent*) {
    emit mouseLeave();
}

GeoMapView::GeoMapView(QWidget* parent) : QScrollArea(parent), canvas_(new GeoMapCanvas) {
    setObjectName(QStringLiteral("imgGeo"));
    // The scroll area keeps the canvas at its own scaled size and scrolls it, instead of
    // stretching it to fit the viewport.
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setWidget(canvas_);
}

void GeoMapView::setScale(double scale) {
    canvas_->setScale(scale);
}

void GeoMapView::wheelEvent(QWheelEvent* e) {
    // Without Ctrl, or with a purely horizontal wheel movement, the area scrolls as usual.
    if (!(e->modifiers() & Qt::ControlModifier) || e->angleDelta().y() == 0) {
        QScrollArea::wheelEvent(e);
        return;
    }
    // The canvas clamps the new scale, so extra notches beyond either limit change nothing.
    setScale(e->angleDelta().y() > 0 ? canvas_->scale() * kScaleStep : canvas_->scale() / kScaleStep);
    e->accept();
}

MoonView::MoonView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imgMoon"));
    setFixedSize(kMoonSize, kMoonSize);
}

void MoonView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void MoonView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The image is drawn at its own size, and its transparent pixels let the page show through.
    p.drawImage(0, 0, image_); // blended over the page
}

void MoonView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit doubleClicked();
}

// ---- Page --------------------------------------------------------------------------

GeoPage::GeoPage(const QString& objectName, const QString& caption, WindowServices& win, QWidget* parent)
    : Page(objectName, caption, win, parent), pristine_(LoadWorldMap()) {
    // pristine_ is loaded in the initializer list before build runs, because build ends with
    // DrawGeo, which reads it.
    build();
}

void GeoPage::build() {
    auto* outer = new QVBoxLayout(this);
    imgGeo_ = new GeoMapView(this);
    outer->addWidget(imgGeo_, 1);

    auto* controls = new QHBoxLayout;
    QLabel* lblLat = nullptr;
    QLabel* lblLon = nullptr;
    QLabel* lblTime = nullptr;
    edtLat_ = labelledEdit(this, "edtLat", QStringLiteral("Latitude"),
                           QStringLiteral("positive: north, negative: south"), &lblLat);
    edtLon_ = labelledEdit(this, "edtLon", QStringLiteral("Longitude"),
                           QStringLiteral("positive: east, negative: west"), &lblLon);
    edtTime_ = labelledEdit(this, "edtTime", QStringLiteral("Time (HH:MM)"), QString(), &lblTime);
    for (QLineEdit* e : {edtLat_, edtLon_, edtTime_})
        e->setFixedWidth(64);

    dtp_ = new QDateEdit(this);
    dtp_->setObjectName(QStringLiteral("dtp"));
    dtp_->setCalendarPopup(true);
    // The date is shown in the locale's long format; languageApplied sets it again.
    dtp_->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));

    trbTime_ = new QSlider(Qt::Horizontal, this);
    trbTime_->setObjectName(QStringLiteral("trbTime"));
    // The slider position is the minute of the day, so 1439 is 23:59 and a page step is one hour.
    trbTime_->setRange(0, 1439);
    trbTime_->setPageStep(60);
    trbTime_->setTickInterval(60);
    trbTime_->setTickPosition(QSlider::TicksBelow);
    trbTime_->setMinimumWidth(160);

    btnNow_ = new QPushButton(QStringLiteral("Now"), this);
    btnNow_->setObjectName(QStringLiteral("btnNow"));
    btnNow_->setToolTip(QStringLiteral("Set current time and date"));

    controls->addWidget(lblLat);
    controls->addWidget(edtLat_);
    controls->addSpacing(8);
    controls->addWidget(lblLon);
    controls->addWidget(edtLon_);
    controls->addSpacing(8);
    controls->addWidget(dtp_);
    controls->addWidget(lblTime);
    controls->addWidget(edtTime_);
    controls->addWidget(trbTime_, 1);
    controls->addWidget(btnNow_);
    outer->addLayout(controls);
    // Tab as the row reads: the place, the date and time, then the slider that moves it.
    QWidget* const order[] = {edtLat_, edtLon_, dtp_, edtTime_, trbTime_, btnNow_};
    // Each widget is chained to the one before it, which gives the tab order of the array.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    auto* figures = new QHBoxLayout;
    lblGeo_ = new QLabel(this);
    lblGeo_->setObjectName(QStringLiteral("lblGeo"));
    lblGeo_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Plain text stops the figures from ever being read as rich text.
    lblGeo_->setTextFormat(Qt::PlainText);
    imgMoon_ = new MoonView(this);
    figures->addWidget(lblGeo_, 1);
    figures->addWidget(imgMoon_);
    outer->addLayout(figures);

    GeoMapCanvas* canvas = imgGeo_->canvas();
    connect(canvas, &GeoMapCanvas::mouseDown, this, &GeoPage::imgGeoMouseDown);
    connect(canvas, &GeoMapCanvas::mouseMove, this, &GeoPage::imgGeoMouseMove);
    connect(canvas, &GeoMapCanvas::mouseEnter, this, &GeoPage::imgGeoMouseEnter);
    connect(canvas, &GeoMapCanvas::mouseLeave, this, &GeoPage::imgGeoMouseLeave);
    connect(edtLat_, &QLineEdit::textChanged, this, &GeoPage::edtLatChange);
    // Both edits share one slot, because a place is stored only when both values are valid.
    connect(edtLon_, &QLineEdit::textChanged, this, &GeoPage::edtLatChange);
    connect(dtp_, &QDateEdit::dateChanged, this, &GeoPage::dtpChange);
    connect(trbTime_, &QSlider::valueChanged, this, &GeoPage::trbTimeChange);
    connect(edtTime_, &QLineEdit::textChanged, this, &GeoPage::edtTimeChange);
    connect(btnNow_, &QPushButton::clicked, this, &GeoPage::btnNowClick);
    connect(imgMoon_, &MoonView::doubleClicked, this, &GeoPage::imgMoonDblClick);

    // The controls are filled from the device state before the first drawing.
    showPlace();
    showClock();
    DrawGeo();
}

QLabel* GeoPage::statusPanel() const {
    return win_.statusPanel(0);
}

bool GeoPage::dateInUse() const {
    // While the calendar is open the focus is in the pop-up, not in the picker. The
    // calendar is looked up, not asked for: asking builds it (milliseconds) when it
    // has never been opened.
    const auto* calendar = dtp_->findChild<QCalendarWidget*>();
    // The date counts as in use when userChange says the picker is held, or when the picker's
    // pop-up calendar is showing.
    return userChange(dtp_) || (calendar && calendar->isVisible());
}

// ---- Drawing -----------------------------------------------------------------------

void GeoPage::DrawGeo() {
    const DeviceState& s = win_.state();
    try {
        // An impossible device clock gives false. An exception is treated the same way and leaves
        // the scene as it was.
        complete_ =
            RenderGeo(pristine_, s.Config, s.Info, QTimeZone::systemTimeZone(), interfaceTextStyle(), scene_);
    } catch (const std::exception&) {
        complete_ = false; // the page keeps what was drawn
    }
    // The views are updated even after an incomplete draw, so the new map appears next to the old
    // text and moon.
    imgGeo_->canvas()->setImage(scene_.map);
    QString text = scene_.text;
    // Every line of the scene text ends in a line break. The last one is removed so the label has
    // no empty line at the bottom.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    lblGeo_->setText(text);
    imgMoon_->setImage(scene_.moon);
}

// ---- Place -------------------------------------------------------------------------

void GeoPage::showPlace() {
    const TConfig& c = win_.state().Config;
    const bool undo = win_.changes().restoring(); // puts back also what the user holds
    // Tenths are turned into degrees: 515 shows "51.5" and -1234 shows "-123.4".
    for (auto [edit, value] : {std::pair{edtLat_, int(c.Lat)}, std::pair{edtLon_, int(c.Lon)}}) {
        const QString text = formatNumber(value / 10.0, "0.#");
        // A focused edit keeps what the user is typing, except during a restore. Unchanged text is
        // not set again.
        if ((edit->hasFocus() && !undo) || edit->text() == text) continue;
        // Signals are blocked so that setting the text does not run edtLatChange and write the
        // value back.
        const QSignalBlocker block(edit);
        edit->setText(text);
        // The text now comes from the device, so any mark for unparsable text is cleared.
        markUnparsed(edit, false);
    }
}

void GeoPage::storePlace(double latDeg, double lonDeg) {
    TConfig& c = win_.state().Config;
    // Degrees are stored in tenths with round-half-to-even, so 0.25 degrees becomes 2.5 tenths and
    // then 2.
    c.Lat = static_cast<int16_t>(cut16(roundHalfEven(latDeg * 10)));
    c.Lon = static_cast<int16_t>(cut16(roundHalfEven(lonDeg * 10)));
}

void GeoPage::imgGeoMouseDown(QPointF mapPixel) {
    // The scope exists before the configuration is touched and lasts to the end of the method, so
    // storing, redrawing and raising the request all fall inside it.
    const EditScope step(win_, {RecordKind::Config}, rqSetConfig,
                         [] { return Msg(QStringLiteral("UndoPlace")); });
    const GeoPlace place = PlaceAtMapPixel(mapPixel);
    storePlace(place.lat, place.lon);
    // The edits show the clicked degrees to one decimal. Their signals are blocked so that
    // edtLatChange does not store the place a second time.
    for (auto [edit, value] : {std::pair{edtLat_, place.lat}, std::pair{edtLon_, place.lon}}) {
        const QSignalBlocker block(edit);
        edit->setText(formatNumber(value, "0.#"));
    }
    DrawGeo();
    win_.raiseRequest(rqSetConfig);
}

void GeoPage::imgGeoMouseMove(QPointF mapPixel) {
    const GeoPlace place = PlaceAtMapPixel(mapPixel);
    // With no status panel, the position is simply not shown.
    if (QLabel* panel = statusPanel())
        panel->setText(Msg(QStringLiteral("MousePosition")) + QStringLiteral(": ") +
                       Msg(QStringLiteral("Latitude")) + QStringLiteral(": ") +
                       formatNumber(place.lat, "0.#") + kDegree + QStringLiteral(", ") +
                       Msg(QStringLiteral("Longitude")) + QStringLiteral(": ") +
                       formatNumber(place.lon, "0.#") + kDegree);
}

void GeoPage::imgGeoMouseEnter() {
    // The cross cursor is set when the mouse enters and removed again in imgGeoMouseLeave.
    imgGeo_->canvas()->setCursor(Qt::CrossCursor);
}

void GeoPage::imgGeoMouseLeave() {
    imgGeo_->canvas()->unsetCursor();
    if (QLabel* panel = statusPanel()) panel->clear();
}

void GeoPage::edtLatChange() {
    // Text set by the program is not a user change, so it never reaches the state.
    if (!userChange(edtLat_) && !userChange(edtLon_)) return;
    // Tenths of a degree, when the text parses and the place's field may hold it.
    const auto tenths = [](QLineEdit* edit, const char* field) -> std::optional<int64_t> {
        const auto deg = parseDecimal(edit->text());
        std::optional<int64_t> v;
        if (deg) v = roundHalfEven(*deg * 10);
        // A value the configuration's field cannot hold counts as unparsable, just like text that
        // does not parse.
        if (v && !findField(RecordKind::Config, field)->holds(*v)) v.reset();
        markUnparsed(edit, !v);
        return v;
    };
    // Both edits are checked before the test below, so each one's unparsed mark is updated even
    // when the other fails.
    const auto lat = tenths(edtLat_, "Lat");
    const auto lon = tenths(edtLon_, "Lon");
    if (!lat || !lon) return;
    // The focused edit names the change; when neither edit is focused, latitude is used.
    QLineEdit* typed = edtLon_->hasFocus() ? edtLon_ : edtLat_;
    const EditScope step(win_, {RecordKind::Config}, rqSetConfig, changeOf(typed), typed);
    TConfig& c = win_.state().Config;
    c.Lat = static_cast<int16_t>(*lat);
    c.Lon = static_cast<int16_t>(*lon);
    DrawGeo();
    win_.raiseRequest(rqSetConfig);
}

// ---- Clock -------------------------------------------------------------------------

void GeoPage::showTime(int hour, int minute, bool skipFocused) {
    // When skipFocused is set, a focused time edit keeps what the user has typed.
    if (!(skipFocused && edtTime_->hasFocus())) {
        const QString text = clockText(hour, minute);
        if (edtTime_->text() != text) {
            const QSignalBlocker block(edtTime_);
            edtTime_->setText(text);
        }
    }
    // When skipFocused is set, the slider is left alone while the user is moving it.
    if (!(skipFocused && userChange(trbTime_))) {
        const QSignalBlocker block(trbTime_);
        // 13:45 gives slider position 825.
        trbTime_->setValue(hour * 60 + minute);
    }
}

void GeoPage::showClock() {
    const TInfo& info = win_.state().Info;
    const bool undo = win_.changes().restoring(); // puts back also what the user holds
    // During a restore even the controls the user holds are moved; otherwise they are skipped.
    showTime(info.Hour, info.Minute, !undo);
    const QDate d(2000 + info.Year, info.Month, info.Day);
    // An impossible device date leaves the picker unchanged.
    if (d.isValid() && (!dateInUse() || undo)) { // an impossible device date leaves the picker as it is
        const QSignalBlocker block(dtp_);
        dtp_->setDate(d);
    }
}

void GeoPage::dtpChange(const QDate& date) {
    // setDate calls from showClock and btnNowClick are made with signals blocked, so only the
    // user's own picks get this far.
    if (!dateInUse() || !date.isValid()) return;
    const EditScope step(win_, {RecordKind::Info}, rqSetTime, changeOf(dtp_), dtp_);
    TInfo& info = win_.state().Info;
    info.Day = static_cast<int8_t>(cut8(date.day()));
    info.Month = static_cast<int8_t>(cut8(date.month()));
    // The year is stored from 2000, which reverses RenderGeo's 2000 + Year: 2024 is stored as 24.
    info.Year = static_cast<int8_t>(cut8(date.year() - 2000));
    DrawGeo();
    win_.raiseRequest(rqSetTime);
}

void GeoPage::trbTimeChange(int position) {
    if (!userChange(trbTime_)) return;
    // Position 825 gives 13:45.
    const int hour = position / 60;
    const int minute = position % 60;
    TInfo& info = win_.state().Info;
    // When the device clock already shows this minute, no edit step is made and no request is
    // raised.
    if (hour == info.Hour && minute == info.Minute) return;
    const EditScope step(win_, {RecordKind::Info}, rqSetTime, changeOf(trbTime_), trbTime_);
    info.Hour = static_cast<int8_t>(hour);
    info.Minute = static_cast<int8_t>(minute);
    // A focused time edit keeps the user's text; otherwise it follows the slider.
    if (!edtTime_->hasFocus()) {
        const QSignalBlocker block(edtTime_);
        edtTime_->setText(clockText(hour, minute));
    }
    DrawGeo();
    win_.raiseRequest(rqSetTime);
}

void GeoPage::edtTimeChange(const QString& text) {
    if (!userChange(edtTime_)) return;
    const auto t = parseClock(text);
    // Partial text such as "12:" is ignored until it parses; the state stays as it was.
    if (!t) return;
    const EditScope step(win_, {RecordKind::Info}, rqSetTime, changeOf(edtTime_), edtTime_);
    {
        const QSignalBlocker block(trbTime_);
        // The slider is moved with its signals blocked, so trbTimeChange does not make a second
        // step.
        trbTime_->setValue(t->hour() * 60 + t->minute());
    }
    TInfo& info = win_.state().Info;
    info.Hour = static_cast<int8_t>(t->hour());
    info.Minute = static_cast<int8_t>(t->minute());
    DrawGeo();
    win_.raiseRequest(rqSetTime);
}

void GeoPage::btnNowClick() {
    // One step with the time lapse that going back to real time ends.
    const EditScope step(win_, {RecordKind::Info}, rqSetTime,
                         [b = QPointer<QPushButton>(btnNow_)] { return b ? b->toolTip() : QString(); });
    const QDateTime now = win_.clock().now();
    {
        const QSignalBlocker block(dtp_);
        // The picker is moved with its signals blocked so that dtpChange does not record the date
        // as a separate step.
        dtp_->setDate(now.date());
    }
    win_.SetClockFromComputer(now);
    // false moves both clock controls, even a focused one.
    showTime(now.time().hour(), now.time().minute(), false);
    DrawGeo();
}

void GeoPage::imgMoonDblClick() {
    win_.ShowPage(PageId::Config);
}

// ---- Hooks -------------------------------------------------------------------------

void GeoPage::pageShown() {
    DrawGeo();
}

void GeoPage::recordChanged(RecordKind kind) {
    // Config changes update only the place edits. Info changes go on only while the window is
    // visible.
    if (kind == RecordKind::Config) showPlace();
    if (kind != RecordKind::Info || !window()->isVisible()) return;
    showClock();
    // A hidden page is not redrawn here; pageShown redraws it when it appears.
    if (isVisible()) DrawGeo();
}

void GeoPage::languageApplied() {
    // The locale may change with the language, so the date format is read again. DrawGeo rebuilds
    // the text through Msg.
    dtp_->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    DrawGeo();
}

} // namespace quenda
