// Where the window keeps its backups, and what an older version left beside the program.
#include "app/main_window.h"

#include "files/backup.h"
#include "lang/texts.h"

#include <QFileInfo>

namespace quenda {

QString TfrmQuenda::chooseProgramDir(const QString& exe) {
    // A folder given by the caller (tests) is used as before; otherwise backups live in
    // the user's data folder, never beside the program, and what an older version left
    // there is brought over.
    QString note;
    if (!options_.programDir.isEmpty()) {
        programDir_ = ChooseBackupFolder(options_.programDir, &note);
        return note;
    }
    programDir_ = UserBackupFolder();
    const QString oldFolder = QFileInfo(exe).absolutePath();
    const MovedBackups moved = MoveOldBackups(oldFolder, programDir_);
    if (moved.moved.size() == 1)
        note = MsgFmt(QStringLiteral("BackupMoved"), {oldFolder, programDir_});
    else if (!moved.moved.isEmpty())
        note = MsgFmt(QStringLiteral("BackupsMoved"),
                      {QString::number(moved.moved.size()), oldFolder, programDir_});
    for (const QString& failure : moved.failed)
        note += (note.isEmpty() ? QString() : QStringLiteral("\n")) +
                MsgFmt(QStringLiteral("BackupNotMoved"), {failure});
    return note;
}

} // namespace quenda
