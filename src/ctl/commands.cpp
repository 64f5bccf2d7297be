#include "ctl/commands.h"

#include "ctl/mqtt_bridge.h"
#include "ctl/options.h"
#include "ctl/output.h"
#include "ctl/session.h"
#include "device/device_codes.h"
#include "files/backup.h"
#include "files/settings_file.h"
#include "files/settings_upload.h"
#include "lang/texts.h"
#include "link/firmware.h"
#include "values/device_text.h"
#include "values/number_text.h"
#include "values/temp_text.h"
#include "values/time_zone_rules.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <memory>
#include <optional>
#include <unistd.h>

namespace quenda::ctl {

namespace {

QString text(const char* key, const QStringList& args = {}) {
    return MsgFmt(QString::fromLatin1(key), args);
}

Failure usage(const char* key, const QStringList& args = {}) {
    return Failure{kExitUsage, text(key, args)};
}

// "Label:" padded, then the value.
QString labelled(const QString& label, const QString& value) {
    return (label + QLatin1Char(':')).leftJustified(21) + QLatin1Char(' ') + value;
}

QString none(const QStringList& words) {
    return words.isEmpty() ? text("CtlNone") : words.join(QStringLiteral(", "));
}

QStringList words(const QStringList& keys) {
    QStringList out;
    for (const QString& k : keys)
        out << Msg(k);
    return out;
}

QJsonValue measuredOrNull(int16_t v, double scale) {
    return measured(v) ? QJsonValue(v / scale) : QJsonValue();
}

// The channel's level in percent as a number, to the hundredth.
double percentOf(int level) {
    return std::round(level * 10000.0 / kLevelMax) / 100.0;
}

// The device clock as a moment without zone (UTC stands in for "none"): invalid when the
// device holds an impossible date or time.
QDateTime deviceMoment(const TInfo& info) {
    const QDate d = DeviceDate(info);
    const QTime t = DeviceTime(info);
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t.addMSecs(std::clamp<int>(info.Centisecond, 0, 99) * 10), Qt::UTC);
}
QDateTime zoneless(const QDateTime& local) {
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

// ---------------------------------------------------------------------------
// info

int info(Session& s, const Request& r, Output& out) {
    s.connect();
    s.read(rqGetInfo | rqGetConfig);
    TInfo in{};
    TConfig config{};
    s.withState([&](DeviceState& st) {
        in = st.Info;
        config = st.Config;
    });
    const QString device = QString::fromLatin1(kDeviceTitle);
    const QDateTime clock = deviceMoment(in);
    const QStringList errors = ErrorKeys(in.ErrorFlags), status = StatusKeys(in.StatusFlags);

    if (r.json) {
        QJsonArray channels;
        for (int c = 0; c < kChannels; ++c)
            channels.append(QJsonObject{{"channel", ChannelLetter(c)},
                                        {"colour", ColorName(config.ColorName[c])},
                                        {"colourIndex", config.ColorName[c]},
                                        {"level", int(in.Channel[c])}, // a copy: the record is packed
                                        {"percent", percentOf(in.Channel[c])}});
        out.json(QJsonObject{
            {"device", device},
            {"hardwareType", kHardwareApplication},
            {"firmwareVersion", kSupportedVersion},
            {"port", s.portName()},
            {"mode", ModeName(config.Mode)},
            {"modeNumber", config.Mode},
            {"clock",
             clock.isValid() ? QJsonValue(clock.toString(Qt::ISODateWithMs).chopped(1)) : QJsonValue()},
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
    out.line(labelled(Msg(QStringLiteral("InputVoltage")),
                      measured(in.Voltage) ? formatNumber(in.Voltage / 100.0, "0.00") + QStringLiteral(" V")
                                           : notConnected));
    out.line(text("CtlChannels") + QLatin1Char(':'));
    for (int c = 0; c < kChannels; ++c)
        out.line(QStringLiteral("  %1  %2 %3 %")
                     .arg(ChannelLetter(c), ColorName(config.ColorName[c]).leftJustified(12),
                          levelPercentText(in.Channel[c]).rightJustified(6)));
    out.line(labelled(text("CtlRows"), QString::number(in.RowCount)));
    out.line(labelled(text("CtlErrors"), none(words(errors))));
    out.line(labelled(text("CtlStatus"), none(words(status))));
    return kExitDone;
}

// ---------------------------------------------------------------------------
// export, import

int exportFile(Session& s, const Request& r, Output& out) {
    const QString path = r.args[0];
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir() || !folder.isWritable()) throw usage("CtlCannotWrite", {path});
    s.connect();
    s.read(rqRefreshAll); // every record and line, read now
    FileResult written;
    s.withState([&](DeviceState& st) { written = ExportSettingsFile(st, path); });
    if (!written.ok) throw Failure{kExitUsage, written.error};
    out.line(text("CtlWritten", {path}));
    return kExitDone;
}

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
    DeviceState probe; // with every line the device could hold
    probe.Info.RowCount = 0xFF;
    probe.resizeSchedule(0xFF);
    int fields = 0;
    uint8_t held = 0;
    for (const auto& [bit, import] : {std::pair{SettingsPart::Configuration, &ImportConfiguration},
                                      std::pair{SettingsPart::Schedule, &ImportSchedule}}) {
        if (!(uint8_t(part) & uint8_t(bit))) continue;
        const FileResult f = import(probe, path);
        if (!f.ok) throw Failure{kExitUsage, f.error};
        if (f.sectionFound) held |= uint8_t(bit);
        fields += f.fields;
    }
    part = SettingsPart(held);
    return fields;
}

// What the device holds of the settings just uploaded, against what was sent: reported,
// and the exit code (refused when a field differs).
int uploadAndCheck(Session& s, const std::function<QString(DeviceState&)>& apply, SettingsPart part,
                   const QString& path, int fields, bool json, Output& out) {
    DeviceState sent;
    QString error;
    s.withState([&](DeviceState& st) {
        error = apply(st);
        CopySettings(st, sent);
    });
    if (!error.isEmpty()) throw Failure{kExitRefused, error};
    const bool configuration = uint8_t(part) & uint8_t(SettingsPart::Configuration);
    const bool schedule = uint8_t(part) & uint8_t(SettingsPart::Schedule);
    s.awaitWrites((configuration ? rqConfigImport : 0) | (schedule ? uint32_t(rqSetSchedule) : 0));
    s.read((configuration ? rqGetConfig | rqGetExpert | rqGetExpertWeather : 0) |
           (schedule ? uint32_t(rqGetSchedule) : 0));
    std::vector<FieldDifference> differences;
    s.withState([&](DeviceState& st) { differences = SettingsDifferences(sent, st, part); });

    if (json) {
        QJsonArray list;
        for (const FieldDifference& d : differences)
            list.append(QJsonObject{
                {"section", d.section}, {"key", d.key}, {"sent", qint64(d.sent)}, {"held", qint64(d.held)}});
        out.json(QJsonObject{{"file", path}, {"fields", fields}, {"differences", list}});
    } else {
        for (const FieldDifference& d : differences)
            out.line(text("CtlNotHeld", {d.section + QLatin1Char('/') + d.key, QString::number(d.sent),
                                         QString::number(d.held)}));
        out.line(differences.empty() ? text("CtlAllHeld", {QString::number(fields)})
                                     : text("CtlSomeNotHeld", {QString::number(differences.size())}));
    }
    return differences.empty() ? kExitDone : kExitRefused;
}

int importFile(Session& s, const Request& r, Output& out) {
    const QString path = r.args[0];
    SettingsPart part = partOf(r.part);
    const int fields = fieldsIn(path, part);
    if (fields == 0) throw usage("CtlNothingToImport", {path});
    s.connect();
    s.read(rqRefreshAll); // a line not read is not sent
    QStringList skipped;
    const auto apply = [&](DeviceState& st) {
        for (const auto& [bit, import] :
             {std::pair{SettingsPart::Configuration, &ImportConfigurationForUpload},
              std::pair{SettingsPart::Schedule, &ImportScheduleForUpload}}) {
            if (!(uint8_t(part) & uint8_t(bit))) continue;
            const FileResult f = import(st, path);
            if (!f.ok) return f.error;
            skipped << f.skipped;
        }
        return QString();
    };
    const int code = uploadAndCheck(s, apply, part, path, fields, r.json, out);
    // Keys whose value their field may not hold were not sent.
    for (const QString& key : skipped)
        out.message(MsgFmt(QStringLiteral("Skipped"), {key}));
    return code;
}

// ---------------------------------------------------------------------------
// clock

int clock(Session& s, const Request& r, Output& out) {
    s.connect();
    s.read(rqGetInfo | rqGetConfig);
    if (r.set) {
        int lapse = 1;
        s.withState([&](DeviceState& st) {
            // As "Now" on the Geo page: real time first.
            lapse = st.Config.TimeLapse;
            if (lapse != 1) {
                st.Config.TimeLapse = 1;
                st.raise(rqSetConfig);
            }
            const QDateTime now = QDateTime::currentDateTime();
            st.setClock({now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                         now.time().minute(), now.time().second(), now.time().msec()});
            st.raise(rqSetTime);
        });
        if (lapse != 1) out.message(text("CtlTimeLapseEnded", {QString::number(lapse)}));
        s.awaitWrites(rqSetTime | rqSetConfig);
        s.read(rqGetInfo | (lapse != 1 ? uint32_t(rqGetConfig) : 0));
    }
    TInfo in{};
    QDateTime computer;
    int lapse = 1;
    s.withWindow([&](CtlWindow& w) {
        in = w.State().Info;
        lapse = w.State().Config.TimeLapse;
        computer = w.infoShownAt;
    });
    const QDateTime device = deviceMoment(in);
    const double difference = device.isValid() ? zoneless(computer).msecsTo(device) / 1000.0 : 0.0;
    if (r.json) {
        out.json(QJsonObject{
            {"device",
             device.isValid() ? QJsonValue(device.toString(Qt::ISODateWithMs).chopped(1)) : QJsonValue()},
            {"computer", computer.toString(Qt::ISODateWithMs)},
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
    if (r.set && (!device.isValid() || std::abs(difference) > kSetWithinSeconds || lapse != 1))
        throw Failure{kExitRefused, text("CtlClockNotHeld")};
    return kExitDone;
}

// ---------------------------------------------------------------------------
// time-zone

QString offsetText(int minutes) {
    const int m = std::abs(minutes);
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(m / 60, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}

QString transitionText(const ZoneTransition& t) {
    const QLocale loc(ActiveLanguage() == kGerman ? QLocale::German : QLocale::English);
    if (t.month < 1 || t.month > 12) return text("CtlNone");
    return text("CtlZoneRule", {loc.dayName(t.dayOfWeek == 0 ? 7 : std::clamp(t.dayOfWeek, 1, 7)),
                                QString::number(t.day), loc.monthName(t.month), QString::number(t.hour)});
}

QString rulesText(const ZoneRules& z) {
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
    const std::optional<ZoneRules> system = zoneRules(zone, QDateTime::currentDateTime());
    if (!system) throw Failure{kExitUsage, text("CtlNoSystemZone")};
    const QString setAgain = system->setAgainAt.isValid()
                                 ? system->setAgainAt.toTimeZone(zone).date().toString(Qt::ISODate)
                                 : QString();
    s.connect();
    s.read(rqGetExpert);
    if (r.set) {
        s.withState([&](DeviceState& st) {
            storeZoneRules(st.Expert, *system);
            st.raise(rqSetExpert);
        });
        s.awaitWrites(rqSetExpert);
        s.read(rqGetExpert);
    }
    ZoneRules device;
    s.withState([&](DeviceState& st) { device = zoneRulesOf(st.Expert); });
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
        if (!system->expressed && !r.set && !setAgain.isEmpty()) out.line(text("CtlZoneCannot", {setAgain}));
    }
    if (r.set && !system->expressed && !setAgain.isEmpty())
        out.message(MsgFmt(QStringLiteral("TimeZoneSetAgain"), {setAgain}));
    if (r.set && !same) throw Failure{kExitRefused, text("CtlZoneNotHeld")};
    return kExitDone;
}

// ---------------------------------------------------------------------------
// channels, mode, save

// "20%" for every channel, or "A=50" "B=0" ... (percent, the sign optional): the level
// of each channel named, -1 for the others.
std::array<int, kChannels> parseLevels(const QStringList& args) {
    std::array<int, kChannels> levels;
    levels.fill(-1);
    const auto level = [](QString v, const QString& arg) {
        if (v.endsWith(QLatin1Char('%'))) v.chop(1);
        const std::optional<int64_t> l = percentToLevel(v);
        if (!l || *l < 0 || *l > kLevelMax) throw usage("CtlBadLevel", {arg});
        return int(*l);
    };
    if (args.size() == 1 && !args[0].contains(QLatin1Char('='))) {
        levels.fill(level(args[0], args[0]));
        return levels;
    }
    for (const QString& a : args) {
        const QString letter = a.section(QLatin1Char('='), 0, 0).trimmed().toUpper();
        const int c = letter.size() == 1 ? letter[0].unicode() - 'A' : -1;
        if (!a.contains(QLatin1Char('=')) || c < 0 || c >= kChannels) throw usage("CtlBadLevel", {a});
        if (levels[std::size_t(c)] >= 0) throw usage("CtlChannelTwice", {letter});
        levels[std::size_t(c)] = level(a.section(QLatin1Char('='), 1), a);
    }
    return levels;
}

// Sets the mode and checks that the device holds it.
void setMode(Session& s, uint8_t mode) {
    s.withState([&](DeviceState& st) {
        st.Config.Mode = mode;
        st.raise(rqSetConfig);
    });
    s.awaitWrites(rqSetConfig);
    s.read(rqGetConfig);
    uint8_t held = mode;
    s.withState([&](DeviceState& st) { held = st.Config.Mode; });
    if (held != mode) throw Failure{kExitRefused, text("CtlModeNotHeld", {ModeName(mode), ModeName(held)})};
}

int channels(Session& s, const Request& r, Output& out) {
    const std::array<int, kChannels> levels = parseLevels(r.args);
    s.connect();
    s.read(rqGetInfo | rqGetConfig);
    uint8_t mode = 0;
    s.withState([&](DeviceState& st) { mode = st.Config.Mode; });
    if (!isMode(mode, Mode::Manual)) {
        if (!r.manual) throw usage("CtlNotManual", {ModeName(mode)});
        out.message(text("CtlSwitchingToManual", {ModeName(mode)}));
        setMode(s, uint8_t(Mode::Manual));
    }
    s.withState([&](DeviceState& st) {
        // A channel not named is sent as "not to be set".
        for (int c = 0; c < kChannels; ++c)
            st.Info.Channel[c] = int16_t(levels[std::size_t(c)]);
        st.raise(rqSetChannels);
    });
    s.awaitWrites(rqSetChannels);
    s.read(rqGetInfo);
    TInfo in{};
    s.withState([&](DeviceState& st) { in = st.Info; });
    QStringList notHeld;
    for (int c = 0; c < kChannels; ++c) {
        const int wanted = levels[std::size_t(c)];
        if (wanted < 0) continue;
        out.line(QStringLiteral("%1  %2 %")
                     .arg(ChannelLetter(c), levelPercentText(in.Channel[c]).rightJustified(6)));
        if (in.Channel[c] != wanted)
            notHeld << text("CtlChannelNotHeld",
                            {ChannelLetter(c), levelPercentText(wanted), levelPercentText(in.Channel[c])});
    }
    if (!notHeld.isEmpty()) throw Failure{kExitRefused, notHeld.join(QLatin1Char('\n'))};
    return kExitDone;
}

int mode(Session& s, const Request& r, Output& out) {
    static const char* const kNames[kModeCount] = {"manual", "auto", "geo", "rgb", "flash"};
    int wanted = -1;
    for (int m = 0; m < kModeCount; ++m)
        if (r.args[0].compare(QLatin1String(kNames[m]), Qt::CaseInsensitive) == 0) wanted = m;
    if (wanted < 0) throw usage("CtlBadValue", {QStringLiteral("mode"), r.args[0]});
    s.connect();
    s.read(rqGetConfig);
    setMode(s, uint8_t(wanted));
    out.line(labelled(text("CtlMode"), ModeName(uint8_t(wanted))));
    return kExitDone;
}

int save(Session& s, const Request&, Output& out) {
    s.connect();
    int acks = 0, naks = 0;
    s.withWindow([&](CtlWindow& w) {
        acks = w.specialAcks[Special::SaveEEPROM];
        naks = w.specialNaks[Special::SaveEEPROM];
        w.State().raise(rqSaveEEPROM);
    });
    bool acknowledged = false;
    const bool answered = s.waitFor([&](CtlWindow& w) {
        acknowledged = w.specialAcks[Special::SaveEEPROM] > acks;
        return acknowledged || w.specialNaks[Special::SaveEEPROM] > naks;
    });
    if (!answered || !acknowledged) throw Failure{kExitRefused, text("CtlSaveRefused")};
    // The device says it is saving until its EEPROM is written.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        s.read(rqGetInfo);
        bool saving = true;
        s.withState([&](DeviceState& st) { saving = st.Info.StatusFlags & StatusFlags::Saving; });
        if (!saving) break;
        if (waited.elapsed() > s.timeoutMs())
            throw Failure{kExitRefused, text("CtlStillSaving", {QString::number(waited.elapsed() / 1000)})};
    }
    out.line(text("CtlSaved"));
    return kExitDone;
}

// ---------------------------------------------------------------------------
// flash

bool askRestore(const QString& backup, Output& out) {
    if (!::isatty(STDIN_FILENO)) {
        out.message(text("CtlRestoreNotAsked", {backup}));
        return false;
    }
    out.endProgress();
    std::fputs(qPrintable(text("CtlRestoreAsk", {backup}) + QLatin1Char(' ')), stderr);
    std::fflush(stderr);
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    const QString a = QString::fromLocal8Bit(answer).trimmed().toLower();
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
    if (s.inBootloader()) {
        out.message(text("CtlNoBackupInBootloader"));
    } else {
        s.read(rqRefreshAll);
        UpdateBackup b;
        const QString folder = UserBackupFolder();
        s.withState([&](DeviceState& st) {
            b = WriteUpdateBackup(st, folder, s.portText(), QDateTime::currentDateTime());
        });
        if (b.path.isEmpty()) throw Failure{kExitRefused, MsgFmt(QStringLiteral("BackupFailed"), {b.error})};
        backup = b.path;
        out.message(MsgFmt(QStringLiteral("BackupBeforeUpdate"), {backup}));
    }
    s.withWindow([&](CtlWindow& w) {
        w.firmwareFile = QFileInfo(file).absoluteFilePath();
        w.State().raise(rqFirmwareUpdate);
    });
    // The transfer is watched for progress, not bounded as a whole.
    uint64_t steps = 0;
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
        refused = w.transfersEnded == 0;
        configShown = w.storedOf(RecordKind::Config);
        status = w.lastStatus;
    });
    if (refused) throw Failure{kExitUsage, text("CtlFirmwareRefused", {status})};
    if (!complete) throw Failure{kExitRefused, Msg(QStringLiteral("FirmwareUpdateFailed"))};
    out.message(Msg(QStringLiteral("FirmwareUpdateSuccessful")));
    if (backup.isEmpty()) return kExitDone;

    // The restarted application, read whole, against the settings saved before.
    if (!s.waitFor([&](CtlWindow& w) { return w.connected && w.storedOf(RecordKind::Config) > configShown; }))
        throw Failure{kExitRefused, text("CtlNoAnswer", {s.portName()})};
    s.read(rqRefreshAll);
    bool differs = true;
    s.withState([&](DeviceState& st) { differs = DiffersFromBackup(st, backup); });
    if (!differs) {
        out.message(text("CtlSettingsKept"));
        return kExitDone;
    }
    const bool restore =
        r.restore == RestoreChoice::Yes || (r.restore == RestoreChoice::Ask && askRestore(backup, out));
    if (!restore) {
        out.message(text("CtlNotRestored", {backup}));
        return kExitDone;
    }
    SettingsPart held = SettingsPart::All;
    const int fields = fieldsIn(backup, held);
    const int code = uploadAndCheck(
        s, [&](DeviceState& st) { return RestoreBackup(st, backup); }, SettingsPart::All, backup, fields,
        false, out);
    if (code == kExitDone) out.message(MsgFmt(QStringLiteral("RestoredFrom"), {backup}));
    return code;
}

} // namespace

int run(const QStringList& arguments, std::FILE* outFile, std::FILE* errFile) {
    LoadLanguage(static_cast<LanguageChoice>(languageOf(arguments)));
    // The bridge runs until it is stopped, with options of its own.
    if (isBridgeCommand(arguments)) return runBridge(arguments, outFile, errFile);
    Request r;
    QString printNow;
    try {
        r = parseRequest(arguments, &printNow);
    } catch (const Failure& f) {
        std::fprintf(errFile, "quenda-ctl: %s\n", qPrintable(f.message));
        return f.code;
    }
    if (!printNow.isEmpty()) {
        std::fputs(qPrintable(printNow), outFile);
        return kExitDone;
    }
    Output out(outFile, errFile, ::isatty(::fileno(errFile)) == 1, r.verbose);
    using Command = int (*)(Session&, const Request&, Output&);
    static const std::pair<const char*, Command> kRun[] = {
        {"info", info},   {"export", exportFile},  {"import", importFile},
        {"clock", clock}, {"time-zone", timeZone}, {"channels", channels},
        {"mode", mode},   {"save", save},          {"flash", flash},
    };
    try {
        for (const auto& [name, command] : kRun) {
            if (r.command != QLatin1String(name)) continue;
            Session session(r.session, out);
            return command(session, r, out);
        }
        throw usage("CtlUnknownCommand", {r.command});
    } catch (const Failure& f) {
        out.message(QStringLiteral("quenda-ctl: ") + f.message); // not translated: the program's name
        return f.code;
    }
}

} // namespace quenda::ctl
