#include "ctl/options.h"

#include "lang/texts.h"

#include <quenda_version.h>

#include <QCommandLineParser>

namespace quenda::ctl {

namespace {

struct CommandDesc {
    const char* name;
    int minArgs, maxArgs; // maxArgs -1: any number
    const char* synopsis;
    const char* help;
};
constexpr CommandDesc kCommands[] = {
    {"info", 0, 0, "info", "device, firmware, mode, clock, temperatures, voltage, channels, flags"},
    {"export", 1, 1, "export FILE", "the settings file, from a complete read"},
    {"import", 1, 1, "import FILE [--schedule-only|--configuration-only]",
     "a settings file to the device, then what it does not hold as sent"},
    {"clock", 0, 0, "clock [--set]", "the device clock against the computer's; --set sets it"},
    {"time-zone", 0, 0, "time-zone [--set]",
     "the device's time-zone rules and the system's; --set sends them"},
    {"channels", 1, -1, "channels LEVELS [--manual]", "levels in percent: 20% for all, or A=50 B=0 L=100"},
    {"mode", 1, 1, "mode manual|auto|geo|rgb|flash", "the operating mode"},
    {"save", 0, 0, "save", "makes the settings permanent in the device's EEPROM"},
    {"flash", 1, 1, "flash FILE.qfw [--restore yes|no|ask]",
     "firmware update, with the settings saved before and offered back after"},
    {"mqtt", 0, 0, "mqtt --broker HOST[:PORT] [options]",
     "the bridge to Home Assistant through MQTT, until stopped (mqtt --help)"},
};

const CommandDesc* findCommand(const QString& name) {
    for (const CommandDesc& c : kCommands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

Failure usage(const char* key, const QStringList& args = {}) {
    return Failure{kExitUsage, MsgFmt(QString::fromLatin1(key), args)};
}

} // namespace

int languageOf(const QStringList& arguments) {
    int language = -1;
    for (const QString& a : arguments) {
        if (a == QLatin1String("--english")) language = 0;
        if (a == QLatin1String("--german")) language = 1;
    }
    return language;
}

Request parseRequest(const QStringList& arguments, QString* printNow) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Controls the LED controller from the command line."));
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The serial port (else the desktop "
                                                 "tool's remembered one)."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("The built-in demo device."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("One JSON object on standard output "
                                                 "(info, clock, time-zone, import)."));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("How long to wait for the device at each step (30)."),
                                     QStringLiteral("SECONDS"), QStringLiteral("30"));
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                                     QStringLiteral("The link's log lines on standard error; twice: with "
                                                    "every command."));
    const QCommandLineOption english(QStringLiteral("english"), QStringLiteral("Texts in English."));
    const QCommandLineOption german(QStringLiteral("german"), QStringLiteral("Texts in German."));
    const QCommandLineOption set(QStringLiteral("set"), QStringLiteral("clock, time-zone: set the device."));
    const QCommandLineOption manual(QStringLiteral("manual"),
                                    QStringLiteral("channels: switch the device to mode Manual first."));
    const QCommandLineOption scheduleOnly(QStringLiteral("schedule-only"),
                                          QStringLiteral("import: the schedule."));
    const QCommandLineOption configurationOnly(QStringLiteral("configuration-only"),
                                               QStringLiteral("import: the configuration."));
    const QCommandLineOption restore(QStringLiteral("restore"),
                                     QStringLiteral("flash: upload the saved settings afterwards (ask)."),
                                     QStringLiteral("yes|no|ask"), QStringLiteral("ask"));
    p.addOptions({port, demo, json, timeout, verbose, english, german, set, manual, scheduleOnly,
                  configurationOnly, restore});
    const QCommandLineOption help = p.addHelpOption();
    // -v is the log's: the version has its long name only.
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Displays version information."));
    p.addOption(version);
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (below)."),
                            QStringLiteral("COMMAND [ARGUMENTS]"));

    if (!p.parse(arguments)) throw Failure{kExitUsage, p.errorText()};
    if (p.isSet(help)) {
        QString text = p.helpText() + QStringLiteral("\nCommands:\n");
        for (const CommandDesc& c : kCommands)
            text += QStringLiteral("  %1\n      %2\n")
                        .arg(QString::fromLatin1(c.synopsis), QString::fromLatin1(c.help));
        text +=
            QStringLiteral("\nExit codes: 0 done, 1 the device refused or answered wrongly, 2 bad usage or "
                           "file, 3 no device.\n");
        *printNow = text;
        return {};
    }
    if (p.isSet(version)) {
        *printNow = QStringLiteral("quenda-ctl %1\n").arg(QStringLiteral(QUENDA_VERSION));
        return {};
    }

    Request r;
    QStringList positional = p.positionalArguments();
    if (positional.isEmpty()) throw usage("CtlNoCommand");
    r.command = positional.takeFirst();
    r.args = positional;
    const CommandDesc* c = findCommand(r.command);
    if (!c) throw usage("CtlUnknownCommand", {r.command});
    if (r.args.size() < c->minArgs || (c->maxArgs >= 0 && r.args.size() > c->maxArgs))
        throw usage("CtlArguments", {QString::fromLatin1(c->synopsis)});

    // Options of one command only go with it.
    const auto only = [&](const QCommandLineOption& o, std::initializer_list<const char*> commands) {
        if (!p.isSet(o)) return false;
        for (const char* name : commands)
            if (r.command == QLatin1String(name)) return true;
        throw usage("CtlOptionNotFor", {QStringLiteral("--") + o.names().constLast(), r.command});
    };
    r.set = only(set, {"clock", "time-zone"});
    r.manual = only(manual, {"channels"});
    const bool schedule = only(scheduleOnly, {"import"}), configuration = only(configurationOnly, {"import"});
    if (schedule && configuration) throw usage("CtlOneImportPart");
    r.part = schedule ? ImportPart::Schedule : configuration ? ImportPart::Configuration : ImportPart::All;
    if (only(restore, {"flash"})) {
        const QString v = p.value(restore);
        if (v == QLatin1String("yes"))
            r.restore = RestoreChoice::Yes;
        else if (v == QLatin1String("no"))
            r.restore = RestoreChoice::No;
        else if (v != QLatin1String("ask"))
            throw usage("CtlBadValue", {QStringLiteral("--restore"), v});
    }
    r.json = only(json, {"info", "clock", "time-zone", "import"});

    r.session.port = p.value(port);
    r.session.demo = p.isSet(demo);
    if (r.session.demo && !r.session.port.isEmpty()) throw usage("CtlPortOrDemo");
    bool ok = false;
    const double seconds = p.value(timeout).toDouble(&ok);
    if (!ok || seconds <= 0 || seconds > 3600)
        throw usage("CtlBadValue", {QStringLiteral("--timeout"), p.value(timeout)});
    r.session.timeoutMs = int(seconds * 1000);
    const int verbosity =
        int(p.optionNames().count(QStringLiteral("v")) + p.optionNames().count(QStringLiteral("verbose")));
    r.verbose = verbosity > 0;
    r.session.debug = verbosity > 1;
    if (p.isSet(english) && p.isSet(german)) throw usage("CtlOneLanguage");
    r.language = p.isSet(german) ? 1 : p.isSet(english) ? 0 : -1;
    return r;
}

} // namespace quenda::ctl
