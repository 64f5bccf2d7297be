// quenda-ctl's command line: a command with its arguments, and the global options.
#pragma once

#include "ctl/session.h"

#include <QDate>

#include <QString>
#include <QStringList>
#include <optional>

namespace quenda::ctl {

enum class ImportPart { All, Configuration, Schedule };
enum class RestoreChoice { Ask, Yes, No };

// The options of preview, acclimate and balance (light_commands.cpp).
struct LightArgs {
    QString file;                 // preview: the settings file instead of a device
    QDate date;                   // preview: the first day (invalid: the device's or today's)
    int days = 0;                 // preview, acclimate: 0 when not given
    int step = 1;                 // preview: minutes
    bool seeded = false;          // preview: --weather seeded
    quint64 seed = 1;             // preview
    bool csv = false;             // preview
    std::optional<int> from, to;  // acclimate: sums in percent
    QDate until;                  // acclimate
    bool apply = false;           // acclimate
    std::optional<int> sum, ramp; // balance
};

struct Request {
    QString command; // info, export, import, clock, time-zone, channels, mode, save, flash
    QStringList args;
    SessionOptions session;
    bool json = false;
    bool verbose = false;
    int language = -1;   // -1 the system's, 0 English, 1 German
    bool set = false;    // clock, time-zone
    bool manual = false; // channels
    int keep = 0;        // export: the newest files of the name's pattern kept; 0 all
    ImportPart part = ImportPart::All;
    RestoreChoice restore = RestoreChoice::Ask;
    LightArgs light;
};

// The language asked for on the command line (-1: none), read before anything else so
// that every message is in it.
int languageOf(const QStringList& arguments);
// --json is asked for: also a command line refused as bad usage answers in JSON.
bool jsonAsked(const QStringList& arguments);

// `arguments` with the program's name first. Throws Failure (bad usage) naming the fault;
// for --help and --version, `printNow` gets the text and the request is empty.
Request parseRequest(const QStringList& arguments, QString* printNow);

} // namespace quenda::ctl
