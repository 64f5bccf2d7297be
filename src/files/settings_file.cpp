/*
 * Maps the device's configuration records and schedule rows onto INI sections and keys, through
 * two tables built once (configSections and rowFields) that give each key its record, field and
 * array element. Export goes through WriteSettingsFile: the old file is read under a size cap,
 * mergeSettingsText loads it into IniText, writeFields sets only the records and lines marked as
 * read, and the result replaces the file atomically. Import goes through importWith: the file is
 * read under the same cap, and applyConfigurationText or applyScheduleText passes each section to
 * readFields. readFields range-checks every value with checkRaw before writeField stores it,
 * counting taken and skipped keys. CompareWithSettingsFile runs both imports on a copy of the
 * settings and diffs it with SettingsDifferences, which walks the same tables.
 */
#include "files/settings_file.h"

#include "device/record_table.h"
#include "files/atomic_write.h"
#include "files/ini_text.h"
#include "lang/texts.h"
#include "values/field_value.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <utility>
#include <vector>

namespace quenda {
namespace {

// One INI key: the record field it stands for, and the element for arrays.
struct IniField {
    // The field's key, with the element index appended for arrays: a field of count 3 gives three
    // keys ending in 0, 1 and 2.
    std::string key;
    RecordKind record;
    const FieldDesc* field;
    // The array element this key stands for; 0 for a single field.
    int index;
};
// A section name with its keys in the order a new file gets them.
struct IniSection {
    const char* name;
    std::vector<IniField> fields;
};

// Names a field by its record and name before addGroup looks it up.
struct FieldRef {
    RecordKind record;
    std::string_view name;
};

// Adds a group of fields; arrays in one group interleave by channel (n of each, then n + 1).
void addGroup(std::vector<IniField>& out, std::initializer_list<FieldRef> group) {
    // n is the largest count in the group, at least 1. With A of count 2 and B of count 1, the
    // keys come out as A0, B, A1: B is skipped on the second pass.
    int n = 1;
    for (const auto& r : group)
        n = std::max<int>(n, findField(r.record, r.name)->count);
    for (int i = 0; i < n; ++i)
        for (const auto& r : group) {
            const FieldDesc* f = findField(r.record, r.name);
            // Fields with fewer elements than the widest one drop out of the later passes.
            if (i >= f->count) continue;
            std::string key(f->key);
            if (f->count > 1) key += std::to_string(i);
            out.push_back({std::move(key), r.record, f, i});
        }
}

// Short aliases, used only to keep the tables below readable.
constexpr auto C = RecordKind::Config;
constexpr auto E = RecordKind::Expert;
constexpr auto W = RecordKind::ExpertWeather;

// The configuration sections, keys in the order a new file gets them.
const std::vector<IniSection>& configSections() {
    // Built once, on the first call. Later calls return the same vector, so IniField::field
    // pointers stay valid.
    static const std::vector<IniSection> sections = [] {
        std::vector<IniSection> s(5);
        s[0].name = "Config";
        addGroup(s[0].fields, {{C, "Mode"},
                               {C, "Flag"},
                               {C, "FanLow"},
                               {C, "FanHigh"},
                               {E, "FanOff"},
                               {E, "FanMode"},
                               {E, "TempWaterLow"},
                               {E, "TempWaterHigh"},
                               {C, "LCDBLMin"},
                               {C, "LCDBLMax"},
                               {C, "TimeLapse"},
                               {C, "Lat"},
                               {C, "Lon"},
                               {E, "JMPMode"},
                               {E, "TempCoolLow"},
                               {E, "TempCoolHigh"},
                               {E, "TempHeatLow"},
                               {E, "TempHeatHigh"},
                               {E, "ChartMode"},
                               {E, "ChartInterval"},
                               {E, "ChartScale"},
                               {E, "PWMPrescaler"},
                               {E, "TWIBitrate"},
                               {E, "RandomInit"},
                               {E, "LCDBLNight"},
                               {E, "Language"},
                               {E, "TempOffset"},
                               {E, "CloudTempWater"},
                               {E, "CloudTempBoard"},
                               {E, "BalanceSumRamp"}});
        s[1].name = "Weather";
        addGroup(s[1].fields, {{C, "CloudP"},
                               {C, "CloudD"},
                               {C, "StormP"},
                               {C, "StormD"},
                               {W, "CloudStep"},
                               {W, "StormStep"},
                               {W, "CloudAlpha"},
                               {W, "StormAlpha"},
                               {W, "LightningP"}});
        // Each addGroup call interleaves only its own fields. BalanceSum, added on its own below,
        // therefore follows all the elements of this group rather than mixing in with them.
        addGroup(s[1].fields,
                 {{W, "Balance"}, {W, "MoonColor16"}, {W, "WeatherDelay"}, {W, "LightningMask"}});
        addGroup(s[1].fields, {{W, "BalanceSum"}});
        s[2].name = "Names";
        addGroup(s[2].fields, {{C, "ColorName"}});
        s[3].name = "RC5";
        addGroup(s[3].fields, {{E, "Up"},
                               {E, "Down"},
                               {E, "Left"},
                               {E, "Right"},
                               {E, "Previous"},
                               {E, "Next"},
                               {E, "Settings"},
                               {E, "Step"}});
        s[4].name = "TimeZone";
        addGroup(s[4].fields, {{E, "StandardMonth"},
                               {E, "StandardDay"},
                               {E, "StandardHour"},
                               {E, "StandardDayOfWeek"},
                               {E, "DaylightMonth"},
                               {E, "DaylightDay"},
                               {E, "DaylightHour"},
                               {E, "DaylightDayOfWeek"},
                               {E, "Bias"}});
        return s;
    }();
    return sections;
}

// A schedule line's keys: the row's fields in record order.
const std::vector<IniField>& rowFields() {
    // Each row field forms its own group, so an array field's elements all come before the next
    // field's key.
    static const std::vector<IniField> fields = [] {
        std::vector<IniField> out;
        for (const auto& f : recordRow(RecordKind::ScheduleRow).fields)
            addGroup(out, {{RecordKind::ScheduleRow, f.key}});
        return out;
    }();
    return fields;
}

// The schedule lines the device holds.
std::size_t linesHeld(const DeviceState& s) {
    // Lines beyond the vector's size are never counted, even when RowCount says more: RowCount 40
    // with 32 rows gives 32.
    return std::min<std::size_t>(s.Info.RowCount, s.Schedule.size());
}

// A value as a log line shows it: at most 32 characters, control characters as '?'.
std::string shownValue(std::string_view v) {
    // "ab\n" becomes "ab?"; a 40-character value shows its first 32 characters followed by "...".
    std::string out(v.substr(0, 32));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (v.size() > out.size()) out += "...";
    return out;
}

// Stores every key of `section` whose value its field may hold into the record
// `recordFor` names; counts it, or names it among the skipped.
template <class RecordFor>
void readFields(const IniText& ini, const char* section, const std::vector<IniField>& fields,
                RecordFor recordFor, ImportCount& count) {
    // Also keeps sectionFound false for a file that lacks this section.
    if (!ini.hasSection(section)) return; // spares a lookup per key
    count.sectionFound = true;
    for (const auto& f : fields) {
        // A key missing from the file leaves its field in the record unchanged.
        const char* text = ini.value(section, f.key.c_str());
        if (!text) continue;
        // The file keeps raw values: the field's conversion holds them to its range.
        const FieldEntry v = checkRaw(*f.field, parseIniInteger(text));
        // An empty value means the check rejected the key; `number` tells whether it was an
        // integer outside lo..hi or no integer at all, and picks the message.
        if (!v.value) {
            const QString entry =
                QString::fromLatin1("[" + std::string(section) + "] " + f.key + "=" + shownValue(text));
            count.skipped.push_back(
                (v.number ? MsgFmt(QStringLiteral("SkippedOutside"),
                                   {entry, QString::number(f.field->lo), QString::number(f.field->hi)})
                          : MsgFmt(QStringLiteral("SkippedNotWhole"), {entry}))
                    .toStdString());
            continue;
        }
        writeField(recordFor(f.record), *f.field, f.index, *v.value);
        ++count.taken;
    }
}

// Writes every field whose record `recordFor` gives; a key of a record it gives no copy
// of keeps the file's value.
template <class RecordFor>
bool writeFields(IniText& ini, const char* section, const std::vector<IniField>& fields,
                 RecordFor recordFor) {
    for (const auto& f : fields) {
        // recordFor returns null for a record that was not read, so its keys keep whatever text
        // the file had.
        if (!recordFor(f.record)) continue;
        const std::string value = std::to_string(readField(recordFor(f.record), *f.field, f.index));
        // A failed set aborts the whole merge, which the caller reports as out of memory.
        if (!ini.set(section, f.key.c_str(), value.c_str())) return false;
    }
    return true;
}

// A file's failure names it by its whole path.
QString fullPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

// The whole file, or an error for a file that cannot be read or exceeds the cap.
// A missing file is empty when `missingIsEmpty`.
bool readCapped(const QString& path, QByteArray& out, QString& error, bool missingIsEmpty) {
    out.clear();
    // A missing file counts as empty text, so an export then writes a fresh file.
    if (missingIsEmpty && !QFileInfo::exists(path)) return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = MsgFmt(QStringLiteral("CannotRead"), {fullPath(path), f.errorString()});
        return false;
    }
    // Reading one byte past the cap detects a file that is too large without reading all of it; a
    // file of exactly the cap passes.
    out = f.read(kMaxSettingsFileBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        error = MsgFmt(QStringLiteral("CannotRead"), {fullPath(path), f.errorString()});
        return false;
    }
    if (out.size() > kMaxSettingsFileBytes) {
        error =
            MsgFmt(QStringLiteral("FileTooLarge"), {fullPath(path), QString::number(kMaxSettingsFileBytes)});
        return false;
    }
    return true;
}

// If the read fails, state is untouched and ok stays false. linesHeld is taken after the import,
// from the state as it stands then.
FileResult importWith(DeviceState& state, const QString& path,
                      ImportCount (*apply)(DeviceState&, std::string_view)) {
    QByteArray data;
    FileResult r;
    if (!readCapped(path, data, r.error, false)) return r;
    const ImportCount count = apply(state, std::string_view(data.constData(), std::size_t(data.size())));
    r.fields = count.taken;
    r.sectionFound = count.sectionFound;
    for (const auto& line : count.skipped)
        r.skipped << QString::fromStdString(line);
    r.linesNotTaken = QList<int>(count.linesBeyond.begin(), count.linesBeyond.end());
    r.fieldsNotTaken = count.fieldsBeyond;
    r.linesHeld = int(linesHeld(state));
    r.ok = true;
    return r;
}

} // namespace

std::optional<int64_t> parseIniInteger(std::string_view t) {
    // Only spaces and tabs are trimmed; a sign on its own, or an empty string, gives nullopt.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!t.empty() && blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = uint64_t(c - '0');
        // The overflow is checked before multiplying: the new magnitude*10+digit must not exceed
        // UINT64_MAX.
        if (magnitude > (UINT64_MAX - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // 2^63 is allowed because "-9223372036854775808" is INT64_MIN; the unsigned 0 - magnitude
        // wraps to that same bit pattern.
        if (magnitude > (uint64_t{1} << 63)) return std::nullopt;
        return static_cast<int64_t>(0 - magnitude);
    }
    // "18446744073709551615" comes back as -1.
    return static_cast<int64_t>(magnitude); // beyond INT64_MAX: the same 64 low bits
}

// Info is left out of this mask, so nothing() ignores it.
constexpr uint32_t kConfigRecords = ReadParts::bitOf(RecordKind::Config) |
                                    ReadParts::bitOf(RecordKind::Expert) |
                                    ReadParts::bitOf(RecordKind::ExpertWeather);

bool ReadParts::nothing() const {
    return !(records & kConfigRecords) &&
           std::none_of(lines.begin(), lines.end(), [](uint8_t m) { return m; });
}

bool ReadParts::complete() const {
    // Info is needed too, since it holds the line count. With no lines held, the all_of on an
    // empty vector is true.
    const uint32_t needed = kConfigRecords | bitOf(RecordKind::Info);
    return (records & needed) == needed &&
           std::all_of(lines.begin(), lines.end(), [](uint8_t m) { return m; });
}

ReadParts ReadParts::of(DeviceState& state) {
    ReadParts r;
    // recordsRead is taken before the lock; only the line marks are copied under StateLock.
    r.records = state.recordsRead();
    std::lock_guard g(state.StateLock);
    r.lines = state.ReadMarks;
    return r;
}

ReadParts ReadParts::all(const DeviceState& state) {
    ReadParts r;
    // Every bit is set, including bits that belong to no RecordKind.
    r.records = ~uint32_t{0};
    r.lines.assign(state.Schedule.size(), 1);
    return r;
}

std::optional<std::string> mergeSettingsText(const DeviceState& state, std::string_view existing,
                                             const ReadParts& read) {
    IniText ini;
    // An unparseable existing text makes the whole merge fail, rather than dropping the file's
    // contents.
    if (!ini.load(existing)) return std::nullopt;
    for (const auto& s : configSections())
        if (!writeFields(ini, s.name, s.fields,
                         [&](RecordKind k) { return read.has(k) ? recordIn(state, k) : nullptr; }))
            return std::nullopt;
    // Lines are named by their decimal index, "0", "1" and so on; sections of lines not held are
    // left as the file has them.
    for (std::size_t i = 0; i < linesHeld(state); ++i) {
        if (!read.lineRead(i)) continue; // the file's line, if it has one, stays
        const TScheduleRow& row = state.Schedule[i];
        // A row is a single record, so the lambda ignores the kind it is asked for.
        if (!writeFields(ini, std::to_string(i).c_str(), rowFields(), [&](RecordKind) { return &row; }))
            return std::nullopt;
    }
    return ini.text();
}

ImportCount applyConfigurationText(DeviceState& state, std::string_view text) {
    ImportCount count;
    IniText ini;
    // Text that cannot be parsed yields an empty count, with sectionFound false.
    if (!ini.load(text)) return count;
    for (const auto& s : configSections())
        readFields(
            ini, s.name, s.fields, [&](RecordKind k) { return recordIn(state, k); }, count);
    return count;
}

ImportCount applyScheduleText(DeviceState& state, std::string_view text) {
    ImportCount count;
    IniText ini;
    if (!ini.load(text)) return count;
    for (std::size_t i = 0; i < linesHeld(state); ++i) {
        TScheduleRow& row = state.Schedule[i];
        readFields(
            ini, std::to_string(i).c_str(), rowFields(), [&](RecordKind) { return &row; }, count);
    }
    // Lines the device does not hold are counted, for the report to name them.
    for (std::size_t i = linesHeld(state); i < kLinesLooked; ++i) {
        // Sections up to kLinesLooked are only counted: a device holding 32 lines and a file with
        // section "40" of 5 keys gives linesBeyond {40} and fieldsBeyond 5.
        const std::string section = std::to_string(i);
        if (!ini.hasSection(section.c_str())) continue;
        count.linesBeyond.push_back(int(i));
        for (const auto& f : rowFields())
            count.fieldsBeyond += ini.value(section.c_str(), f.key.c_str()) != nullptr;
    }
    return count;
}

FileResult WriteSettingsFile(const DeviceState& state, const ReadParts& read, const QString& path) {
    FileResult r;
    QByteArray existing;
    // An old file that cannot be read whole is left alone rather than replaced by less.
    if (!readCapped(path, existing, r.error, true)) return r;
    const auto text =
        mergeSettingsText(state, std::string_view(existing.constData(), std::size_t(existing.size())), read);
    if (!text) {
        // mergeSettingsText fails only on a parse or set failure, and both are reported as out of
        // memory.
        r.error = MsgFmt(QStringLiteral("CannotWrite"), {fullPath(path), Msg(QStringLiteral("OutOfMemory"))});
        return r;
    }
    return WriteFileAtomically(path, QByteArray::fromStdString(*text));
}

FileResult ExportSettingsFile(DeviceState& state, const QString& path) {
    // Taking the marks locks StateLock; the write after it runs without the lock.
    const ReadParts read = ReadParts::of(state);
    if (!read.complete()) {
        FileResult refused;
        refused.error = Msg(QStringLiteral("SettingsNotRead"));
        return refused;
    }
    return WriteSettingsFile(state, read, path);
}

FileResult WriteFileAtomically(const QString& path, const QByteArray& data) {
    FileResult r;
    // WriteWhole returns an empty string on success and the reason otherwise.
    if (const QString why = WriteWhole(path, data); !why.isEmpty()) {
        r.error = MsgFmt(QStringLiteral("CannotWrite"), {fullPath(path), why});
        return r;
    }
    r.ok = true;
    return r;
}

FileResult ImportConfiguration(DeviceState& state, const QString& path) {
    return importWith(state, path, applyConfigurationText);
}

FileResult ImportSchedule(DeviceState& state, const QString& path) {
    return importWith(state, path, applyScheduleText);
}

// Every array element counts as a key of its own.
int ScheduleLineFields() {
    return int(rowFields().size());
}

void CopySettings(const DeviceState& from, DeviceState& to) {
    // RowCount is copied so that linesHeld of the copy matches that of the source.
    to.Info.RowCount = from.Info.RowCount;
    to.Config = from.Config;
    to.Expert = from.Expert;
    to.ExpertWeather = from.ExpertWeather;
    to.Schedule = from.Schedule;
}

CompareResult CompareWithSettingsFile(const DeviceState& state, const QString& path) {
    CompareResult r;
    QByteArray data;
    if (!readCapped(path, data, r.error, false)) return r;
    // Both imports on a copy of the records, which must come out unchanged.
    DeviceState copy;
    CopySettings(state, copy);
    const std::string_view text(data.constData(), std::size_t(data.size()));
    applyConfigurationText(copy, text);
    applyScheduleText(copy, text);
    // The imported copy takes the part of sent and the current state that of held.
    r.differs = !SettingsDifferences(copy, state).empty();
    r.ok = true;
    return r;
}

std::vector<FieldDifference> SettingsDifferences(const DeviceState& sent, const DeviceState& held,
                                                 SettingsPart part) {
    std::vector<FieldDifference> out;
    // Uses the same tables as the file, so each difference is named by the file's section and key,
    // with raw values.
    const auto compare = [&](const char* section, const std::vector<IniField>& fields, auto recordIn) {
        for (const auto& f : fields) {
            const int64_t a = readField(recordIn(sent, f.record), *f.field, f.index);
            const int64_t b = readField(recordIn(held, f.record), *f.field, f.index);
            if (a != b) out.push_back({QString::fromLatin1(section), QString::fromStdString(f.key), a, b});
        }
    };
    if (uint8_t(part) & uint8_t(SettingsPart::Configuration))
        for (const auto& s : configSections())
            compare(s.name, s.fields, [](const DeviceState& d, RecordKind k) { return recordIn(d, k); });
    if (uint8_t(part) & uint8_t(SettingsPart::Schedule)) {
        // Only lines both states hold are compared, so a difference in line count alone yields
        // nothing.
        const std::size_t lines = std::min(linesHeld(sent), linesHeld(held));
        for (std::size_t i = 0; i < lines; ++i)
            compare(std::to_string(i).c_str(), rowFields(),
                    [i](const DeviceState& d, RecordKind) { return &d.Schedule[i]; });
    }
    return out;
}

} // namespace quenda
