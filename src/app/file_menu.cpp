/*
 * Carries out the File menu's export and imports, and writes and moves the per-port backups. An
 * import first previews the file on a copy, takes a backup only if fields would change, snapshots
 * the settings, imports into the window's state, shows the affected records and pushes one undo
 * step holding the before and after snapshots. The folder last used by any file dialog is kept in
 * QSettings and offered next time. Backup writing, moving and restoring are done by the quenda::
 * functions of the same names; these methods only log their outcomes.
 */
#include "app/file_menu.h"

#include "app/main_window.h"
#include "app/undo_control.h"
#include "files/backup.h"
#include "files/settings_file.h"
#include "files/settings_upload.h"
#include "lang/texts.h"
#include "link/port_list.h"
#include "schedule/schedule_grid.h"
#include "schedule/schedule_page.h"

#include <QAction>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace quenda {

FileMenu::FileMenu(TfrmQuenda& window) : QObject(&window), w_(window) {
    const MenuItems& m = w_.menus();
    connect(m.scheduleConfigExport, &QAction::triggered, this, &FileMenu::mnuScheduleConfigExportClick);
    connect(m.configImport, &QAction::triggered, this, &FileMenu::mnuConfigImportClick);
    connect(m.scheduleImport, &QAction::triggered, this, &FileMenu::mnuScheduleImportClick);
}

// A translated description followed by " (*.ini)", so the dialogs show only .ini files.
QString FileMenu::fileFilter() const {
    return MsgFmt(QStringLiteral("QuendaConfig"), {QString::fromLatin1(kAppTitle)}) +
           QStringLiteral(" (*.ini)");
}

void FileMenu::log(const QStringList& lines) {
    for (const QString& line : lines)
        w_.AddLog(line);
}

namespace {
// The folder is stored under the "Files" group, in the same store as the typed ports.
const QString kLastFolderKey = QStringLiteral("Files/LastFolder");
// Beside the typed ports, apart from the remembered port (Disconnect deletes its key).
QSettings folderSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(kSettingsOrganization), QStringLiteral("quenda"));
}
} // namespace

QString FileMenu::startFolder() {
    const QString last = folderSettings().value(kLastFolderKey).toString();
    // A saved folder that has since gone, or none at all, falls back to the documents folder.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void FileMenu::rememberFolder(const QString& chosenFile) {
    // Keeps the folder of the chosen file, not the file itself.
    folderSettings().setValue(kLastFolderKey, QFileInfo(chosenFile).absolutePath());
}

void FileMenu::reportFailure(const QString& error) {
    w_.ShowResult(error); // logs it as well
}

void FileMenu::mnuScheduleConfigExportClick() {
    // A file of some settings and zeros for the rest would wipe a device it is imported to.
    if (!ReadParts::of(w_.state()).complete())
        return reportFailure(
            MsgFmt(QStringLiteral("ExportRefused"), {Msg(QStringLiteral("SettingsNotRead"))}));
    // The link re-reads the device while the dialog is open.
    w_.state().raise(rqRefreshAll);
    const QString path = w_.dialogs().saveFileName(&w_, Msg(QStringLiteral("ExportScheduleConfig")),
                                                   startFolder(), fileFilter(), QStringLiteral("ini"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    rememberFolder(path);
    const FileResult r = ExportSettingsFile(w_.state(), path);
    if (!r.ok) return reportFailure(r.error);
    w_.ShowResult(MsgFmt(QStringLiteral("ExportWritten"), {path}));
}

void FileMenu::mnuConfigImportClick() {
    const QString path =
        w_.dialogs().openFileName(&w_, Msg(QStringLiteral("ImportConfig")), startFolder(), fileFilter());
    if (path.isEmpty()) return;
    rememberFolder(path);
    // Read on a copy first: a file refused, or one that changes nothing, takes no backup.
    const ImportPreview preview = PreviewImport(w_.state(), path, SettingsPart::Configuration);
    // A refused file stops here, before any backup or change is made.
    if (!preview.ok) return reportFailure(preview.error);
    UndoControl& undo = *w_.undo();
    if (preview.fields > 0)
        undo.backupBefore(MsgFmt(QStringLiteral("UndoImport"), {QFileInfo(path).fileName()}));
    // Taken after the backup and before the import; this becomes the undo step's "before".
    const SettingsSnapshot before = undo.snapshot();
    const FileResult r = ImportConfigurationForUpload(w_.state(), path);
    if (!r.ok) return reportFailure(r.error);
    // Only the configuration is shown, since this import leaves the schedule lines untouched.
    showConfiguration();
    reportImport(path, r);
    pushImport(path, before, SettingsPart::Configuration);
}

// Each skipped key gets its log line; the count of both is the action's result.
void FileMenu::reportImport(const QString& path, const FileResult& r) {
    for (const QString& key : r.skipped)
        w_.AddLog(MsgFmt(QStringLiteral("Skipped"), {key}));
    // LinesNotTaken gives an empty text when all lines were taken, and then nothing is logged.
    if (const QString beyond = LinesNotTaken(r); !beyond.isEmpty()) w_.AddLog(beyond);
    w_.ShowResult(MsgFmt(QStringLiteral("ImportDone"), {QFileInfo(path).fileName(), QString::number(r.fields),
                                                        QString::number(KeysSkipped(r))}));
}

void FileMenu::pushImport(const QString& path, const SettingsSnapshot& before, SettingsPart part) {
    UndoControl& undo = *w_.undo();
    // What the import put into the records counts as read: a redo sends it again.
    SettingsSnapshot after = TakeSnapshot(w_.state(), true);
    const QString name = QFileInfo(path).fileName();
    // The text is a lambda, so the undo entry is worded in whatever language is loaded when it is
    // shown.
    undo.push(OverwriteStep{.text = [name] { return MsgFmt(QStringLiteral("UndoImport"), {name}); },
                            .part = part,
                            .before = before,
                            .after = std::move(after)});
}

void FileMenu::showSettings() {
    showConfiguration();
    w_.RecordStored(RecordKind::ScheduleRow);
}

void FileMenu::showConfiguration() {
    // Shown like records read from the device (the information record's views show
    // names and units of the configuration too).
    for (const RecordKind kind :
         {RecordKind::Info, RecordKind::Config, RecordKind::Expert, RecordKind::ExpertWeather})
        w_.RecordStored(kind);
    // Repaints the schedule grid, which shows names and units taken from the configuration.
    qobject_cast<SchedulePage*>(w_.page(PageId::Schedule))->grid()->update();
}

void FileMenu::mnuScheduleImportClick() {
    // Returns without a message while a schedule download is pending.
    if (w_.state().isRaised(rqGetSchedule)) return; // a download would overwrite the lines
    const QString path =
        w_.dialogs().openFileName(&w_, Msg(QStringLiteral("ImportSchedule")), startFolder(), fileFilter());
    if (path.isEmpty()) return;
    rememberFolder(path);
    // Read on a copy first: a file refused, or one that changes nothing, takes no backup.
    const ImportPreview preview = PreviewImport(w_.state(), path, SettingsPart::Schedule);
    if (!preview.ok) return reportFailure(preview.error);
    const QString name = QFileInfo(path).fileName();
    UndoControl& undo = *w_.undo();
    // Written before the question closes, so a Yes goes to the device at once.
    if (preview.fields > 0) undo.backupBefore(MsgFmt(QStringLiteral("UndoImport"), {name}));
    // Only a whole-schedule import that changes fields asks first; a partial one goes ahead at
    // once.
    if (preview.wholeSchedule && preview.fields > 0) {
        QString ask = MsgFmt(QStringLiteral("ScheduleImportAskText"),
                             {name, MsgCount(QStringLiteral("CountLines"), preview.lines),
                              MsgCount(QStringLiteral("CountFields"), preview.fields)});
        if (const QString beyond = LinesNotTaken(preview.file); !beyond.isEmpty())
            ask = beyond + QStringLiteral("\n\n") + ask;
        // On No, the import is abandoned, but the backup above has already been written.
        if (!undo.confirm(QStringLiteral("ScheduleImport"), Msg(QStringLiteral("ScheduleImportAskCaption")),
                          ask))
            return;
    }
    const SettingsSnapshot before = undo.snapshot();
    const FileResult r = ImportScheduleForUpload(w_.state(), path);
    if (!r.ok) return reportFailure(r.error);
    // Only the schedule row is re-shown, not the configuration records.
    w_.RecordStored(RecordKind::ScheduleRow);
    reportImport(path, r);
    pushImport(path, before, SettingsPart::Schedule);
}

void FileMenu::WriteBackup(const QString& port, const QString& before) {
    // Nothing is written while not connected.
    if (!w_.isConnected()) return;
    const BackupResult r =
        quenda::WriteBackup(w_.state(), ReadParts::of(w_.state()), w_.programDir(), port, w_.clock().now(),
                            before.isEmpty() ? BackupKind::Routine : BackupKind::BeforeAction);
    if (!r.ok) return reportFailure(r.error);
    // Logged when nothing was written.
    if (r.nothing) return w_.AddLog(Msg(QStringLiteral("BackupSkipped")));
    // A result with no path and no "nothing" flag returns without a log line.
    if (r.path.isEmpty()) return;
    w_.AddLog(before.isEmpty()
                  ? MsgFmt(QStringLiteral("BackupWritten"), {r.path, r.datedPath})
                  : MsgFmt(QStringLiteral("BackupBeforeWritten"), {before, r.path, r.datedPath}));
}

void FileMenu::CarryOverBackups(const QString& oldPort, const QString& newPort) {
    const CarryOverResult r = quenda::CarryOverBackups(w_.programDir(), oldPort, newPort);
    // The log line appears only if at least one backup was renamed; every failed rename gets its
    // own line.
    if (r.carried > 0)
        w_.AddLog(MsgFmt(QStringLiteral("BackupsCarriedOver"),
                         {BackupFileName(oldPort), BackupFileName(newPort), QString::number(r.carried)}));
    for (const QString& path : r.failed)
        w_.AddLog(MsgFmt(QStringLiteral("CannotRename"), {path}));
}

QString FileMenu::RestoreBackup(const QString& path) {
    QStringList report;
    const QString error = quenda::RestoreBackup(w_.state(), path, &report);
    log(report);
    // The records are shown again even when an error is returned, so whatever part was restored is
    // visible.
    showSettings();
    return error;
}

} // namespace quenda
