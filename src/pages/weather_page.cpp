/*
 * Lays out the weather page and keeps each count or duration edit and its track bar in step with a
 * chance field of the configuration record. Moving a bar or typing a valid number goes through
 * storeChance, which converts the value with the pair's toChance, writes it under an EditScope,
 * refreshes the ratio lines and raises rqSetConfig. When the Config record changes, showRates maps
 * each stored chance back through the pair's back function onto the bar and the edit. Signal
 * blockers keep these display updates from re-entering the change handlers. The alpha, step and
 * lightning rows are handled by FieldBinding through the kWeatherRows table.
 */
#include "pages/weather_page.h"

#include "pages/apply_language.h"
#include "pages/entry_check.h"
#include "pages/field_binding.h"
#include "pages/window_services.h"
#include "values/number_text.h"
#include "values/weather_rates.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace quenda {

namespace {
// Bound in the order a weather record shows them: brightness, speed, lightning.
constexpr FieldBind kWeatherRows[] = {
    {"edtCloudAlpha", RecordKind::ExpertWeather, "CloudAlpha", Conv::Value, rqSetExpertWeather, 0,
     "trbCloudAlpha", 10, 10},
    {"edtStormAlpha", RecordKind::ExpertWeather, "StormAlpha", Conv::Value, rqSetExpertWeather, 0,
     "trbStormAlpha", 10, 10},
    {"edtCloudStep", RecordKind::ExpertWeather, "CloudStep", Conv::Value, rqSetExpertWeather, 0,
     "trbCloudStep", 1000, 1000},
    {"edtStormStep", RecordKind::ExpertWeather, "StormStep", Conv::Value, rqSetExpertWeather, 0,
     "trbStormStep", 1000, 1000},
    {"edtLightningP", RecordKind::ExpertWeather, "LightningP", Conv::Value, rqSetExpertWeather, 0,
     "trbLightningP", 1000, 1000},
};

// Count and duration track bars: page step and tick spacing.
constexpr int kCountStep = 100, kDurationStep = 60;

// Accepts only a whole number within the inclusive range. For example, with lo 0 and hi 100, "100"
// passes, while "101", "-1" and unparsable text all give nullopt.
std::optional<int64_t> parseCount(const QString& text, RateRange r) {
    const auto v = parseWhole(text);
    if (!v || *v < r.lo || *v > r.hi) return std::nullopt;
    return v;
}
} // namespace

WeatherPage::WeatherPage(const QString& objectName, const QString& caption, WindowServices& win,
                         QWidget* parent)
    : Page(objectName, caption, win, parent) {
    auto* outer = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    outer->addLayout(groups);
    outer->addStretch(1);

    // The rows are added in order: count, duration, brightness and step. LightningP is then
    // appended to the storm group only, so the trigger rows placed below come after it.
    cloud_ = buildGroup("gbxCloud", "CloudCount", "CloudSeconds", "CloudAlpha", "CloudStep");
    storm_ = buildGroup("gbxStorm", "StormCount", "StormMinutes", "StormAlpha", "StormStep");
    addPair(storm_, "LightningP");
    // rowCount is read after every pair has been added, so each trigger button ends up on the last
    // row of its own group.
    for (Group* g : {&cloud_, &storm_}) {
        const int row = g->grid->rowCount();
        g->grid->addWidget(g->trigger, row, 0, Qt::AlignLeft);
        groups->addWidget(g->box, 1, Qt::AlignTop);
    }
    cloud_.trigger->setObjectName(QStringLiteral("btnCloud"));
    storm_.trigger->setObjectName(QStringLiteral("btnStorm"));
    // The slider range has to be set here, before the showEntry loop below, because the edits take
    // their first text from the bars' (clamped) values.
    const auto rate = [](Pair& p, const char* chance, uint16_t (*toChance)(int64_t),
                         std::optional<int64_t> (*back)(uint16_t, std::optional<int64_t>), RateRange range,
                         int step) {
        p.chance = findField(RecordKind::Config, chance);
        p.toChance = toChance;
        p.back = back;
        p.range = range;
        p.trb->setRange(range.lo, range.hi);
        p.trb->setPageStep(step);
        p.trb->setTickInterval(step);
    };
    // CloudsPerDay and StormsPerWeek are wrapped in lambdas so they fit the optional-returning
    // signature of back, which CloudSeconds and StormMinutes already match.
    rate(
        cloud_.count, "CloudP", CloudStart,
        [](uint16_t c, std::optional<int64_t> s) { return std::optional(CloudsPerDay(c, s)); }, kCloudsPerDay,
        kCountStep);
    rate(cloud_.duration, "CloudD", CloudEnd, CloudSeconds, kCloudSeconds, kDurationStep);
    rate(
        storm_.count, "StormP", StormStart,
        [](uint16_t c, std::optional<int64_t> s) { return std::optional(StormsPerWeek(c, s)); },
        kStormsPerWeek, kCountStep);
    rate(storm_.duration, "StormD", StormEnd, StormMinutes, kStormMinutes, kDurationStep);

    connect(cloud_.count.trb, &QSlider::valueChanged, this, &WeatherPage::trbCloudCountChange);
    connect(cloud_.count.edt, &QLineEdit::textChanged, this, &WeatherPage::edtCloudCountChange);
    connect(cloud_.duration.trb, &QSlider::valueChanged, this, &WeatherPage::trbCloudSecondsChange);
    connect(cloud_.duration.edt, &QLineEdit::textChanged, this, &WeatherPage::edtCloudSecondsChange);
    connect(storm_.count.trb, &QSlider::valueChanged, this, &WeatherPage::trbStormCountChange);
    connect(storm_.count.edt, &QLineEdit::textChanged, this, &WeatherPage::edtStormCountChange);
    connect(storm_.duration.trb, &QSlider::valueChanged, this, &WeatherPage::trbStormMinutesChange);
    connect(storm_.duration.edt, &QLineEdit::textChanged, this, &WeatherPage::edtStormMinutesChange);
    connect(cloud_.trigger, &QPushButton::clicked, this, &WeatherPage::btnCloudClick);
    connect(storm_.trigger, &QPushButton::clicked, this, &WeatherPage::btnStormClick);

    // Each lambda captures p, which points into the cloud_ and storm_ members, so it stays valid
    // for as long as the page exists.
    for (const Pair* p : {&cloud_.count, &cloud_.duration, &storm_.count, &storm_.duration}) {
        installWheelGuard(p->trb);
        QSlider* bar = p->trb;
        // Leaving the edit shows what the chance was computed from.
        attachEntryCheck(
            p->edt,
            [p](const QString& t) {
                const auto v = parseCount(t, p->range);
                return v && runs(*p, *v);
            },
            [bar] { return QString::number(bar->value()); });
        showEntry(*p);
    }

    // The binding is created last, once addPair has named every edt and trb control that
    // kWeatherRows looks up.
    binding_ = new FieldBinding(win_, this);
    for (const FieldBind& row : kWeatherRows)
        binding_->add(row);
}

WeatherPage::Group WeatherPage::buildGroup(const char* box, const char* count, const char* duration,
                                           const char* alpha, const char* step) {
    Group g;
    // The group is returned by value. Only widget pointers are copied, and every widget is
    // parented to g.box.
    g.box = new QGroupBox(this);
    g.box->setObjectName(QString::fromLatin1(box));
    g.grid = new QGridLayout(g.box);
    g.grid->setHorizontalSpacing(8);
    g.grid->setVerticalSpacing(10);
    g.grid->setColumnStretch(1, 1);
    g.count = addPair(g, count);
    g.duration = addPair(g, duration);
    addPair(g, alpha);
    addPair(g, step);
    // Starting one by hand only makes sense where the schedule runs the weather.
    g.trigger = enableWhen(EnableWhen::WeatherTrigger, new QPushButton(g.box));
    return g;
}

WeatherPage::Pair WeatherPage::addPair(Group& g, const char* name) {
    const QString n = QString::fromLatin1(name);
    // The pair takes the next free row, so the order of calls decides the order of rows.
    const int row = g.grid->rowCount();
    Pair p;
    auto* label = new QLabel(g.box);
    p.trb = new QSlider(Qt::Horizontal, g.box);
    // The "trb"/"edt" prefixes produce the same object names as the kWeatherRows entries, for
    // example "edtCloudAlpha".
    p.trb->setObjectName(QStringLiteral("trb") + n);
    p.trb->setTickPosition(QSlider::TicksBelow);
    p.trb->setMinimumWidth(120);
    p.edt = new QLineEdit(g.box);
    p.edt->setObjectName(QStringLiteral("edt") + n);
    p.edt->setFixedWidth(56);
    p.edt->setAlignment(Qt::AlignRight);
    label->setBuddy(p.edt);
    AttachLabel(p.edt, label);
    g.grid->addWidget(label, row, 0);
    g.grid->addWidget(p.trb, row, 1);
    g.grid->addWidget(p.edt, row, 2);
    enableWhen(EnableWhen::Connected, p.trb);
    enableWhen(EnableWhen::Connected, p.edt);
    return p;
}

// A null label is skipped. A label that is present is first taken out of its previous layout, then
// placed on a new last row spanning all three columns.
void WeatherPage::placeRatioLabels(QLabel* cloud, QLabel* storm) {
    for (auto [g, label] : {std::pair{&cloud_, cloud}, std::pair{&storm_, storm}}) {
        if (!label) continue;
        if (QWidget* from = label->parentWidget(); from && from->layout())
            from->layout()->removeWidget(label);
        label->setWordWrap(true);
        g->grid->addWidget(label, g->grid->rowCount(), 0, 1, 3);
        enableWhen(EnableWhen::Connected, label);
    }
}

// ---- Count and duration ------------------------------------------------------

void WeatherPage::barMoved(Pair& p) {
    // Programmatic moves, such as those made by showBar, end here. Only the user's own moves are
    // stored.
    if (!userChange(p.trb)) return;
    // While the edit has focus, its text is left alone so that a half-typed number is not
    // overwritten.
    if (!p.edt->hasFocus()) showEntry(p);
    storeChance(p, p.trb->value());
}

void WeatherPage::entryTyped(Pair& p) {
    if (!userChange(p.edt)) return;
    const auto v = parseCount(p.edt->text(), p.range);
    markUnparsed(p.edt, !v);
    // On a successful store, the bar follows with its signals blocked. Without the blocker,
    // valueChanged would call barMoved and store the same chance a second time.
    if (!v || !storeChance(p, *v)) return;
    const QSignalBlocker block(p.trb);
    p.trb->setValue(int(*v));
}

bool WeatherPage::runs(const Pair& p, int64_t value) {
    // A value of zero or below is always accepted. A positive value is refused only if its chance
    // rounds to 0. For example, if toChance(1) is 0, a count of 1 would be sent as "none", so it
    // is rejected.
    return value <= 0 || p.toChance(value) != 0;
}

bool WeatherPage::storeChance(Pair& p, int64_t value) {
    // A count the device cannot tell from none is not sent as none.
    if (!runs(p, value)) {
        markUnparsed(p.edt, true);
        return false;
    }
    // The scope opens before the write and closes after the request is raised, which wraps the
    // whole change.
    const EditScope step(win_, {RecordKind::Config}, rqSetConfig, changeOf(p.edt), p.edt);
    writeField(&win_.state().Config, *p.chance, 0, p.toChance(value));
    win_.ShowWeatherRatios();
    win_.raiseRequest(rqSetConfig);
    return true;
}

// Each slot just routes its own control to the shared handler with the matching Pair.
void WeatherPage::trbCloudCountChange() {
    barMoved(cloud_.count);
}
void WeatherPage::edtCloudCountChange() {
    entryTyped(cloud_.count);
}
void WeatherPage::trbCloudSecondsChange() {
    barMoved(cloud_.duration);
}
void WeatherPage::edtCloudSecondsChange() {
    entryTyped(cloud_.duration);
}
void WeatherPage::trbStormCountChange() {
    barMoved(storm_.count);
}
void WeatherPage::edtStormCountChange() {
    entryTyped(storm_.count);
}
void WeatherPage::trbStormMinutesChange() {
    barMoved(storm_.duration);
}
void WeatherPage::edtStormMinutesChange() {
    entryTyped(storm_.duration);
}

void WeatherPage::btnCloudClick() {
    win_.raiseRequest(rqToggleCloud);
}
void WeatherPage::btnStormClick() {
    win_.raiseRequest(rqToggleStorm);
}

// ---- Record displays ------------------------------------------------------------

void WeatherPage::showBar(QSlider* trb, int64_t position) {
    // While the user is dragging, the bar is not moved from under them. During an undo or redo
    // restore it is moved anyway.
    if (userChange(trb) && !win_.changes().restoring()) return;
    const QSignalBlocker block(trb);
    // Clamping happens in 64-bit before narrowing, so an out-of-range position lands on the bar's
    // end instead of overflowing int.
    trb->setValue(int(std::clamp<int64_t>(position, trb->minimum(), trb->maximum())));
}

void WeatherPage::showEntry(const Pair& p) {
    // The blocker keeps setText from reaching entryTyped.
    const QSignalBlocker block(p.edt);
    p.edt->setText(QString::number(p.trb->value()));
    markUnparsed(p.edt, false);
}

void WeatherPage::showRates() {
    // A hidden window is not refreshed.
    if (!window()->isVisible()) return;
    for (const Pair* p : {&cloud_.count, &cloud_.duration, &storm_.count, &storm_.duration}) {
        const auto chance = uint16_t(readField(&win_.state().Config, *p->chance));
        // What the bar shows stays while it still gives the stored chance.
        if (const auto v = p->back(chance, p->trb->value())) showBar(p->trb, *v);
        // The edit follows the bar unless the user is typing in it. The exception is a restore,
        // which always rewrites it.
        if (!userChange(p->edt) || win_.changes().restoring()) showEntry(*p);
    }
}

void WeatherPage::recordChanged(RecordKind kind) {
    // Only Config holds the chances. Every kind is still passed to the binding for the alpha, step
    // and lightning rows.
    if (kind == RecordKind::Config) showRates();
    binding_->refresh(kind);
}

} // namespace quenda
