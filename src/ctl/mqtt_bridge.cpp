/*
 * Bridges one lighting controller's serial link to an MQTT broker, in the device-based discovery
 * form Home Assistant reads. A LinkManager owns the link, which hands records back through the
 * RecordStored, EnableControls and related callbacks; each stored record is announced through
 * changes_, which refreshes the discovery config and schedules coalesced state and light messages.
 * start() must run before anything is published: it settles the port and id_, then creates the
 * MqttClient with its last will on the bridge topic and starts the timers. Commands on
 * <base>/<object>/set are checked in command() and raised on the shared DeviceState through act(),
 * and refusals are folded into bursts in the log.
 */
#include "ctl/mqtt_bridge.h"

#include "connection/demo_device.h"
#include "connection/link_manager.h"
#include "ctl/mqtt_light.h"
#include "ctl/output.h"
#include "ctl/session.h"
#include "device/device_codes.h"
#include "files/backup.h"
#include "files/settings_file.h"
#include "lang/texts.h"
#include "link/link_thread.h"
#include "link/port_access.h"
#include "link/port_list.h"
#include "values/device_text.h"
#include "values/field_value.h"
#include "values/number_text.h"
#include "values/temp_text.h"
#include "values/time_zone_rules.h"

#include <quenda_version.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <csignal>
#include <cstring>

namespace quenda::ctl {

namespace {

// checkSilence compares against this, and silence_ runs it each second, so offline is published
// roughly 4 to 5 s after the last record.
constexpr int kSilentMs = 4000;      // no record for this long: the link is offline
// Both stateSoon_ and lightSoon_ use this as a single-shot delay, so every record announced within
// 50 ms of the first leads to one publication.
constexpr int kStateCoalesceMs = 50; // changes arriving together make one state message
// When exportWait_ fires with the export still pending, the export is dropped and a line is
// logged.
constexpr int kExportWaitMs = 60000; // a complete read for "Export settings"
// 24 × 3600 × 1000 = 86,400,000 ms, well inside an int, so QTimer takes it as is.
constexpr int kBackupEveryMs = 24 * 3600 * 1000;
// stop() passes this to mqtt_->finish after the offline messages are queued.
constexpr int kGoodbyeMs = 2000;
constexpr int kShutdownWaitMs = 6000; // a port read in progress may take its 5 s
// Also bounds a never-ending refusal burst in refuse(), which logs its count once this much time
// has passed.
constexpr int kSaveEveryMs = 60000;   // the EEPROM's write cycles are limited
// refusals_ is restarted by each refusal, so the burst ends only after this long with none.
constexpr int kBurstQuietMs = 1000;   // refusals this close together are one burst

// Payloads of the retained availability topics; kOnline is also what a Home Assistant status
// message is compared with.
const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");
// A button's only accepted payload; it is compared untrimmed, so "PRESS\n" is malformed.
const QByteArray kPress = QByteArrayLiteral("PRESS");

// The mode select's options and payloads: fixed words, whatever the texts' language, so
// an automation keeps working under another locale.
constexpr const char* kModeWords[kModeCount] = {"Manual", "Auto", "Geo", "RGB demo", "Flash"};

// An index past the table gives the bare number, for example mode 7 gives "7", which no select
// option and no command word matches.
QString modeWord(uint8_t mode) {
    return mode < kModeCount ? QString::fromLatin1(kModeWords[mode]) : QString::number(mode);
}

// The first word of the device's title, lower case: what sets the ids apart from other
// integrations' on the same broker.
QString productPrefix() {
    // Everything before the first blank, lower-cased: a title "Tide Controller" would give "tide",
    // and a title with no blank is used whole.
    return QString::fromLatin1(kDeviceTitle).section(QLatin1Char(' '), 0, 0).toLower();
}

QString onOff(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// The device clock with the offset of its own zone rules; invalid for an impossible date or time.
QDateTime deviceClock(const TInfo& in, const TExpert& expert) {
    // The date and time come from the Info record; a null QDateTime tells stateObject to send the
    // clock and drift as null.
    const QDate d = DeviceDate(in);
    const QTime t = DeviceTime(in);
    if (!d.isValid() || !t.isValid()) return {};
    // Centiseconds are clamped to 0..99 and scaled by 10, so 42 adds 420 ms. UTC here only keeps
    // the host's zone out of the arithmetic; the device's own offset is attached below.
    const QDateTime local(d, t.addMSecs(std::clamp<int>(in.Centisecond, 0, 99) * 10), Qt::UTC);
    // The zone rules take the local minute of the day as a fraction: 13:30:15 gives 810.25.
    const int offset =
        zoneOffsetMinutes(zoneRulesOf(expert), local.date(), local.time().msecsSinceStartOfDay() / 60000.0);
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, offset * 60);
}

// Each name is both the key in the state JSON and the stem of that sensor's own availability
// topic.
const QString kWater = QStringLiteral("water_temperature"), kBoard = QStringLiteral("board_temperature"),
              kSlave = QStringLiteral("slave_temperature"), kVoltage = QStringLiteral("voltage");

// The sensors that may be missing, and their reading.
struct Optional {
    // The entity object and state key the reading is published under.
    const QString* object;
    // Pointer to member into TInfo, read through `.*` by publishAvailability and stateObject.
    int16_t TInfo::*field;
    // The raw integer is divided by this: TempWater 235 becomes 23.5 °C, Voltage 1234 becomes
    // 12.34 V.
    double scale;
};
const Optional kOptional[] = {{&kWater, &TInfo::TempWater, 10},
                              {&kBoard, &TInfo::TempBoard, 10},
                              {&kSlave, &TInfo::TempSlave, 10},
                              {&kVoltage, &TInfo::Voltage, 100}};

// Host and port joined by a colon, used only in log lines.
QString brokerName(const MqttClient::Settings& s) {
    return s.host + QLatin1Char(':') + QString::number(s.port);
}

} // namespace

// ---------------------------------------------------------------------------
// Entities

struct MqttBridge::Entity {
    // component is the Home Assistant platform; object is both the key under "cmps" and the stem
    // of the entity's topics.
    QString component, object, name;
    QJsonObject extra;
    bool state = true;    // read from the state topic (or `source`)
    bool command = false; // takes commands
    // When set, component() adds <object>/availability as a third availability topic.
    bool ownAvailability = false;
    // The topic suffix the entity reads its value from; fromLight switches it to "light".
    QString source = QStringLiteral("state");
};

// Built anew on each call, so the channel names follow the colour names currently held in Config
// and read-only mode changes which entities exist. The lambdas return &list.last(), a pointer that
// is used at once, before the next append can move the list's storage.
QList<MqttBridge::Entity> MqttBridge::entities() const {
    QList<Entity> list;
    const bool commands = !options_.readOnly;
    const auto add = [&](const char* component, const QString& object, const QString& name, QJsonObject extra,
                         bool command = false) {
        // Aggregate order: component, object, name, extra, state, command, ownAvailability; source
        // keeps its default "state".
        list.append({QString::fromLatin1(component), object, name, std::move(extra), true, command, false});
        return &list.last();
    };
    // Read-only, what takes commands is shown as a sensor.
    const auto settable = [&](const char* component, const QString& object, const QString& name,
                              QJsonObject extra, const QJsonObject& asSensor) {
        // Read-only mode turns a settable entity into a plain sensor, whose extra is the separate
        // asSensor object, so no min, max or options reach it.
        if (commands) return add(component, object, name, std::move(extra), true);
        return add("sensor", object, name, asSensor);
    };
    // One slider per channel, named by its letter and colour name; publishConfigs keys on the
    // ColorName bytes, so a renamed colour republishes the discovery config.
    for (int c = 0; c < kChannels; ++c)
        settable("number", channelObject(c),
                 ChannelLetter(c) + QLatin1Char(' ') + ColorName(state_->Config.ColorName[c]),
                 {{"min", 0}, {"max", 100}, {"step", 0.01}, {"unit_of_measurement", "%"}, {"mode", "slider"}},
                 {{"unit_of_measurement", "%"}, {"state_class", "measurement"}});
    // The options are built from modeWord, the same words command() matches, so every option
    // offered is accepted back.
    QJsonArray modes;
    for (int m = 0; m < kModeCount; ++m)
        modes.append(modeWord(uint8_t(m)));
    settable("select", QStringLiteral("mode"), text("CtlMode"),
             {{"options", modes}, {"icon", "mdi:theme-light-dark"}}, {{"icon", "mdi:theme-light-dark"}});
    const QJsonObject temperature{
        {"device_class", "temperature"}, {"unit_of_measurement", "°C"}, {"state_class", "measurement"}};
    // A copy, so the water sensor keeps no entity_category while the board and slave readings are
    // diagnostic.
    QJsonObject diagnosticTemperature = temperature;
    diagnosticTemperature.insert("entity_category", "diagnostic");
    // These four are exactly the kOptional sensors, whose <object>/availability topics
    // publishAvailability writes.
    add("sensor", kWater, text("CtlWaterTemperature"), temperature)->ownAvailability = true;
    add("sensor", kBoard, Msg(QStringLiteral("BoardTemperature")), diagnosticTemperature)->ownAvailability =
        true;
    add("sensor", kSlave, text("CtlSlaveTemperature"), diagnosticTemperature)->ownAvailability = true;
    add("sensor", kVoltage, Msg(QStringLiteral("InputVoltage")),
        {{"device_class", "voltage"},
         {"unit_of_measurement", "V"},
         {"state_class", "measurement"},
         {"entity_category", "diagnostic"}})
        ->ownAvailability = true;
    // The clock and drift values are sent only when publishState sends the message that includes
    // the clock.
    add("sensor", QStringLiteral("clock"), text("CtlDeviceClock"),
        {{"device_class", "timestamp"}, {"entity_category", "diagnostic"}});
    add("sensor", QStringLiteral("clock_drift"), text("MqttClockDrift"),
        {{"device_class", "duration"},
         {"unit_of_measurement", "s"},
         {"state_class", "measurement"},
         {"entity_category", "diagnostic"}});
    add("binary_sensor", QStringLiteral("cloud"), text("MqttCloud"), {{"icon", "mdi:weather-cloudy"}});
    add("binary_sensor", QStringLiteral("storm"), text("MqttStorm"), {{"icon", "mdi:weather-lightning"}});
    add("binary_sensor", QStringLiteral("cooler"), text("MqttCooler"),
        {{"device_class", "running"}, {"icon", "mdi:fan"}});
    add("binary_sensor", QStringLiteral("heater"), text("MqttHeater"), {{"device_class", "heat"}});
    // The attributes are the "errors" map that stateObject puts into the same state message.
    add("binary_sensor", QStringLiteral("problem"), text("CtlErrors"),
        {{"device_class", "problem"},
         {"entity_category", "diagnostic"},
         {"json_attributes_topic", topic(QStringLiteral("state"))},
         {"json_attributes_template", "{{ value_json.errors | tojson }}"}});
    // The light of the tool's model, on its own topic.
    const QString light = QStringLiteral("light");
    // Light-derived sensors read the "light" topic; the default value_template still picks
    // value_json.<object> there.
    const auto fromLight = [&](const char* object, const char* name, QJsonObject extra) {
        Entity* e = add("sensor", QString::fromLatin1(object), text(name), std::move(extra));
        e->source = light;
        return e;
    };
    // The value comes from dose_today, not from dose; setting value_template here keeps
    // component() from inserting its default.
    fromLight("light_dose", "MqttLightDose",
              {{"unit_of_measurement", "%·h"},
               {"icon", "mdi:white-balance-sunny"},
               {"json_attributes_topic", topic(light)},
               {"json_attributes_template", "{{ value_json.dose | tojson }}"}})
        ->extra.insert("value_template", "{{ value_json.dose_today }}");
    fromLight("next_line", "MqttNextLine",
              {{"device_class", "timestamp"},
               {"json_attributes_topic", topic(light)},
               {"json_attributes_template", "{{ value_json.next_line_levels | tojson }}"}});
    fromLight("sunrise", "MqttSunrise", {{"device_class", "timestamp"}});
    fromLight("sunset", "MqttSunset", {{"device_class", "timestamp"}});
    fromLight("balance_sum_tomorrow", "MqttSumTomorrow", {{"unit_of_measurement", "%"}});
    fromLight("ramp_ends", "MqttRampEnds", {{"device_class", "date"}});
    // Buttons exist only when commands are allowed, and none has a state topic. The third element
    // is an entity_category, or null for none.
    if (commands) {
        const std::tuple<const char*, const char*, const char*> buttons[] = {
            {"set_clock", "MqttSetClock", "config"},    {"cloud_start", "MqttCloudStart", nullptr},
            {"cloud_stop", "MqttCloudStop", nullptr},   {"storm_start", "MqttStormStart", nullptr},
            {"storm_stop", "MqttStormStop", nullptr},   {"save", "MqttSave", "config"},
            {"export_settings", "MqttExport", "config"}};
        for (const auto& [object, name, category] : buttons) {
            QJsonObject extra;
            if (category) extra.insert("entity_category", category);
            add("button", QString::fromLatin1(object), text(name), extra, true)->state = false;
        }
    }
    // The number ranges come from the field descriptions that parseField also checks against, so
    // the slider bounds and the accepted values agree.
    const FieldDesc* sum = findField(RecordKind::ExpertWeather, "BalanceSum");
    const FieldDesc* ramp = findField(RecordKind::Expert, "BalanceSumRamp");
    Q_ASSERT(sum && ramp);
    // not translated: a unit Home Assistant shows as given, the same words as the README's
    const char* const rampUnit = "points a day";
    for (const auto& [object, name, f, unit] :
         {std::tuple{"balance_sum", "MqttBalanceSum", sum, "%"},
          std::tuple{"balance_ramp", "MqttBalanceRamp", ramp, rampUnit}}) {
        const QJsonObject shown{{"unit_of_measurement", unit}, {"entity_category", "config"}};
        QJsonObject number = shown;
        // Bounds as 64-bit integers, step 1, a text box rather than a slider.
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QJsonValue>>{
                 {"min", qint64(f->lo)}, {"max", qint64(f->hi)}, {"step", 1}, {"mode", "box"}})
            number.insert(QLatin1String(key), value);
        // Read-only, only the unit and category remain.
        settable("number", QString::fromLatin1(object), text(name), number, shown);
    }
    return list;
}

// With prefix "homeassistant" and id "tank1": "homeassistant/device/tank1/config", the one topic
// that messageArrived exempts from clearOldConfig.
QString MqttBridge::discoveryTopic() const {
    return options_.discoveryPrefix + QStringLiteral("/device/") + id_ + QStringLiteral("/config");
}

// unique_id is prefix_id_object, for example "tide_tank1_mode". State entities read from
// topic(source), and value_template defaults to value_json.<object> unless the entity already set
// one.
QJsonObject MqttBridge::component(const Entity& e) const {
    QJsonObject c = e.extra;
    c.insert("platform", e.component);
    c.insert("unique_id", productPrefix() + QLatin1Char('_') + id_ + QLatin1Char('_') + e.object);
    c.insert("name", e.name);
    if (e.state) {
        c.insert("state_topic", topic(e.source));
        if (!c.contains("value_template"))
            c.insert("value_template", QStringLiteral("{{ value_json.%1 }}").arg(e.object));
    }
    if (e.command) c.insert("command_topic", topic(e.object + QStringLiteral("/set")));
    // With availability_mode "all", an entity shows as available only while the bridge and link
    // topics both say online, plus its own topic when it has one.
    QJsonArray availability{QJsonObject{{"topic", topic(QStringLiteral("bridge"))}},
                            QJsonObject{{"topic", topic(QStringLiteral("link"))}}};
    if (e.ownAvailability)
        availability.append(QJsonObject{{"topic", topic(e.object + QStringLiteral("/availability"))}});
    c.insert("availability", availability);
    c.insert("availability_mode", "all");
    return c;
}

// The name shown is the --id when one was given, else the demo's name or the port path without
// "/dev/", so /dev/ttyUSB0 gives "ttyUSB0". "sw" is version_ as DeviceIdentified last set it.
QJsonObject MqttBridge::deviceConfig() const {
    // not translated: the program's name
    const QString origin = QStringLiteral("quenda-ctl mqtt");
    // The device's name is for people: the id a keeper gave, else where the port is.
    QString shown = options_.id;
    if (shown.isEmpty())
        shown = links_->demoActive()
                    ? QString::fromLatin1(DemoDevice::kName)
                    : DevicePathOf(links_->port()).remove(QRegularExpression(QStringLiteral("^/dev/")));
    // Every entity goes into one retained message under "cmps", keyed by its object.
    QJsonObject components;
    for (const Entity& e : entities())
        components.insert(e.object, component(e));
    return {
        {"dev", QJsonObject{{"ids", QJsonArray{productPrefix() + QLatin1Char('_') + id_}},
                            {"name", QStringLiteral("%1 %2").arg(QString::fromLatin1(kDeviceTitle), shown)},
                            {"mdl", QString::fromLatin1(kDeviceTitle)},
                            {"sw", QString::number(version_)}}},
        {"o", QJsonObject{{"name", origin},
                          {"sw", QStringLiteral(QUENDA_VERSION)},
                          {"url", QStringLiteral(QUENDA_HOMEPAGE)}}},
        {"cmps", components},
        {"qos", 1}};
}

// ---------------------------------------------------------------------------
// The bridge

MqttBridge::MqttBridge(BridgeOptions options, Output& out)
    : options_(std::move(options)), out_(out), state_(std::make_shared<DeviceState>()),
      host_(std::make_unique<QtLinkHost>(*this)), saveGate_(kSaveEveryMs) {
    // The link is built by LinkManager through these callbacks; makeLink hands each new link the
    // same state_, so the bridge and the link read and write one DeviceState.
    LinkManager::Options o;
    o.makeLink = [this](const QString& port, bool debug) {
        return TthdCom::Create(state_, host_->Host(), port, debug);
    };
    o.log = [this](const QString& t) { out_.log(t); };
    // The desktop tool's backup, under the port of the link that is left.
    o.writeBackup = [this](const QString& port) { writeBackup(port); };
    links_ = std::make_unique<LinkManager>(std::move(o));
    links_->setDebug(options_.debug);

    // -1 in a slot means no level is wanted for that channel; withWantedLevels writes it into Info
    // as "not to be set".
    wanted_.fill(-1);
    // A record announced while a timer is running does not restart it, so a steady stream of
    // records still publishes at least every 50 ms. publishConfigs returns early unless the colour
    // names or the version changed.
    connect(&changes_, &RecordChanges::recordChanged, this, [this](RecordKind) {
        publishConfigs(false); // once ready, and when the colour names change
        if (!stateSoon_.isActive()) stateSoon_.start();
        if (!lightSoon_.isActive()) lightSoon_.start();
    });
    lightSoon_.setSingleShot(true);
    lightSoon_.setInterval(kStateCoalesceMs);
    connect(&lightSoon_, &QTimer::timeout, this, &MqttBridge::publishLight);
    stateSoon_.setSingleShot(true);
    stateSoon_.setInterval(kStateCoalesceMs);
    connect(&stateSoon_, &QTimer::timeout, this, [this] { publishState(false); });
    // A forced state message each interval keeps the clock and drift current even when nothing
    // else changes.
    interval_.setInterval(options_.intervalSeconds * 1000);
    connect(&interval_, &QTimer::timeout, this, [this] {
        // The poll reads Info and Config; the white balance is read here.
        if (connected_) state_->raise(rqGetExpert | rqGetExpertWeather);
        publishState(true);
    });
    // Polls silence each second, since a link that stops sending records produces no event of its
    // own.
    silence_.setInterval(1000);
    connect(&silence_, &QTimer::timeout, this, &MqttBridge::checkSilence);
    backup_.setInterval(kBackupEveryMs);
    // A daily backup under whatever port the link holds at that moment; writeBackup skips it while
    // not connected.
    connect(&backup_, &QTimer::timeout, this, [this] { writeBackup(links_->port()); });
    refusals_.setSingleShot(true);
    refusals_.setInterval(kBurstQuietMs);
    connect(&refusals_, &QTimer::timeout, this, &MqttBridge::endBurst);
    exportWait_.setSingleShot(true);
    exportWait_.setInterval(kExportWaitMs);
    // std::exchange clears the flag and returns its old value; once tryExport has already cleared
    // it, the timeout does nothing.
    connect(&exportWait_, &QTimer::timeout, this, [this] {
        if (!std::exchange(exportPending_, false)) return;
        log(text("MqttExportNotRead"));
    });
}

// Closes the host, shuts the links down, then waits up to kShutdownWaitMs for the link threads,
// the same order as the end of stop().
MqttBridge::~MqttBridge() {
    host_->BeginClose();
    links_->shutdown();
    TthdCom::WaitForThreads(kShutdownWaitMs);
}

void MqttBridge::log(const QString& t) {
    out_.message(t);
}

// Order matters: the link starts first because the id is derived from its stable port name, and
// the broker topics built from that id come last. Each failure throws a Failure with an exit code,
// before any broker connection in the port cases.
void MqttBridge::start() {
    if (options_.demo) {
        if (QString why; !links_->startDemo(&why)) throw Failure{kExitNoDevice, why};
    } else {
        QString port = options_.port;
        if (port.isEmpty()) {
            LoadLastPort(port, [this](const QString& t) { out_.log(t); });
            // A remembered demo port is refused rather than silently running the demo.
            if (PortIdentity(port) == QLatin1String(DemoDevice::kName))
                throw Failure{kExitNoDevice, text("CtlRememberedDemo")};
            if (port.isEmpty()) throw Failure{kExitNoDevice, text("CtlNoPort")};
        }
        // A port text is its name up to a blank: a path with one goes by its target.
        if (port.contains(QLatin1Char(' ')) && QFileInfo::exists(port))
            port = QFileInfo(port).canonicalFilePath();
        // Held by another program (a second bridge, the desktop tool): this one ends
        // before it reaches the broker, so the other's topics never change hands. A port
        // not there yet is waited for, as an adapter plugged in late.
        const QString device = DevicePathOf(port);
        // Busy names the holding program when PortHolder finds one, else the check's error text; a
        // permission problem adds the check's advice on a second line.
        if (const PortCheck c = CheckPort(device); c.problem == PortProblem::Busy) {
            const QString holder = PortHolder(device);
            throw Failure{kExitNoDevice, text("MqttPortHeld", {device, holder.isEmpty() ? c.error : holder})};
        } else if (c.problem == PortProblem::Permission) {
            throw Failure{kExitNoDevice,
                          text("CtlPortRefused", {device, c.error}) + QLatin1Char('\n') + c.advice};
        }
        links_->setPort(port);
        links_->start(); // the port takes its stable name
    }
    // bridgeIdOf derives the id from the port name when --id was not given; an empty result is a
    // usage error naming --id.
    id_ = options_.id.isEmpty() ? bridgeIdOf(links_->port()) : options_.id;
    if (id_.isEmpty()) throw usage("CtlBadValue", {QStringLiteral("--id"), id_});
    checkTopicLengths(options_, id_);
    if (!options_.passwordIgnoredWhy.isEmpty()) log(options_.passwordIgnoredWhy);

    MqttClient::Settings s = options_.broker;
    // The client id joins the base topic and the id with a dash. The will makes the broker
    // announce the bridge offline if the connection drops without stop().
    s.clientId = options_.baseTopic + QLatin1Char('-') + id_;
    s.willTopic = topic(QStringLiteral("bridge"));
    s.willPayload = kOffline;
    mqtt_ = std::make_unique<MqttClient>(s);
    connect(mqtt_.get(), &MqttClient::connected, this, &MqttBridge::brokerConnected);
    connect(mqtt_.get(), &MqttClient::disconnected, this, &MqttBridge::brokerLost);
    connect(mqtt_.get(), &MqttClient::messageArrived, this, &MqttBridge::messageArrived);
    QString error;
    // With a CA configured the failure is reported as a TLS refusal, otherwise as the client not
    // starting.
    if (!mqtt_->start(&error))
        throw Failure{kExitUsage,
                      text(options_.broker.tlsCa.isEmpty() ? "MqttNoClient" : "MqttTlsRefused", {error})};
    // The timers start only once the client exists, since their handlers publish through mqtt_.
    interval_.start();
    silence_.start();
    backup_.start();
}

void MqttBridge::stop() {
    // Cleared first so checkSilence cannot publish the link as online while shutting down.
    linkOnline_ = false;
    if (mqtt_) {
        // Both availability topics are set offline and retained before finish(), so Home Assistant
        // marks every entity unavailable at once.
        mqtt_->publish(topic(QStringLiteral("link")), kOffline, true);
        mqtt_->publish(topic(QStringLiteral("bridge")), kOffline, true);
        mqtt_->finish(kGoodbyeMs);
    }
    links_->stop(); // the backup, then the link ends
    host_->BeginClose();
    links_->shutdown();
    TthdCom::WaitForThreads(kShutdownWaitMs);
    log(text("MqttStopping"));
}

// The dedupe caches describe the previous session, so they are cleared and everything is published
// in full again.
void MqttBridge::brokerConnected() {
    log(text("MqttConnected", {brokerName(options_.broker)}));
    published_.clear();
    lastState_.clear();
    configsFor_.clear();
    lightFrom_.clear();
    lastLight_.clear();
    mqtt_->publish(topic(QStringLiteral("bridge")), kOnline, true);
    mqtt_->subscribe(options_.discoveryPrefix + QStringLiteral("/status"));
    // For example "homeassistant/+/tank1/+/config": per-entity configs of any component and object
    // for this id; retained ones arrive at messageArrived and go to clearOldConfig.
    mqtt_->subscribe(options_.discoveryPrefix + QStringLiteral("/+/") + id_ + QStringLiteral("/+/config"));
    // Subscribes only to the command topics of the entities that currently take commands, none in
    // read-only mode.
    for (const Entity& e : entities())
        if (e.command) mqtt_->subscribe(topic(e.object + QStringLiteral("/set")));
    // Availability goes out before the configs, and the state and light after them.
    publishAvailability(true);
    publishConfigs(true);
    publishState(true);
    publishLight();
}

void MqttBridge::brokerLost(const QString& why, int pauseMs) {
    // Forces the next checkSilence to republish the link topic once reconnected.
    linkPublished_ = false;
    // pauseMs is shown in seconds: 2500 gives "2.5".
    if (mqtt_->loginRefused())
        return log(
            text("MqttLoginRefused", {brokerName(options_.broker), why, QString::number(pauseMs / 1000.0)}));
    log(text("MqttLost", {brokerName(options_.broker), why, QString::number(pauseMs / 1000.0)}));
}

// ---- Link hand-overs

void MqttBridge::RecordStored(RecordKind kind) {
    // Any record counts as hearing from the device; only Info stamps infoAt_, the host time that
    // clock_drift is measured against.
    lastHeard_.start();
    if (kind == RecordKind::Info) infoAt_ = QDateTime::currentDateTime();
    // Availability is updated before the record is announced, so the link can go online in the
    // same pass.
    checkSilence();
    if (exportPending_) tryExport();
    changes_.announce(kind);
    actions_.stored(*state_);
}

void MqttBridge::AddLog(const QString& t) {
    out_.log(t);
}

void MqttBridge::SetStatus(const QString& t) {
    out_.log(t);
}

void MqttBridge::EnableControls(bool usable) {
    connected_ = usable;
    if (usable) lastHeard_.start();
    checkSilence();
}

// A new version changes the key publishConfigs compares, so the device block is republished.
void MqttBridge::DeviceIdentified(uint8_t type, uint8_t v) {
    hardwareType_ = type;
    version_ = v;
    publishConfigs(false); // the firmware in the device block
}

void MqttBridge::SpecialFunctionSent(uint8_t function, bool acknowledged) {
    actions_.specialSent(*state_, function, acknowledged);
}

void MqttBridge::RecordWritten(uint32_t request, bool acknowledged) {
    // The last levels raised are on the wire: nothing is left to send.
    if (request == rqSetChannels && !state_->isRaised(rqSetChannels)) wanted_.fill(-1);
    actions_.written(*state_, request, acknowledged);
}

void MqttBridge::ConnectionLost(const QString& port) {
    log(MsgFmt(QStringLiteral("ConnectionLost"), {port}));
    connected_ = false;
    // Silence is checked at once rather than waiting for the next tick.
    checkSilence();
}

// ---- Availability and state

bool MqttBridge::ready() const {
    // The gate for every state, config and command: the device reports application hardware, and
    // both Info and Config have been read.
    const uint32_t read = state_->recordsRead();
    return hardwareType_ == kHardwareApplication && (read & ReadParts::bitOf(RecordKind::Info)) &&
           (read & ReadParts::bitOf(RecordKind::Config));
}

void MqttBridge::checkSilence() {
    // Returns early when nothing changed and the link topic is already published. The offline line
    // is logged only on a fall from online while still connected, so a silent link is reported but
    // a lost connection is not reported twice; 4300 ms gives "4".
    const bool online = connected_ && lastHeard_.isValid() && lastHeard_.elapsed() < kSilentMs;
    if (online == linkOnline_ && linkPublished_) return;
    if (!online && linkOnline_ && connected_)
        log(text("MqttLinkOffline", {links_->port(), QString::number(lastHeard_.elapsed() / 1000)}));
    linkOnline_ = online;
    publishAvailability(false);
}

// all=true resends every topic even when unchanged. A topic enters published_ only after a
// successful publish, so a failed one is retried the next time.
void MqttBridge::publishAvailability(bool all) {
    if (!mqtt_ || !mqtt_->isConnected()) {
        linkPublished_ = false;
        return;
    }
    const auto retained = [&](const QString& t, const QByteArray& payload) {
        if (!all && published_.value(t) == payload) return;
        if (mqtt_->publish(t, payload, true)) published_.insert(t, payload);
    };
    retained(topic(QStringLiteral("link")), linkOnline_ ? kOnline : kOffline);
    linkPublished_ = true;
    // Before ready() the Info readings are not yet valid, so the per-sensor topics wait.
    if (!ready()) return;
    for (const Optional& o : kOptional)
        retained(topic(*o.object + QStringLiteral("/availability")),
                 measured(state_->Info.*o.field) ? kOnline : kOffline);
}

// Two checks: a key of the colour names and version skips building the JSON at all, and the
// payload comparison skips an identical resend.
void MqttBridge::publishConfigs(bool all) {
    if (!mqtt_ || !mqtt_->isConnected() || !ready()) return;
    const QByteArray from =
        QByteArray(reinterpret_cast<const char*>(state_->Config.ColorName), sizeof state_->Config.ColorName) +
        QByteArray::number(version_);
    if (!all && from == configsFor_) return;
    configsFor_ = from;
    const QByteArray payload = QJsonDocument(deviceConfig()).toJson(QJsonDocument::Compact);
    if (!all && published_.value(discoveryTopic()) == payload) return;
    if (mqtt_->publish(discoveryTopic(), payload, true)) published_.insert(discoveryTopic(), payload);
}

void MqttBridge::clearOldConfig(const QString& t, const QByteArray& payload) {
    // An entity's own config, as versions before the device's config published them:
    // left, Home Assistant would show every entity twice. Cleared once, since what is
    // cleared is no longer kept.
    if (payload.isEmpty() || !mqtt_) return;
    // Only what this bridge published: its unique id was <id>_<object>.
    const QString object = t.section(QLatin1Char('/'), -2, -2);
    // The match uses id_ without the product prefix that component() adds, so only the old
    // per-entity form is cleared.
    if (QJsonDocument::fromJson(payload).object().value("unique_id").toString() !=
        id_ + QLatin1Char('_') + object)
        return;
    // In MQTT an empty retained message deletes the retained one; clearedOld_ makes the log line
    // appear once per run.
    if (!mqtt_->publish(t, QByteArray(), true)) return;
    if (!std::exchange(clearedOld_, true)) log(text("MqttOldConfigsCleared", {options_.discoveryPrefix}));
}

// Levels are percentages; an unmeasured optional sensor and an unread balance field are sent as
// null rather than as a stale number.
QJsonObject MqttBridge::stateObject(bool withClock) const {
    const DeviceState& s = *state_;
    const TInfo& in = s.Info;
    QJsonObject o;
    for (int c = 0; c < kChannels; ++c)
        o.insert(channelObject(c), levelPercent(in.Channel[c]));
    o.insert("mode", modeWord(s.Config.Mode));
    for (const Optional& opt : kOptional) {
        const int16_t v = in.*opt.field;
        o.insert(*opt.object, measured(v) ? QJsonValue(v / opt.scale) : QJsonValue());
    }
    o.insert("cloud", onOff(in.ActiveFlags & ActiveFlags::Cloud));
    o.insert("storm", onOff(in.ActiveFlags & ActiveFlags::Storm));
    o.insert("cooler", onOff(in.ActiveFlags & ActiveFlags::Cooler));
    o.insert("heater", onOff(in.ActiveFlags & ActiveFlags::Heater));
    o.insert("problem", onOff(in.ErrorFlags != 0));
    QJsonObject errors;
    const QStringList raised = ErrorKeys(in.ErrorFlags);
    // Every known key, each true or false, so the attribute set stays the same whatever the flags.
    for (const QString& key : ErrorKeys(0xFF))
        errors.insert(key, raised.contains(key));
    o.insert("errors", errors);
    const uint32_t read = state_->recordsRead();
    const bool expert = read & ReadParts::bitOf(RecordKind::Expert);
    o.insert("balance_sum", (read & ReadParts::bitOf(RecordKind::ExpertWeather))
                                ? QJsonValue(s.ExpertWeather.BalanceSum)
                                : QJsonValue());
    o.insert("balance_ramp", expert ? QJsonValue(s.Expert.BalanceSumRamp) : QJsonValue());
    if (withClock) {
        // The device's zone rules give the clock its offset; without them it is not shown.
        const QDateTime clock = expert ? deviceClock(in, s.Expert) : QDateTime();
        o.insert("clock", clock.isValid() ? QJsonValue(clock.toString(Qt::ISODate)) : QJsonValue());
        // msecsTo gives device minus host time in ms, rounded to tenths of a second: 12345 ms
        // becomes 123.45, then 123, then 12.3 s, positive when the device runs ahead.
        o.insert("clock_drift", clock.isValid() && infoAt_.isValid()
                                    ? QJsonValue(std::round(infoAt_.msecsTo(clock) / 100.0) / 10.0)
                                    : QJsonValue());
    }
    return o;
}

void MqttBridge::publishState(bool force) {
    // Not retained; lastState_ changes only after a successful publish, so a failed send is
    // retried on the next change.
    if (!mqtt_ || !mqtt_->isConnected() || !ready()) return;
    // The clock moves every second: a change of anything else sends the state, the
    // clock goes with it, and at least every interval.
    const QByteArray withoutClock = QJsonDocument(stateObject(false)).toJson(QJsonDocument::Compact);
    if (!force && withoutClock == lastState_) return;
    if (!mqtt_->publish(topic(QStringLiteral("state")),
                        QJsonDocument(stateObject(true)).toJson(QJsonDocument::Compact), false))
        return;
    lastState_ = withoutClock;
    // The measured-or-not availability may have changed with the same record.
    publishAvailability(false);
}

// Sent only once Expert, ExpertWeather and everything else have been read. The key covers the
// records, the date and time to the minute, and the schedule rows in use, and the payload
// comparison skips an identical resend.
void MqttBridge::publishLight() {
    // The link reads the schedule as the device answers (and again after a reconnect).
    DeviceState& s = *state_;
    const uint32_t read = s.recordsRead();
    if (!mqtt_ || !mqtt_->isConnected() || !ready() || !(read & ReadParts::bitOf(RecordKind::Expert)) ||
        !(read & ReadParts::bitOf(RecordKind::ExpertWeather)) || !s.allRead())
        return;
    const auto bytes = [](const auto& record) {
        return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
    };
    QByteArray from = bytes(s.Config) + bytes(s.Expert) + bytes(s.ExpertWeather) +
                      QByteArray::number(s.Info.Year) + QByteArray::number(s.Info.Month) +
                      QByteArray::number(s.Info.Day) + QByteArray::number(s.Info.Hour) +
                      QByteArray::number(s.Info.Minute);
    // Bounded by both the row count and the storage: a RowCount of 12 with 10 slots uses 10 rows.
    for (int i = 0; i < std::min<int>(s.Info.RowCount, int(s.Schedule.size())); ++i)
        from += bytes(s.Schedule[size_t(i)]);
    // Manual holds the levels set; in the other modes they follow the schedule.
    if (isMode(s.Config.Mode, Mode::Manual))
        from += QByteArray(reinterpret_cast<const char*>(s.Info.Channel), sizeof s.Info.Channel);
    if (from == lightFrom_) return;
    lightFrom_ = from;
    const QByteArray payload = QJsonDocument(lightObject(s)).toJson(QJsonDocument::Compact);
    if (payload == lastLight_) return;
    if (mqtt_->publish(topic(QStringLiteral("light")), payload, false)) lastLight_ = payload;
}

// ---- Commands

void MqttBridge::messageArrived(const QString& t, const QByteArray& payload, bool retained) {
    if (t == options_.discoveryPrefix + QStringLiteral("/status")) {
        // Home Assistant (re)started: it has forgotten what it was told.
        if (payload.trimmed() == kOnline) {
            publishConfigs(true);
            publishAvailability(true);
            publishState(true);
        }
        return;
    }
    // Only retained config topics under the prefix, never this bridge's own device topic.
    if (retained && t.startsWith(options_.discoveryPrefix + QLatin1Char('/')) &&
        t.endsWith(QStringLiteral("/config")) && t != discoveryTopic())
        return clearOldConfig(t, payload);
    if (options_.readOnly) return;
    const QString prefix = base() + QLatin1Char('/');
    if (!t.startsWith(prefix) || !t.endsWith(QStringLiteral("/set"))) return;
    // The base prefix is removed and chopped(4) drops "/set": "<base>/mode/set" gives "mode".
    const QString object = t.mid(prefix.size()).chopped(4);
    // A command kept by the broker is an old one: acting on it at every start would
    // repeat it.
    if (retained) return log(text("MqttRetainedIgnored", {t}));
    command(object, payload);
}

// A first refusal is logged at once; the ones within 1 s of it are counted, and endBurst logs
// their count with the last line after a quiet second. Under a constant flood, the 60 s check logs
// the count mid-burst and starts counting again.
void MqttBridge::refuse(const QString& object, const QByteArray& payload, const QString& why) {
    const QString line = text("MqttRefused", {shownPayload(object.toUtf8()), shownPayload(payload), why});
    // A burst is said by its first refusal and then by its count, so a flood of bad
    // commands cannot flood the log; one that never pauses is counted once a minute.
    const bool inBurst = refusals_.isActive();
    refusals_.start();
    if (inBurst) {
        ++refusedMore_;
        lastRefused_ = line;
        if (burstStarted_.elapsed() >= kSaveEveryMs) endBurst();
        return;
    }
    burstStarted_.start();
    log(line);
    // What Home Assistant shows snaps back to what the device holds, once a burst.
    publishState(true);
}

// Restarting burstStarted_ measures the next 60 s of a continuing flood from here.
void MqttBridge::endBurst() {
    if (refusedMore_ > 0) log(text("MqttRefusedMore", {QString::number(refusedMore_), lastRefused_}));
    refusedMore_ = 0;
    burstStarted_.start();
}

// Buttons are checked for PRESS before the connection, so a bad button payload is malformed even
// while offline. Each branch parses and range-checks before anything is raised, and each accepted
// command announces its record so Home Assistant sees the change before the device confirms it.
void MqttBridge::command(const QString& object, const QByteArray& payload) {
    const QString value = QString::fromUtf8(payload).trimmed();
    const auto malformed = [&] { refuse(object, payload, text("MqttMalformed")); };
    const auto outside = [&](const FieldDesc& f) {
        refuse(object, payload, text("MqttOutOfRange", {fieldLowText(f), fieldHighText(f)}));
    };
    const bool isButton = object == QLatin1String("set_clock") ||
                          object.startsWith(QLatin1String("cloud_")) ||
                          object.startsWith(QLatin1String("storm_")) || object == QLatin1String("save") ||
                          object == QLatin1String("export_settings");
    if (isButton && payload != kPress) return malformed();
    if (!connected_ || !ready()) return refuse(object, payload, text("MqttNotConnected"));
    DeviceState& s = *state_;

    for (int c = 0; c < kChannels; ++c) {
        if (object != channelObject(c)) continue;
        const FieldDesc& f = *findField(RecordKind::Info, "Channel");
        // number false means the text is not a number; a number with no value lies outside the
        // field's range.
        const FieldEntry level = parseField(f, value);
        if (!level.number) return malformed();
        if (!level.value) return outside(f);
        // The levels asked since the link last sent them go out together.
        ChannelLevels levels = wanted_;
        levels[std::size_t(c)] = int(*level.value);
        const Action a = actions::setChannels(s, levels, ChannelsIn::ManualOnly);
        if (a.refusal) return refuse(object, payload, a.refusal->text);
        wanted_ = levels;
        changes_.announce(RecordKind::Info);
        return;
    }
    // An exact, case-sensitive match against the fixed mode words.
    if (object == QLatin1String("mode")) {
        for (int m = 0; m < kModeCount; ++m) {
            if (value != modeWord(uint8_t(m))) continue;
            act(object, payload, [m](DeviceState& st) { return actions::setMode(st, m); });
            changes_.announce(RecordKind::Config);
            return;
        }
        return malformed();
    }
    if (object == QLatin1String("balance_sum") || object == QLatin1String("balance_ramp")) {
        const bool sum = object == QLatin1String("balance_sum");
        const RecordKind kind = sum ? RecordKind::ExpertWeather : RecordKind::Expert;
        // Refused until the record holding the field has been read, since the action writes the
        // whole record back.
        if (!(s.recordsRead() & ReadParts::bitOf(kind))) return refuse(object, payload, text("MqttNotRead"));
        const FieldDesc* f = findField(kind, sum ? "BalanceSum" : "BalanceSumRamp");
        Q_ASSERT(f);
        const FieldEntry v = parseField(*f, value);
        if (!v.number) return malformed();
        if (!v.value) return outside(*f);
        const std::optional<int> given = int(*v.value);
        act(object, payload, [&](DeviceState& st) {
            // Only the field named by the topic is given; the other stays nullopt. The capture by
            // reference is used only within act().
            return actions::setBalance(st, sum ? given : std::nullopt, sum ? std::nullopt : given);
        });
        changes_.announce(kind);
        return;
    }
    if (object == QLatin1String("set_clock"))
        return act(object, payload,
                   [](DeviceState& st) { return actions::setClock(st, QDateTime::currentDateTime()); });
    const bool cloud = object.startsWith(QLatin1String("cloud_"));
    if (cloud || object.startsWith(QLatin1String("storm_"))) {
        const bool start = object.endsWith(QLatin1String("_start"));
        return act(object, payload, [&](DeviceState& st) { return actions::weather(st, cloud, start); });
    }
    if (object == QLatin1String("save")) {
        // The gate admits one save per kSaveEveryMs; agoMs of 15000 is reported as "15".
        if (qint64 agoMs = 0; !saveGate_.admit(&agoMs))
            return refuse(object, payload, text("MqttSaveWait", {QString::number(agoMs / 1000)}));
        return act(object, payload, actions::saveSettings);
    }
    if (object == QLatin1String("export_settings")) {
        // Every record and line read now, then written.
        exportPending_ = true;
        s.raise(rqRefreshAll);
        exportWait_.start();
        return;
    }
    malformed();
}

// Info.Channel is swapped for wanted_ only while raise runs, so the snapshot the link takes
// carries the wanted levels, -1 marking the rest, and the shown levels are restored after.
void MqttBridge::withWantedLevels(const std::function<void(DeviceState&)>& raise) {
    // The link sends the copy of Info taken at the raise (one for both of its writes):
    // the levels wanted, the others "not to be set".
    DeviceState& s = *state_;
    int16_t shown[kChannels];
    std::memcpy(shown, s.Info.Channel, sizeof shown); // packed: no references into it
    for (int i = 0; i < kChannels; ++i)
        s.Info.Channel[i] = int16_t(wanted_[std::size_t(i)]);
    raise(s);
    std::memcpy(s.Info.Channel, shown, sizeof shown);
}

// A refusal goes through refuse(); otherwise actions_ follows the action and logs each result it
// reports.
void MqttBridge::act(const QString& object, const QByteArray& payload,
                     const std::function<Action(DeviceState&)>& raise) {
    Action a;
    withWantedLevels([&](DeviceState& s) { a = raise(s); });
    if (a.refusal) return refuse(object, payload, a.refusal->text);
    actions_.follow(*state_, std::move(a), [this](const ActionResult& r) { log(r.text); });
}

void MqttBridge::tryExport() {
    DeviceState& s = *state_;
    // Waits until every read of the refresh is stored and the record set is complete.
    if (!s.readsStored(rqRefreshAll) || !ReadParts::of(s).complete()) return;
    exportPending_ = false;
    exportWait_.stop();
    QDir().mkpath(options_.exportFolder);
    // The file name carries the id and the host's date, so a second export on the same day writes
    // the same path.
    const QString path =
        QDir(options_.exportFolder)
            .filePath(
                QStringLiteral("settings-%1-%2.ini").arg(id_, QDate::currentDate().toString(Qt::ISODate)));
    const FileResult r = ExportSettingsFile(s, path);
    log(r.ok ? text("CtlWritten", {path}) : r.error);
}

// A failure is logged with its error, a backup with nothing to write is logged as skipped, and one
// written logs both of its paths.
void MqttBridge::writeBackup(const QString& port) {
    // As the window: only while connected, from what was read.
    if (!connected_) return;
    const BackupResult r =
        WriteBackup(*state_, ReadParts::of(*state_), UserBackupFolder(), port, QDateTime::currentDateTime());
    if (!r.ok) return log(r.error);
    if (r.nothing) return log(Msg(QStringLiteral("BackupSkipped")));
    if (!r.path.isEmpty()) log(MsgFmt(QStringLiteral("BackupWritten"), {r.path, r.datedPath}));
}

} // namespace quenda::ctl
