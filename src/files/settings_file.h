// Settings files: the device's configuration records and schedule as INI text.
//
// One export writes everything; two imports read back either the configuration
// records or the schedule lines. Everything runs on the window's thread: records are
// read and written without StateLock, and nothing here raises a request.
#pragma once

#include "device/device_state.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenda {

// What a file operation did; `error` says where it failed (path and cause).
struct FileResult {
    bool ok = false;
    QString error;
    // An import: the fields it took from the file, whether the file holds a section it
    // reads, and the keys it skipped, each as "[section] key=value (why)".
    int fields = 0;
    bool sectionFound = false;
    QStringList skipped;
    // A schedule import: the file's lines beyond those the device holds (`linesHeld`), and
    // the fields they hold; none of them is taken.
    QList<int> linesNotTaken;
    int fieldsNotTaken = 0;
    int linesHeld = 0;
};

// Files beyond this size are not read (and not overwritten by an export).
inline constexpr qint64 kMaxSettingsFileBytes = 1 << 20;

// What of the records and schedule lines held was read from the device: a record
// before its first read arrived, or a line whose read mark is not set, holds no known
// values and is never written to a file.
struct ReadParts {
    uint32_t records = 0;       // a bit per RecordKind
    std::vector<uint8_t> lines; // per schedule line held: read or not

    bool has(RecordKind kind) const { return records & bitOf(kind); }
    bool lineRead(std::size_t line) const { return line < lines.size() && lines[line]; }
    // No configuration record and no line: a file would learn nothing.
    bool nothing() const;
    // Info (the line count), the configuration records and every line held.
    bool complete() const;

    static constexpr uint32_t bitOf(RecordKind kind) { return uint32_t{1} << unsigned(kind); }
    // The marks `state` keeps, taken under StateLock.
    static ReadParts of(DeviceState& state);
    // Every record and line, as a file read back or a state filled by hand holds them.
    static ReadParts all(const DeviceState& state);
};

// Writes the sections from the records and the schedule lines `read` holds. An existing
// file keeps its sections, keys and their order, and the values of the records and lines
// not read; missing ones are appended. The new text goes to a temporary file in the same
// folder that replaces the old one only once complete, so a failure leaves the old file
// as it was.
FileResult WriteSettingsFile(const DeviceState& state, const ReadParts& read, const QString& path);
// File > Export and the command line's export: every setting, so refused (with a message
// saying why) until the device has been read completely.
FileResult ExportSettingsFile(DeviceState& state, const QString& path);

// `data` into a temporary file beside `path` that then replaces it.
FileResult WriteFileAtomically(const QString& path, const QByteArray& data);

// The configuration sections into Config, Expert and ExpertWeather; schedule
// sections are ignored. A key is taken when it holds a decimal integer that its field
// may hold (FieldDesc::lo..hi); any other value is skipped and changes nothing.
FileResult ImportConfiguration(DeviceState& state, const QString& path);
// Each schedule line held now from its section; sections beyond them are ignored.
FileResult ImportSchedule(DeviceState& state, const QString& path);

// The fields a schedule line holds in a file's section.
int ScheduleLineFields();

// The configuration records and the schedule lines (with their count) of `from` into `to`.
void CopySettings(const DeviceState& from, DeviceState& to);

// Whether importing the file would change the configuration records or a schedule
// line held now: the device no longer holds what the file keeps.
struct CompareResult : FileResult {
    bool differs = false;
};
CompareResult CompareWithSettingsFile(const DeviceState& state, const QString& path);

// The fields of `held` that differ from `sent`, named by the file's section and key: the
// configuration sections, the schedule lines both hold, or all of them.
enum class SettingsPart : uint8_t { Configuration = 1, Schedule = 2, All = 3 };
struct FieldDifference {
    QString section;
    QString key;
    int64_t sent = 0;
    int64_t held = 0;
};
std::vector<FieldDifference> SettingsDifferences(const DeviceState& sent, const DeviceState& held,
                                                 SettingsPart part = SettingsPart::All);

// ---- The same on text (what the file functions use) ----

// `existing` updated with the records and lines `read` holds (CR LF line ends); nullopt
// when it cannot be parsed.
std::optional<std::string> mergeSettingsText(const DeviceState& state, std::string_view existing,
                                             const ReadParts& read);
struct ImportCount {
    bool sectionFound = false; // the text holds a section this import reads
    int taken = 0;
    std::vector<std::string> skipped; // "[Config] Flag=-1 (outside 0..255)", one per key skipped (UTF-8)
    std::vector<int> linesBeyond;     // sections of lines the state does not hold
    int fieldsBeyond = 0;             // the line keys in them
};
// Line sections up to this number are looked for beyond the lines held.
inline constexpr std::size_t kLinesLooked = 1000;
ImportCount applyConfigurationText(DeviceState& state, std::string_view text);
ImportCount applyScheduleText(DeviceState& state, std::string_view text);

// A decimal integer with an optional sign and surrounding blanks, as 64 low bits;
// nullopt for anything else, including magnitudes beyond 64 bits.
std::optional<int64_t> parseIniInteger(std::string_view text);

} // namespace quenda
