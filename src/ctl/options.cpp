/*
 * Turns quenda-ctl's argument list into a Request. A QCommandLineParser holds the global options
 * and the light commands' options, the first positional argument picks a row of the command table,
 * and that row's argument counts are checked. Each option bound to commands is accepted only when
 * one of them was named, and the rest is refused. Help and version are answered before any of
 * these checks: their text goes back through printNow with an empty request. The light options are
 * read last, because their cross-checks need the command, the JSON flag and the session already
 * filled in.
 */
#include "ctl/options.h"

#include "lang/texts.h"
#include "values/field_value.h"

#include <quenda_version.h>

#include <QCommandLineParser>

namespace quenda::ctl {

namespace {

// One row of the command table. It drives both the argument-count check and the help pages in
// parseRequest.
struct CommandDesc {
    const char* name;
    // For example, channels has 1 and -1, so `channels A=50 B=0` passes with two arguments, while
    // `channels` alone is refused.
    int minArgs, maxArgs; // maxArgs -1: any number
    const char* synopsis;
    const char* help;
};
// findCommand searches this table in order and takes the first match, so names must differ. The
// general help lists the rows in this same order.
constexpr CommandDesc kCommands[] = {
    {"info", 0, 0, "info", "device, firmware, mode, clock, temperatures, voltage, channels, flags"},
    {"export", 1, 1, "export FILE [--keep N]",
     "the settings file, from a complete read (merged into an existing one)"},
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
    {"preview", 0, 0,
     "preview [--file F.ini] [--date YYYY-MM-DD] [--days N] [--step MINUTES] [--weather none|seeded] "
     "[--seed S] (--csv|--json)",
     "the light the lamp gives, by the tool's model: levels per step, or each day's dose"},
    {"acclimate", 0, 0, "acclimate --from P --to P (--days N|--until DATE) [--apply] [--json]",
     "an acclimation plan for the white-balance sum from today; --apply sends its start"},
    {"balance", 0, 0, "balance [--sum P] [--ramp R]", "the white-balance sum and its daily ramp"},
};

// The options of the light commands, added to the parser.
struct LightOptions {
    // Each description starts with "command:", and a command's help page lists exactly the options
    // whose description contains its name followed by a colon. That prefix is therefore what puts
    // an option on a page.
    QCommandLineOption file{QStringLiteral("file"),
                            QStringLiteral("preview: a settings file instead of a device."),
                            QStringLiteral("F.ini")};
    QCommandLineOption date{
        QStringLiteral("date"),
        QStringLiteral(
            "preview: the first day, 2000 to 2099 (the device's date, the computer's for --file)."),
        QStringLiteral("YYYY-MM-DD")};
    // There is no default value, and readLight reads this option only when it is set, so an absent
    // --days leaves LightArgs::days at 0. Because the description names both preview and
    // acclimate, the option shows on both help pages.
    QCommandLineOption days{
        QStringLiteral("days"),
        QStringLiteral("preview: how many days, 1 to 3660 (1); acclimate: the plan's, 1 to 3660."),
        QStringLiteral("N")};
    // The parser's default matters only to p.value. readLight reads step only when it is set, so
    // LightArgs keeps its own default of 1 otherwise.
    QCommandLineOption step{QStringLiteral("step"),
                            QStringLiteral("preview: minutes between rows, 1 to 1440 (1)."),
                            QStringLiteral("MINUTES"), QStringLiteral("1")};
    QCommandLineOption weather{QStringLiteral("weather"),
                               QStringLiteral("preview: none or seeded clouds and storms."),
                               QStringLiteral("none|seeded"), QStringLiteral("none")};
    QCommandLineOption seed{QStringLiteral("seed"), QStringLiteral("preview: the weather's seed (1)."),
                            QStringLiteral("S"), QStringLiteral("1")};
    QCommandLineOption csv{QStringLiteral("csv"), QStringLiteral("preview: one CSV row per step.")};
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("acclimate: the start sum in percent, 0 to 100."),
                            QStringLiteral("P")};
    QCommandLineOption to{QStringLiteral("to"),
                          QStringLiteral("acclimate: the target sum in percent, 0 to 100."),
                          QStringLiteral("P")};
    QCommandLineOption until{QStringLiteral("until"),
                             QStringLiteral("acclimate: the last day of the plan, after today, up to 2099."),
                             QStringLiteral("YYYY-MM-DD")};
    QCommandLineOption apply{QStringLiteral("apply"),
                             QStringLiteral("acclimate: send the start sum and the ramp.")};
    QCommandLineOption sum{QStringLiteral("sum"),
                           QStringLiteral("balance: the white-balance sum in percent, 0 to 100."),
                           QStringLiteral("P")};
    QCommandLineOption ramp{QStringLiteral("ramp"),
                            QStringLiteral("balance: percentage points a day, -100 to 100."),
                            QStringLiteral("R")};
    // This list is both added to the parser and scanned for the per-command help. An option left
    // out of it is neither accepted nor shown.
    QList<QCommandLineOption> all() const {
        return {file, date, days, step, weather, seed, csv, from, to, until, apply, sum, ramp};
    }
};

// Compares exactly, so case matters. It returns nullptr for an unknown name; parseRequest turns
// that into CtlUnknownCommand, or into the general help when --help is given.
const CommandDesc* findCommand(const QString& name) {
    for (const CommandDesc& c : kCommands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

// toInt fails on empty text, non-digits or values beyond int. For example, --step 0 or --step 1441
// throws with the bounds 1 and 1440, naming the option by its last (long) name.
int wholeIn(const QCommandLineParser& p, const QCommandLineOption& o, int lo, int hi) {
    bool ok = false;
    const int v = p.value(o).toInt(&ok);
    if (!ok || v < lo || v > hi)
        throw usage("CtlOutOfRange", {QStringLiteral("--") + o.names().constLast(), p.value(o),
                                      QString::number(lo), QString::number(hi)});
    return v;
}

// A record field's value given as an option, through the field's conversion.
int fieldIn(const QCommandLineParser& p, const QCommandLineOption& o, RecordKind record, const char* key) {
    // The result of findField is dereferenced directly, so `key` must name a field of `record`.
    // The bounds in the message come from the field's own texts.
    const FieldDesc& f = *findField(record, key);
    const std::optional<int64_t> v = parseField(f, p.value(o)).value;
    if (!v)
        throw usage("CtlOutOfRange", {QStringLiteral("--") + o.names().constLast(), p.value(o),
                                      fieldLowText(f), fieldHighText(f)});
    return int(*v);
}

// Only the ISO form YYYY-MM-DD is accepted. 2024-02-30 is invalid, and 2100-01-01 is a valid date
// but falls outside the accepted years.
QDate dateIn(const QCommandLineParser& p, const QCommandLineOption& o) {
    const QDate d = QDate::fromString(p.value(o), Qt::ISODate);
    if (!d.isValid() || d.year() < 2000 || d.year() > 2099)
        throw usage("CtlBadDate", {QStringLiteral("--") + o.names().constLast(), p.value(o)});
    return d;
}

// The light commands' options; `only` refuses one given to another command.
template <class Only>
LightArgs readLight(const QCommandLineParser& p, const LightOptions& o, const Request& r, Only only) {
    // Every `only` call both tests whether the option is present and refuses it for other
    // commands. Calling it for each option is what enforces the per-command rule.
    LightArgs a;
    if (only(o.file, {"preview"})) a.file = p.value(o.file);
    if (only(o.date, {"preview"})) a.date = dateIn(p, o.date);
    if (only(o.days, {"preview", "acclimate"})) a.days = wholeIn(p, o.days, 1, 3660);
    if (only(o.step, {"preview"})) a.step = wholeIn(p, o.step, 1, 1440);
    if (only(o.weather, {"preview"})) {
        const QString w = p.value(o.weather);
        if (w != QLatin1String("none") && w != QLatin1String("seeded"))
            throw usage("CtlBadValue", {QStringLiteral("--weather"), w});
        a.seeded = w == QLatin1String("seeded");
    }
    if (only(o.seed, {"preview"})) {
        bool ok = false;
        a.seed = p.value(o.seed).toULongLong(&ok);
        if (!ok) throw usage("CtlBadValue", {QStringLiteral("--seed"), p.value(o.seed)});
    }
    // For flags, the result of `only` is the value itself.
    a.csv = only(o.csv, {"preview"});
    if (only(o.from, {"acclimate"})) a.from = fieldIn(p, o.from, RecordKind::ExpertWeather, "BalanceSum");
    if (only(o.to, {"acclimate"})) a.to = fieldIn(p, o.to, RecordKind::ExpertWeather, "BalanceSum");
    if (only(o.until, {"acclimate"})) a.until = dateIn(p, o.until);
    a.apply = only(o.apply, {"acclimate"});
    if (only(o.sum, {"balance"})) a.sum = fieldIn(p, o.sum, RecordKind::ExpertWeather, "BalanceSum");
    if (only(o.ramp, {"balance"})) a.ramp = fieldIn(p, o.ramp, RecordKind::Expert, "BalanceSumRamp");

    if (r.command == QLatin1String("preview")) {
        // Preview needs exactly one of --csv and --json: both, or neither, make the two values
        // equal and throw.
        if (a.csv == r.json) throw usage("CtlCsvOrJson");
        // A settings file excludes a device, whether given as --demo or as --port.
        if (!a.file.isEmpty() && (r.session.demo || !r.session.port.isEmpty()))
            throw usage("CtlFileOrDevice");
        // Preview defaults to one day here, whereas acclimate keeps 0 so that the check below can
        // tell whether --days was given.
        if (a.days == 0) a.days = 1;
    }
    if (r.command == QLatin1String("acclimate")) {
        // from and to are both required. Each has already passed the BalanceSum field's range.
        if (!a.from || !a.to)
            throw usage(
                "CtlArguments",
                {QStringLiteral("acclimate --from P --to P (--days N|--until DATE) [--apply] [--json]")});
        // When set, wholeIn makes days at least 1 and dateIn makes until valid. Both present or
        // both absent therefore give equal sides, which throws.
        if ((a.days > 0) == a.until.isValid()) throw usage("CtlDaysOrUntil");
    }
    return a;
}

} // namespace

// Scans the raw list before any parsing and sees only the double-dash spellings. The last of the
// two flags wins, and -1 means neither was given.
int languageOf(const QStringList& arguments) {
    int language = -1;
    for (const QString& a : arguments) {
        if (a == QLatin1String("--english")) language = 0;
        if (a == QLatin1String("--german")) language = 1;
    }
    return language;
}

// Both spellings count, because the parser reads single-dash words as long options.
bool jsonAsked(const QStringList& arguments) {
    return arguments.contains(QLatin1String("--json")) || arguments.contains(QLatin1String("-json"));
}

Request parseRequest(const QStringList& arguments, QString* printNow) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Controls the LED controller from the command line."));
    // With this mode, -json works like --json, but a bundle such as -vv is read as an unknown
    // option "vv" and fails parsing.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The serial port (else the desktop "
                                                 "tool's remembered one)."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("The built-in demo device."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("One JSON object on standard output, also on "
                                                 "failure (its keys: man quenda-ctl)."));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("The longest the device may stay silent at a step (30)."),
                                     QStringLiteral("SECONDS"), QStringLiteral("30"));
    const QCommandLineOption waitForPort(QStringLiteral("wait-for-port"),
                                         QStringLiteral("How long to wait for a port another program "
                                                        "holds, then go on (0)."),
                                         QStringLiteral("SECONDS"), QStringLiteral("0"));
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
    const QCommandLineOption keep(QStringLiteral("keep"),
                                  QStringLiteral("export: keep the newest N files named as FILE is, "
                                                 "apart from its digits; delete older ones."),
                                  QStringLiteral("N"));
    const QCommandLineOption restore(QStringLiteral("restore"),
                                     QStringLiteral("flash: upload the saved settings afterwards (ask)."),
                                     QStringLiteral("yes|no|ask"), QStringLiteral("ask"));
    p.addOptions({port, demo, json, timeout, waitForPort, verbose, english, german, set, manual, scheduleOnly,
                  configurationOnly, keep, restore});
    const LightOptions light;
    p.addOptions(light.all());
    // Adds -h and --help.
    const QCommandLineOption help = p.addHelpOption();
    // -v is the log's: the version has its long name only.
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Displays version information."));
    p.addOption(version);
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (below)."),
                            QStringLiteral("COMMAND [ARGUMENTS]"));

    // Parsing fails on an unknown option or a missing value. The failure carries the usage exit
    // code and Qt's own error text.
    if (!p.parse(arguments)) throw Failure{kExitUsage, p.errorText()};
    // With `preview --help`, helpFor is preview's row. An unknown or absent command with --help
    // falls through to the general help.
    const CommandDesc* helpFor =
        p.positionalArguments().isEmpty() ? nullptr : findCommand(p.positionalArguments().constFirst());
    if (p.isSet(help) && helpFor) {
        // One command's help: its usage and the options that go with it.
        const QString name = QString::fromLatin1(helpFor->name);
        QString text = QStringLiteral("Usage: quenda-ctl %1\n%2\n\nOptions:\n")
                           .arg(QString::fromLatin1(helpFor->synopsis), QString::fromLatin1(helpFor->help));
        // Matches on a substring. The days option mentions "acclimate:" as well as "preview:", so
        // it appears on both commands' pages.
        for (const QCommandLineOption& o : light.all())
            if (o.description().contains(name + QLatin1Char(':')))
                text += QStringLiteral("  --%1%2\n      %3\n")
                            .arg(o.names().constLast(),
                                 o.valueName().isEmpty() ? QString() : QLatin1Char(' ') + o.valueName(),
                                 o.description());
        // A fixed set of global options is printed on every command's page; --wait-for-port and -v
        // are not among them.
        for (const QCommandLineOption* o : {&port, &demo, &json, &timeout, &english, &german})
            text += QStringLiteral("  --%1\n      %2\n").arg(o->names().constLast(), o->description());
        *printNow = text;
        return {};
    }
    if (p.isSet(help)) {
        // The general page is Qt's option list, followed by the command table and the exit codes.
        QString text = p.helpText() + QStringLiteral("\nCommands:\n");
        for (const CommandDesc& c : kCommands)
            text += QStringLiteral("  %1\n      %2\n")
                        .arg(QString::fromLatin1(c.synopsis), QString::fromLatin1(c.help));
        text +=
            QStringLiteral("\nExit codes: 0 done, 1 the device refused or answered wrongly, 2 bad usage or "
                           "file, 3 no device, 4 keys of an imported file skipped, 5 stopped by a signal.\n");
        *printNow = text;
        return {};
    }
    // Help is checked first, so --help together with --version prints the help.
    if (p.isSet(version)) {
        *printNow = QStringLiteral("quenda-ctl %1\n").arg(QStringLiteral(QUENDA_VERSION));
        return {};
    }

    Request r;
    QStringList positional = p.positionalArguments();
    // Only after help and version is a command required.
    if (positional.isEmpty()) throw usage("CtlNoCommand");
    r.command = positional.takeFirst();
    r.args = positional;
    const CommandDesc* c = findCommand(r.command);
    if (!c) throw usage("CtlUnknownCommand", {r.command});
    // For example, `export` without FILE, or `mode auto geo`, is refused with that command's
    // synopsis.
    if (r.args.size() < c->minArgs || (c->maxArgs >= 0 && r.args.size() > c->maxArgs))
        throw usage("CtlArguments", {QString::fromLatin1(c->synopsis)});
    // Refuses an argument that is only blanks, such as `export ""`.
    for (const QString& a : r.args)
        if (a.trimmed().isEmpty()) throw usage("CtlEmptyArgument", {QString::fromLatin1(c->synopsis)});

    // Options of one command only go with it.
    const auto only = [&](const QCommandLineOption& o, std::initializer_list<const char*> commands) {
        // Returns false when the option is absent, whatever the command. When present, it returns
        // true for a listed command and throws otherwise, so `info --set` fails. It captures r by
        // reference, so r.command must already be set before the first call.
        if (!p.isSet(o)) return false;
        for (const char* name : commands)
            if (r.command == QLatin1String(name)) return true;
        throw usage("CtlOptionNotFor", {QStringLiteral("--") + o.names().constLast(), r.command});
    };
    r.set = only(set, {"clock", "time-zone"});
    r.manual = only(manual, {"channels"});
    const bool schedule = only(scheduleOnly, {"import"}), configuration = only(configurationOnly, {"import"});
    // Each part alone narrows the import; neither of them means All.
    if (schedule && configuration) throw usage("CtlOneImportPart");
    r.part = schedule ? ImportPart::Schedule : configuration ? ImportPart::Configuration : ImportPart::All;
    // Since "ask" is the default, any accepted value other than yes or no leaves the request's
    // Ask.
    if (only(restore, {"flash"})) {
        const QString v = p.value(restore);
        if (v == QLatin1String("yes"))
            r.restore = RestoreChoice::Yes;
        else if (v == QLatin1String("no"))
            r.restore = RestoreChoice::No;
        else if (v != QLatin1String("ask"))
            throw usage("CtlBadValue", {QStringLiteral("--restore"), v});
    }
    if (only(keep, {"export"})) {
        bool ok = false;
        r.keep = p.value(keep).toInt(&ok);
        // Only an absent --keep leaves the 0 that keeps all files; any value given must be 1 or
        // more.
        if (!ok || r.keep < 1) throw usage("CtlBadValue", {QStringLiteral("--keep"), p.value(keep)});
    }
    // Goes with every command, so it is not passed through `only`.
    r.json = p.isSet(json); // every command

    r.session.port = p.value(port);
    r.session.demo = p.isSet(demo);
    // A port given alongside --demo is refused.
    if (r.session.demo && !r.session.port.isEmpty()) throw usage("CtlPortOrDemo");
    bool ok = false;
    // The parser's default of "30" means there is always text to read. Fractions are allowed: 2.5
    // seconds becomes 2500 ms, and the value must be above 0 and at most 3600.
    const double seconds = p.value(timeout).toDouble(&ok);
    if (!ok || seconds <= 0 || seconds > 3600)
        throw usage("CtlBadValue", {QStringLiteral("--timeout"), p.value(timeout)});
    r.session.timeoutMs = int(seconds * 1000);
    // The bounds are 0 to 86400 seconds, converted to milliseconds as for the timeout.
    const double portSeconds = p.value(waitForPort).toDouble(&ok);
    if (!ok || portSeconds < 0 || portSeconds > 86400)
        throw usage("CtlBadValue", {QStringLiteral("--wait-for-port"), p.value(waitForPort)});
    r.session.waitForPortMs = int(portSeconds * 1000);
    // Counts occurrences of either name: one gives log lines, and two, such as -v -v or -v
    // --verbose, also give debug output.
    const int verbosity =
        int(p.optionNames().count(QStringLiteral("v")) + p.optionNames().count(QStringLiteral("verbose")));
    r.verbose = verbosity > 0;
    r.session.debug = verbosity > 1;
    // Both languages are refused together; otherwise German is 1, English 0 and neither -1.
    if (p.isSet(english) && p.isSet(german)) throw usage("CtlOneLanguage");
    r.language = p.isSet(german) ? 1 : p.isSet(english) ? 0 : -1;
    // Runs last, because its checks read r.command, r.json and r.session.
    r.light = readLight(p, light, r, only);
    return r;
}

} // namespace quenda::ctl
