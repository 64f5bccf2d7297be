#include "pages/expert_page.h"

#include "device/device_codes.h"
#include "lang/texts.h"
#include "pages/apply_language.h"
#include "pages/field_binding.h"
#include "pages/page_layout.h"
#include "pages/services.h"
#include "pages/window_services.h"
#include "values/time_zone_rules.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quenda {

namespace {
constexpr RecordKind X = RecordKind::Expert;
constexpr EnableWhen kConnected = EnableWhen::Connected;
constexpr EnableWhen kSensor = EnableWhen::Sensor;

constexpr FieldBind whole(const char* edit, const char* field) {
    return {edit, X, field, Conv::Whole, rqSetExpert};
}
constexpr FieldBind kPlain[] = {
    whole("edtPWMPrescaler", "PWMPrescaler"),
    whole("edtTWIBitrate", "TWIBitrate"),
    {"edtTempOffset", X, "TempOffset", Conv::Tenths, rqSetExpert},
    {"edtTempWaterLow", X, "TempWaterLow", Conv::Temp, rqSetExpert},
    {"edtTempWaterHigh", X, "TempWaterHigh", Conv::Temp, rqSetExpert},
    whole("edtChartInterval", "ChartInterval"),
    {"edtChartScale", X, "ChartScale", Conv::TenthsShort, rqSetExpert},
    whole("cmbLanguage", "Language"),
    whole("edtRandomInit", "RandomInit"),
    {"edtCloudTempBoard", X, "CloudTempBoard", Conv::Tenths, rqSetExpert},
    {"edtCloudTempWater", X, "CloudTempWater", Conv::Tenths, rqSetExpert},
    {"edtLightningMask%1", RecordKind::ExpertWeather, "LightningMask", Conv::Whole, rqSetExpertWeather},
};
constexpr FieldBind kFanModes[] = {
    {"rbtFMOLED", X, "FanMode", Conv::Radio, rqSetExpert, 0},
    {"rbtFMOWater", X, "FanMode", Conv::Radio, rqSetExpert, 1},
    {"rbtFMOWaterMaster", X, "FanMode", Conv::Radio, rqSetExpert, 2},
};
constexpr FieldBind kChartModes[] = {
    {"rbtCHMTempWater", X, "ChartMode", Conv::Radio, rqSetExpert, 0},
    {"rbtCHMTempBoard", X, "ChartMode", Conv::Radio, rqSetExpert, 1},
    {"rbtCHMVoltage", X, "ChartMode", Conv::Radio, rqSetExpert, 2},
    {"rbtCHMTempSlave", X, "ChartMode", Conv::Radio, rqSetExpert, 3},
};
constexpr FieldBind kUnits[] = {
    {"rbtCelsius", RecordKind::Config, "Flag", Conv::FlagBitClear, rqSetConfig, Flag::Fahrenheit},
    {"rbtFahrenheit", RecordKind::Config, "Flag", Conv::FlagBit, rqSetConfig, Flag::Fahrenheit},
};
constexpr FieldBind kFormats[] = {
    {"rbt24h", RecordKind::Config, "Flag", Conv::FlagBitClear, rqSetConfig, Flag::Clock12h},
    {"rbt12h", RecordKind::Config, "Flag", Conv::FlagBit, rqSetConfig, Flag::Clock12h},
    {"rbt16x2", RecordKind::Config, "Flag", Conv::FlagBitClear, rqSetConfig, Flag::Display20x4},
    {"rbt20x4", RecordKind::Config, "Flag", Conv::FlagBit, rqSetConfig, Flag::Display20x4},
};

// The nine time-zone edits in the order they are read, with their fields.
struct ZoneEdit {
    const char* edit;
    const char* field;
    const char* caption;
};
constexpr ZoneEdit kZone[] = {
    {"edtTimeZoneBias", "Bias", "UTC+x (minutes)"},
    {"edtTimeZoneStandardMonth", "StandardMonth", "Standard month"},
    {"edtTimeZoneStandardDay", "StandardDay", "Day"},
    {"edtTimeZoneStandardHour", "StandardHour", "Hour"},
    {"edtTimeZoneStandardDayOfWeek", "StandardDayOfWeek", "Day of week (0=Sunday)"},
    {"edtTimeZoneDaylightMonth", "DaylightMonth", "DST month"},
    {"edtTimeZoneDaylightDay", "DaylightDay", "Day"},
    {"edtTimeZoneDaylightHour", "DaylightHour", "Hour"},
    {"edtTimeZoneDaylightDayOfWeek", "DaylightDayOfWeek", "Day of week (0=Sunday)"},
};

QLabel* wrapped(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    return l;
}

} // namespace

ExpertPage::ExpertPage(const QString& objectName, const QString& caption, WindowServices& win,
                       QWidget* parent)
    : Page(objectName, caption, win, parent) {
    build();
}

void ExpertPage::build() {
    // The page holds more than a small window shows: it scrolls rather than clips.
    const Columns columns = wrappingColumns(this);
    QWidget* body = columns.body;
    QVBoxLayout* left = columns.left;
    QVBoxLayout* right = columns.right;

    // ---- left: device timing, sensor, fan, chart
    // A device setting with the advice above its edit.
    auto tuning = [&](const char* label, const QString& advice, const char* edit, const QString& caption) {
        left->addWidget(enableWhen(kConnected, wrapped(body, label, advice)));
        enableWhen(kConnected, captionedEdit(left, body, edit, caption));
    };
    tuning("lblPWMPrescaler", QStringLiteral("If flickering or noises occur, try another value:"),
           "edtPWMPrescaler", QStringLiteral("PWM prescaler (frequency=25MHz/4096/(prescaler+1); 3 to 255)"));
    tuning("lblTWIBitrate", QStringLiteral("If bus malfunctions occur, try another value:"), "edtTWIBitrate",
           QStringLiteral("TWI bitrate (frequency=2500kHz/(bitrate+2); 10 to 255)"));
    enableWhen(kSensor, captionedEdit(left, body, "edtTempOffset",
                                      QStringLiteral("Tempravik calibration offset (\u00B0C)")));

    QGroupBox* fan = groupBox(body, "gbxFanMode", QStringLiteral("Fan mode"));
    auto* fl = new QVBoxLayout(fan);
    fanByBrightness_ = enableWhen(
        kConnected, radio(fl, fan, "rbtFMOLED", QStringLiteral("Guided by brightness (for LED cooling)")));
    enableWhen(kSensor,
               radio(fl, fan, "rbtFMOWater", QStringLiteral("Controlled by Tempravik (with hysteresis)")));
    enableWhen(kSensor, radio(fl, fan, "rbtFMOWaterMaster",
                              QStringLiteral("Master controlled by Tempravik, slaves guided by brightness")));
    const Bounds fanBounds =
        addBounds(fl, fan, "edtTempWaterLow", "edtTempWaterHigh",
                  QStringLiteral("Lower and upper temperature of the hysteresis for the fan"));
    enableWhen(EnableWhen::WaterHysteresis, fanBounds.low);
    enableWhen(EnableWhen::WaterHysteresis, fanBounds.high);
    left->addWidget(fan);

    QGroupBox* chart =
        groupBox(body, "gbxChartMode",
                 QStringLiteral("Data source for the chart (the value will also appear on the display)"));
    auto* cl = new QVBoxLayout(chart);
    enableWhen(kSensor, radio(cl, chart, "rbtCHMTempWater", QStringLiteral("Water temperature (Tempravik)")));
    enableWhen(kConnected, radio(cl, chart, "rbtCHMTempBoard", QStringLiteral("Board temperature")));
    enableWhen(kConnected, radio(cl, chart, "rbtCHMVoltage", QStringLiteral("Input voltage")));
    enableWhen(EnableWhen::SlaveSensor,
               radio(cl, chart, "rbtCHMTempSlave",
                     QStringLiteral("Slave temperature (measurements will only make sense if a single slave "
                                    "board is connected)")));
    auto* chartEdits = new QHBoxLayout;
    enableWhen(kConnected, captionedEdit(chartEdits, chart, "edtChartInterval",
                                         QStringLiteral("Recording interval (minutes)")));
    enableWhen(kConnected,
               captionedEdit(chartEdits, chart, "edtChartScale", QStringLiteral("Chart scale (\u00B0C)")));
    chartEdits->addStretch(1);
    cl->addLayout(chartEdits);
    left->addWidget(chart);
    enableWhen(kConnected,
               captionedEdit(left, body, "edtRandomInit",
                             QStringLiteral("Random generator seed (to synchronize multiple masters "
                                            "enter identical values >0)")));
    left->addStretch(1);

    // ---- right: time zone, display, weather
    QGroupBox* zone = groupBox(body, "gbxTimeZone",
                               QStringLiteral("Local timezone and begin and end of standard time and DST"));
    auto* zl = new QGridLayout(zone);
    enableWhen(kConnected,
               captionedEdit(zl, 0, 0, zone, kZone[0].edit, QString::fromLatin1(kZone[0].caption)));
    auto* apply = enableWhen(kConnected, new QPushButton(QStringLiteral("Get from Windows"), zone));
    apply->setObjectName(QStringLiteral("btnApplyTZI"));
    zl->addWidget(apply, 0, 2, 1, 2, Qt::AlignBottom | Qt::AlignRight);
    connect(apply, &QPushButton::clicked, this, &ExpertPage::btnApplyTZIClick);
    for (int i = 1; i < 9; ++i)
        enableWhen(kConnected, captionedEdit(zl, 1 + (i - 1) / 4, (i - 1) % 4, zone, kZone[i].edit,
                                             QString::fromLatin1(kZone[i].caption)));
    zoneNote_ = wrapped(zone, "lblTimeZoneNote", QString());
    zoneNote_->hide();
    zl->addWidget(zoneNote_, 3, 0, 1, 4);
    right->addWidget(zone);

    auto* language = new QHBoxLayout;
    auto* lblLanguage =
        enableWhen(kConnected, new QLabel(QStringLiteral("Language used on the display"), body));
    lblLanguage->setObjectName(QStringLiteral("lblLanguage"));
    language->addWidget(lblLanguage);
    auto* cmb = enableWhen(kConnected, new QComboBox(body));
    cmb->setObjectName(QStringLiteral("cmbLanguage"));
    cmb->addItems({Msg(QStringLiteral("English")), Msg(QStringLiteral("German"))});
    language->addWidget(cmb);
    language->addStretch(1);
    right->addLayout(language);

    auto* formats = new QHBoxLayout;
    struct Pair {
        const char* group;
        const char* title;
        const char* a;
        const char* captionA;
        const char* b;
        const char* captionB;
    };
    const Pair kPairs[] = {
        {"gbxTemperatureUnit", "Temperature unit", "rbtCelsius", "Degree Celsius", "rbtFahrenheit",
         "Degree Fahrenheit"},
        {"gbxTimeFormat", "Time format", "rbt24h", "0-23", "rbt12h", "1-12 AM/PM"},
        {"gbxLCDFormat", "Display format", "rbt16x2", "16x2 (2 lines, 16 characters)", "rbt20x4",
         "20x4 (4 lines, 20 characters)"},
    };
    for (const Pair& p : kPairs) {
        QGroupBox* g = groupBox(body, p.group, QString::fromLatin1(p.title));
        auto* gl = new QVBoxLayout(g);
        enableWhen(kConnected, radio(gl, g, p.a, QString::fromLatin1(p.captionA)));
        enableWhen(kConnected, radio(gl, g, p.b, QString::fromLatin1(p.captionB)));
        formats->addWidget(g, 0, Qt::AlignTop);
    }
    formats->addStretch(1);
    right->addLayout(formats);

    QGroupBox* masks = groupBox(body, "gbxLightningMask", QStringLiteral("Lightning: Bit mask (0 to 255)"));
    auto* ml = new QGridLayout(masks);
    for (int n = 0; n < kChannels; ++n) {
        QLineEdit* e = enableWhen(
            kConnected, plainEdit(masks, qPrintable(QStringLiteral("edtLightningMask%1").arg(n)), 40));
        e->setProperty("tag", n);
        ml->addWidget(attachedLabel(e, ChannelLetter(n)), n / 6, 2 * (n % 6), Qt::AlignRight);
        ml->addWidget(e, n / 6, 2 * (n % 6) + 1);
    }
    ml->setColumnStretch(12, 1);
    right->addWidget(masks);

    QGroupBox* clouds =
        groupBox(body, "gbxCloudTemp", QStringLiteral("Trigger clouds above certain temperatures"));
    auto* ctl = new QGridLayout(clouds);
    QLineEdit* board = enableWhen(kConnected, plainEdit(clouds, "edtCloudTempBoard"));
    QLineEdit* water = enableWhen(kSensor, plainEdit(clouds, "edtCloudTempWater"));
    ctl->addWidget(attachedLabel(board, QStringLiteral("Board temperature")), 0, 0);
    ctl->addWidget(board, 0, 1);
    ctl->addWidget(attachedLabel(water, QStringLiteral("Water temperature (Tempravik)")), 1, 0);
    ctl->addWidget(water, 1, 1);
    ctl->setColumnStretch(2, 1);
    right->addWidget(clouds);
    right->addStretch(1);

    binding_ = new FieldBinding(win_, this);
    for (const FieldBind& row : kPlain)
        binding_->add(row, 0, row.record == RecordKind::ExpertWeather ? kChannels : 1);
    BindExtras focusedOnly;
    focusedOnly.raiseOnlyFocused = true;
    for (const FieldBind& row : kFanModes)
        binding_->add(
            row, 0, 1, [this](int) { fanModeChanged(); }, focusedOnly);
    for (const FieldBind& row : kChartModes)
        binding_->add(row, 0, 1, {}, focusedOnly);
    for (const FieldBind& row : kUnits)
        binding_->add(row, 0, 1, [this](int) { unitChanged(); });
    for (const FieldBind& row : kFormats)
        binding_->add(row);
    BindExtras allNine;
    allNine.accept = [this](int) { return edtTimeZoneBiasChange(); };
    for (const ZoneEdit& z : kZone)
        binding_->add({z.edit, X, z.field, Conv::Whole, rqSetExpert}, 0, 1, {}, allNine);
}

bool ExpertPage::fanByBrightness() const {
    return fanByBrightness_->isChecked();
}

void ExpertPage::fanModeChanged() {
    win_.applyEnableRules({EnableWhen::FanOffAllowed, EnableWhen::WaterHysteresis});
}

void ExpertPage::unitChanged() {
    // The unit is the configuration's; the temperatures of the other two records are
    // shown in it.
    for (const RecordKind kind : {RecordKind::Config, RecordKind::Info, X})
        win_.changes().announce(kind);
}

bool ExpertPage::edtTimeZoneBiasChange() {
    for (const ZoneEdit& z : kZone) {
        auto* e = findChild<QLineEdit*>(QLatin1String(z.edit));
        const FieldDesc& f = *findField(X, z.field);
        const auto v = e ? parseFieldEntry(f, Conv::Whole, e->text(), win_.state().Config) : std::nullopt;
        if (!v) return false;
        writeField(&win_.state().Expert, f, 0, *v);
    }
    setZoneNote({}); // rules of the user's own
    return true;
}

void ExpertPage::btnApplyTZIClick() {
    const QTimeZone zone = systemZone_();
    const std::optional<ZoneRules> r = zoneRules(zone, win_.clock().now());
    if (!r) return;
    const EditScope step(win_, {X}, rqSetExpert,
                         changeOf(findChild<QWidget*>(QStringLiteral("gbxTimeZone"))));
    storeZoneRules(win_.state().Expert, *r);
    for (const ZoneEdit& z : kZone)
        binding_->show(X, z.field, 0);
    // The device keeps only the offset in force now: say until when.
    setZoneNote(r->setAgainAt.isValid() ? r->setAgainAt.toTimeZone(zone).date() : QDate());
    if (zoneNoteDate_.isValid()) win_.AddLog(zoneNote_->text());
    win_.raiseRequest(rqSetExpert);
}

void ExpertPage::setZoneNote(const QDate& setAgain) {
    zoneNoteDate_ = setAgain;
    zoneNote_->setText(setAgain.isValid()
                           ? MsgFmt(QStringLiteral("TimeZoneSetAgain"), {setAgain.toString(Qt::ISODate)})
                           : QString());
    zoneNote_->setVisible(setAgain.isValid());
}

void ExpertPage::recordChanged(RecordKind kind) {
    // The poll brings the configuration twice a second; a window not shown leaves it.
    if (kind == RecordKind::Config && !window()->isVisible()) return;
    binding_->refresh(kind);
    if (kind == X) fanModeChanged(); // also when the mode is one no button stands for
}

void ExpertPage::languageApplied() {
    // The language tables fill the list in the program's language and select that;
    // the list chooses the device's display language.
    binding_->refresh(X);
    setZoneNote(zoneNoteDate_);
#ifndef Q_OS_WIN
    // The tables name the system the device's maker wrote for; here it is this one.
    if (auto* apply = findChild<QPushButton*>(QStringLiteral("btnApplyTZI")))
        apply->setText(Msg(QStringLiteral("GetFromSystem")));
#endif
}

} // namespace quenda
