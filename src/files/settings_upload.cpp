#include "files/settings_upload.h"

#include "files/backup.h"
#include "lang/texts.h"

#include <QFileInfo>
#include <algorithm>

namespace quenda {

namespace {
// A file without a section the import reads is no settings file for it: refused.
FileResult refuseForeign(FileResult r, const QString& path, const QString& lacking) {
    if (r.ok && !r.sectionFound) {
        r.ok = false;
        r.error =
            QStringLiteral("Nothing imported from %1: %2").arg(QFileInfo(path).absoluteFilePath(), lacking);
    }
    return r;
}
} // namespace

FileResult ImportConfigurationForUpload(DeviceState& state, const QString& path) {
    const FileResult r = refuseForeign(
        ImportConfiguration(state, path), path,
        QStringLiteral("it holds no section [Config], [Weather], [Names], [RC5] or [TimeZone]"));
    if (r.ok && r.fields > 0) state.raise(rqConfigImport);
    return r;
}

FileResult ImportScheduleForUpload(DeviceState& state, const QString& path) {
    if (state.isRaised(rqGetSchedule)) {
        FileResult busy;
        busy.error = QStringLiteral("the schedule is still being read");
        return busy;
    }
    const FileResult r =
        refuseForeign(ImportSchedule(state, path), path,
                      QStringLiteral("it holds no section for one of the %1 schedule lines the device holds")
                          .arg(std::min<std::size_t>(state.Info.RowCount, state.Schedule.size())));
    if (r.ok && r.fields > 0) state.markRowsForUpload(0, int(state.Info.RowCount) - 1);
    return r;
}

QStringList ImportReport(const QString& what, const QString& path, const FileResult& r) {
    QStringList lines;
    for (const QString& key : r.skipped)
        lines << QStringLiteral("Skipped ") + key;
    lines << QStringLiteral("%1 imported from %2: %3 keys taken, %4 skipped")
                 .arg(what, path)
                 .arg(r.fields)
                 .arg(r.skipped.size());
    return lines;
}

bool SettingsRead(DeviceState& state) {
    constexpr uint32_t kSettingsReads = rqGetConfig | rqGetExpert | rqGetExpertWeather | rqGetSchedule;
    return state.readsStored(kSettingsReads) && state.allRead();
}

UpdateBackup WriteUpdateBackup(DeviceState& state, const QString& folder, const QString& port,
                               const QDateTime& when) {
    const ReadParts read = ReadParts::of(state);
    if (!read.complete()) return {{}, Msg(QStringLiteral("SettingsNotRead"))};
    const BackupResult r = WriteBackup(state, read, folder, port, when);
    if (!r.ok) return {{}, r.error};
    if (r.datedPath.isEmpty()) return {{}, QStringLiteral("no file name for port \"%1\"").arg(port)};
    return {r.datedPath, {}};
}

bool DiffersFromBackup(const DeviceState& state, const QString& path) {
    const CompareResult r = CompareWithSettingsFile(state, path);
    return !r.ok || r.differs;
}

QString RestoreBackup(DeviceState& state, const QString& path, QStringList* report) {
    if (state.isRaised(rqGetSchedule)) return QStringLiteral("the schedule is still being read");
    const FileResult config = ImportConfigurationForUpload(state, path);
    if (!config.ok) return config.error;
    if (report) *report << ImportReport(QStringLiteral("Configuration"), path, config);
    if (state.Info.RowCount == 0) return {}; // no line to restore
    const FileResult schedule = ImportScheduleForUpload(state, path);
    if (!schedule.ok) return schedule.error;
    if (report) *report << ImportReport(QStringLiteral("Schedule"), path, schedule);
    return {};
}

} // namespace quenda
