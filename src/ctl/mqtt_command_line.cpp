// `quenda-ctl mqtt`'s command line and its run.
#include "ctl/mqtt_bridge.h"
#include "ctl/output.h"
#include "ctl/session.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>

namespace quenda::ctl {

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
    StopSignals signalled({SIGTERM, SIGINT});
    QObject::connect(&signalled, &StopSignals::arrived, qApp, [] { QCoreApplication::quit(); });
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
