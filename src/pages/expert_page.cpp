/*
 * Builds the expert settings page in two scrolling columns and binds each edit, combo box and
 * radio button to a field of the Expert, ExpertWeather or Config record through one FieldBinding.
 * Most controls are made from constant rows whose names the binding and the enable rules share.
 * Hooks react to user changes: the fan mode reapplies the two fan-dependent enable conditions, the
 * temperature unit announces changes of three records, and any time-zone edit reads all nine zone
 * fields together. The zone box can also take rules from the system zone, marks rules as
 * impossible and shows until when a fetched offset holds.
 */
#include "pages/expert_page.h"

#include "device/device_codes.h"
#include "lang/texts.h"
#include "pages/apply_language.h"
#include "pages/field_binding.h"
#include "pages/page_layout.h"
#include "pages/services.h"
#include "pages/window_services.h"
#include "values/field_value.h"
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

#include <array>
#include <functional>
#include <span>

namespace quenda {

namespace {
// Short name for the Expert record, which most rows of the page write.
constexpr RecordKind X = RecordKind::Expert;
constexpr EnableWhen kConnected = EnableWhen::Connected;
constexpr EnableWhen kSensor = EnableWhen::Sensor;

// A row of the Expert record, sent with rqSetExpert, leaving the other FieldBind members at their
// defaults.
constexpr FieldBind whole(const char* edit, const char* field) {
    return {edit, X, field, Conv::Value, rqSetExpert};
}
// The bound edits: the rows name them, the builder makes them under these names.
constexpr FieldBind kPWMPrescaler = whole("edtPWMPrescaler", "PWMPrescaler");
constexpr FieldBind kTWIBitrate = whole("edtTWIBitrate", "TWIBitrate");
constexpr FieldBind kTempOffset{"edtTempOffset", X, "TempOffset", Conv::Value, rqSetExpert};
constexpr FieldBind kTempWaterLow{"edtTempWaterLow", X, "TempWaterLow", Conv::Value, rqSetExpert};
constexpr FieldBind kTempWaterHigh{"edtTempWaterHigh", X, "TempWaterHigh", Conv::Value, rqSetExpert};
constexpr FieldBind kChartInterval = whole("edtChartInterval", "ChartInterval");
constexpr FieldBind kChartScale{"edtChartScale", X, "ChartScale", Conv::Value, rqSetExpert};
constexpr FieldBind kLanguage = whole("cmbLanguage", "Language");
constexpr FieldBind kRandomInit = whole("edtRandomInit", "RandomInit");
constexpr FieldBind kCloudTempBoard{"edtCloudTempBoard", X, "CloudTempBoard", Conv::Value, rqSetExpert};
constexpr FieldBind kCloudTempWater{"edtCloudTempWater", X, "CloudTempWater", Conv::Value, rqSetExpert};
// The %1 becomes the channel number when the twelve edits are made, and the row is bound once for
// all kChannels of them.
constexpr FieldBind kLightningMask{"edtLightningMask%1", RecordKind::ExpertWeather, "LightningMask",
                                   Conv::Value, rqSetExpertWeather};

// A radio button: its binding row, English caption and when it is usable.
struct Choice {
    FieldBind bind;
    const char* caption;
    EnableWhen when;
};
// FanMode values 0 to 2; the two water-controlled modes need the water sensor, brightness guidance
// only a connection.
constexpr Choice kFanModes[] = {
    {{"rbtFMOLED", X, "FanMode", Conv::Radio, rqSetExpert, 0},
     "Guided by brightness (for LED cooling)",
     kConnected},
    {{"rbtFMOWater", X, "FanMode", Conv::Radio, rqSetExpert, 1},
     "Controlled by Tempravik (with hysteresis)",
     kSensor},
    {{"rbtFMOWaterMaster", X, "FanMode", Conv::Radio, rqSetExpert, 2},
     "Master controlled by Tempravik, slaves guided by brightness",
     kSensor},
};
// ChartMode values 0 to 3, each enabled by what its source needs.
constexpr Choice kChartModes[] = {
    {{"rbtCHMTempWater", X, "ChartMode", Conv::Radio, rqSetExpert, 0},
     "Water temperature (Tempravik)",
     kSensor},
    {{"rbtCHMTempBoard", X, "ChartMode", Conv::Radio, rqSetExpert, 1}, "Board temperature", kConnected},
    {{"rbtCHMVoltage", X, "ChartMode", Conv::Radio, rqSetExpert, 2}, "Input voltage", kConnected},
    {{"rbtCHMTempSlave", X, "ChartMode", Conv::Radio, rqSetExpert, 3},
     "Slave temperature (measurements will only make sense if a single slave board is connected)",
     EnableWhen::SlaveSensor},
};
// Two radio buttons on one configuration flag: the first clears it, the second sets it.
struct FlagPair {
    const char* group;
    const char* title;
    Choice clear, set;
};
// A row on the Config field Flag, with the flag constant as its index and FlagBit or FlagBitClear
// as the conversion.
constexpr FieldBind flagRow(const char* control, Conv conv, int flag) {
    return {control, RecordKind::Config, "Flag", conv, rqSetConfig, flag};
}
constexpr FlagPair kUnit{
    "gbxTemperatureUnit",
    "Temperature unit",
    {flagRow("rbtCelsius", Conv::FlagBitClear, Flag::Fahrenheit), "Degree Celsius", kConnected},
    {flagRow("rbtFahrenheit", Conv::FlagBit, Flag::Fahrenheit), "Degree Fahrenheit", kConnected}};
constexpr FlagPair kFormats[] = {
    {"gbxTimeFormat",
     "Time format",
     {flagRow("rbt24h", Conv::FlagBitClear, Flag::Clock12h), "0-23", kConnected},
     {flagRow("rbt12h", Conv::FlagBit, Flag::Clock12h), "1-12 AM/PM", kConnected}},
    {"gbxLCDFormat",
     "Display format",
     {flagRow("rbt16x2", Conv::FlagBitClear, Flag::Display20x4), "16x2 (2 lines, 16 characters)", kConnected},
     {flagRow("rbt20x4", Conv::FlagBit, Flag::Display20x4), "20x4 (4 lines, 20 characters)", kConnected}},
};

// The nine time-zone edits in the order they are read, with their fields; their captions
// are the language table's.
struct ZoneEdit {
    const char* edit;
    const char* field;
};
// The order is relied on: zoneEdits_ is filled in this order, element 0 gets the row with the
// button, and edtTimeZoneBiasChange and markImpossibleZone index both arrays alike.
constexpr ZoneEdit kZone[] = {
    {"edtTimeZoneBias", "Bias"},
    {"edtTimeZoneStandardMonth", "StandardMonth"},
    {"edtTimeZoneStandardDay", "StandardDay"},
    {"edtTimeZoneStandardHour", "StandardHour"},
    {"edtTimeZoneStandardDayOfWeek", "StandardDayOfWeek"},
    {"edtTimeZoneDaylightMonth", "DaylightMonth"},
    {"edtTimeZoneDaylightDay", "DaylightDay"},
    {"edtTimeZoneDaylightHour", "DaylightHour"},
    {"edtTimeZoneDaylightDayOfWeek", "DaylightDayOfWeek"},
};
// A word-wrapping label with an object name, used for the advice texts and the zone notes.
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
    binding_ = new FieldBinding(win_, this);
    // Given to the fan-mode and chart-mode radio buttons only.
    BindExtras focusedOnly;
    focusedOnly.raiseOnlyFocused = true;
    // A radio button of each row, bound as it is made.
    const auto choices = [&](QBoxLayout* into, QWidget* parent, std::span<const Choice> rows,
                             std::function<void(int)> hook, const BindExtras& extras) {
        QRadioButton* first = nullptr;
        for (const Choice& ch : rows) {
            QRadioButton* r =
                enableWhen(ch.when, radio(into, parent, ch.bind.control, QString::fromLatin1(ch.caption)));
            if (!first) first = r;
            binding_->add(ch.bind, 0, 1, hook, extras);
        }
        return first;
    };

    // ---- left: device timing, sensor, fan, chart
    // A device setting with the advice above its edit.
    auto tuning = [&](const char* label, const FieldBind& row) {
        left->addWidget(enableWhen(kConnected, wrapped(body, label, tableCaption(label))));
        enableWhen(kConnected, captionedEdit(left, body, row.control, tableCaption(row.control)));
        binding_->add(row);
    };
    tuning("lblPWMPrescaler", kPWMPrescaler);
    tuning("lblTWIBitrate", kTWIBitrate);
    enableWhen(kSensor, captionedEdit(left, body, kTempOffset.control, tableCaption(kTempOffset.control)));
    binding_->add(kTempOffset);

    QGroupBox* fan = groupBox(body, "gbxFanMode", QStringLiteral("Fan mode"));
    auto* fl = new QVBoxLayout(fan);
    // The first fan mode is rbtFMOLED, so fanByBrightness_ is that button; every change of the fan
    // mode reruns the fan-dependent enable rules.
    fanByBrightness_ = choices(
        fl, fan, kFanModes, [this](int) { fanModeChanged(); }, focusedOnly);
    // The hysteresis bounds sit inside the fan box and follow WaterHysteresis, so they turn off
    // while the fan is guided by brightness.
    const Bounds fanBounds =
        addBounds(fl, fan, kTempWaterLow.control, kTempWaterHigh.control,
                  QStringLiteral("Lower and upper temperature of the hysteresis for the fan"));
    enableWhen(EnableWhen::WaterHysteresis, fanBounds.low);
    enableWhen(EnableWhen::WaterHysteresis, fanBounds.high);
    binding_->add(kTempWaterLow);
    binding_->add(kTempWaterHigh);
    left->addWidget(fan);

    QGroupBox* chart =
        groupBox(body, "gbxChartMode",
                 QStringLiteral("Data source for the chart (the value will also appear on the display)"));
    auto* cl = new QVBoxLayout(chart);
    choices(cl, chart, kChartModes, {}, focusedOnly);
    auto* chartEdits = new QHBoxLayout;
    for (const FieldBind& row : {kChartInterval, kChartScale})
        enableWhen(kConnected, captionedEdit(chartEdits, chart, row.control, tableCaption(row.control)));
    binding_->add(kChartInterval);
    binding_->add(kChartScale);
    chartEdits->addStretch(1);
    cl->addLayout(chartEdits);
    left->addWidget(chart);
    enableWhen(kConnected, captionedEdit(left, body, kRandomInit.control, tableCaption(kRandomInit.control)));
    binding_->add(kRandomInit);
    left->addStretch(1);

    // ---- right: time zone, display, weather
    zoneBox_ = groupBox(body, "gbxTimeZone",
                        QStringLiteral("Local timezone and begin and end of standard time and DST"));
    auto* zl = new QGridLayout(zoneBox_);
    // The bias has a row of its own with the button beside it (next in the tab order), the
    // other eight two rows of four.
    for (std::size_t i = 0; i < std::size(kZone); ++i) {
        const int at = int(i) - 1;
        zoneEdits_.push_back(
            enableWhen(kConnected, captionedEdit(zl, i ? 1 + at / 4 : 0, i ? at % 4 : 0, zoneBox_,
                                                 kZone[i].edit, tableCaption(kZone[i].edit))));
        if (i) continue;
        // Made right after the bias edit and placed at row 0, spanning columns 2 and 3.
        applyZone_ = enableWhen(kConnected, new QPushButton(QStringLiteral("Get from Windows"), zoneBox_));
        applyZone_->setObjectName(QStringLiteral("btnApplyTZI"));
        zl->addWidget(applyZone_, 0, 2, 1, 2, Qt::AlignBottom | Qt::AlignRight);
        connect(applyZone_, &QPushButton::clicked, this, &ExpertPage::btnApplyTZIClick);
    }
    // Hidden until setZoneNote gets a valid date.
    zoneNote_ = wrapped(zoneBox_, "lblTimeZoneNote", QString());
    zoneNote_->hide();
    zl->addWidget(zoneNote_, 3, 0, 1, 4);
    zoneImpossible_ = wrapped(zoneBox_, "lblTimeZoneImpossible", QString());
    zoneImpossible_->hide();
    zl->addWidget(zoneImpossible_, 4, 0, 1, 4);
    right->addWidget(zoneBox_);
    // The nine are read together; one that fails stores none.
    BindExtras allNine;
    // Shared by all nine rows; it returns false when edtTimeZoneBiasChange finds a field that does
    // not parse.
    allNine.accept = [this](int) { return edtTimeZoneBiasChange(); };
    for (const ZoneEdit& z : kZone)
        binding_->add({z.edit, X, z.field, Conv::Value, rqSetExpert}, 0, 1, {}, allNine);

    auto* language = new QHBoxLayout;
    auto* lblLanguage =
        enableWhen(kConnected, new QLabel(QStringLiteral("Language used on the display"), body));
    lblLanguage->setObjectName(QStringLiteral("lblLanguage"));
    language->addWidget(lblLanguage);
    auto* cmb = enableWhen(kConnected, new QComboBox(body));
    cmb->setObjectName(QLatin1String(kLanguage.control));
    // English first, then German, in the language of the program's tables.
    cmb->addItems({Msg(QStringLiteral("English")), Msg(QStringLiteral("German"))});
    language->addWidget(cmb);
    language->addStretch(1);
    right->addLayout(language);
    binding_->add(kLanguage);

    auto* formats = new QHBoxLayout;
    for (const FlagPair& p : std::initializer_list<FlagPair>{kUnit, kFormats[0], kFormats[1]}) {
        QGroupBox* g = groupBox(body, p.group, QString::fromLatin1(p.title));
        auto* gl = new QVBoxLayout(g);
        // The unit is the configuration's; the temperatures of the other records show in it.
        const bool unit = p.group == kUnit.group;
        // Only the unit pair gets a hook; the other two pairs bind without one.
        choices(gl, g, std::array{p.clear, p.set},
                unit ? std::function<void(int)>([this](int) { unitChanged(); }) : std::function<void(int)>(),
                {});
        formats->addWidget(g, 0, Qt::AlignTop);
    }
    formats->addStretch(1);
    right->addLayout(formats);

    QGroupBox* masks = groupBox(body, "gbxLightningMask", QStringLiteral("Lightning: Bit mask (0 to 255)"));
    auto* ml = new QGridLayout(masks);
    // Twelve channels in two rows of six, each taking a label column and an edit column: channel 7
    // sits in row 1 with its label in column 2 and its edit in column 3; column 12 takes the spare
    // width.
    for (int n = 0; n < kChannels; ++n) {
        QLineEdit* e = enableWhen(
            kConnected, plainEdit(masks, qPrintable(QString::fromLatin1(kLightningMask.control).arg(n)), 40));
        e->setProperty("tag", n);
        ml->addWidget(attachedLabel(e, ChannelLetter(n)), n / 6, 2 * (n % 6), Qt::AlignRight);
        ml->addWidget(e, n / 6, 2 * (n % 6) + 1);
    }
    ml->setColumnStretch(12, 1);
    right->addWidget(masks);
    binding_->add(kLightningMask, 0, kChannels);

    QGroupBox* clouds =
        groupBox(body, "gbxCloudTemp", QStringLiteral("Trigger clouds above certain temperatures"));
    auto* ctl = new QGridLayout(clouds);
    QLineEdit* board = enableWhen(kConnected, plainEdit(clouds, kCloudTempBoard.control));
    // The board threshold needs only a connection, the water one the sensor.
    QLineEdit* water = enableWhen(kSensor, plainEdit(clouds, kCloudTempWater.control));
    ctl->addWidget(attachedLabel(board, QStringLiteral("Board temperature")), 0, 0);
    ctl->addWidget(board, 0, 1);
    ctl->addWidget(attachedLabel(water, QStringLiteral("Water temperature (Tempravik)")), 1, 0);
    ctl->addWidget(water, 1, 1);
    ctl->setColumnStretch(2, 1);
    right->addWidget(clouds);
    right->addStretch(1);
    binding_->add(kCloudTempBoard);
    binding_->add(kCloudTempWater);
}

bool ExpertPage::fanByBrightness() const {
    return fanByBrightness_->isChecked();
}

// Reapplies only the two conditions that depend on the fan mode.
void ExpertPage::fanModeChanged() {
    win_.applyEnableRules({EnableWhen::FanOffAllowed, EnableWhen::WaterHysteresis});
}

void ExpertPage::unitChanged() {
    // The unit is the configuration's; the temperatures of the other two records are
    // shown in it.
    for (const RecordKind kind : {RecordKind::Config, RecordKind::Info, X})
        win_.changes().announce(kind);
}

// Parses the nine edits in kZone order, each against the Config record, and writes each value into
// the Expert record as it goes; the first that does not parse returns false and leaves note and
// mark as they were.
bool ExpertPage::edtTimeZoneBiasChange() {
    for (std::size_t i = 0; i < std::size(kZone); ++i) {
        const FieldDesc& f = *findField(X, kZone[i].field);
        const auto v = parseField(f, zoneEdits_[i]->text(), win_.state().Config).value;
        if (!v) return false;
        writeField(&win_.state().Expert, f, 0, *v);
    }
    setZoneNote({}); // rules of the user's own
    markImpossibleZone();
    return true;
}

void ExpertPage::markImpossibleZone() {
    // Checks the rules now in the Expert record; the message goes to the label and the tool tips,
    // and an empty text clears both when the rules are possible.
    const bool impossible = impossibleRules(zoneRulesOf(win_.state().Expert));
    const QString why = impossible ? Msg(QStringLiteral("TimeZoneImpossible")) : QString();
    zoneImpossible_->setText(why);
    zoneImpossible_->setVisible(impossible);
    for (std::size_t i = 1; i < zoneEdits_.size(); ++i) // the rules' eight, not the bias
        zoneEdits_[i]->setToolTip(why);
}

void ExpertPage::btnApplyTZIClick() {
    // systemZone_ supplies the zone; when no rules come out for it at the clock's current time,
    // nothing changes.
    const QTimeZone zone = systemZone_();
    const std::optional<ZoneRules> r = zoneRules(zone, win_.clock().now());
    if (!r) return;
    // The scope covers the Expert record and rqSetExpert for the whole zone box while the zone is
    // written and shown.
    const EditScope step(win_, {X}, rqSetExpert, changeOf(zoneBox_));
    win_.SetZoneFromComputer(*r);
    markImpossibleZone();
    for (const ZoneEdit& z : kZone)
        binding_->show(X, z.field, 0);
    // The device keeps only the offset in force now: say until when.
    setZoneNote(r->setAgainAt.isValid() ? r->setAgainAt.toTimeZone(zone).date() : QDate());
    // Logs the note only when one is shown, with the text just set.
    if (zoneNoteDate_.isValid()) win_.AddLog(zoneNote_->text());
}

void ExpertPage::setZoneNote(const QDate& setAgain) {
    // Kept so that languageApplied can rebuild the note in the new language.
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
    // An Expert change can bring a new fan mode or new zone rules, so both dependent displays are
    // redone.
    if (kind == X) {
        fanModeChanged(); // also when the mode is one no button stands for
        markImpossibleZone();
    }
}

void ExpertPage::languageApplied() {
    // The language tables fill the list in the program's language and select that;
    // the list chooses the device's display language.
    binding_->refresh(X);
    // Rebuilds the note and the impossible-rules text in the new language.
    setZoneNote(zoneNoteDate_);
    markImpossibleZone();
#ifndef Q_OS_WIN
    // The tables name the system the device's maker wrote for; here it is this one.
    applyZone_->setText(Msg(QStringLiteral("GetFromSystem")));
#endif
}

} // namespace quenda
