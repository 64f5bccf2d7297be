// The program's command line: a port name and the switches -expert, -rc433,
// -debug, -english, -german, -demo (with "-" or "/"), --quit-when-connected,
// --help and --version. An argument starting with "/" that is no switch is a path
// (/tmp, /dev/ttyUSB0), hence a port.
#pragma once

#include <QString>
#include <QStringList>

namespace quenda {

struct CommandLine {
    QString port;        // empty: none given
    bool expert = false; // show the expert tabs
    bool rc433 = false;  // show the 433 MHz tab
    bool debug = false;
    int language = -1;              // -1 system, 0 English, 1 German
    bool demo = false;              // connect to the built-in demo device
    bool quitWhenConnected = false; // an installation check: say the status once connected, quit
    bool help = false;              // print the switches and quit (no window, no display needed)
    bool version = false;           // print the version and quit
    // Per argument in order, "Parameter: ..." and for an unknown switch a line of its own, in the
    // language loaded when they are asked for (the command line chooses it).
    QStringList logLines() const;

    struct Note {
        bool unknownSwitch = false;
        QString argument;
    };
    QList<Note> notes;
};

// A port name as the user gives it: Windows names (com3) are upper-cased, paths and
// device names on other systems are kept as they are, since they are case-sensitive.
QString normalisePortName(const QString& arg);

CommandLine parseCommandLine(const QStringList& args); // args without the program name

// Every switch with what it does, in the language loaded (Msg).
QString commandLineHelp();

} // namespace quenda
