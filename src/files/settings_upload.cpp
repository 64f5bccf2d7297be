/*
 * Imports settings files into DeviceState and raises the uploads that carry them to the device. It
 * also builds the log lines reporting an import, and writes, compares and restores the backup
 * taken before a firmware update. Both imports pass through refuseForeign, so a file without the
 * section it reads becomes a refusal naming the file's absolute path. An upload is raised only
 * when at least one field was taken. RestoreBackup runs the configuration import and then the
 * schedule import on the same file, stopping at the first error.
 */
#include "files/settings_upload.h"

#include "files/backup.h"
#include "lang/texts.h"

#include <QFileInfo>
#include <algorithm>

namespace quenda {

namespace {
// A file without a section the import reads is no settings file for it: refused.
FileResult refuseForeign(FileResult r, const QString& path, const QString& lacking) {
    // A failed import keeps its own error; only a result that succeeded without finding a section
    // is turned into a refusal.
    if (r.ok && !r.sectionFound) {
        r.ok = false;
        r.error = MsgFmt(QStringLiteral("NothingImported"), {QFileInfo(path).absoluteFilePath(), lacking});
    }
    return r;
}
} // namespace

FileResult ImportConfigurationForUpload(DeviceState& state, const QString& path) {
    const FileResult r =
        refuseForeign(ImportConfiguration(state, path), path, Msg(QStringLiteral("NoConfigurationSection")));
    // A file from which no field was taken raises nothing, so no unchanged records are uploaded.
    if (r.ok && r.fields > 0) state.raise(rqConfigImport);
    return r;
}

FileResult ImportScheduleForUpload(DeviceState& state, const QString& path) {
    // Refused before ImportSchedule runs, so no line is touched while a download could still
    // overwrite it.
    if (state.isRaised(rqGetSchedule)) {
        FileResult busy;
        busy.error = Msg(QStringLiteral("ScheduleStillRead"));
        return busy;
    }
    const FileResult r = refuseForeign(
        ImportSchedule(state, path), path,
        MsgFmt(QStringLiteral("NoScheduleSection"),
               {QString::number(std::min<std::size_t>(state.Info.RowCount, state.Schedule.size()))}));
    if (r.ok && r.fields > 0) state.markRowsForUpload(0, int(state.Info.RowCount) - 1);
    return r;
}

QString LinesNotTaken(const FileResult& r) {
    if (r.linesNotTaken.isEmpty()) return {};
    return MsgFmt(QStringLiteral("LinesNotTaken"),
                  {QString::number(r.linesNotTaken.first()), QString::number(r.linesNotTaken.last()),
                   QString::number(r.linesNotTaken.size()), QString::number(r.fieldsNotTaken),
                   QString::number(r.linesHeld)});
}

int KeysSkipped(const FileResult& r) {
    // Keys skipped by name plus the fields of lines beyond those held.
    return int(r.skipped.size()) + r.fieldsNotTaken;
}

QStringList ImportReport(const QString& what, const QString& path, const FileResult& r) {
    QStringList lines;
    for (const QString& key : r.skipped)
        lines << MsgFmt(QStringLiteral("Skipped"), {key});
    // The summary line is always last, after the skipped keys and the lines not taken.
    if (const QString beyond = LinesNotTaken(r); !beyond.isEmpty()) lines << beyond;
    lines << MsgFmt(QStringLiteral("ImportedFrom"),
                    {what, path, QString::number(r.fields), QString::number(KeysSkipped(r))});
    return lines;
}

bool SettingsRead(DeviceState& state) {
    constexpr uint32_t kSettingsReads = rqGetConfig | rqGetExpert | rqGetExpertWeather | rqGetSchedule;
    // Both conditions must hold: the four settings reads are stored, and allRead reports true.
    return state.readsStored(kSettingsReads) && state.allRead();
}

UpdateBackup WriteUpdateBackup(DeviceState& state, const QString& folder, const QString& port,
                               const QDateTime& when) {
    const ReadParts read = ReadParts::of(state);
    // A backup that may later be restored is refused until ReadParts reports every part read.
    if (!read.complete()) return {{}, Msg(QStringLiteral("SettingsNotRead"))};
    const BackupResult r = WriteBackup(state, read, folder, port, when, BackupKind::BeforeAction);
    if (!r.ok) return {{}, r.error};
    // A write that produced no dated copy counts as a failure, since that path is the result
    // handed back.
    if (r.datedPath.isEmpty()) return {{}, MsgFmt(QStringLiteral("NoBackupName"), {port})};
    return {r.datedPath, {}};
}

bool DiffersFromBackup(const DeviceState& state, const QString& path) {
    const CompareResult r = CompareWithSettingsFile(state, path);
    // A failed comparison counts as differing, so the restore that follows reports the problem.
    return !r.ok || r.differs;
}

QString RestoreBackup(DeviceState& state, const QString& path, QStringList* report) {
    // Checked first, so the configuration is not imported and raised when the schedule import
    // would then refuse.
    if (state.isRaised(rqGetSchedule)) return Msg(QStringLiteral("ScheduleStillRead"));
    const FileResult config = ImportConfigurationForUpload(state, path);
    if (!config.ok) return config.error;
    if (report) *report << ImportReport(Msg(QStringLiteral("ImportedConfiguration")), path, config);
    // With no line held, the configuration import alone is the whole restore.
    if (state.Info.RowCount == 0) return {}; // no line to restore
    const FileResult schedule = ImportScheduleForUpload(state, path);
    if (!schedule.ok) return schedule.error;
    if (report) *report << ImportReport(Msg(QStringLiteral("ImportedSchedule")), path, schedule);
    return {};
}

} // namespace quenda
