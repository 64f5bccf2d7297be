/*
 * Builds the status texts from the device records and shows them in the window's status panels,
 * caption, board label and weather ratio labels. StatusDisplay finds its controls by object name
 * once, in its constructor, and records the names it cannot find in missing_. It follows
 * RecordChanges::recordChanged through a member QObject, so the connection ends with the display.
 * An info record enables the sensor controls and fills the clock panel and status text, a config
 * record fills the mode panel and the ratio labels, and a health record redraws the health
 * picture. The info and config paths do nothing while the main widget is hidden.
 */
#include "status/status_display.h"

#include "connection/demo_device.h"
#include "device/device_codes.h"
#include "lang/texts.h"
#include "pages/enable_rules.h"
#include "pages/page.h"
#include "pages/window_services.h"
#include "status/health_view.h"
#include "values/device_text.h"
#include "values/number_text.h"
#include "values/temp_text.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

namespace quenda {

namespace {
// The separator holds a bullet outside Latin-1, so it is decoded from UTF-8 once and shared by
// every text built here.
const QString kSep = QString::fromUtf8(kStatusSeparator);

// Joins the non-empty parts with the separator.
void append(QString& out, const QString& part) {
    // Skipping empty parts keeps separators from doubling or leading: an empty port followed by
    // "Overtemperature" gives "Overtemperature", not a separator first.
    if (part.isEmpty()) return;
    if (!out.isEmpty()) out += kSep;
    out += part;
}

} // namespace

// ---- Texts ----------------------------------------------------------------------

QString StatusText(const TInfo& info, const TConfig& config, const QString& port) {
    QString s;
    append(s, port);
    // Error texts follow the order of ErrorKeys, not the order of the bits' values.
    for (const QString& key : ErrorKeys(info.ErrorFlags))
        append(s, Msg(key));
    // The unit is looked up once and appended after each temperature; a value that measured()
    // rejects adds no part at all.
    const QString unit = TempUnitText(config);
    if (measured(info.TempBoard))
        append(s, Msg(QStringLiteral("BoardTemperature")) + QStringLiteral(": ") +
                      TempText(info.TempBoard, config) + unit);
    if (measured(info.TempWater))
        append(s, MsgFmt(QStringLiteral("StatusWater"), {TempText(info.TempWater, config) + unit}));
    if (measured(info.TempSlave))
        append(s, MsgFmt(QStringLiteral("StatusSlave"), {TempText(info.TempSlave, config) + unit}));
    // Voltage is in hundredths of a volt: 1234 becomes "12.34 Volt", with the desktop's decimal
    // separator.
    if (measured(info.Voltage))
        append(s, Msg(QStringLiteral("InputVoltage")) + QStringLiteral(": ") +
                      formatNumber(info.Voltage / 100.0, "0.00") + QStringLiteral(" Volt"));
    return s;
}

QString ModeText(const TInfo& info, const TConfig& config) {
    // While the device is saving, the mode name and every activity letter are replaced by the one
    // word.
    if (info.StatusFlags & StatusFlags::Saving) return Msg(QStringLiteral("Saving"));
    QString s = ModeName(config.Mode);
    const uint8_t a = info.ActiveFlags;
    // Cloud and storm letters appear only in weather modes; the cooler, heater and timer letters
    // appear in any mode.
    if (weatherMode(config.Mode)) {
        if (a & ActiveFlags::Cloud) s += Msg(QStringLiteral("LetterCloud"));
        if (a & ActiveFlags::Storm) s += Msg(QStringLiteral("LetterStorm"));
    }
    if (a & ActiveFlags::Cooler) s += Msg(QStringLiteral("LetterCooler"));
    if (a & ActiveFlags::Heater) s += Msg(QStringLiteral("LetterHeater"));
    if (a & ActiveFlags::Timer) s += Msg(QStringLiteral("LetterTimer"));
    return s;
}

QStringList WidestClockTexts() {
    QStringList texts;
    // Day 28 exists in every month, so all 24 samples (12 months, one hour before and one after
    // noon) are valid, and DeviceClockText never returns an empty text for them.
    TInfo info{};
    info.Year = 26;
    info.Day = 28;
    info.Minute = info.Second = 58;
    for (int month = 1; month <= 12; ++month)
        for (int hour : {10, 22}) {
            info.Month = uint8_t(month);
            info.Hour = uint8_t(hour);
            texts << DeviceClockText(info);
        }
    return texts;
}

QStringList WidestModeTexts() {
    QStringList texts;
    TInfo info{};
    // Every activity bit is set, so each mode shows every letter it can carry. The list ends with
    // the Saving text, giving kModeCount + 1 entries.
    info.ActiveFlags = 0xFF;
    TConfig config{};
    for (int mode = 0; mode < kModeCount; ++mode) {
        config.Mode = uint8_t(mode);
        texts << ModeText(info, config);
    }
    info.StatusFlags = StatusFlags::Saving;
    texts << ModeText(info, config);
    return texts;
}

QString WindowCaption(const QString& statusText) {
    // The caption always begins with vendor and title; the status part and its separator are added
    // only when the status text is not empty.
    QString s = QString::fromLatin1(kVendorLabel) + kSep + QString::fromLatin1(kAppTitle);
    append(s, statusText);
    return s;
}

QString RatioText(const QString& captionKey, uint16_t startP, uint16_t endP) {
    // The sum is taken in int, so two uint16 values of up to 65535 cannot wrap. 0/0 returns empty
    // rather than dividing by zero. Example: startP 1, endP 3 gives 25.0, shown as "25" because
    // the "0.#" pattern drops the zero.
    const int total = int(startP) + int(endP);
    if (total == 0) return {};
    return Msg(captionKey) + QStringLiteral(": ") + formatNumber(100.0 * startP / total, "0.#") +
           QLatin1Char('%');
}

void ShowWeatherRatios(QLabel* cloud, QLabel* storm, const TInfo& info, const TConfig& config) {
    auto show = [&](QLabel* label, const char* ratioKey, uint16_t p, uint16_t d, uint8_t activeBit,
                    const char* activeKey) {
        // Either label may be missing from the window; a null label is skipped.
        if (!label) return;
        QString text = RatioText(QString::fromLatin1(ratioKey), p, d);
        if (weatherMode(config.Mode) && (info.ActiveFlags & activeBit)) {
            QString active = Msg(QString::fromLatin1(activeKey));
            // The activity word comes first and the ratio is joined after it, so an empty ratio
            // leaves only the word.
            append(active, text);
            text = active;
        }
        label->setText(text);
    };
    show(cloud, "CloudRatio", config.CloudP, config.CloudD, ActiveFlags::Cloud, "CloudActiveNow");
    show(storm, "StormRatio", config.StormP, config.StormD, ActiveFlags::Storm, "StormActiveNow");
}

// ---- Boxes ----------------------------------------------------------------------

WeatherRatiosBox::WeatherRatiosBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("gbxWeatherRatios"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* l = new QVBoxLayout(this);
    cloud_ = new QLabel(this);
    // These object names are the ones StatusDisplay's constructor looks up, so renaming a label
    // here puts it in missing().
    cloud_->setObjectName(QStringLiteral("lblCloudRatio"));
    storm_ = new QLabel(this);
    storm_->setObjectName(QStringLiteral("lblStormRatio"));
    l->addWidget(cloud_);
    l->addWidget(storm_);
}

BoardStatusBox::BoardStatusBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("gbxBoardStatus"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* l = new QVBoxLayout(this);
    board_ = new QLabel(this);
    board_->setObjectName(QStringLiteral("lblBoard"));
    // Word wrap lets a long status text take more lines instead of widening the box.
    board_->setWordWrap(true);
    health_ = new HealthView(this);
    l->addWidget(board_);
    l->addWidget(health_);
}

// ---- Display --------------------------------------------------------------------

StatusDisplay::StatusDisplay(WindowServices& win) : win_(win) {
    // Panel 1 takes the device clock and panel 2 the mode text.
    for (int i = 1; i <= 2; ++i)
        win_.statusPanel(i)->setAlignment(Qt::AlignCenter);
    // Each lookup that fails logs a warning and adds the name to missing_; the pointer stays null
    // and every use below checks it.
    board_ = find<QLabel>("lblBoard");
    cloudRatio_ = find<QLabel>("lblCloudRatio");
    stormRatio_ = find<QLabel>("lblStormRatio");
    health_ = find<HealthView>("imgHealth");
    // With subscription_ as the context object, Qt drops the connection when the display is
    // destroyed, so the lambda never runs on a dead display.
    QObject::connect(&win_.changes(), &RecordChanges::recordChanged, &subscription_,
                     [this](RecordKind kind) { recordChanged(kind); });
}

void StatusDisplay::recordChanged(RecordKind kind) {
    // Independent tests: any other record kind does nothing.
    if (kind == RecordKind::Info) showDeviceInfo();
    if (kind == RecordKind::Config) showModeAndSettings();
    if (kind == RecordKind::Health) drawHealth();
}

template <class T> QPointer<T> StatusDisplay::find(const char* name) {
    // findChild searches the main widget's whole tree for the name. A QPointer becomes null if the
    // control is deleted later.
    T* control = win_.mainWidget()->findChild<T*>(QLatin1String(name));
    if (!control) {
        qWarning("StatusDisplay: the window has no %s", name);
        missing_ << QLatin1String(name);
    }
    return control;
}

void StatusDisplay::showDeviceInfo() {
    // A hidden window skips everything, including the enable rules.
    if (!win_.mainWidget()->isVisible()) return;
    enableSensorControls();
    showDeviceClock();
    showStatus();
    // The geo clock and redraws are the pages' own: they hear of the record after this display.
}

void StatusDisplay::enableSensorControls() {
    win_.applyEnableRules({EnableWhen::Sensor, EnableWhen::SlaveSensor, EnableWhen::WaterHysteresis});
}

bool StatusDisplay::showDeviceClock() {
    const QString text = DeviceClockText(win_.state().Info);
    // An impossible date (often with the clock error bit) must not stop the status text below.
    win_.statusPanel(1)->setText(text);
    // The text is set even when empty, so an impossible date blanks the panel. showDeviceInfo
    // ignores the result.
    return !text.isEmpty();
}

void StatusDisplay::showStatus() {
    const DeviceState& s = win_.state();
    // The demo device's terminal is of no interest; its name says what answers.
    const QString& port = win_.portName();
    // The demo device's port is replaced by its language name before StatusText puts it first.
    const QString status =
        StatusText(s.Info, s.Config,
                   port == QLatin1String(DemoDevice::kName) ? Msg(QStringLiteral("DemoDevice")) : port);
    // The caption is updated even when lblBoard is missing.
    win_.mainWidget()->setWindowTitle(WindowCaption(status));
    if (QLabel* board = board_) {
        board->setText(status);
        QPalette pal = board->palette();
        // The normal colour comes from the parent's palette, or else the main widget's, not from
        // the label's own palette, which may still hold red from an earlier error.
        const QColor normal = board->parentWidget()
                                  ? board->parentWidget()->palette().color(QPalette::WindowText)
                                  : win_.mainWidget()->palette().color(QPalette::WindowText);
        // RAM full alone keeps the normal colour (see boardErrorShown).
        const QColor colour = boardErrorShown(s.Info.ErrorFlags) ? QColor(Qt::red) : normal;
        // A palette set anew relays the label out even when nothing changed.
        const auto shown = [&](QPalette::ColorGroup g) {
            return pal.color(g, QPalette::WindowText) == colour;
        };
        // setColor without a group sets all three groups, so the label is left alone only when all
        // three already match.
        if (!shown(QPalette::Active) || !shown(QPalette::Inactive) || !shown(QPalette::Disabled)) {
            pal.setColor(QPalette::WindowText, colour);
            board->setPalette(pal);
        }
    }
}

void StatusDisplay::showModeAndSettings() {
    if (!win_.mainWidget()->isVisible()) return;
    enableModeControls();
    showModeText();
    showWeatherRatios();
    // The pages fill their own configuration controls, place and channel names.
}

void StatusDisplay::enableModeControls() {
    // Also bound to the link: a mode change while disconnected enables nothing.
    win_.applyEnableRules({EnableWhen::WeatherTrigger});
}

void StatusDisplay::showModeText() {
    // Mode text and ratios always read Info and Config from the same window state.
    win_.statusPanel(2)->setText(ModeText(win_.state().Info, win_.state().Config));
}

void StatusDisplay::showWeatherRatios() {
    // A missing label passes null, which ShowWeatherRatios skips.
    ShowWeatherRatios(cloudRatio_, stormRatio_, win_.state().Info, win_.state().Config);
}

void StatusDisplay::clearBoard() {
    // Only the text is cleared; an error colour stays in the palette until the next showStatus.
    if (board_) board_->clear();
}

void StatusDisplay::drawHealth() {
    // The view keeps a pointer to this record to redraw on resize, so it must be the window
    // state's own copy.
    if (health_) health_->draw(win_.state().Health);
}

} // namespace quenda
