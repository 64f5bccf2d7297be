#include "files/settings_upload.h"

#include "files/backup.h"

namespace quenda {

FileResult ImportConfigurationForUpload(DeviceState& state, const QString& path) {
    FileResult r = ImportConfiguration(state, path);
    if (r.ok) state.raise(rqConfigImport);
    return r;
}

FileResult ImportScheduleForUpload(DeviceState& state, const QString& path) {
    if (state.isRaised(rqGetSchedule)) return {false, QStringLiteral("the schedule is still being read")};
    FileResult r = ImportSchedule(state, path);
    if (r.ok) state.markRowsForUpload(0, int(state.Info.RowCount) - 1);
    return r;
}

bool SettingsRead(DeviceState& state) {
    constexpr uint32_t kSettingsReads = rqGetConfig | rqGetExpert | rqGetExpertWeather | rqGetSchedule;
    return state.readsStored(kSettingsReads) && state.allRead();
}

UpdateBackup WriteUpdateBackup(const DeviceState& state, const QString& folder, const QString& port,
                               const QDateTime& when) {
    const BackupResult r = WriteBackup(state, folder, port, when);
    if (!r.ok) return {{}, r.error};
    if (r.datedPath.isEmpty()) return {{}, QStringLiteral("no file name for port \"%1\"").arg(port)};
    return {r.datedPath, {}};
}

bool DiffersFromBackup(const DeviceState& state, const QString& path) {
    const CompareResult r = CompareWithSettingsFile(state, path);
    return !r.ok || r.differs;
}

QString RestoreBackup(DeviceState& state, const QString& path) {
    if (state.isRaised(rqGetSchedule)) return QStringLiteral("the schedule is still being read");
    if (const FileResult config = ImportConfigurationForUpload(state, path); !config.ok) return config.error;
    if (const FileResult schedule = ImportScheduleForUpload(state, path); !schedule.ok) return schedule.error;
    return {};
}

} // namespace quenda
