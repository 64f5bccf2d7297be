// The bridge as a keeper installs it, against Debian's broker started here on 127.0.0.1:
// two bridges on one controller, a save button pressed without end, two controllers on
// one broker, another locale, every way the service is stopped, hostile payloads in the
// log, impossible topics and the settings a keeper gets wrong.
#include "common/ctl_run.h"
#include "common/mqtt_broker.h"
#include "common/mqtt_watch.h"
#include "common/tsan_fork.h"
#include "device/device_codes.h"
#include "sim/simulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

using namespace quenda;
using testing::Bridge;
using testing::Broker;
using testing::Watcher;

namespace {

constexpr int kWaitMs = 20000;

QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& content) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) return {};
    return f.fileName();
}

// Every component of a device's discovery config, by object.
QJsonObject components(const Watcher& ha, const QString& id) {
    return ha.json(QStringLiteral("homeassistant/device/%1/config").arg(id)).value("cmps").toObject();
}

} // namespace

class TestMqttInstall : public QObject {
    Q_OBJECT
private slots:
    // A second bridge on a port the first holds ends with exit 3 naming the holder, before
    // it reaches the broker: the first never goes offline and keeps taking commands. A
    // port path with a blank works.
    void secondBridgeOnAHeldPort() {
        Broker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        sim::SimConfig c;
        c.server.linkPath = dir.filePath(QStringLiteral("my tank"));
        sim::Simulator device(c);
        QVERIFY(device.start());
        device.device().update([](sim::Records& r) { r.config.Mode = uint8_t(Mode::Manual); });
        Watcher ha(broker.port);
        QTRY_VERIFY_WITH_TIMEOUT(ha.client.isConnected(), kWaitMs);
        Bridge first;
        first.start(broker.port, {QStringLiteral("--port"), c.server.linkPath});
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/link"), QByteArray("online"), kWaitMs);

        const int offline = ha.count(QStringLiteral("quenda/t/link"), "offline");
        Bridge second;
        second.id = QStringLiteral("t2");
        second.start(broker.port, {QStringLiteral("--port"), c.server.linkPath});
        QCOMPARE(second.exitWithin(10000), 3);
        QVERIFY2(second.log.contains(QLatin1String("quenda-ctl")), qPrintable(second.log));
        QVERIFY(!ha.last.contains("quenda/t2/bridge"));
        ha.send(QStringLiteral("channel_b"), "25");
        QTRY_COMPARE_WITH_TIMEOUT(int(device.device().records().info.Channel[1]), 1024, kWaitMs);
        QCOMPARE(ha.count(QStringLiteral("quenda/t/bridge"), "offline"), 0);
        QCOMPARE(ha.count(QStringLiteral("quenda/t/link"), "offline"), offline);
    }

    // A hundred presses of Save in a second reach the device's EEPROM once, each refused
    // press said; a read-only bridge takes no command at all.
    void saveAtMostOnceAMinuteAndReadOnly() {
        Broker broker;
        QVERIFY(broker.start());
        sim::Simulator device(sim::SimConfig{});
        QVERIFY(device.start());
        Watcher ha(broker.port);
        Bridge bridge;
        bridge.start(broker.port, {QStringLiteral("--port"), device.portPath()});
        QTRY_VERIFY_WITH_TIMEOUT(ha.state().contains("mode"), kWaitMs);
        for (int i = 0; i < 100; ++i) {
            ha.send(QStringLiteral("save"), "PRESS");
            QTest::qWait(10);
        }
        QTRY_COMPARE_WITH_TIMEOUT(device.server().received().count(QStringLiteral("7F01")), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(bridge.log.contains(QLatin1String("98 more")), kWaitMs);
        QTest::qWait(2000);
        QCOMPARE(device.server().received().count(QStringLiteral("7F01")), 1);

        Bridge reader;
        reader.id = QStringLiteral("r");
        reader.start(broker.port, {QStringLiteral("--demo")}, {QStringLiteral("--read-only")});
        QTRY_VERIFY_WITH_TIMEOUT(ha.state(QStringLiteral("r")).contains("mode"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!components(ha, QStringLiteral("r")).isEmpty(), kWaitMs);
        for (const QJsonValue& v : components(ha, QStringLiteral("r")))
            QVERIFY2(!v.toObject().contains("command_topic"),
                     qPrintable(v.toObject().value("name").toString()));
        const QString mode = ha.state(QStringLiteral("r")).value("mode").toString();
        ha.send(QStringLiteral("mode"), mode == QLatin1String("Manual") ? "Auto" : "Manual", false,
                QStringLiteral("r"));
        QTest::qWait(1500);
        QCOMPARE(ha.state(QStringLiteral("r")).value("mode").toString(), mode);
    }

    // Two demo bridges with their own ids are two devices with readable names, one of
    // them under German texts still offering and taking the fixed English options; the
    // configs an older bridge left retained are cleared once.
    void twoDevicesAndFixedOptions() {
        Broker broker;
        QVERIFY(broker.start());
        Watcher ha(broker.port);
        QTRY_VERIFY_WITH_TIMEOUT(ha.client.isConnected(), kWaitMs);
        const QString old = QStringLiteral("homeassistant/select/a/mode/config");
        QVERIFY(ha.client.publish(old, R"({"unique_id":"a_mode","name":"Mode"})", true));
        Bridge a, b;
        a.id = QStringLiteral("a");
        b.id = QStringLiteral("b");
        b.language = QStringLiteral("--german");
        a.start(broker.port, {QStringLiteral("--demo")});
        b.start(broker.port, {QStringLiteral("--demo")});
        QTRY_VERIFY_WITH_TIMEOUT(!components(ha, QStringLiteral("a")).isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!components(ha, QStringLiteral("b")).isEmpty(), kWaitMs);
        const auto device = [&](const char* id) {
            return ha.json(QStringLiteral("homeassistant/device/%1/config").arg(QLatin1String(id)))
                .value("dev")
                .toObject();
        };
        const QJsonArray ia = device("a").value("ids").toArray(), ib = device("b").value("ids").toArray();
        QVERIFY(!ia.isEmpty() && !ib.isEmpty() && ia != ib);
        QVERIFY(ia.first().toString().endsWith(QLatin1String("_a")));
        QCOMPARE(device("b").value("name").toString(), QStringLiteral("Drevanilux 2.x.5 b"));
        QTRY_COMPARE_WITH_TIMEOUT(ha.last.value(old), QByteArray(), kWaitMs);
        QSet<QString> ids;
        for (const char* id : {"a", "b"})
            for (const QJsonValue& v : components(ha, QLatin1String(id)))
                ids << v.toObject().value("unique_id").toString();
        QCOMPARE(ids.size(), 2 * components(ha, QStringLiteral("a")).size());

        const QJsonArray options =
            components(ha, QStringLiteral("b")).value("mode").toObject().value("options").toArray();
        QVERIFY2(options.contains(QStringLiteral("Manual")), qPrintable(QJsonDocument(options).toJson()));
        QTRY_VERIFY_WITH_TIMEOUT(ha.state(QStringLiteral("b")).contains("mode"), kWaitMs);
        ha.send(QStringLiteral("mode"), "Manual", false, QStringLiteral("b"));
        QTRY_COMPARE_WITH_TIMEOUT(ha.state(QStringLiteral("b")).value("mode").toString(),
                                  QStringLiteral("Manual"), kWaitMs);
        QCOMPARE(b.refusals(), 0);
    }

    // SIGHUP, SIGQUIT and SIGUSR1 stop the bridge as SIGTERM does: offline published on
    // both topics, the backup written, and a goodbye the broker takes as one (no last will).
    void everyStopIsClean() {
        for (const int signal : {SIGHUP, SIGQUIT, SIGUSR1, SIGTERM}) {
            QString brokerLog; // outlives the broker, whose last output may come as it stops
            Broker broker;
            broker.extra += QStringLiteral("log_dest stderr\nlog_type all\n");
            QVERIFY(broker.start());
            QObject::connect(&broker.process, &QProcess::readyReadStandardError,
                             [&] { brokerLog += QString::fromUtf8(broker.process.readAllStandardError()); });
            Watcher ha(broker.port);
            Bridge bridge;
            bridge.start(broker.port, {QStringLiteral("--demo")});
            QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/link"), QByteArray("online"), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(ha.state().contains("mode"), kWaitMs);
            ::kill(pid_t(bridge.process.processId()), signal);
            QCOMPARE(bridge.exitWithin(15000), 0);
            QVERIFY2(bridge.log.contains(QLatin1String("Backup written")), qPrintable(bridge.log));
            QTRY_COMPARE_WITH_TIMEOUT(ha.last.value("quenda/t/bridge"), QByteArray("offline"), kWaitMs);
            QCOMPARE(ha.last.value("quenda/t/link"), QByteArray("offline"));
            QTRY_VERIFY_WITH_TIMEOUT(brokerLog.contains(QLatin1String("Received DISCONNECT from quenda-t")),
                                     5000);
            QVERIFY2(!brokerLog.contains(QLatin1String("out of memory")),
                     qPrintable(QString::number(signal)));
        }
    }

    // A payload cannot forge a line of the bridge's own: it is quoted, escaped and cut; a
    // flood of refusals is said once with its count and snaps the state back once.
    void hostilePayloadsInTheLog() {
        Broker broker;
        QVERIFY(broker.start());
        // Levels that stay: a state is sent only for the burst and every --interval.
        sim::Simulator device(sim::SimConfig{});
        QVERIFY(device.start());
        device.device().update([](sim::Records& r) { r.config.Mode = uint8_t(Mode::Manual); });
        Watcher ha(broker.port);
        Bridge bridge;
        bridge.start(broker.port, {QStringLiteral("--port"), device.portPath()});
        QTRY_VERIFY_WITH_TIMEOUT(ha.state().contains("mode"), kWaitMs);
        ha.send(QStringLiteral("mode"), "Sideways\nStopped: offline published, port released.\x1b[2J");
        QTRY_COMPARE_WITH_TIMEOUT(bridge.refusals(), 1, kWaitMs);
        QVERIFY(!bridge.log.contains(QLatin1String("\nStopped")));
        QVERIFY(!bridge.log.contains(QLatin1Char('\x1b')));
        QVERIFY2(bridge.log.contains(QLatin1String("\\n")), qPrintable(bridge.log));
        ha.send(QStringLiteral("mode"), QByteArray(5000, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(bridge.refusals(), 2, kWaitMs);
        QVERIFY(bridge.log.size() < 1000);
        QTest::qWait(1500); // the two refusals' bursts are over

        const int lines = int(bridge.log.count(QLatin1Char('\n')));
        const int states = ha.count(QStringLiteral("quenda/t/state"));
        QElapsedTimer flood;
        flood.start();
        for (int i = 0; i < 2000; ++i)
            ha.send(QStringLiteral("channel_a"), "abc");
        QTRY_VERIFY_WITH_TIMEOUT(bridge.log.contains(QLatin1String("1999 more")), kWaitMs);
        QVERIFY2(bridge.log.count(QLatin1Char('\n')) - lines == 2, qPrintable(bridge.log));
        // One state for the burst; the others are the bridge's every --interval (2 s here).
        const int sent = ha.count(QStringLiteral("quenda/t/state")) - states;
        QVERIFY2(sent <= 1 + flood.elapsed() / 2000 + 1, qPrintable(QString::number(sent)));
    }

    // Topics the broker would refuse end the bridge with exit 2 and the option named,
    // however long they are.
    void impossibleTopics() {
        const QStringList bad[] = {
            {QStringLiteral("--base-topic"), QString(70000, QLatin1Char('q'))},
            {QStringLiteral("--base-topic"), QStringLiteral("$SYS")},
            {QStringLiteral("--base-topic"), QStringLiteral("a+b")},
            {QStringLiteral("--discovery-prefix"), QStringLiteral("home#")},
            {QStringLiteral("--id"), QString(70000, QLatin1Char('i'))},
        };
        for (const QStringList& option : bad) {
            Bridge bridge;
            bridge.start(1, {QStringLiteral("--demo")}, option);
            QCOMPARE(bridge.exitWithin(10000), 2);
            QVERIFY2(bridge.log.contains(option.first()), qPrintable(bridge.log.left(200)));
            QVERIFY(bridge.log.size() < 1000);
        }
    }

    // What a keeper gets wrong is said with its cause and the file or option: a missing
    // or unreadable CA file, a password without a user, a refused login and its retry;
    // a password file written on another system still logs in.
    void diagnostics() {
        QTemporaryDir dir;
        const QString garbage = writeFile(dir, "ca.pem", "not a certificate\n");
        const QString missing = dir.filePath(QStringLiteral("none.pem"));
        for (const QString& ca : {missing, garbage}) {
            Bridge bridge;
            bridge.start(1, {QStringLiteral("--demo")}, {QStringLiteral("--tls-ca"), ca});
            QCOMPARE(bridge.exitWithin(10000), 2);
            QVERIFY2(bridge.log.contains(ca) && bridge.log.contains(QLatin1String("--tls-ca")),
                     qPrintable(bridge.log));
        }

        Broker broker;
        QVERIFY(broker.requirePassword(QStringLiteral("keeper"), QStringLiteral("Right-9f3")));
        QVERIFY(broker.start());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENDA_MQTT_PASSWORD"), QStringLiteral("Right-9f3"));
        Bridge anonymous;
        anonymous.start(broker.port, {QStringLiteral("--demo")}, {}, env);
        QTRY_VERIFY_WITH_TIMEOUT(anonymous.log.contains(QLatin1String("--username")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(anonymous.log.contains(QLatin1String("not authorised")), kWaitMs);
        QVERIFY2(anonymous.log.contains(QLatin1String("tried again")), qPrintable(anonymous.log));

        const QString crlf = writeFile(dir, "password", "Right-9f3\r\n");
        Bridge bridge;
        bridge.id = QStringLiteral("c");
        bridge.start(broker.port, {QStringLiteral("--demo")},
                     {QStringLiteral("--username"), QStringLiteral("keeper"),
                      QStringLiteral("--password-file"), crlf});
        QTRY_VERIFY_WITH_TIMEOUT(bridge.log.contains(QLatin1String("Connected to the MQTT broker")), kWaitMs);
    }

    // The light of the tool's model: today's dose as `quenda-ctl preview` gives it for the
    // same device and day, the next schedule line, in Geo the sunrise and sunset the
    // device follows, and while a ramp runs the sum tomorrow and the day it ends.
    void lightAsThePreviewGivesIt() {
        Broker broker;
        QVERIFY(broker.start());
        sim::SimConfig c;
        c.device.rows = 6;
        sim::Simulator device(c);
        QVERIFY(device.start());
        device.device().update([](sim::Records& r) {
            r.config.Mode = uint8_t(Mode::Auto);
            r.expert.BalanceSumRamp = 0;
        });
        const testing::Run preview = testing::ctl({QStringLiteral("--json"), QStringLiteral("preview"),
                                                   QStringLiteral("--port"), device.portPath()});
        QCOMPARE(preview.code, 0);
        const QJsonArray dose = QJsonDocument::fromJson(preview.out.toUtf8())
                                    .object()
                                    .value("days")
                                    .toArray()
                                    .first()
                                    .toObject()
                                    .value("dose")
                                    .toArray();
        QCOMPARE(dose.size(), 12);
        double total = 0;
        for (const QJsonValue& d : dose)
            total += d.toDouble();
        QVERIFY(total > 1);

        Watcher ha(broker.port);
        Bridge bridge;
        bridge.start(broker.port, {QStringLiteral("--port"), device.portPath()});
        const auto light = [&] { return ha.json(QStringLiteral("quenda/t/light")); };
        QTRY_VERIFY_WITH_TIMEOUT(light().contains("dose_today"), kWaitMs);
        QVERIFY2(std::abs(light().value("dose_today").toDouble() - total) < 0.01 + 12 * 0.005,
                 qPrintable(QString::number(total)));
        const QJsonObject perChannel = light().value("dose").toObject();
        for (int i = 0; i < 12; ++i)
            QVERIFY(std::abs(perChannel.value(QStringLiteral("channel_%1").arg(QChar(u'a' + i))).toDouble() -
                             dose[i].toDouble()) < 0.01);
        QVERIFY(light().value("next_line").toString().contains(QLatin1Char('T')));
        QCOMPARE(light().value("next_line_levels").toObject().size(), 12);
        QVERIFY(light().value("sunrise").isNull());
        QVERIFY(light().value("ramp_ends").isNull());
        const QJsonObject config =
            ha.json(QStringLiteral("homeassistant/device/t/config")).value("cmps").toObject();
        QCOMPARE(config.value("light_dose").toObject().value("unit_of_measurement").toString(),
                 QStringLiteral("%·h"));

        // Geo, and a ramp: they change records, so the light follows without waiting a day.
        ha.send(QStringLiteral("mode"), "Geo");
        ha.send(QStringLiteral("balance_ramp"), "-7");
        QTRY_VERIFY_WITH_TIMEOUT(light().value("sunrise").toString().contains(QLatin1Char('T')), kWaitMs);
        QVERIFY(light().value("sunrise").toString() < light().value("sunset").toString());
        QTRY_VERIFY_WITH_TIMEOUT(!light().value("ramp_ends").isNull(), kWaitMs);
        const int sum = device.device().records().weather.BalanceSum;
        QCOMPARE(light().value("balance_sum_tomorrow").toInt(), std::max(0, sum - 7));
        const QDate ends = QDate::fromString(light().value("ramp_ends").toString(), Qt::ISODate);
        QVERIFY(ends.isValid());
        QCOMPARE(ends, device.device().clock().date().addDays((sum + 6) / 7));
    }

    // A TLS connection that fails says which check failed: a certificate from another CA,
    // or one for another host name.
    void tlsFailuresSayWhy() {
        QTemporaryDir dir;
        const auto openssl = [&](const QStringList& arguments) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral("openssl"), arguments);
            return p.waitForFinished(30000) && p.exitCode() == 0;
        };
        const auto selfSigned = [&](const QString& name, const QString& subject) {
            return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                            name + QStringLiteral(".key"), QStringLiteral("-out"),
                            name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), subject});
        };
        // The broker's certificate names "otherhost", signed by "ca"; "stranger" signed nothing.
        QVERIFY(selfSigned(QStringLiteral("ca"), QStringLiteral("/CN=test CA")));
        QVERIFY(selfSigned(QStringLiteral("stranger"), QStringLiteral("/CN=stranger CA")));
        QVERIFY(openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                         QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("broker.key"),
                         QStringLiteral("-out"), QStringLiteral("broker.csr"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=otherhost")}));
        QVERIFY(openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         QStringLiteral("broker.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                         QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                         QStringLiteral("broker.pem"), QStringLiteral("-days"), QStringLiteral("2")}));
        Broker broker;
        broker.extra +=
            QStringLiteral("certfile %1\nkeyfile %2\nuser %3\n")
                .arg(dir.filePath(QStringLiteral("broker.pem")), dir.filePath(QStringLiteral("broker.key")),
                     QString::fromLocal8Bit(getpwuid(getuid())->pw_name));
        QVERIFY(broker.start());
        for (const auto& [ca, why] :
             {std::pair{"stranger.pem", "certificate verify failed (unable to get local issuer"},
              std::pair{"ca.pem", "host name verification failed"}}) {
            Bridge bridge;
            bridge.start(broker.port, {QStringLiteral("--demo")},
                         {QStringLiteral("--tls-ca"), dir.filePath(QLatin1String(ca))});
            QTRY_VERIFY_WITH_TIMEOUT(bridge.log.contains(QLatin1String("TLS")), kWaitMs);
            QVERIFY2(bridge.log.contains(QLatin1String(why)), qPrintable(bridge.log));
        }
    }
};

QTEST_GUILESS_MAIN(TestMqttInstall)
#include "test_mqtt_install.moc"
