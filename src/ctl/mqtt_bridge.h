// `quenda-ctl mqtt`: the controller in a home-automation system through an MQTT broker.
//
// The bridge stands where the desktop tool has its window: the same LinkManager starts
// the link, the link hands records over through a QtLinkHost into this thread's event
// loop, and every stored record is announced through RecordChanges, on which the state
// message is built. It announces each entity with a retained discovery config, publishes
// one JSON state, takes commands on its own command topics (each checked as the pages
// check an edit) and keeps two availability topics: its own (with a retained last will)
// and the link's (offline while the device does not answer).
//
// Topics, with `base` = <base-topic>/<id>:
//   <base>/state                 the JSON state
//   <base>/bridge, <base>/link   availability, retained: online | offline
//   <base>/<sensor>/availability a sensor that may be missing, retained
//   <base>/<object>/set          commands (none with --read-only)
//   <prefix>/device/<id>/config  discovery of the device and its entities, retained
//   <prefix>/status              Home Assistant's birth: online sends the configs again
#pragma once

#include "ctl/mqtt_client.h"
#include "ctl/rate_gate.h"
#include "device/device_state.h"
#include "link/link_host.h"
#include "link/record_changes.h"
#include "session/action_tracker.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>

namespace quenda {
class LinkManager;
}

namespace quenda::ctl {

class Output;

struct BridgeOptions {
    MqttClient::Settings broker;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    QString baseTopic = QStringLiteral("quenda");
    QString id; // empty: from the port's stable name
    int intervalSeconds = 30;
    QString port; // empty: the remembered one
    bool demo = false;
    bool debug = false;
    bool readOnly = false;      // state and sensors only, no command topics
    QString exportFolder;       // where "Export settings" writes
    QString passwordIgnoredWhy; // a password given that cannot be used, said at the start
};

// quenda-ctl's `mqtt` command line (the program's name first); throws Failure.
bool isBridgeCommand(const QStringList& arguments);
BridgeOptions parseBridgeOptions(const QStringList& arguments, QString* printNow);
// Runs until SIGTERM, SIGINT, SIGHUP, SIGQUIT or SIGUSR1; the exit code.
int runBridge(const QStringList& arguments, std::FILE* out, std::FILE* err);

// The port's stable name as an MQTT and entity id: only [a-zA-Z0-9_-].
QString bridgeIdOf(const QString& stablePort);
// The longest topics the bridge uses fit MQTT's limit (throws Failure naming the option);
// `id` may still be empty (from the port, checked again once known).
void checkTopicLengths(const BridgeOptions& options, const QString& id);
// A payload or value as a log line shows it: escaped and cut (the quotes are the text's).
QString shownPayload(const QByteArray& payload);

class MqttBridge : public QObject, public LinkWindow {
    Q_OBJECT
public:
    MqttBridge(BridgeOptions options, Output& out);
    ~MqttBridge() override;

    // Starts the link and the broker connection. Throws Failure when there is no port
    // to start on or the broker settings cannot be used.
    void start();
    // Offline on both topics, the backup, the link ended and the port released.
    void stop();

    // ---- LinkWindow (this thread, through the host) ----
    DeviceState& State() override { return *state_; }
    void RecordStored(RecordKind kind) override;
    void AddLog(const QString& text) override;
    void SetStatus(const QString& text) override;
    void EnableControls(bool connected) override;
    void DeviceIdentified(uint8_t hardwareType, uint8_t version) override;
    void SpecialFunctionSent(uint8_t function, bool acknowledged) override;
    void RecordWritten(uint32_t request, bool acknowledged) override;
    void ConnectionLost(const QString& port) override;

    // A message the broker delivered (the client's signal; also the fuzz target's way in).
    void messageArrived(const QString& topic, const QByteArray& payload, bool retained);

private:
    struct Entity;
    void log(const QString& text);
    QString base() const { return options_.baseTopic + QLatin1Char('/') + id_; }
    QString topic(const QString& leaf) const { return base() + QLatin1Char('/') + leaf; }

    void brokerConnected();
    void brokerLost(const QString& why, int pauseMs);
    void command(const QString& object, const QByteArray& payload);
    void refuse(const QString& object, const QByteArray& payload, const QString& why);
    void endBurst();

    bool ready() const; // identified and the records the configs and state need are read
    QList<Entity> entities() const;
    QJsonObject component(const Entity& e) const;
    QJsonObject deviceConfig() const;
    QString discoveryTopic() const;
    void clearOldConfig(const QString& topic, const QByteArray& payload);
    void publishConfigs(bool all);
    QJsonObject stateObject(bool withClock) const;
    void publishState(bool force);
    void publishLight();
    void publishAvailability(bool all);
    void checkSilence();
    void writeBackup(const QString& port);
    void tryExport();
    // Runs `raise` with the levels wanted in Info, so that Info's copy carries them.
    void withWantedLevels(const std::function<void(DeviceState&)>& raise);
    // Raises an action with the levels wanted in Info's copy and logs
    // its result when it ends; a refused one is refused as a command.
    void act(const QString& object, const QByteArray& payload,
             const std::function<Action(DeviceState&)>& raise);

    BridgeOptions options_;
    Output& out_;
    std::shared_ptr<DeviceState> state_;
    RecordChanges changes_;
    std::unique_ptr<QtLinkHost> host_;
    std::unique_ptr<LinkManager> links_;
    std::unique_ptr<MqttClient> mqtt_;
    QString id_;

    bool connected_ = false; // the application answers
    int hardwareType_ = -1, version_ = -1;
    QElapsedTimer lastHeard_; // the last record from the device
    QDateTime infoAt_;        // the computer's clock when the last Info arrived
    bool linkOnline_ = false, linkPublished_ = false;
    QHash<QString, QByteArray> published_; // retained topic -> payload last sent on this connection
    QByteArray lastState_;                 // without the clock, which moves every second
    QTimer stateSoon_, interval_, silence_, backup_, exportWait_;
    bool exportPending_ = false;
    QByteArray configsFor_; // what the configs were last built from: names and firmware
    // Levels commanded and not yet served; the others go as "not to be set", so a
    // channel set right after a mode change does not send the others' old levels.
    ChannelLevels wanted_;
    ActionTracker actions_;
    RateGate saveGate_;
    // A burst of refusals: the first said at once, the others counted and said at its end.
    QTimer refusals_;
    int refusedMore_ = 0;
    QString lastRefused_;
    QElapsedTimer burstStarted_;
    bool clearedOld_ = false;
    // The light of the model: computed again when its records, the device's date or its
    // minute changed (the next line moves on), sent when it changed.
    QTimer lightSoon_;
    QByteArray lightFrom_, lastLight_;
};

} // namespace quenda::ctl
