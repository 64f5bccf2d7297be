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

namespace {

// Counted in UTF-8 bytes, which is why checkTopicLengths measures every part with toUtf8().size().
constexpr int kTopicMax = 65535; // bytes, MQTT's limit
constexpr int kLongestLeaf = 40; // the longest topic level the bridge adds under <base>

// One topic level the broker takes: no wildcard, not the broker's own ($), no level
// separator (the bridge's topics are <base>/<id>/...).
void checkTopicLevel(const QString& option, const QString& v) {
    // The first failing test names the reason, so "a/+" is reported as a bad level rather than a
    // wildcard; "$SYS" passes the first two tests and is refused only by the last.
    const char* why = nullptr;
    if (v.isEmpty() || v.contains(QLatin1Char('/')) || v.contains(QChar(0)))
        why = "MqttTopicLevel";
    else if (v.contains(QLatin1Char('+')) || v.contains(QLatin1Char('#')))
        why = "MqttTopicWildcard";
    else if (v.startsWith(QLatin1Char('$')))
        why = "MqttTopicDollar";
    // The value goes through shownPayload so that a NUL or control character in it cannot break
    // the error line.
    if (why) throw usage("MqttTopicBad", {option, shownPayload(v.toUtf8()), text(why)});
}

// The CA file a TLS connection checks the broker against: there, readable, and holding
// a certificate, so a wrong path or file is said at the start, with its name.
void checkCaFile(const QString& path) {
    // Opening first means a missing or unreadable path is reported with the system's reason before
    // its contents are looked at.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw usage("MqttCaFile", {path, f.errorString()});
    // Only the first MiB is searched for the PEM marker, so a file holding only a key, or an empty
    // file, is refused as having no certificate.
    if (!f.read(1 << 20).contains("-----BEGIN CERTIFICATE-----"))
        throw usage("MqttCaFile", {path, text("MqttCaNoCertificate")});
}

} // namespace

// ---------------------------------------------------------------------------
// Command line and the run

void checkTopicLengths(const BridgeOptions& o, const QString& id) {
    const qsizetype idBytes = id.toUtf8().size();
    // Each sum is a prefix, a separator, the id, a separator and the longest leaf; for example,
    // base "quenda" (6 bytes) with a 10-byte id gives 6 + 10 + 40 + 2 = 58 bytes, far under the
    // limit.
    const auto check = [&](const QString& option, const QString& value, qsizetype bytes) {
        if (bytes <= kTopicMax) return;
        throw usage("MqttTopicBad", {option, shownPayload(value.toUtf8()),
                                     text("MqttTopicLong", {QString::number(kTopicMax)})});
    };
    // Checked first, so an id too long on its own is blamed on --id even though the two sums after
    // it would also fail; an empty id counts as zero bytes here.
    check(QStringLiteral("--id"), id, idBytes + kLongestLeaf + 2);
    check(QStringLiteral("--base-topic"), o.baseTopic,
          o.baseTopic.toUtf8().size() + idBytes + kLongestLeaf + 2);
    check(QStringLiteral("--discovery-prefix"), o.discoveryPrefix,
          o.discoveryPrefix.toUtf8().size() + idBytes + kLongestLeaf + 2);
}

QString bridgeIdOf(const QString& stablePort) {
    // Characters are removed, not replaced: "/dev/ttyUSB0" becomes "devttyUSB0". The copy is
    // needed because remove() changes the string in place.
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_-]"));
    QString id = stablePort;
    return id.remove(other);
}

QString shownPayload(const QByteArray& payload) {
    constexpr int kShown = 64; // characters
    const QString all = QString::fromUtf8(payload);
    QString out;
    // Counts UTF-16 units, not bytes, and invalid UTF-8 has already been decoded to replacement
    // characters.
    int taken = 0;
    for (const QChar c : all) {
        // The cut comes on the 65th unit, so a 64-character payload is shown whole, while 100
        // bytes of "a" show 64 letters and then "… (100 bytes)".
        if (taken++ == kShown) {
            out += QStringLiteral("\u2026 (%1 bytes)").arg(payload.size());
            break;
        }
        const char16_t u = c.unicode();
        if (u == '\\' || u == '"')
            out += QLatin1Char('\\') + c;
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        // Control characters and line or paragraph separators would start lines of their
        // own or move the terminal's cursor.
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

bool isBridgeCommand(const QStringList& arguments) {
    // Index 0 is the program's name. The values of --port, --timeout and -port are skipped, so
    // "quenda-ctl --port mqtt" is not mistaken for the command, while "quenda-ctl --port /dev/x
    // mqtt" is.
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
    // --password is not declared below, so the parser would already refuse it; checking first
    // gives it its own message instead of a generic unknown-option error.
    for (const QString& a : arguments)
        if (a == QLatin1String("--password") || a.startsWith(QLatin1String("--password=")))
            throw usage("MqttPasswordOnCommandLine");
    QCommandLineParser p;
    // "-broker host" is read as "--broker host", which is why isBridgeCommand also skips the value
    // of "-port".
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // An empty value name makes the option a flag; an empty default leaves it without one.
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
        option("read-only", "State and sensors only: no command topics are subscribed."),
        option("english", "Texts in English."),
        option("german", "Texts in German."),
        QCommandLineOption(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                           QStringLiteral("The link's log lines; twice: with every command."))};
    p.addOptions(options);
    const QCommandLineOption help = p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("mqtt"), QString());
    if (!p.parse(arguments)) throw Failure{kExitUsage, p.errorText()};
    // Help returns default options with printNow set; runBridge checks printNow first and starts
    // no bridge.
    if (p.isSet(help)) {
        *printNow = p.helpText();
        return {};
    }
    // Exactly one positional argument, "mqtt", is allowed; an extra word is refused.
    if (p.positionalArguments() != QStringList{QStringLiteral("mqtt")})
        throw usage("CtlArguments", {QStringLiteral("mqtt --broker HOST[:PORT]")});
    BridgeOptions o;
    const QString broker = p.value(QStringLiteral("broker"));
    if (broker.isEmpty()) throw usage("MqttNoBroker");
    o.broker.tlsCa = p.value(QStringLiteral("tls-ca"));
    if (!o.broker.tlsCa.isEmpty()) checkCaFile(o.broker.tlsCa);
    // This is the default port, replaced below when the broker text ends in ":PORT".
    o.broker.port = o.broker.tlsCa.isEmpty() ? 1883 : 8883;
    o.broker.host = broker;
    // The last colon is used, and colon > 0 keeps ":1884" whole as a host. A bracketed "[::1]"
    // ends in ']' and is not split, while "[::1]:1884" gives host "[::1]" and port 1884.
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
        // A file written on another system ends its line with CR LF.
        o.broker.password = QString::fromUtf8(f.readAll()).section(QLatin1Char('\n'), 0, 0);
        if (o.broker.password.endsWith(QLatin1Char('\r'))) o.broker.password.chop(1);
    } else {
        // Read only when no file is given; a file always takes precedence over the environment.
        o.broker.password = qEnvironmentVariable("QUENDA_MQTT_PASSWORD");
    }
    // MqttClient::start passes credentials only with a user name, so a lone password could never
    // be sent; it is dropped here, and the reason is kept to be reported at the start.
    if (!o.broker.password.isEmpty() && o.broker.username.isEmpty()) {
        o.passwordIgnoredWhy = text("MqttPasswordWithoutUser");
        o.broker.password.clear();
    }
    o.discoveryPrefix = p.value(QStringLiteral("discovery-prefix"));
    o.baseTopic = p.value(QStringLiteral("base-topic"));
    checkTopicLevel(QStringLiteral("--discovery-prefix"), o.discoveryPrefix);
    checkTopicLevel(QStringLiteral("--base-topic"), o.baseTopic);
    o.id = p.value(QStringLiteral("id"));
    // An id outside bridgeIdOf's character set is refused rather than silently changed, so "my id"
    // fails instead of becoming "myid".
    if (!o.id.isEmpty() && bridgeIdOf(o.id) != o.id)
        throw usage("CtlBadValue", {QStringLiteral("--id"), shownPayload(o.id.toUtf8())});
    // The id may be empty here, in which case it is checked again once the port's name is known.
    checkTopicLengths(o, o.id);
    bool ok = false;
    o.intervalSeconds = p.value(QStringLiteral("interval")).toInt(&ok);
    // Accepted range is 1 second to 86400 (one day); the raw text is shown when it is not a
    // number.
    if (!ok || o.intervalSeconds < 1 || o.intervalSeconds > 86400)
        throw usage("CtlBadValue", {QStringLiteral("--interval"), p.value(QStringLiteral("interval"))});
    o.exportFolder = p.value(QStringLiteral("export-dir"));
    if (o.exportFolder.isEmpty()) o.exportFolder = QDir::home().filePath(QStringLiteral("quenda-backups"));
    o.port = p.value(QStringLiteral("port"));
    o.demo = p.isSet(QStringLiteral("demo"));
    o.readOnly = p.isSet(QStringLiteral("read-only"));
    if (o.demo && !o.port.isEmpty()) throw usage("CtlPortOrDemo");
    // optionNames lists each occurrence, so "-v -v" or "-v --verbose" turns on debug, while a
    // single -v only sets verbose in runBridge.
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
        // Matches whole tokens only, so "--verbose=1" does not count.
        verbose = arguments.contains(QStringLiteral("-v")) || arguments.contains(QStringLiteral("--verbose"));
    } catch (const Failure& f) {
        // Output does not exist yet, so parse failures go straight to the error stream.
        std::fprintf(errFile, "quenda-ctl: %s\n", qPrintable(f.message));
        return f.code;
    }
    if (!printNow.isEmpty()) {
        std::fputs(qPrintable(printNow), outFile);
        return kExitDone;
    }
    Output out(outFile, errFile, false, verbose);
    // Each ends the bridge its clean way, none leaving a retained "online" behind. The
    // bridge reads its settings at the start only: SIGHUP, a reload elsewhere, stops it.
    StopSignals signalled({SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1});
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
