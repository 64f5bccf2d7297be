#include "ctl/mqtt_bridge.h"

#include "connection/demo_device.h"
#include "connection/link_manager.h"
#include "ctl/output.h"
#include "ctl/session.h"
#include "device/device_codes.h"
#include "files/backup.h"
#include "files/settings_file.h"
#include "lang/texts.h"
#include "link/link_thread.h"
#include "link/port_list.h"
#include "values/device_text.h"
#include "values/number_text.h"
#include "values/temp_text.h"
#include "values/time_zone_rules.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace quenda::ctl {

namespace {

constexpr int kSilentMs = 4000;      // no record for this long: the link is offline
constexpr int kStateCoalesceMs = 50; // changes arriving together make one state message
constexpr int kExportWaitMs = 60000; // a complete read for "Export settings"
constexpr int kBackupEveryMs = 24 * 3600 * 1000;
constexpr int kGoodbyeMs = 2000;
constexpr int kShutdownWaitMs = 6000; // a port read in progress may take its 5 s

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");
const QByteArray kPress = QByteArrayLiteral("PRESS");

QString onOff(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// The device clock with the offset of its own zone rules; invalid for an impossible date or time.
QDateTime deviceClock(const TInfo& in, const TExpert& expert) {
    const QDate d = DeviceDate(in);
    const QTime t = DeviceTime(in);
    if (!d.isValid() || !t.isValid()) return {};
    const QDateTime local(d, t.addMSecs(std::clamp<int>(in.Centisecond, 0, 99) * 10), Qt::UTC);
    const int offset =
        zoneOffsetMinutes(zoneRulesOf(expert), local.date(), local.time().msecsSinceStartOfDay() / 60000.0);
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, offset * 60);
}

QString channelObject(int c) {
    return QStringLiteral("channel_") + ChannelLetter(c).toLower();
}

const QString kWater = QStringLiteral("water_temperature"), kBoard = QStringLiteral("board_temperature"),
              kSlave = QStringLiteral("slave_temperature"), kVoltage = QStringLiteral("voltage");

// The sensors that may be missing, and their reading.
struct Optional {
    const QString* object;
    int16_t TInfo::*field;
    double scale;
};
const Optional kOptional[] = {{&kWater, &TInfo::TempWater, 10},
                              {&kBoard, &TInfo::TempBoard, 10},
                              {&kSlave, &TInfo::TempSlave, 10},
                              {&kVoltage, &TInfo::Voltage, 100}};

QString brokerName(const MqttClient::Settings& s) {
    return s.host + QLatin1Char(':') + QString::number(s.port);
}

// ---- Signals: SIGTERM and SIGINT reach the event loop through a socket pair.
int gSignalFds[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(gSignalFds[0], &c, 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Entities

struct MqttBridge::Entity {
    QString component, object, name;
    QJsonObject extra;
    bool state = true;    // read from the state topic
    bool command = false; // takes commands
    bool ownAvailability = false;
};

QList<MqttBridge::Entity> MqttBridge::entities() const {
    QList<Entity> list;
    const auto add = [&](const char* component, const QString& object, const QString& name, QJsonObject extra,
                         bool command = false) {
        list.append({QString::fromLatin1(component), object, name, std::move(extra), true, command, false});
        return &list.last();
    };
    for (int c = 0; c < kChannels; ++c)
        add("number", channelObject(c),
            ChannelLetter(c) + QLatin1Char(' ') + ColorName(state_->Config.ColorName[c]),
            {{"min", 0}, {"max", 100}, {"step", 0.01}, {"unit_of_measurement", "%"}, {"mode", "slider"}},
            true);
    QJsonArray modes;
    for (int m = 0; m < kModeCount; ++m)
        modes.append(ModeName(uint8_t(m)));
    add("select", QStringLiteral("mode"), text("CtlMode"), {{"options", modes}}, true);
    const QJsonObject temperature{
        {"device_class", "temperature"}, {"unit_of_measurement", "°C"}, {"state_class", "measurement"}};
    add("sensor", kWater, text("CtlWaterTemperature"), temperature)->ownAvailability = true;
    add("sensor", kBoard, Msg(QStringLiteral("BoardTemperature")), temperature)->ownAvailability = true;
    add("sensor", kSlave, text("CtlSlaveTemperature"), temperature)->ownAvailability = true;
    add("sensor", kVoltage, Msg(QStringLiteral("InputVoltage")),
        {{"device_class", "voltage"}, {"unit_of_measurement", "V"}, {"state_class", "measurement"}})
        ->ownAvailability = true;
    add("sensor", QStringLiteral("clock"), text("CtlDeviceClock"), {{"device_class", "timestamp"}});
    add("sensor", QStringLiteral("clock_drift"), text("MqttClockDrift"),
        {{"unit_of_measurement", "s"}, {"state_class", "measurement"}, {"entity_category", "diagnostic"}});
    add("binary_sensor", QStringLiteral("cloud"), text("MqttCloud"), {});
    add("binary_sensor", QStringLiteral("storm"), text("MqttStorm"), {});
    add("binary_sensor", QStringLiteral("cooler"), text("MqttCooler"), {});
    add("binary_sensor", QStringLiteral("heater"), text("MqttHeater"), {});
    add("binary_sensor", QStringLiteral("problem"), text("CtlErrors"),
        {{"device_class", "problem"},
         {"json_attributes_topic", topic(QStringLiteral("state"))},
         {"json_attributes_template", "{{ value_json.errors | tojson }}"}});
    const std::pair<const char*, const char*> buttons[] = {
        {"set_clock", "MqttSetClock"},     {"cloud_start", "MqttCloudStart"}, {"cloud_stop", "MqttCloudStop"},
        {"storm_start", "MqttStormStart"}, {"storm_stop", "MqttStormStop"},   {"save", "MqttSave"},
        {"export_settings", "MqttExport"}};
    for (const auto& [object, name] : buttons)
        add("button", QString::fromLatin1(object), text(name), {}, true)->state = false;
    const FieldDesc* sum = findField(RecordKind::ExpertWeather, "BalanceSum");
    const FieldDesc* ramp = findField(RecordKind::Expert, "BalanceSumRamp");
    Q_ASSERT(sum && ramp);
    for (const auto& [object, name, f] : {std::tuple{"balance_sum", "MqttBalanceSum", sum},
                                          std::tuple{"balance_ramp", "MqttBalanceRamp", ramp}})
        add("number", QString::fromLatin1(object), text(name),
            {{"min", qint64(f->lo)},
             {"max", qint64(f->hi)},
             {"step", 1},
             {"unit_of_measurement", "%"},
             {"mode", "box"},
             {"entity_category", "config"}},
            true);
    return list;
}

QJsonObject MqttBridge::deviceBlock() const {
    return {{"identifiers", QJsonArray{links_->port()}},
            {"name", QStringLiteral("%1 %2").arg(QString::fromLatin1(kDeviceTitle), id_)},
            {"model", QString::fromLatin1(kDeviceTitle)},
            {"sw_version", QString::number(version_)}};
}

QJsonObject MqttBridge::config(const Entity& e) const {
    QJsonObject c = e.extra;
    c.insert("unique_id", id_ + QLatin1Char('_') + e.object);
    c.insert("name", e.name);
    if (e.state) {
        c.insert("state_topic", topic(QStringLiteral("state")));
        c.insert("value_template", QStringLiteral("{{ value_json.%1 }}").arg(e.object));
    }
    if (e.command) c.insert("command_topic", topic(e.object + QStringLiteral("/set")));
    QJsonArray availability{QJsonObject{{"topic", topic(QStringLiteral("bridge"))}},
                            QJsonObject{{"topic", topic(QStringLiteral("link"))}}};
    if (e.ownAvailability)
        availability.append(QJsonObject{{"topic", topic(e.object + QStringLiteral("/availability"))}});
    c.insert("availability", availability);
    c.insert("availability_mode", "all");
    c.insert("device", deviceBlock());
    return c;
}

// ---------------------------------------------------------------------------
// The bridge

MqttBridge::MqttBridge(BridgeOptions options, Output& out)
    : options_(std::move(options)), out_(out), state_(std::make_shared<DeviceState>()),
      host_(std::make_unique<QtLinkHost>(*this)) {
    LinkManager::Options o;
    o.makeLink = [this](const QString& port, bool debug) {
        return TthdCom::Create(state_, host_->Host(), port, debug);
    };
    o.log = [this](const QString& t) { out_.log(t); };
    // The desktop tool's backup, under the port of the link that is left.
    o.writeBackup = [this](const QString& port) { writeBackup(port); };
    links_ = std::make_unique<LinkManager>(std::move(o));
    links_->setDebug(options_.debug);

    wanted_.fill(-1);
    connect(&changes_, &RecordChanges::recordChanged, this, [this](RecordKind) {
        publishConfigs(false); // once ready, and when the colour names change
        if (!stateSoon_.isActive()) stateSoon_.start();
    });
    stateSoon_.setSingleShot(true);
    stateSoon_.setInterval(kStateCoalesceMs);
    connect(&stateSoon_, &QTimer::timeout, this, [this] { publishState(false); });
    interval_.setInterval(options_.intervalSeconds * 1000);
    connect(&interval_, &QTimer::timeout, this, [this] {
        // The poll reads Info and Config; the white balance is read here.
        if (connected_) state_->raise(rqGetExpert | rqGetExpertWeather);
        publishState(true);
    });
    silence_.setInterval(1000);
    connect(&silence_, &QTimer::timeout, this, &MqttBridge::checkSilence);
    backup_.setInterval(kBackupEveryMs);
    connect(&backup_, &QTimer::timeout, this, [this] { writeBackup(links_->port()); });
    exportWait_.setSingleShot(true);
    exportWait_.setInterval(kExportWaitMs);
    connect(&exportWait_, &QTimer::timeout, this, [this] {
        if (!std::exchange(exportPending_, false)) return;
        log(text("MqttExportNotRead"));
    });
}

MqttBridge::~MqttBridge() {
    host_->BeginClose();
    links_->shutdown();
    TthdCom::WaitForThreads(kShutdownWaitMs);
}

void MqttBridge::log(const QString& t) {
    out_.message(t);
}

void MqttBridge::start() {
    if (options_.demo) {
        if (QString why; !links_->startDemo(&why)) throw Failure{kExitNoDevice, why};
    } else {
        QString port = options_.port;
        if (port.isEmpty()) {
            LoadLastPort(port, [this](const QString& t) { out_.log(t); });
            if (PortIdentity(port) == QLatin1String(DemoDevice::kName))
                throw Failure{kExitNoDevice, text("CtlRememberedDemo")};
            if (port.isEmpty()) throw Failure{kExitNoDevice, text("CtlNoPort")};
        }
        links_->setPort(port);
        links_->start(); // the port takes its stable name
    }
    id_ = options_.id.isEmpty() ? bridgeIdOf(links_->port()) : options_.id;
    if (id_.isEmpty()) throw usage("CtlBadValue", {QStringLiteral("--id"), id_});

    MqttClient::Settings s = options_.broker;
    s.clientId = options_.baseTopic + QLatin1Char('-') + id_;
    s.willTopic = topic(QStringLiteral("bridge"));
    s.willPayload = kOffline;
    mqtt_ = std::make_unique<MqttClient>(s);
    connect(mqtt_.get(), &MqttClient::connected, this, &MqttBridge::brokerConnected);
    connect(mqtt_.get(), &MqttClient::disconnected, this, &MqttBridge::brokerLost);
    connect(mqtt_.get(), &MqttClient::messageArrived, this, &MqttBridge::messageArrived);
    QString error;
    if (!mqtt_->start(&error)) throw Failure{kExitUsage, text("MqttTlsRefused", {error})};
    interval_.start();
    silence_.start();
    backup_.start();
}

void MqttBridge::stop() {
    linkOnline_ = false;
    if (mqtt_) {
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

void MqttBridge::brokerConnected() {
    log(text("MqttConnected", {brokerName(options_.broker)}));
    published_.clear();
    lastState_.clear();
    configsFor_.clear();
    mqtt_->publish(topic(QStringLiteral("bridge")), kOnline, true);
    mqtt_->subscribe(options_.discoveryPrefix + QStringLiteral("/status"));
    for (const Entity& e : entities())
        if (e.command) mqtt_->subscribe(topic(e.object + QStringLiteral("/set")));
    publishAvailability(true);
    publishConfigs(true);
    publishState(true);
}

void MqttBridge::brokerLost(const QString& why, int pauseMs) {
    linkPublished_ = false;
    log(text("MqttLost", {brokerName(options_.broker), why, QString::number(pauseMs / 1000.0)}));
}

// ---- Link hand-overs

void MqttBridge::RecordStored(RecordKind kind) {
    lastHeard_.start();
    if (kind == RecordKind::Info) infoAt_ = QDateTime::currentDateTime();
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
    checkSilence();
}

// ---- Availability and state

bool MqttBridge::ready() const {
    const uint32_t read = state_->recordsRead();
    return hardwareType_ == kHardwareApplication && (read & ReadParts::bitOf(RecordKind::Info)) &&
           (read & ReadParts::bitOf(RecordKind::Config));
}

void MqttBridge::checkSilence() {
    const bool online = connected_ && lastHeard_.isValid() && lastHeard_.elapsed() < kSilentMs;
    if (online == linkOnline_ && linkPublished_) return;
    if (!online && linkOnline_ && connected_)
        log(text("MqttLinkOffline", {links_->port(), QString::number(lastHeard_.elapsed() / 1000)}));
    linkOnline_ = online;
    publishAvailability(false);
}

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
    if (!ready()) return;
    for (const Optional& o : kOptional)
        retained(topic(*o.object + QStringLiteral("/availability")),
                 measured(state_->Info.*o.field) ? kOnline : kOffline);
}

void MqttBridge::publishConfigs(bool all) {
    if (!mqtt_ || !mqtt_->isConnected() || !ready()) return;
    const QByteArray from =
        QByteArray(reinterpret_cast<const char*>(state_->Config.ColorName), sizeof state_->Config.ColorName) +
        QByteArray::number(version_);
    if (!all && from == configsFor_) return;
    configsFor_ = from;
    for (const Entity& e : entities()) {
        const QString t = options_.discoveryPrefix + QLatin1Char('/') + e.component + QLatin1Char('/') + id_ +
                          QLatin1Char('/') + e.object + QStringLiteral("/config");
        const QByteArray payload = QJsonDocument(config(e)).toJson(QJsonDocument::Compact);
        if (!all && published_.value(t) == payload) continue;
        if (mqtt_->publish(t, payload, true)) published_.insert(t, payload);
    }
}

QJsonObject MqttBridge::stateObject(bool withClock) const {
    const DeviceState& s = *state_;
    const TInfo& in = s.Info;
    QJsonObject o;
    for (int c = 0; c < kChannels; ++c)
        o.insert(channelObject(c), levelPercent(in.Channel[c]));
    o.insert("mode", ModeName(s.Config.Mode));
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
        o.insert("clock_drift", clock.isValid() && infoAt_.isValid()
                                    ? QJsonValue(std::round(infoAt_.msecsTo(clock) / 100.0) / 10.0)
                                    : QJsonValue());
    }
    return o;
}

void MqttBridge::publishState(bool force) {
    if (!mqtt_ || !mqtt_->isConnected() || !ready()) return;
    // The clock moves every second: a change of anything else sends the state, the
    // clock goes with it, and at least every interval.
    const QByteArray withoutClock = QJsonDocument(stateObject(false)).toJson(QJsonDocument::Compact);
    if (!force && withoutClock == lastState_) return;
    if (!mqtt_->publish(topic(QStringLiteral("state")),
                        QJsonDocument(stateObject(true)).toJson(QJsonDocument::Compact), false))
        return;
    lastState_ = withoutClock;
    publishAvailability(false);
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
    const QString prefix = base() + QLatin1Char('/');
    if (!t.startsWith(prefix) || !t.endsWith(QStringLiteral("/set"))) return;
    const QString object = t.mid(prefix.size()).chopped(4);
    // A command kept by the broker is an old one: acting on it at every start would
    // repeat it.
    if (retained) return log(text("MqttRetainedIgnored", {t}));
    command(object, payload);
}

void MqttBridge::refuse(const QString& object, const QByteArray& payload, const QString& why) {
    log(text("MqttRefused", {object, QString::fromUtf8(payload.left(64)), why}));
    // What Home Assistant shows snaps back to what the device holds.
    publishState(true);
}

void MqttBridge::command(const QString& object, const QByteArray& payload) {
    const QString value = QString::fromUtf8(payload).trimmed();
    const auto malformed = [&] { refuse(object, payload, text("MqttMalformed")); };
    const auto outside = [&](qint64 lo, qint64 hi) {
        refuse(object, payload, text("MqttOutOfRange", {QString::number(lo), QString::number(hi)}));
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
        const std::optional<int64_t> level = percentToLevel(value);
        if (!level) return malformed();
        if (*level < 0 || *level > kLevelMax) return outside(0, 100);
        if (!isMode(s.Config.Mode, Mode::Manual))
            return refuse(object, payload, text("MqttNotManual", {ModeName(s.Config.Mode)}));
        wanted_[std::size_t(c)] = int(*level);
        s.Info.Channel[c] = int16_t(*level); // the state shows it at once
        raiseInfo(rqSetChannels);
        changes_.announce(RecordKind::Info);
        return;
    }
    if (object == QLatin1String("mode")) {
        for (int m = 0; m < kModeCount; ++m) {
            if (value != ModeName(uint8_t(m))) continue;
            act(object, payload, [m](DeviceState& st) { return actions::setMode(st, m); });
            changes_.announce(RecordKind::Config);
            return;
        }
        return malformed();
    }
    if (object == QLatin1String("balance_sum") || object == QLatin1String("balance_ramp")) {
        const bool sum = object == QLatin1String("balance_sum");
        const RecordKind kind = sum ? RecordKind::ExpertWeather : RecordKind::Expert;
        if (!(s.recordsRead() & ReadParts::bitOf(kind))) return refuse(object, payload, text("MqttNotRead"));
        const FieldDesc* f = findField(kind, sum ? "BalanceSum" : "BalanceSumRamp");
        Q_ASSERT(f);
        const std::optional<double> v = parseDecimal(value);
        if (!v || *v != std::round(*v)) return malformed();
        if (!f->holds(int64_t(*v))) return outside(f->lo, f->hi);
        const std::optional<int> given = int(*v);
        act(object, payload, [&](DeviceState& st) {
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
    if (object == QLatin1String("save")) return act(object, payload, actions::saveSettings);
    if (object == QLatin1String("export_settings")) {
        // Every record and line read now, then written.
        exportPending_ = true;
        s.raise(rqRefreshAll);
        exportWait_.start();
        return;
    }
    malformed();
}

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

void MqttBridge::raiseInfo(uint32_t bits) {
    withWantedLevels([bits](DeviceState& s) { s.raise(bits); });
}

void MqttBridge::act(const QString& object, const QByteArray& payload,
                     const std::function<Action(DeviceState&)>& raise) {
    Action a;
    withWantedLevels([&](DeviceState& s) { a = raise(s); });
    if (a.refusal) return refuse(object, payload, a.refusal->text);
    actions_.follow(*state_, std::move(a), [this](const ActionResult& r) { log(r.text); });
}

void MqttBridge::tryExport() {
    DeviceState& s = *state_;
    if (!s.readsStored(rqRefreshAll) || !ReadParts::of(s).complete()) return;
    exportPending_ = false;
    exportWait_.stop();
    QDir().mkpath(options_.exportFolder);
    const QString path =
        QDir(options_.exportFolder)
            .filePath(
                QStringLiteral("settings-%1-%2.ini").arg(id_, QDate::currentDate().toString(Qt::ISODate)));
    const FileResult r = ExportSettingsFile(s, path);
    log(r.ok ? text("CtlWritten", {path}) : r.error);
}

void MqttBridge::writeBackup(const QString& port) {
    // As the window: only while connected, from what was read.
    if (!connected_) return;
    const BackupResult r =
        WriteBackup(*state_, ReadParts::of(*state_), UserBackupFolder(), port, QDateTime::currentDateTime());
    if (!r.ok) return log(r.error);
    if (r.nothing) return log(Msg(QStringLiteral("BackupSkipped")));
    if (!r.path.isEmpty()) log(MsgFmt(QStringLiteral("BackupWritten"), {r.path, r.datedPath}));
}

// ---------------------------------------------------------------------------
// Command line and the run

QString bridgeIdOf(const QString& stablePort) {
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_-]"));
    QString id = stablePort;
    return id.remove(other);
}

bool isBridgeCommand(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--port") || a == QLatin1String("--timeout") || a == QLatin1String("-port")) {
            ++i; // its value
            continue;
        }
        if (a.startsWith(QLatin1Char('-'))) continue;
        return a == QLatin1String("mqtt");
    }
    return false;
}

BridgeOptions parseBridgeOptions(const QStringList& arguments, QString* printNow) {
    for (const QString& a : arguments)
        if (a == QLatin1String("--password") || a.startsWith(QLatin1String("--password=")))
            throw usage("MqttPasswordOnCommandLine");
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const auto option = [](const char* name, const char* help, const char* value = nullptr,
                           const char* byDefault = nullptr) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help),
                                  QString::fromLatin1(value ? value : ""),
                                  QString::fromLatin1(byDefault ? byDefault : ""));
    };
    // not translated: --help stays English like Qt's own option texts
    const QList<QCommandLineOption> options = {
        option("broker", "The MQTT broker.", "HOST[:PORT]"),
        option("username", "The user name at the broker.", "NAME"),
        option("password-file", "A file holding the password (else $QUENDA_MQTT_PASSWORD).", "FILE"),
        option("tls-ca", "TLS, the broker's certificate checked against this CA file (port 8883).", "FILE"),
        option("discovery-prefix", "The discovery prefix of Home Assistant.", "PREFIX", "homeassistant"),
        option("base-topic", "The first level of the bridge's own topics.", "TOPIC", "quenda"),
        option("id", "The controller's id in topics and entities (from the port's stable name).", "ID"),
        option("interval", "The state is sent at least this often (30).", "SECONDS", "30"),
        option("export-dir", "Where the Export settings button writes (~/quenda-backups).", "FOLDER"),
        option("port", "The serial port (else the desktop tool's remembered one).", "PATH"),
        option("demo", "The built-in demo device."),
        option("english", "Texts in English."),
        option("german", "Texts in German."),
        QCommandLineOption(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                           QStringLiteral("The link's log lines; twice: with every command."))};
    p.addOptions(options);
    const QCommandLineOption help = p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("mqtt"), QString());
    if (!p.parse(arguments)) throw Failure{kExitUsage, p.errorText()};
    if (p.isSet(help)) {
        *printNow = p.helpText();
        return {};
    }
    if (p.positionalArguments() != QStringList{QStringLiteral("mqtt")})
        throw usage("CtlArguments", {QStringLiteral("mqtt --broker HOST[:PORT]")});
    BridgeOptions o;
    const QString broker = p.value(QStringLiteral("broker"));
    if (broker.isEmpty()) throw usage("MqttNoBroker");
    o.broker.tlsCa = p.value(QStringLiteral("tls-ca"));
    o.broker.port = o.broker.tlsCa.isEmpty() ? 1883 : 8883;
    o.broker.host = broker;
    if (const qsizetype colon = broker.lastIndexOf(QLatin1Char(':'));
        colon > 0 && !broker.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        o.broker.port = broker.mid(colon + 1).toInt(&ok);
        if (!ok || o.broker.port < 1 || o.broker.port > 65535)
            throw usage("CtlBadValue", {QStringLiteral("--broker"), broker});
        o.broker.host = broker.left(colon);
    }
    o.broker.username = p.value(QStringLiteral("username"));
    if (const QString file = p.value(QStringLiteral("password-file")); !file.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) throw usage("MqttPasswordFile", {file, f.errorString()});
        o.broker.password = QString::fromUtf8(f.readAll()).section(QLatin1Char('\n'), 0, 0);
    } else {
        o.broker.password = qEnvironmentVariable("QUENDA_MQTT_PASSWORD");
    }
    o.discoveryPrefix = p.value(QStringLiteral("discovery-prefix"));
    o.baseTopic = p.value(QStringLiteral("base-topic"));
    static const QRegularExpression topicLevel(QStringLiteral("^[^#+/]+$"));
    for (const QString& v : {o.discoveryPrefix, o.baseTopic})
        if (!topicLevel.match(v).hasMatch()) throw usage("CtlBadValue", {QStringLiteral("--base-topic"), v});
    o.id = p.value(QStringLiteral("id"));
    if (!o.id.isEmpty() && bridgeIdOf(o.id) != o.id)
        throw usage("CtlBadValue", {QStringLiteral("--id"), o.id});
    bool ok = false;
    o.intervalSeconds = p.value(QStringLiteral("interval")).toInt(&ok);
    if (!ok || o.intervalSeconds < 1 || o.intervalSeconds > 86400)
        throw usage("CtlBadValue", {QStringLiteral("--interval"), p.value(QStringLiteral("interval"))});
    o.exportFolder = p.value(QStringLiteral("export-dir"));
    if (o.exportFolder.isEmpty()) o.exportFolder = QDir::home().filePath(QStringLiteral("quenda-backups"));
    o.port = p.value(QStringLiteral("port"));
    o.demo = p.isSet(QStringLiteral("demo"));
    if (o.demo && !o.port.isEmpty()) throw usage("CtlPortOrDemo");
    o.debug =
        p.optionNames().count(QStringLiteral("v")) + p.optionNames().count(QStringLiteral("verbose")) > 1;
    return o;
}

int runBridge(const QStringList& arguments, std::FILE* outFile, std::FILE* errFile) {
    QString printNow;
    BridgeOptions options;
    bool verbose = false;
    try {
        options = parseBridgeOptions(arguments, &printNow);
        verbose = arguments.contains(QStringLiteral("-v")) || arguments.contains(QStringLiteral("--verbose"));
    } catch (const Failure& f) {
        std::fprintf(errFile, "quenda-ctl: %s\n", qPrintable(f.message));
        return f.code;
    }
    if (!printNow.isEmpty()) {
        std::fputs(qPrintable(printNow), outFile);
        return kExitDone;
    }
    Output out(outFile, errFile, false, verbose);
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) != 0) return kExitUsage;
    QSocketNotifier signalled(gSignalFds[1], QSocketNotifier::Read);
    QObject::connect(&signalled, &QSocketNotifier::activated, qApp, [] { QCoreApplication::quit(); });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    try {
        MqttBridge bridge(options, out);
        bridge.start();
        QCoreApplication::exec();
        bridge.stop();
    } catch (const Failure& f) {
        out.message(QStringLiteral("quenda-ctl: ") + f.message); // not translated: the program's name
        return f.code;
    }
    return kExitDone;
}

} // namespace quenda::ctl
