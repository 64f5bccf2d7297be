/*
 * Implements the commands of the ctl program. Each command takes a Session, the parsed Request and
 * an Output, connects, reads the records it needs, and writes either JSON objects or labelled text
 * lines; it returns an exit code or throws Failure. run() parses the arguments and finds the
 * command by name in a table. It opens one Session per command and closes it before out.finish,
 * and it turns any Failure into a message plus a finish call. Import, and the restore after a
 * flash, share uploadAndCheck, which applies settings to the state, waits for the writes, reads
 * them back and compares.
 */
#include "ctl/commands.h"

#include "ctl/light_commands.h"
#include "ctl/mqtt_bridge.h"
#include "ctl/options.h"
#include "ctl/output.h"
#include "ctl/session.h"
#include "device/device_codes.h"
#include "device/record_table.h"
#include "files/backup.h"
#include "files/settings_file.h"
#include "files/settings_upload.h"
#include "lang/texts.h"
#include "light/light_model.h"
#include "link/firmware.h"
#include "values/device_text.h"
#include "values/field_value.h"
#include "values/number_text.h"
#include "values/temp_text.h"
#include "values/time_zone_rules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <bit>
#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

namespace quenda::ctl {

namespace {

// "Label:" padded, then the value.
QString labelled(const QString& label, const QString& value) {
    // The label and its colon are padded to 21 characters, so "Mode:" gets 16 spaces and then one
    // more before the value; a longer label is not cut, so its value simply starts later.
    return (label + QLatin1Char(':')).leftJustified(21) + QLatin1Char(' ') + value;
}

// An empty list shows the "none" text instead of an empty field.
QString none(const QStringList& words) {
    return words.isEmpty() ? text("CtlNone") : words.join(QStringLiteral(", "));
}

// Each flag key becomes its message text through Msg, in the order the keys were given.
QStringList words(const QStringList& keys) {
    QStringList out;
    for (const QString& k : keys)
        out << Msg(k);
    return out;
}

QJsonValue measuredOrNull(int16_t v, double scale) {
    // measured() decides whether the raw value is a reading; 235 with scale 10 gives 23.5, and an
    // unmeasured value becomes JSON null instead of a number.
    return measured(v) ? QJsonValue(v / scale) : QJsonValue();
}

// The device clock as a moment without zone (UTC stands in for "none"): invalid when the
// device holds an impossible date or time.
QDateTime deviceMoment(const TInfo& info) {
    const QDate d = DeviceDate(info);
    const QTime t = DeviceTime(info);
    if (!d.isValid() || !t.isValid()) return {};
    // The centiseconds are held to 0..99 and turned into milliseconds, so 99 adds 990 ms and an
    // out-of-range value cannot push the time into the next second.
    return QDateTime(d, t.addMSecs(std::clamp<int>(info.Centisecond, 0, 99) * 10), Qt::UTC);
}
QDateTime zoneless(const QDateTime& local) {
    // The same wall time is relabelled as UTC so it can be subtracted from a deviceMoment without
    // any shift between zones.
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

// A moment in ISO 8601 with its offset from UTC ("2026-12-13T22:24:23.990+01:00").
QString isoWithOffset(const QDateTime& t) {
    // Converting to the moment's own offset makes ISODateWithMs write "+01:00" instead of a zone
    // marker or nothing.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}
// The device clock read in the computer's zone, which it is set from; null when invalid.
QJsonValue deviceMomentJson(const QDateTime& device) {
    if (!device.isValid()) return QJsonValue();
    // The device's date and time are read as local wall time, so the offset written is the
    // computer's for that moment.
    return isoWithOffset(QDateTime(device.date(), device.time(), Qt::LocalTime));
}

// The device clock with the offset its own zone rules give it; null when invalid.
QJsonValue deviceClockJson(const QDateTime& device, const TExpert& expert) {
    if (!device.isValid()) return QJsonValue();
    // The time becomes minutes since midnight with a fraction: 22:24:23.990 gives 1344.3998, and
    // the device's rules give the offset in minutes for that date and minute, e.g. 60 for +01:00.
    const double minute = device.time().msecsSinceStartOfDay() / 60000.0;
    const int offset = light::deviceOffsetMinutes(expert, device.date(), minute);
    return QDateTime(device.date(), device.time(), Qt::OffsetFromUTC, offset * 60)
        .toString(Qt::ISODateWithMs);
}

// ---------------------------------------------------------------------------
// info

int info(Session& s, const Request& r, Output& out) {
    // The three records are read at once; every field shown below comes from the copies taken
    // next.
    s.connect();
    s.read(rqGetInfo | rqGetConfig | rqGetExpert);
    TInfo in{};
    TConfig config{};
    TExpert expert{};
    // Copied out under withState so the formatting below works on local values and does not hold
    // the state.
    s.withState([&](DeviceState& st) {
        in = st.Info;
        config = st.Config;
        expert = st.Expert;
    });
    const QString device = QString::fromLatin1(kDeviceTitle);
    const QDateTime clock = deviceMoment(in);
    // The flag words are turned into keys once and used by both the JSON and the text output.
    const QStringList errors = ErrorKeys(in.ErrorFlags), status = StatusKeys(in.StatusFlags);

    // JSON output returns here, so the text lines below are written only without --json.
    if (r.json) {
        QJsonArray channels;
        for (int c = 0; c < kChannels; ++c)
            channels.append(QJsonObject{{"channel", ChannelLetter(c)},
                                        {"colour", ColorCode(config.ColorName[c])},
                                        {"colourName", ColorName(config.ColorName[c])},
                                        {"colourIndex", config.ColorName[c]},
                                        {"level", int(in.Channel[c])}, // a copy: the record is packed
                                        {"percent", levelPercent(in.Channel[c])}});
        out.json(QJsonObject{
            {"device", device},
            {"hardwareType", kHardwareApplication},
            {"firmwareVersion", kSupportedVersion},
            {"port", s.portName()},
            {"mode", ModeCode(config.Mode)},
            {"modeName", ModeName(config.Mode)},
            {"modeNumber", config.Mode},
            {"clock", deviceClockJson(clock, expert)},
            {"temperatures", QJsonObject{{"water", measuredOrNull(in.TempWater, 10)},
                                         {"board", measuredOrNull(in.TempBoard, 10)},
                                         {"slave", measuredOrNull(in.TempSlave, 10)}}},
            {"voltage", measuredOrNull(in.Voltage, 100)},
            {"channels", channels},
            {"rows", in.RowCount},
            {"errors", QJsonArray::fromStringList(errors)},
            {"errorFlags", in.ErrorFlags},
            {"status", QJsonArray::fromStringList(status)},
            {"statusFlags", in.StatusFlags},
        });
        return kExitDone;
    }

    // The text for a missing reading is passed in because the water sensor has a wording of its
    // own, while board and slave share the generic one.
    const auto temperature = [&](int16_t v, const QString& missing) {
        return measured(v) ? TempText(v, config) + QLatin1Char(' ') + TempUnitText(config) : missing;
    };
    const QString notConnected = text("CtlNotConnected");
    out.line(labelled(text("CtlDevice"), text("CtlDeviceOn", {device, s.portName()})));
    out.line(labelled(text("CtlMode"), ModeName(config.Mode)));
    out.line(
        labelled(text("CtlDeviceClock"), clock.isValid() ? DeviceClockText(in) : text("CtlClockInvalid")));
    out.line(labelled(text("CtlWaterTemperature"),
                      temperature(in.TempWater, Msg(QStringLiteral("TempravikNotConnected")))));
    out.line(labelled(Msg(QStringLiteral("BoardTemperature")), temperature(in.TempBoard, notConnected)));
    out.line(labelled(text("CtlSlaveTemperature"), temperature(in.TempSlave, notConnected)));
    // The voltage is held in hundredths: 1234 is shown as "12.34 V".
    out.line(labelled(Msg(QStringLiteral("InputVoltage")),
                      measured(in.Voltage) ? formatNumber(in.Voltage / 100.0, "0.00") + QStringLiteral(" V")
                                           : notConnected));
    out.line(text("CtlChannels") + QLatin1Char(':'));
    // One row per channel: the letter, the colour name padded to 12 characters, then the percent
    // right-aligned in 6.
    for (int c = 0; c < kChannels; ++c)
        out.line(QStringLiteral("  %1  %2 %3 %")
                     .arg(ChannelLetter(c), ColorName(config.ColorName[c]).leftJustified(12),
                          levelPercentText(in.Channel[c]).rightJustified(6)));
    out.line(labelled(text("CtlRows"), QString::number(in.RowCount)));
    // Keys are translated first; an empty list shows as "none".
    out.line(labelled(text("CtlErrors"), none(words(errors))));
    out.line(labelled(text("CtlStatus"), none(words(status))));
    return kExitDone;
}

// ---------------------------------------------------------------------------
// export, import

// The files beside `path` named as it is but for its digits (each run of digits the same
// length: "settings-2026-12-13_033000.ini"), oldest first by name: dates and times in
// their names sort as they were written.
QStringList namedAlike(const QString& path) {
    const QFileInfo file(path);
    QString pattern;
    // Each run of digits becomes \d{n} of the same length, and the text between the runs is
    // escaped: "settings-2026-12-13_033000.ini" gives settings-\d{4}-\d{2}-\d{2}_\d{6}\.ini.
    static const QRegularExpression kDigits(QStringLiteral("\\d+"));
    qsizetype at = 0;
    for (auto i = kDigits.globalMatch(file.fileName()); i.hasNext();) {
        const QRegularExpressionMatch m = i.next();
        pattern += QRegularExpression::escape(file.fileName().mid(at, m.capturedStart() - at)) +
                   QStringLiteral("\\d{%1}").arg(m.capturedLength());
        at = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(file.fileName().mid(at));
    // Anchored, so the whole file name must match; a name whose digit run has another length, or
    // other letters, is not alike.
    const QRegularExpression alike(QRegularExpression::anchoredPattern(pattern));
    // Sorting by name puts the oldest first only because the digit runs have fixed widths; the
    // file at path matches its own pattern and is in the list.
    QStringList names = file.dir().entryList(QDir::Files, QDir::Name);
    names.removeIf([&](const QString& n) { return !alike.match(n).hasMatch(); });
    QStringList paths;
    for (const QString& n : names)
        paths << file.dir().filePath(n);
    return paths;
}

// Deletes the oldest files named alike beyond the newest `keep`; each one that cannot
// be deleted is said.
QStringList prune(const QString& path, int keep, Output& out) {
    QStringList alike = namedAlike(path), pruned;
    // Each pass takes the oldest name off the list whether or not its removal succeeds, so with 7
    // alike and keep 5 exactly the two oldest are tried.
    while (alike.size() > keep) {
        QFile old(alike.takeFirst());
        if (old.remove())
            pruned << old.fileName();
        else
            out.message(text("CtlNotPruned", {old.fileName(), old.errorString()}));
    }
    return pruned;
}

int exportFile(Session& s, const Request& r, Output& out) {
    const QString path = r.args[0];
    // The folder comes from the absolute path, so a bare file name is checked against the current
    // directory.
    const QFileInfo target(path), folder(target.absolutePath());
    // Checked before the device is read: a read of every line takes a while.
    if (!folder.isDir() || !folder.isWritable()) throw usage("CtlCannotWrite", {path});
    if (target.isDir()) throw usage("CtlIsFolder", {path});
    if (target.exists() && !target.isWritable()) throw usage("CtlFileNotWritable", {path});
    s.connect();
    // The export holds everything the device has, so every record and schedule line is read before
    // writing.
    s.read(rqRefreshAll); // every record and line, read now
    FileResult written;
    s.withState([&](DeviceState& st) { written = ExportSettingsFile(st, path); });
    // An export error is reported as a usage failure with the exporter's own text, after the
    // device was read.
    if (!written.ok) throw Failure{kExitUsage, written.error};
    out.json(QJsonObject{{"file", QFileInfo(path).absoluteFilePath()}});
    out.line(text("CtlWritten", {path}));
    // Pruning happens only with a positive keep; the file just written is among those named alike
    // and counts toward keep.
    if (r.keep > 0) {
        const QStringList pruned = prune(path, r.keep, out);
        for (const QString& p : pruned)
            out.message(text("CtlPruned", {p}));
        out.json(QJsonObject{{"pruned", QJsonArray::fromStringList(pruned)}});
    }
    return kExitDone;
}

// All, and any value outside the switch, end at the return after it and map to SettingsPart::All.
SettingsPart partOf(ImportPart p) {
    switch (p) {
    case ImportPart::Configuration:
        return SettingsPart::Configuration;
    case ImportPart::Schedule:
        return SettingsPart::Schedule;
    case ImportPart::All:
        break;
    }
    return SettingsPart::All;
}

// How many fields the file holds for the part, which narrows to the parts the file has
// sections for; throws for a file that cannot be used.
int fieldsIn(const QString& path, SettingsPart& part) {
    // The probe is a throwaway state, so the count is taken without touching the session's state.
    DeviceState probe; // with every line the device could hold
    probe.Info.RowCount = 0xFF;
    probe.resizeSchedule(0xFF);
    int fields = 0;
    uint8_t held = 0;
    for (const auto& [bit, import] : {std::pair{SettingsPart::Configuration, &ImportConfiguration},
                                      std::pair{SettingsPart::Schedule, &ImportSchedule}}) {
        // Each importer runs only when the asked part includes its bit.
        if (!(uint8_t(part) & uint8_t(bit))) continue;
        const FileResult f = import(probe, path);
        // A file that cannot be read or parsed stops the command as a usage failure before the
        // device is touched.
        if (!f.ok) throw Failure{kExitUsage, f.error};
        if (f.sectionFound) held |= uint8_t(bit);
        fields += f.fields;
    }
    // The part narrows to the sections found: All asked of a file with only a schedule section
    // becomes Schedule, and a file with neither section leaves no bit set.
    part = SettingsPart(held);
    return fields;
}

// What the device holds of the settings just uploaded, against what was sent: reported,
// and thrown (refused) when a field differs.
void uploadAndCheck(Session& s, const std::function<QString(DeviceState&)>& apply, SettingsPart part,
                    const QString& path, int fields, Output& out) {
    DeviceState sent;
    QString error;
    int writes = 0; // records and schedule lines to send
    uint32_t raisedBits = 0;
    s.withState([&](DeviceState& st) {
        // What the import raised, counted as it is raised: the link may take a write
        // before the count could be read from the request word.
        st.watchWrites();
        error = apply(st);
        const DeviceState::Writes raised = st.watchedWrites();
        CopySettings(st, sent);
        // Record writes are the raised bits other than the schedule bit, plus one per schedule
        // line: config, expert and schedule bits with 3 lines give 2 + 3 = 5.
        writes = std::popcount(raised.bits & ~uint32_t(rqSetSchedule)) + int(raised.lines.size());
        raisedBits = raised.bits;
    });
    // An error from apply refuses the command before anything is awaited.
    if (!error.isEmpty()) throw Failure{kExitRefused, error};
    const bool configuration = uint8_t(part) & uint8_t(SettingsPart::Configuration);
    const bool schedule = uint8_t(part) & uint8_t(SettingsPart::Schedule);
    try {
        // Waits for the raised writes to go out; only an interrupt is handled here, and any other
        // failure propagates unchanged.
        s.awaitWrites(raisedBits);
    } catch (const Failure& f) {
        if (f.code != kExitInterrupted) throw;
        // How far it got: the device holds the file only in part.
        int unsent = 0;
        s.withWindow([&](CtlWindow& w) { unsent = w.unsentAtStop; });
        // unsentAtStop is read from the window when the command is interrupted: 5 writes with 2
        // unsent report 3 sent.
        out.json(QJsonObject{{"sent", writes - unsent}, {"writes", writes}});
        throw Failure{f.code, f.message + QLatin1Char('\n') +
                                  text("CtlImportStopped",
                                       {QString::number(writes - unsent), QString::number(writes)})};
    }
    // Only the parts uploaded are read back, so a schedule-only import does not read the
    // configuration.
    s.read((configuration ? rqGetConfig | rqGetExpert | rqGetExpertWeather : 0) |
           (schedule ? uint32_t(rqGetSchedule) : 0));
    std::vector<FieldDifference> differences;
    // The comparison is between the copy taken right after apply and what the device now reports.
    s.withState([&](DeviceState& st) { differences = SettingsDifferences(sent, st, part); });

    QJsonArray list;
    for (const FieldDifference& d : differences) {
        list.append(QJsonObject{
            {"section", d.section}, {"key", d.key}, {"sent", qint64(d.sent)}, {"held", qint64(d.held)}});
        out.line(text("CtlNotHeld", {d.section + QLatin1Char('/') + d.key, QString::number(d.sent),
                                     QString::number(d.held)}));
    }
    out.json(QJsonObject{{"file", path}, {"fields", fields}, {"differences", list}});
    // Every difference is listed, both as text and in JSON, before the refusal carrying their
    // count is thrown.
    if (!differences.empty())
        throw Failure{kExitRefused, text("CtlSomeNotHeld", {QString::number(differences.size())})};
    out.line(text("CtlAllHeld", {QString::number(fields)}));
}

// A skipped key as the import names it, "[Config] Mode=9 (outside 0..4)": its section,
// key and value, which are the file's, and the words.
QJsonObject skippedJson(const QString& entry) {
    // The lazy value group stops before an optional " (...)" note, so the note is kept only in the
    // text field; an entry without a note gives its whole value.
    static const QRegularExpression kEntry(QStringLiteral("^\\[([^\\]]*)\\] ([^=]*)=(.*?)(?: \\(.*\\))?$"));
    const QRegularExpressionMatch m = kEntry.match(entry);
    Q_ASSERT(m.hasMatch());
    return QJsonObject{
        {"section", m.captured(1)}, {"key", m.captured(2)}, {"value", m.captured(3)}, {"text", entry}};
}

int importFile(Session& s, const Request& r, Output& out) {
    const QString path = r.args[0];
    SettingsPart part = partOf(r.part);
    // Counting fields and narrowing the part happen before connecting, so a file with nothing
    // usable fails without touching the device.
    const int fields = fieldsIn(path, part);
    if (fields == 0) throw usage("CtlNothingToImport", {path});
    s.connect();
    s.read(rqRefreshAll); // a line not read is not sent
    QStringList skipped;
    QString notTaken;
    // Runs inside uploadAndCheck's withState: it returns the first importer error, collects
    // skipped keys from both parts, and keeps the lines-not-taken text of the last part that had
    // one.
    const auto apply = [&](DeviceState& st) {
        for (const auto& [bit, import] :
             {std::pair{SettingsPart::Configuration, &ImportConfigurationForUpload},
              std::pair{SettingsPart::Schedule, &ImportScheduleForUpload}}) {
            if (!(uint8_t(part) & uint8_t(bit))) continue;
            const FileResult f = import(st, path);
            if (!f.ok) return f.error;
            skipped << f.skipped;
            if (const QString beyond = LinesNotTaken(f); !beyond.isEmpty()) notTaken = beyond;
        }
        return QString();
    };
    // Keys whose value their field may not hold were not sent: named also when the
    // device does not hold what was.
    const auto reportSkipped = [&] {
        QJsonArray list;
        for (const QString& key : skipped) {
            out.message(MsgFmt(QStringLiteral("Skipped"), {key}));
            list.append(skippedJson(key));
        }
        out.json(QJsonObject{{"skipped", list}});
        if (!notTaken.isEmpty()) out.message(notTaken);
    };
    // Skipped keys are reported whether the upload was refused or held, then the failure is
    // rethrown.
    try {
        uploadAndCheck(s, apply, part, path, fields, out);
    } catch (const Failure&) {
        reportSkipped();
        throw;
    }
    reportSkipped();
    // A run where all sent fields were held still ends with kExitSkipped when any key was skipped.
    if (!skipped.isEmpty())
        throw Failure{kExitSkipped, text("CtlSomeSkipped", {QString::number(skipped.size())})};
    return kExitDone;
}

// ---------------------------------------------------------------------------
// clock

int clock(Session& s, const Request& r, Output& out) {
    s.connect();
    s.read(rqGetInfo | rqGetConfig);
    // Setting the clock ends a time lapse other than 1, which is announced; afterwards the
    // configuration is read again only in that case, to see the lapse the device now holds.
    if (r.set) {
        int lapse = 1;
        s.run([&](DeviceState& st) {
            lapse = st.Config.TimeLapse;
            if (lapse != 1) out.message(text("CtlTimeLapseEnded", {QString::number(lapse)}));
            return actions::setClock(st, QDateTime::currentDateTime());
        });
        s.read(rqGetInfo | (lapse != 1 ? uint32_t(rqGetConfig) : 0));
    }
    TInfo in{};
    QDateTime computer;
    int lapse = 1;
    // infoShownAt is when the info record was taken in, so the difference compares both clocks at
    // the same read.
    s.withWindow([&](CtlWindow& w) {
        in = w.State().Info;
        lapse = w.State().Config.TimeLapse;
        computer = w.infoShownAt;
    });
    const QDateTime device = deviceMoment(in);
    // Device minus computer, in seconds: computer 12:00:00.000 and device 12:00:01.500 give 1.5, a
    // positive value meaning the device is ahead; an invalid device clock gives 0 and JSON null.
    const double difference = device.isValid() ? zoneless(computer).msecsTo(device) / 1000.0 : 0.0;
    if (r.json) {
        out.json(QJsonObject{
            {"device", deviceMomentJson(device)},
            {"computer", isoWithOffset(computer)},
            {"differenceSeconds", device.isValid() ? QJsonValue(difference) : QJsonValue()},
            {"timeLapse", lapse},
        });
    } else {
        out.line(labelled(text("CtlDeviceClock"),
                          device.isValid() ? DeviceClockText(in) : text("CtlClockInvalid")));
        out.line(labelled(text("CtlComputerClock"), QLocale().toString(computer, QLocale::ShortFormat)));
        if (device.isValid())
            out.line(labelled(text("CtlDifference"), text("CtlSeconds", {formatNumber(difference, "0.00")})));
    }
    constexpr double kSetWithinSeconds = 2.0;
    // With --set the command is refused after the output is written, when the device clock is
    // invalid, more than 2 s off, or still in a time lapse.
    if (r.set && (!device.isValid() || std::abs(difference) > kSetWithinSeconds || lapse != 1))
        throw Failure{kExitRefused, text("CtlClockNotHeld")};
    return kExitDone;
}

// ---------------------------------------------------------------------------
// time-zone

QString offsetText(int minutes) {
    // Hours and minutes come from the absolute value, and the sign is written separately: -330
    // gives "UTC-05:30".
    const int m = std::abs(minutes);
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(m / 60, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}

QString transitionText(const ZoneTransition& t) {
    // The locale follows the active language, German or else English, not the system locale.
    const QLocale loc(ActiveLanguage() == kGerman ? QLocale::German : QLocale::English);
    // A month outside 1..12 means the transition is not set, shown as "none".
    if (t.month < 1 || t.month > 12) return text("CtlNone");
    // A dayOfWeek of 0 is shown as day 7, which QLocale names Sunday; other values are held to
    // 1..7.
    return text("CtlZoneRule", {loc.dayName(t.dayOfWeek == 0 ? 7 : std::clamp(t.dayOfWeek, 1, 7)),
                                QString::number(t.day), loc.monthName(t.month), QString::number(t.hour)});
}

QString rulesText(const ZoneRules& z) {
    // A daylight month of 0 means the rules have no daylight time, so only the offset is shown.
    if (z.daylight.month == 0) return offsetText(z.bias) + QStringLiteral(", ") + text("CtlNoDaylightTime");
    return offsetText(z.bias) + QStringLiteral(", ") + text("CtlDaylightFrom", {transitionText(z.daylight)}) +
           QStringLiteral(", ") + text("CtlStandardFrom", {transitionText(z.standard)});
}

QJsonObject rulesJson(const ZoneRules& z) {
    const auto part = [](const ZoneTransition& t) {
        return QJsonObject{{"month", t.month}, {"day", t.day}, {"hour", t.hour}, {"dayOfWeek", t.dayOfWeek}};
    };
    return QJsonObject{{"bias", z.bias}, {"standard", part(z.standard)}, {"daylight", part(z.daylight)}};
}

bool sameRules(const ZoneRules& a, const ZoneRules& b) {
    return a.bias == b.bias && a.standard == b.standard && a.daylight == b.daylight;
}

int timeZone(Session& s, const Request& r, Output& out) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The rules are derived for the current moment; a system zone they cannot be derived from
    // fails before connecting.
    const std::optional<ZoneRules> system = zoneRules(zone, QDateTime::currentDateTime());
    if (!system) throw Failure{kExitUsage, text("CtlNoSystemZone")};
    // The moment the rules must be set again is shown as an ISO date in the system zone, or left
    // empty when there is none.
    const QString setAgain = system->setAgainAt.isValid()
                                 ? system->setAgainAt.toTimeZone(zone).date().toString(Qt::ISODate)
                                 : QString();
    s.connect();
    s.read(rqGetExpert);
    ActionResult held;
    // held keeps its default unless --set was given, and is checked only then.
    if (r.set) held = s.run([&](DeviceState& st) { return actions::setZone(st, *system); }, false);
    ZoneRules device;
    s.withState([&](DeviceState& st) { device = zoneRulesOf(st.Expert); });
    // The device's rules are read after any set, so "same" reflects the state after the command.
    const bool same = sameRules(device, *system);
    if (r.json) {
        QJsonObject sys = rulesJson(*system);
        sys.insert("zone", QString::fromUtf8(zone.id()));
        sys.insert("expressed", system->expressed);
        sys.insert("setAgainAt", setAgain.isEmpty() ? QJsonValue() : QJsonValue(setAgain));
        out.json(QJsonObject{{"device", rulesJson(device)}, {"system", sys}, {"same", same}});
    } else {
        out.line(labelled(text("CtlZoneDevice"), rulesText(device)));
        out.line(labelled(text("CtlZoneSystem", {QString::fromUtf8(zone.id())}), rulesText(*system)));
        out.line(text(same ? "CtlZoneSame" : "CtlZoneDiffer"));
        // Without --set, the hint that the zone cannot be expressed names the date to set it
        // again; with --set, a separate message says the same.
        if (!system->expressed && !r.set && !setAgain.isEmpty()) out.line(text("CtlZoneCannot", {setAgain}));
    }
    if (r.set && !system->expressed && !setAgain.isEmpty())
        out.message(MsgFmt(QStringLiteral("TimeZoneSetAgain"), {setAgain}));
    // A refused set is thrown only after both rules and their comparison were written.
    if (r.set && !held.done) throw Failure{kExitRefused, held.text};
    return kExitDone;
}

// ---------------------------------------------------------------------------
// channels, mode, save

// "20%" for every channel, or "A=50" "B=0" ... (percent, the sign optional): the level
// of each channel named, -1 for the others.
std::array<int, kChannels> parseLevels(const QStringList& args) {
    std::array<int, kChannels> levels;
    // -1 marks a channel as not named, so it is not set.
    levels.fill(-1);
    const auto level = [](QString v, const QString& arg) {
        // One trailing '%' is dropped, and the value goes through the Info record's Channel field
        // parser, so that field's range and syntax decide what is accepted.
        if (v.endsWith(QLatin1Char('%'))) v.chop(1);
        const std::optional<int64_t> l = parseField(*findField(RecordKind::Info, "Channel"), v).value;
        if (!l) throw usage("CtlBadLevel", {arg});
        return int(*l);
    };
    // A single argument without '=' sets every channel to the same level.
    if (args.size() == 1 && !args[0].contains(QLatin1Char('='))) {
        levels.fill(level(args[0], args[0]));
        return levels;
    }
    for (const QString& a : args) {
        const QString letter = a.section(QLatin1Char('='), 0, 0).trimmed().toUpper();
        // The letter is trimmed and uppercased, so "b" is channel 1; anything other than one
        // letter gives -1 and is refused together with an argument lacking '='.
        const int c = letter.size() == 1 ? letter[0].unicode() - 'A' : -1;
        if (!a.contains(QLatin1Char('=')) || c < 0 || c >= kChannels) throw usage("CtlBadLevel", {a});
        // A channel named twice, e.g. "A=10 a=20", is a usage error.
        if (levels[std::size_t(c)] >= 0) throw usage("CtlChannelTwice", {letter});
        levels[std::size_t(c)] = level(a.section(QLatin1Char('='), 1), a);
    }
    return levels;
}

// Sets the mode and checks that the device holds it.
void setMode(Session& s, uint8_t mode) {
    s.run([&](DeviceState& st) { return actions::setMode(st, mode); });
}

int channels(Session& s, const Request& r, Output& out) {
    // Levels are parsed before connecting, so bad arguments fail without opening the port.
    const ChannelLevels levels = parseLevels(r.args);
    s.connect();
    s.read(rqGetInfo | rqGetConfig);
    uint8_t mode = 0;
    s.withState([&](DeviceState& st) { mode = st.Config.Mode; });
    // Outside manual mode the command is refused unless it was asked to switch; the switch is
    // reported in both text and JSON.
    if (!isMode(mode, Mode::Manual)) {
        // The device's state, not the command line, stands in the way.
        if (!r.manual) throw Failure{kExitRefused, text("CtlNotManual", {ModeName(mode)})};
        out.message(text("CtlSwitchingToManual", {ModeName(mode)}));
        setMode(s, uint8_t(Mode::Manual));
        out.json(QJsonObject{{"switchedFrom", ModeCode(mode)}});
    }
    // A channel not named is sent as "not to be set".
    const ActionResult set = s.run(
        [&](DeviceState& st) { return actions::setChannels(st, levels, ChannelsIn::ManualOnly); }, false);
    TInfo in{};
    s.withState([&](DeviceState& st) { in = st.Info; });
    QJsonArray held;
    // Only the named channels are reported, each with the level read back from the device next to
    // the one wanted.
    for (int c = 0; c < kChannels; ++c) {
        const int wanted = levels[std::size_t(c)];
        if (wanted < 0) continue;
        out.line(QStringLiteral("%1  %2 %")
                     .arg(ChannelLetter(c), levelPercentText(in.Channel[c]).rightJustified(6)));
        held.append(QJsonObject{{"channel", ChannelLetter(c)},
                                {"wanted", wanted},
                                {"level", int(in.Channel[c])},
                                {"percent", levelPercent(in.Channel[c])}});
    }
    out.json(QJsonObject{{"channels", held}});
    // A refusal is thrown after the levels held are written, so the output shows what the device
    // took.
    if (!set.done) throw Failure{kExitRefused, set.text};
    return kExitDone;
}

int mode(Session& s, const Request& r, Output& out) {
    int wanted = -1;
    // Mode codes are matched case-insensitively against every code; with no match the argument is
    // a usage error.
    for (int m = 0; m < kModeCount; ++m)
        if (r.args[0].compare(ModeCode(uint8_t(m)), Qt::CaseInsensitive) == 0) wanted = m;
    if (wanted < 0) throw usage("CtlBadValue", {QStringLiteral("mode"), r.args[0]});
    s.connect();
    s.read(rqGetConfig);
    setMode(s, uint8_t(wanted));
    out.json(QJsonObject{{"mode", ModeCode(uint8_t(wanted))},
                         {"modeName", ModeName(uint8_t(wanted))},
                         {"modeNumber", wanted}});
    out.line(labelled(text("CtlMode"), ModeName(uint8_t(wanted))));
    return kExitDone;
}

int save(Session& s, const Request&, Output& out) {
    s.connect();
    int acks = 0, naks = 0;
    Action save;
    s.withWindow([&](CtlWindow& w) {
        // The ack and nak counts are taken before the request, so an answer counts only when a
        // count has risen past them.
        acks = w.specialAcks[Special::SaveEEPROM];
        naks = w.specialNaks[Special::SaveEEPROM];
        save = actions::saveSettings(w.State());
    });
    bool acknowledged = false;
    // Waits until either count rises; answered is false when the wait ended without one.
    const bool answered = s.waitFor([&](CtlWindow& w) {
        acknowledged = w.specialAcks[Special::SaveEEPROM] > acks;
        return acknowledged || w.specialNaks[Special::SaveEEPROM] > naks;
    });
    ActionResult saved;
    // The action's result is judged only as acknowledged when an answer came and it was an ack.
    s.withState([&](DeviceState& st) { saved = save.result(st, answered && acknowledged); });
    if (!saved.done) throw Failure{kExitRefused, saved.text};
    // The device says it is saving until its EEPROM is written.
    QElapsedTimer waited;
    waited.start();
    // Info is read again and again until the Saving flag clears; each read waits for the device,
    // and the whole wait is bounded by the session timeout, with the seconds shown, e.g. 5300 ms
    // as 5.
    for (;;) {
        s.read(rqGetInfo);
        bool saving = true;
        s.withState([&](DeviceState& st) { saving = st.Info.StatusFlags & StatusFlags::Saving; });
        if (!saving) break;
        if (waited.elapsed() > s.timeoutMs())
            throw Failure{kExitRefused, text("CtlStillSaving", {QString::number(waited.elapsed() / 1000)})};
    }
    out.json(QJsonObject{{"saved", true}});
    out.line(saved.text);
    return kExitDone;
}

// ---------------------------------------------------------------------------
// flash

bool askRestore(const QString& backup, Output& out) {
    // Without a terminal on stdin nothing is asked, a message names the backup, and the answer is
    // no.
    if (!::isatty(STDIN_FILENO)) {
        out.message(text("CtlRestoreNotAsked", {backup}));
        return false;
    }
    // Progress output is ended first so the question stands on a line of its own.
    out.endProgress();
    std::fputs(qPrintable(text("CtlRestoreAsk", {backup}) + QLatin1Char(' ')), stderr);
    std::fflush(stderr);
    char answer[16] = {};
    // End of input counts as no; an answer longer than the buffer is read only in part.
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    const QString a = QString::fromLocal8Bit(answer).trimmed().toLower();
    // Only y, yes, j and ja, trimmed and in any case, mean yes.
    return a == QLatin1String("y") || a == QLatin1String("yes") || a == QLatin1String("j") ||
           a == QLatin1String("ja");
}

int flash(Session& s, const Request& r, Output& out) {
    const QString file = r.args[0];
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw Failure{kExitUsage, file + QStringLiteral(": ") + f.errorString()};
        auto image = std::make_unique<FirmwareImage>();
        const FirmwareFileCheck check = ReadFirmwareFile(f.read(kFirmwareImageSize + 1), *image);
        if (!check.accepted())
            throw Failure{kExitUsage,
                          file + QStringLiteral(": ") +
                              (check.message().isEmpty() ? text("CtlFirmwareTooLong") : check.message())};
    }
    s.connect(true);
    QString backup;
    // The backup is written as null first, and replaced below once a backup file exists.
    out.json(QJsonObject{{"firmware", QFileInfo(file).absoluteFilePath()}, {"backup", QJsonValue()}});
    // In the bootloader no backup is made, so the settings outcome stays "unknown".
    if (s.inBootloader()) {
        out.message(text("CtlNoBackupInBootloader"));
    } else {
        // Every record and line is read so the backup written under the port text holds the full
        // settings; without a backup path nothing is flashed.
        s.read(rqRefreshAll);
        UpdateBackup b;
        const QString folder = UserBackupFolder();
        s.withState([&](DeviceState& st) {
            b = WriteUpdateBackup(st, folder, s.portText(), QDateTime::currentDateTime());
        });
        if (b.path.isEmpty()) throw Failure{kExitRefused, MsgFmt(QStringLiteral("BackupFailed"), {b.error})};
        backup = b.path;
        out.json(QJsonObject{{"backup", backup}});
        out.message(MsgFmt(QStringLiteral("BackupBeforeUpdate"), {backup}));
    }
    // The firmware file and the update request are set on the window, and the link carries out the
    // transfer from there.
    s.withWindow([&](CtlWindow& w) {
        w.firmwareFile = QFileInfo(file).absoluteFilePath();
        w.State().raise(rqFirmwareUpdate);
    });
    // The transfer is watched for progress, not bounded as a whole.
    uint64_t steps = 0;
    // Each wait lasts until progress moves or the transfer ends; one wait with no change counts as
    // a stall, so only the gap between steps is bounded.
    for (bool ended = false; !ended;) {
        bool moved = false;
        const bool done = s.waitFor([&](CtlWindow& w) {
            moved = w.progressSteps != steps;
            steps = w.progressSteps;
            ended = w.transfersEnded > 0 || w.firmwareAsks > 1;
            return ended || moved;
        });
        if (!done) throw Failure{kExitRefused, text("CtlFlashStalled")};
    }
    bool complete = false, refused = false;
    uint64_t configShown = 0;
    QString status;
    s.withWindow([&](CtlWindow& w) {
        complete = w.transferComplete;
        // No ended transfer means the loop stopped because the firmware was asked for more than
        // once, which is taken as the device refusing the file.
        refused = w.transfersEnded == 0;
        // The count of Config records seen before the restart lets the wait below notice the first
        // one after it.
        configShown = w.storedOf(RecordKind::Config);
        status = w.lastStatus;
    });
    if (refused) throw Failure{kExitUsage, text("CtlFirmwareRefused", {status})};
    if (!complete) throw Failure{kExitRefused, Msg(QStringLiteral("FirmwareUpdateFailed"))};
    out.message(Msg(QStringLiteral("FirmwareUpdateSuccessful")));
    // What became of the settings: "unknown" (no backup), "kept", "restored", "notRestored".
    const auto settings = [&](const char* what) { out.json(QJsonObject{{"settings", QLatin1String(what)}}); };
    if (backup.isEmpty()) {
        settings("unknown");
        return kExitDone;
    }

    // The restarted application, read whole, against the settings saved before.
    s.forgetReads();
    if (!s.waitFor([&](CtlWindow& w) { return w.connected && w.storedOf(RecordKind::Config) > configShown; }))
        throw Failure{kExitRefused, text("CtlNoAnswer", {s.portName()})};
    s.read(rqRefreshAll);
    // Starts as true so settings that cannot be compared still lead to the restore question.
    bool differs = true;
    s.withState([&](DeviceState& st) { differs = DiffersFromBackup(st, backup); });
    if (!differs) {
        settings("kept");
        out.message(text("CtlSettingsKept"));
        return kExitDone;
    }
    // --restore yes restores without asking; ask restores only after a yes from the terminal.
    const bool restore =
        r.restore == RestoreChoice::Yes || (r.restore == RestoreChoice::Ask && askRestore(backup, out));
    if (!restore) {
        settings("notRestored");
        out.message(text("CtlNotRestored", {backup}));
        return kExitDone;
    }
    SettingsPart held = SettingsPart::All;
    // The backup's fields are counted for the report, while the upload and comparison cover every
    // part.
    const int fields = fieldsIn(backup, held);
    uploadAndCheck(
        s, [&](DeviceState& st) { return RestoreBackup(st, backup); }, SettingsPart::All, backup, fields,
        out);
    settings("restored");
    out.message(MsgFmt(QStringLiteral("RestoredFrom"), {backup}));
    return kExitDone;
}

} // namespace

int run(const QStringList& arguments, std::FILE* outFile, std::FILE* errFile) {
    // The language is loaded first so that parse errors are already translated.
    LoadLanguage(static_cast<LanguageChoice>(languageOf(arguments)));
    const auto failed = [](Output& out, const Failure& f) {
        // The message is written, then finish records the code and text, and the code becomes the
        // exit status.
        out.message(QStringLiteral("quenda-ctl: ") + f.message); // not translated: the program's name
        out.finish(f.code, f.message);
        return f.code;
    };
    // The bridge runs until it is stopped, with options of its own.
    if (isBridgeCommand(arguments)) return runBridge(arguments, outFile, errFile);
    Request r;
    QString printNow;
    try {
        r = parseRequest(arguments, &printNow);
    } catch (const Failure& f) {
        // A parse failure is reported without progress or verbosity, in JSON only when the raw
        // arguments ask for it.
        Output out(outFile, errFile, false, false, jsonAsked(arguments));
        return failed(out, f);
    }
    // Text that is to be printed at once goes to stdout, and the program exits without connecting.
    if (!printNow.isEmpty()) {
        std::fputs(qPrintable(printNow), outFile);
        return kExitDone;
    }
    // Progress is shown only when the error stream is a terminal.
    Output out(outFile, errFile, ::isatty(::fileno(errFile)) == 1, r.verbose, r.json);
    // SIGTERM and SIGINT stop the command at its next wait: the command on the wire ends,
    // nothing more is sent, and the port and its lock are released. A second signal ends
    // the program at once.
    const StopSignals stop({SIGTERM, SIGINT}, StopSignals::Second::Ends);
    using Command = int (*)(Session&, const Request&, Output&);
    static const std::pair<const char*, Command> kRun[] = {
        {"info", info},          {"export", exportFile}, {"import", importFile},   {"clock", clock},
        {"time-zone", timeZone}, {"channels", channels}, {"mode", mode},           {"save", save},
        {"flash", flash},        {"preview", preview},   {"acclimate", acclimate}, {"balance", balance},
    };
    try {
        for (const auto& [name, command] : kRun) {
            if (r.command != QLatin1String(name)) continue;
            int code = kExitDone;
            {
                // The session lives in its own block so the port is released before finish writes
                // the result.
                Session session(r.session, out);
                code = command(session, r, out);
            } // the link has ended before the result is written
            out.finish(code, {});
            return code;
        }
        // A name missing from the table becomes a usage failure, reported by the handler below
        // like any other.
        throw usage("CtlUnknownCommand", {r.command});
    } catch (const Failure& f) {
        return failed(out, f);
    }
}

} // namespace quenda::ctl
