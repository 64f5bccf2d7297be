// Settings files on their way to the device: an import raises the uploads that carry
// it there, the backup written before a firmware update is restored the same way, and
// a complete read says when the tool holds what the device holds. The window and the
// command-line program run these on the side that owns DeviceState's records.
#pragma once

#include "files/settings_file.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quenda {

// The configuration sections into the records, then the three record writes raised
// (File > Import configuration). A file with none of these sections is refused; one
// from which no key was taken raises nothing.
FileResult ImportConfigurationForUpload(DeviceState& state, const QString& path);
// Each schedule line held now from its section, then those lines marked for upload
// (File > Import schedule). Refused while a schedule download is pending (it would
// overwrite the lines), and for a file with no section of a line held; one from which
// no key was taken marks nothing. Lines not read from the device are not sent.
FileResult ImportScheduleForUpload(DeviceState& state, const QString& path);

// The log lines of an import of `what` ("Configuration", "Schedule") from `path`: one per
// key skipped, one for the lines beyond the device's, then how many keys it took and skipped.
QStringList ImportReport(const QString& what, const QString& path, const FileResult& r);
// The line naming the file's lines the device does not hold, and why; empty when none.
QString LinesNotTaken(const FileResult& r);
// The keys an import did not take: those skipped and those of lines not held.
int KeysSkipped(const FileResult& r);

// The configuration records and every schedule line have been read from the device,
// and no read of them is pending.
bool SettingsRead(DeviceState& state);

// The settings before a firmware update: the path of the dated copy of the port's
// backup in `folder` (later backups of the port do not overwrite it), or the reason it
// failed. It may be restored, so it is refused until the device has been read completely.
struct UpdateBackup {
    QString path;
    QString error;
};
UpdateBackup WriteUpdateBackup(DeviceState& state, const QString& folder, const QString& port,
                               const QDateTime& when);
// Whether the settings read after an update differ from the backup; an unreadable
// backup counts as differing, for the restore to report.
bool DiffersFromBackup(const DeviceState& state, const QString& path);
// The backup into the records and the schedule lines held now, raised for upload:
// both imports above, their log lines appended to `report` when given. An error text,
// empty on success.
QString RestoreBackup(DeviceState& state, const QString& path, QStringList* report = nullptr);

} // namespace quenda
