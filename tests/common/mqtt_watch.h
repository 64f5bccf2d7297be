// The two sides of a bridge test: Home Assistant's (every message under the two prefixes,
// and a publisher) and the bridge as a program, its log collected.
#pragma once

#include "ctl/mqtt_client.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace quenda::testing {

// Home Assistant's side: a client on the local broker that keeps every message it receives, in
// arrival order in seen and the latest payload per topic in last.
struct Watcher {
    ctl::MqttClient client;
    QList<std::pair<QString, QByteArray>> seen;
    QHash<QString, QByteArray> last;
    explicit Watcher(int port) : client(settings(port)) {
        // The subscriptions are made on each connected signal, so they are made again if the
        // client connects again.
        QObject::connect(&client, &ctl::MqttClient::connected, [this] {
            client.subscribe(QStringLiteral("homeassistant/#"));
            client.subscribe(QStringLiteral("quenda/#"));
        });
        QObject::connect(&client, &ctl::MqttClient::messageArrived,
                         [this](const QString& t, const QByteArray& p, bool) {
                             seen.append({t, p});
                             last.insert(t, p);
                         });
        QString error;
        // A start error lands in error and is not checked here, so a failed start shows only as
        // messages that never arrive.
        client.start(&error);
    }
    static ctl::MqttClient::Settings settings(int port) {
        ctl::MqttClient::Settings s;
        s.port = port;
        // Only the port and firstPauseMs differ from the client's default settings.
        s.firstPauseMs = 200;
        return s;
    }
    int count(const QString& topic) const {
        return int(std::count_if(seen.begin(), seen.end(), [&](const auto& m) { return m.first == topic; }));
    }
    int count(const QString& topic, const QByteArray& payload) const {
        // Counts only messages whose topic and payload both match exactly.
        return int(std::count(seen.begin(), seen.end(), std::pair{topic, payload}));
    }
    QJsonObject json(const QString& topic) const {
        // A topic never seen, or a payload that is not a JSON object, gives an empty object.
        return QJsonDocument::fromJson(last.value(topic)).object();
    }
    QJsonObject state(const QString& id = QStringLiteral("t")) const {
        // With the default id "t" this reads the last payload on quenda/t/state.
        return json(QStringLiteral("quenda/%1/state").arg(id));
    }
    void send(const QString& object, const QByteArray& payload, bool retain = false,
              const QString& id = QStringLiteral("t")) {
        // Publishes to quenda/<id>/<object>/set; if publishing fails, QVERIFY fails the current
        // test and returns from send.
        QVERIFY(client.publish(QStringLiteral("quenda/%1/%2/set").arg(id, object), payload, retain));
    }
};

// The bridge side: quenda-ctl run in mqtt mode against the local broker, with its standard error
// gathered into log.
struct Bridge {
    QProcess process;
    QTemporaryDir exports;
    QString log;
    QString id = QStringLiteral("t");
    QString language = QStringLiteral("--english");
    // Commands refused: a line each, or a burst's count ("N more commands refused ...").
    int refusals() const {
        // For example, a line "3 more commands refused ..." adds 3 and any other line containing
        // "refused:" adds 1; a line that matches the burst pattern is not also counted as a single
        // refusal.
        static const QRegularExpression more(QStringLiteral("^(\\d+) more commands refused"));
        int n = 0;
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            if (const QRegularExpressionMatch m = more.match(line); m.hasMatch())
                n += m.captured(1).toInt();
            else if (line.contains(QLatin1String("refused:")))
                ++n;
        }
        return n;
    }
    void start(int brokerPort, const QStringList& device, const QStringList& more = {},
               const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) {
        // Connected before the process starts, so standard error written early is not lost.
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { log += QString::fromUtf8(process.readAllStandardError()); });
        QProcessEnvironment env = base;
        // The child always runs with TZ set to UTC, whatever the base environment holds.
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process.setProcessEnvironment(env);
        // The fixed options come first, then the device arguments, then more; the interval is 2
        // and exports go to this object's temporary folder.
        process.start(qEnvironmentVariable("QUENDA_BIN") + QStringLiteral("/quenda-ctl"),
                      QStringList{language, QStringLiteral("mqtt"), QStringLiteral("--broker"),
                                  QStringLiteral("127.0.0.1:%1").arg(brokerPort), QStringLiteral("--id"), id,
                                  QStringLiteral("--interval"), QStringLiteral("2"),
                                  QStringLiteral("--export-dir"), exports.path()} +
                          device + more);
        // If the program cannot start, QVERIFY fails the current test and returns from start.
        QVERIFY(process.waitForStarted());
    }
    // The program's exit code once it ended by itself within `ms`; -1 while it runs.
    int exitWithin(int ms) {
        if (!process.waitForFinished(ms)) return -1;
        // Picks up any standard error that the readyRead handler has not yet taken.
        log += QString::fromUtf8(process.readAllStandardError());
        // The result is -1 while the program is still running after ms, -2 after a crash, and
        // otherwise its exit code.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }
    ~Bridge() {
        // Killed rather than terminated, then waited for, so the child does not outlive the test.
        process.kill();
        process.waitForFinished();
    }
};

} // namespace quenda::testing
