// Automatic backups of the settings: "Backup_<port>.ini", brought up to date in place,
// and dated copies of it in a "backups" folder beside it. A copy is routine (disconnect,
// quit, port switch) or taken before an action that overwrites the device wholesale;
// each kind keeps its own newest ten per port, so routine copies never push out one a
// keeper may need after an update, an import or the reef defaults.
#pragma once

#include "files/settings_file.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace quenda {

// Dated copies kept per port and kind.
inline constexpr int kDatedBackupsKept = 10;

enum class BackupKind : uint8_t { Routine, BeforeAction };

// "Backup_<name>.ini" for a port name or entry: cut before its first space, reduced to
// its base name (a device path), characters unsafe in a file name replaced by '_'.
// Empty when no name is left.
QString BackupFileName(const QString& port);

// The folder backups go to: the program's own when it can be written, else the
// per-user data folder (created), and `note` says so. Ends with '/'.
QString ChooseBackupFolder(const QString& programFolder, QString* note = nullptr);

// The per-user data folder (created), where the tool keeps its backups. Ends with '/'.
QString UserBackupFolder();

// Backups an older version kept beside the program, brought to `to`: "Backup_*.ini" and
// their dated copies. One that `to` holds already stays where it is; one that cannot
// be removed from `from` is copied.
struct MovedBackups {
    QStringList moved;  // source paths now in `to`
    QStringList failed; // "path: reason"
};
MovedBackups MoveOldBackups(const QString& from, const QString& to);

// The folder of the dated copies for backups kept in `folder`.
QString BackupsFolder(const QString& folder);

struct BackupResult : FileResult {
    QString path;         // the backup written; empty when the port gives no name
    QString datedPath;    // its dated copy
    bool nothing = false; // nothing was read: no file touched
};

// Brings the backup for `port` in `folder` up to date with what `read` holds (what was
// not read keeps the file's values), then writes its dated copy of `kind` stamped `when`
// and removes the oldest copies of that port and kind beyond kDatedBackupsKept. No copy
// is written when the newest one holds the same text: that one is the dated copy (made
// a before-action copy when `kind` asks for one). A port that gives no name, or nothing
// read, writes nothing and succeeds.
BackupResult WriteBackup(const DeviceState& state, const ReadParts& read, const QString& folder,
                         const QString& port, const QDateTime& when, BackupKind kind = BackupKind::Routine);

// The name of a dated copy of "<base>.ini" stamped `when` (to the millisecond), of `kind`:
// names sort by their stamps, and the kind keeps its rule across restarts.
QString DatedCopyName(const QString& base, const QDateTime& when, BackupKind kind);

// Renames the backup of `oldPort` in `folder` and its dated copies to the names of
// `newPort`, once a port is known by another name; a file whose new name is taken
// stays. The number of files renamed, and what could not be renamed.
struct CarryOverResult {
    int carried = 0;
    QStringList failed;
};
CarryOverResult CarryOverBackups(const QString& folder, const QString& oldPort, const QString& newPort);

} // namespace quenda
