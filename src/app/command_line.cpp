/*
 * Turns the program's arguments into a CommandLine. Each argument is first noted, then tried as a
 * long option, a help form or a row of the switch table, and is otherwise taken as an unknown
 * switch or a port name. The same two tables drive commandLineHelp, so a row added to a table is
 * both parsed and listed. logLines turns the notes into text only when asked, so they appear in
 * whatever language is loaded then.
 */
#include "app/command_line.h"

#include "lang/texts.h"

namespace quenda {

namespace {
// The switches that take "-" or "/": a flag, or a language.
struct Switch {
    const char* name;
    // A member pointer that is set to true when the switch is given; language is used only when
    // this is null.
    bool CommandLine::*flag; // null for a language switch
    int language;
    const char* help; // text key
};
constexpr Switch kSwitches[] = {
    {"demo", &CommandLine::demo, -1, "CmdDemo"},    {"expert", &CommandLine::expert, -1, "CmdExpert"},
    {"rc433", &CommandLine::rc433, -1, "CmdRc433"}, {"debug", &CommandLine::debug, -1, "CmdDebug"},
    {"english", nullptr, 0, "CmdEnglish"},          {"german", nullptr, 1, "CmdGerman"},
};
// The program's own requests, written as other programs write them.
struct LongOption {
    const char* name;
    bool CommandLine::*flag;
    const char* help;
};
constexpr LongOption kLongOptions[] = {
    {"--quit-when-connected", &CommandLine::quitWhenConnected, "CmdQuitWhenConnected"},
    {"--help", &CommandLine::help, "CmdHelp"},
    {"--version", &CommandLine::version, "CmdVersion"},
};
} // namespace

// A '/' anywhere marks a path, kept as typed; "ttyUSB0", "rfcomm0" and "cu.usbserial" keep their
// case (checked lowercase); anything else is upper-cased, so "com3" becomes "COM3".
QString normalisePortName(const QString& arg) {
    if (arg.contains(QLatin1Char('/'))) return arg;
    const QString lower = arg.toLower();
    if (lower.startsWith(QLatin1String("tty")) || lower.startsWith(QLatin1String("rfcomm")) ||
        lower.startsWith(QLatin1String("cu.")))
        return arg;
    return arg.toUpper();
}

CommandLine parseCommandLine(const QStringList& args) {
    CommandLine cl;
    for (const QString& a : args) {
        // Every argument gets a "Parameter" note first, so an unknown switch ends up with two
        // notes: this one and the unknownSwitch one added further down.
        cl.notes.append({false, a});
        const LongOption* option = nullptr;
        for (const LongOption& o : kLongOptions)
            if (a == QLatin1String(o.name)) option = &o;
        if (option) {
            cl.*(option->flag) = true;
            continue;
        }
        // At least two characters: a bare "-" or "/" is taken as a port. For a non-switch, sw
        // stays empty and matches no table name.
        const bool switchLike = a.size() >= 2 && (a[0] == QLatin1Char('-') || a[0] == QLatin1Char('/'));
        const QString sw = switchLike ? a.mid(1).toLower() : QString();
        // Case-insensitive with either prefix, so "-H", "/?" and "/HELP" all ask for help.
        if (sw == QLatin1String("h") || sw == QLatin1String("?") || sw == QLatin1String("help")) {
            cl.help = true;
            continue;
        }
        const Switch* known = nullptr;
        for (const Switch& s : kSwitches)
            if (sw == QLatin1String(s.name)) known = &s;
        // A repeated language switch keeps the last one given ("-english -german" gives 1). An
        // unmatched "-x" is noted as unknown, while an unmatched "/x" falls through to the port.
        // With several port arguments, the last one wins.
        if (known && known->flag)
            cl.*(known->flag) = true;
        else if (known)
            cl.language = known->language;
        // On systems with path-named ports, "/tmp/x" or "/dev/ttyUSB0" is a port, not a switch.
        else if (switchLike && a[0] == QLatin1Char('-'))
            cl.notes.append({true, a});
        else
            cl.port = normalisePortName(a);
    }
    return cl;
}

// One line per note, in argument order, formatted through MsgFmt at call time.
QStringList CommandLine::logLines() const {
    QStringList lines;
    for (const Note& n : notes)
        lines << MsgFmt(n.unknownSwitch ? QStringLiteral("UnknownSwitch") : QStringLiteral("Parameter"),
                        {n.argument});
    return lines;
}

QString commandLineHelp() {
    // Names are padded to 24 characters and never cut: "--quit-when-connected" (21) gets three
    // spaces, and a longer name pushes its text further right.
    constexpr int kColumn = 24;
    QString out = Msg(QStringLiteral("CmdUsage")) + QStringLiteral("\n\n");
    const auto row = [&](const QString& names, const char* key) {
        out += QStringLiteral("  ") + names.leftJustified(kColumn) + QLatin1Char(' ') +
               Msg(QString::fromLatin1(key)) + QLatin1Char('\n');
    };
    row(Msg(QStringLiteral("CmdPortName")), "CmdPort");
    for (const Switch& s : kSwitches)
        row(QStringLiteral("-%1, /%1").arg(QLatin1String(s.name)), s.help);
    for (const LongOption& o : kLongOptions)
        row(QString::fromLatin1(o.name), o.help);
    return out + QLatin1Char('\n') + Msg(QStringLiteral("CmdForms")) + QLatin1Char('\n');
}

} // namespace quenda
