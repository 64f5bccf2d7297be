// `quenda-ctl mqtt` against Debian's broker, started here on 127.0.0.1 at a free port,
// with the simulator in-process, as a program on a pty, and with the demo device: what
// Home Assistant is told, what reaches the device, what is refused, and the outages.
#include "common/mqtt_broker.h"
#include "common/mqtt_watch.h"
#include "common/tsan_fork.h"
#include "ctl/mqtt_client.h"
#include "device/device_codes.h"
#include "sim/simulator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace quenda;
using quenda::ctl::MqttClient;

namespace {

constexpr int kWaitMs = 20000;

using testing::Bridge;
using testing::Broker;
using testing::Watcher;

} // namespace

class TestMqtt : public QObject {
    Q_OBJECT
private slots:
    // Discovery, state and every command against the simulator in-process: what the
    // configs say, what reaches the device, and what is refused and changes nothing.
    void discoveryStateAndCommands() {
        Broker broker;
        QVERIFY(broker.start());
        sim::SimConfig c;
        c.device.waterSensor = false;
        c.device.rows = 4;
        sim::Simulator device(c);
        QVERIFY(device.start());
        device.device().update([](sim::Records& r) {
            // The device keeps UTC, as the bridge's computer does (TZ below).
            r.expert.Bias = 0;
            r.expert.DaylightMonth = r.expert.StandardMonth = 0;
            r.config.Mode = uint8_t(Mode::Auto);
            r.config.CloudD = r.config.StormD = 1; // a started cloud or storm lasts
        });
        Watcher ha(broker.port);
        QTRY_VERIFY_WITH_TIMEOUT(ha.client.isConnected(), kWaitMs);
        // An old command the broker kept is not acted on at the bridge's start.
        ha.send(QStringLiteral("mode"), "Manual", true);
        Bridge bridge;
        bridge.start(broker.port, {QStringLiteral("--port"), device.portPath()});

        // The device's one config: the device, where it comes from, and every entity with
        // what Home Assistant requires for its component.
        const QString discovery = QStringLiteral("homeassistant/device/t/config");
        QTRY_COMPARE_WITH_TIMEOUT(ha.json(discovery).value("cmps").toObject().size(), 39, kWaitMs);
        const QJsonObject config = ha.json(discovery);
        QCOMPARE(config.value("dev").toObject().value("ids").toArray(),
                 QJsonArray{QStringLiteral("drevanilux_t")});
        QVERIFY(!config.value("o").toObject().value("sw").toString().isEmpty());
        QVERIFY(config.value("o").toObject().value("url").toString().startsWith(QLatin1String("https://")));
        const QJsonObject cmps = config.value("cmps").toObject();
        QSet<QString> ids;
        for (auto it = cmps.begin(); it != cmps.end(); ++it) {
            const QJsonObject o = it->toObject();
            const QString component = o.value("platform").toString();
            QVERIFY2(o.value("unique_id").toString().startsWith(QLatin1String("drevanilux_t_")) &&
                         !o.value("name").toString().isEmpty(),
                     qPrintable(it.key()));
            ids << o.value("unique_id").toString();
            QCOMPARE(o.value("availability_mode").toString(), QStringLiteral("all"));
            QVERIFY(o.value("availability").toArray().size() >= 2);
            const bool commands = component == QLatin1String("number") ||
                                  component == QLatin1String("select") ||
                                  component == QLatin1String("button");
            QCOMPARE(o.contains("command_topic"), commands);
            QCOMPARE(o.contains("state_topic"), component != QLatin1String("button"));
            if (component == QLatin1String("select"))
                QCOMPARE(o.value("options").toArray().size(), kModeCount);
            if (component == QLatin1String("number"))
                QVERIFY(o.contains("min") && o.contains("max") && o.contains("step"));
        }
        QCOMPARE(ids.size(), 39);
        const QJsonObject channel = cmps.value("channel_c").toObject();
        QCOMPARE(channel.value("step").toDouble(), 0.01);
        QCOMPARE(channel.value("max").toInt(), 100);
        QVERIFY(channel.value("name").toString().startsWith(QLatin1String("C ")));
        // The missing water sensor is unavailable, not 3276.7; the board's is there.
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/water_temperature/availability"),
                                  QByteArray("offline"), kWaitMs);
        QCOMPARE(ha.last.value("quenda/t/board_temperature/availability"), QByteArray("online"));
        QTRY_COMPARE_WITH_TIMEOUT(ha.state().value("mode").toString(), QStringLiteral("Auto"), kWaitMs);
        QVERIFY(ha.state().value("water_temperature").isNull());
        QVERIFY(ha.state().value("clock").toString().contains(QLatin1Char('T')));
        QCOMPARE(ha.last.value("quenda/t/link"), QByteArray("online"));

        // Buttons in mode Auto: a cloud and a storm started and stopped.
        for (const auto& [name, bit] :
             {std::pair{"cloud", ActiveFlags::Cloud}, std::pair{"storm", ActiveFlags::Storm}}) {
            ha.send(QString::fromLatin1(name) + QStringLiteral("_start"), "PRESS");
            QTRY_VERIFY_WITH_TIMEOUT(device.device().records().info.ActiveFlags & bit, kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(ha.state().value(QLatin1String(name)).toString(), QStringLiteral("ON"),
                                      kWaitMs);
            ha.send(QString::fromLatin1(name) + QStringLiteral("_start"),
                    "PRESS"); // refused: it would stop it
            ha.send(QString::fromLatin1(name) + QStringLiteral("_stop"), "PRESS");
            QTRY_VERIFY_WITH_TIMEOUT(!(device.device().records().info.ActiveFlags & bit), kWaitMs);
        }
        // A channel outside Manual is refused, with one log line each.
        QTRY_COMPARE_WITH_TIMEOUT(bridge.refusals(), 2, kWaitMs);
        ha.send(QStringLiteral("channel_a"), "55");
        QTRY_COMPARE_WITH_TIMEOUT(bridge.refusals(), 3, kWaitMs);

        ha.send(QStringLiteral("mode"), "Manual");
        QTRY_COMPARE_WITH_TIMEOUT(int(device.device().records().config.Mode), int(Mode::Manual), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(ha.state().value("mode").toString(), QStringLiteral("Manual"), kWaitMs);
        const int16_t levelA = device.device().records().info.Channel[0];
        // Malformed and out of range: nothing reaches the device, one line each.
        ha.send(QStringLiteral("channel_a"), "abc");
        ha.send(QStringLiteral("channel_a"), "100.5");
        // One step beyond the range, and a decimal for a whole number: the page and
        // quenda-ctl refuse them too (test_settings_pages).
        ha.send(QStringLiteral("channel_a"), "100.02");
        ha.send(QStringLiteral("mode"), "Sideways");
        ha.send(QStringLiteral("balance_sum"), "101");
        ha.send(QStringLiteral("balance_sum"), "50.0");
        ha.send(QStringLiteral("balance_ramp"), "2.5");
        ha.send(QStringLiteral("save"), "push");
        // Then one that is taken: the newest of a burst wins.
        for (const char* v : {"10", "20", "37.5"})
            ha.send(QStringLiteral("channel_c"), v);
        QTRY_COMPARE_WITH_TIMEOUT(int(device.device().records().info.Channel[2]), 1536, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(ha.state().value("channel_c").toDouble(), 37.5, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(bridge.refusals(), 3 + 8, kWaitMs);
        QVERIFY(bridge.log.contains(QLatin1String("retained")));
        QCOMPARE(int(device.device().records().info.Channel[0]), int(levelA));
        QCOMPARE(int(device.device().records().config.Mode), int(Mode::Manual));
        QVERIFY(!device.server().received().contains(QStringLiteral("7F01")));
        QCOMPARE(ha.state().value("balance_sum").toInt(), int(device.device().records().weather.BalanceSum));

        ha.send(QStringLiteral("balance_sum"), "80");
        ha.send(QStringLiteral("balance_ramp"), "-5");
        QTRY_COMPARE_WITH_TIMEOUT(int(device.device().records().weather.BalanceSum), 80, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(device.device().records().expert.BalanceSumRamp), -5, kWaitMs);
        device.device().setClock(QDateTime(QDate(2003, 3, 3), QTime(3, 3), Qt::UTC));
        ha.send(QStringLiteral("set_clock"), "PRESS");
        const auto deviceOff = [&] {
            const QDateTime c = device.device().clock();
            return std::abs(QDateTime(c.date(), c.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc()));
        };
        QTRY_VERIFY_WITH_TIMEOUT(deviceOff() < 5, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(ha.state().value("clock_drift").toDouble()) < 5, kWaitMs);
        ha.send(QStringLiteral("save"), "PRESS");
        QTRY_VERIFY_WITH_TIMEOUT(device.server().received().contains(QStringLiteral("7F01")), kWaitMs);
        ha.send(QStringLiteral("export_settings"), "PRESS");
        QTRY_COMPARE_WITH_TIMEOUT(QDir(bridge.exports.path()).entryList(QDir::Files).size(), 1, kWaitMs);

        // A device that falls silent: the link is offline within 10 s, and back after.
        device.server().setFaults({.silent = true});
        QElapsedTimer silent;
        silent.start();
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/link"), QByteArray("offline"), kWaitMs);
        QVERIFY2(silent.elapsed() <= 10000, qPrintable(QString::number(silent.elapsed())));
        device.server().setFaults({});
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/link"), QByteArray("online"), 60000);

        // Home Assistant restarted: it is told everything again.
        const int before = ha.count(discovery);
        QVERIFY(ha.client.publish(QStringLiteral("homeassistant/status"), "online", false));
        QTRY_COMPARE_WITH_TIMEOUT(ha.count(discovery), before + 1, kWaitMs);

        // Stopped: offline on both topics, and exit code 0.
        bridge.process.terminate();
        QVERIFY(bridge.process.waitForFinished(15000));
        QCOMPARE(bridge.process.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/bridge"), QByteArray("offline"), kWaitMs);
        QCOMPARE(ha.last.value("quenda/t/link"), QByteArray("offline"));
    }

    // The device and the broker going away and coming back, and the bridge killed.
    void outages() {
        Broker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("tty"));
        QProcess simulator;
        const auto startSim = [&] {
            simulator.start(qEnvironmentVariable("QUENDA_BIN") + QStringLiteral("/quenda-sim"),
                            {QStringLiteral("--link"), link});
            return simulator.waitForStarted() && simulator.waitForReadyRead(10000);
        };
        QVERIFY(startSim());
        Watcher ha(broker.port);
        Bridge bridge;
        bridge.start(broker.port, {QStringLiteral("--port"), link});
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/link"), QByteArray("online"), kWaitMs);

        simulator.terminate();
        QVERIFY(simulator.waitForFinished());
        QElapsedTimer silent;
        silent.start();
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/link"), QByteArray("offline"), kWaitMs);
        QVERIFY2(silent.elapsed() <= 10000, qPrintable(QString::number(silent.elapsed())));
        QVERIFY(startSim());
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/link"), QByteArray("online"), 60000);

        // The broker restarted (it keeps nothing): the bridge comes back by itself.
        broker.stop();
        ha.last.clear();
        QVERIFY(broker.start());
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/bridge"), QByteArray("online"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ha.last.contains("homeassistant/device/t/config"), kWaitMs);

        ::kill(pid_t(bridge.process.processId()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/bridge"), QByteArray("offline"), kWaitMs);
        simulator.terminate();
        simulator.waitForFinished();
    }

    // A broker that wants a password: a wrong one is refused with the broker's reason and
    // tried again, the right one (from the environment) is taken; neither is ever logged.
    void password() {
        Broker broker;
        QVERIFY(broker.requirePassword(QStringLiteral("keeper"), QStringLiteral("Right-9f3")));
        QVERIFY(broker.start());
        QTemporaryDir dir;
        QFile wrong(dir.filePath(QStringLiteral("wrong")));
        QVERIFY(wrong.open(QIODevice::WriteOnly) && wrong.write("Wrong-1c7\n") > 0);
        wrong.close();
        const QStringList login{QStringLiteral("--username"), QStringLiteral("keeper")};
        Bridge refused;
        refused.start(broker.port, {QStringLiteral("--demo")},
                      login + QStringList{QStringLiteral("--password-file"), wrong.fileName()});
        QTRY_VERIFY_WITH_TIMEOUT(refused.log.count(QLatin1String("not authorised")) >= 2, kWaitMs);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENDA_MQTT_PASSWORD"), QStringLiteral("Right-9f3"));
        Bridge bridge;
        bridge.start(broker.port, {QStringLiteral("--demo")}, login + QStringList{QStringLiteral("-v")}, env);
        QTRY_VERIFY_WITH_TIMEOUT(bridge.log.contains(QLatin1String("Connected to the MQTT broker")), kWaitMs);
        bridge.process.terminate();
        QVERIFY(bridge.process.waitForFinished(15000));
        QCOMPARE(bridge.process.exitCode(), 0);
        QVERIFY(!bridge.log.contains(QLatin1String("Right-9f3")) &&
                !refused.log.contains(QLatin1String("Wrong-1c7")));
    }

    // The demo device: a channel set in Manual reaches its state.
    void demoDevice() {
        Broker broker;
        QVERIFY(broker.start());
        Watcher ha(broker.port);
        Bridge bridge;
        bridge.start(broker.port, {QStringLiteral("--demo")});
        QTRY_VERIFY_WITH_TIMEOUT(ha.state().contains("mode"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(ha.last.contains("homeassistant/device/t/config"), kWaitMs);
        QCOMPARE(
            ha.json(QStringLiteral("homeassistant/device/t/config")).value("dev").toObject().value("name"),
            QStringLiteral("Drevanilux 2.x.5 t"));
        ha.send(QStringLiteral("mode"), "Manual");
        QTRY_COMPARE_WITH_TIMEOUT(ha.state().value("mode").toString(), QStringLiteral("Manual"), kWaitMs);
        ha.send(QStringLiteral("channel_l"), "0.02");
        QTRY_COMPARE_WITH_TIMEOUT(ha.state().value("channel_l").toDouble(), 0.02, kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TestMqtt)
#include "test_mqtt.moc"
