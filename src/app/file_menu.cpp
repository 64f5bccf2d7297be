#include "app/file_menu.h"

#include "app/main_window.h"
#include "files/backup.h"
#include "files/settings_file.h"
#include "files/settings_upload.h"
#include "lang/texts.h"
#include "schedule/schedule_grid.h"
#include "schedule/schedule_page.h"

#include <QAction>

namespace quenda {

FileMenu::FileMenu(TfrmQuenda& window) : QObject(&window), w_(window) {
    const std::pair<const char*, void (FileMenu::*)()> entries[] = {
        {"mnuScheduleConfigExport", &FileMenu::mnuScheduleConfigExportClick},
        {"mnuConfigImport", &FileMenu::mnuConfigImportClick},
        {"mnuScheduleImport", &FileMenu::mnuScheduleImportClick},
    };
    for (const auto& [name, slot] : entries)
        if (auto* a = w_.findChild<QAction*>(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, slot);
}

QString FileMenu::fileFilter() const {
    return MsgFmt(QStringLiteral("QuendaConfig"), {QString::fromLatin1(kAppTitle)}) +
           QStringLiteral(" (*.ini)");
}

void FileMenu::log(const QStringList& lines) {
    for (const QString& line : lines)
        w_.AddLog(line);
}

void FileMenu::reportFailure(const QString& error) {
    w_.SetStatus(error); // logs it as well
}

void FileMenu::mnuScheduleConfigExportClick() {
    // A file of some settings and zeros for the rest would wipe a device it is imported to.
    if (!ReadParts::of(w_.state()).complete())
        return reportFailure(
            MsgFmt(QStringLiteral("ExportRefused"), {Msg(QStringLiteral("SettingsNotRead"))}));
    // The link re-reads the device while the dialog is open.
    w_.state().raise(rqRefreshAll);
    const QString path = w_.dialogs().saveFileName(&w_, Msg(QStringLiteral("ExportScheduleConfig")),
                                                   w_.programDir(), fileFilter(), QStringLiteral("ini"));
    if (path.isEmpty()) return;
    const FileResult r = ExportSettingsFile(w_.state(), path);
    if (!r.ok) return reportFailure(r.error);
    w_.AddLog(QStringLiteral("Schedule and configuration written to ") + path);
}

void FileMenu::mnuConfigImportClick() {
    const QString path =
        w_.dialogs().openFileName(&w_, Msg(QStringLiteral("ImportConfig")), w_.programDir(), fileFilter());
    if (path.isEmpty()) return;
    const FileResult r = ImportConfigurationForUpload(w_.state(), path);
    if (!r.ok) return reportFailure(r.error);
    log(ImportReport(QStringLiteral("Configuration"), path, r));
    showConfiguration();
}

void FileMenu::showConfiguration() {
    // Shown like records read from the device (the information record's views show
    // names and units of the configuration too).
    for (const RecordKind kind :
         {RecordKind::Info, RecordKind::Config, RecordKind::Expert, RecordKind::ExpertWeather})
        w_.RecordStored(kind);
    qobject_cast<SchedulePage*>(w_.page(PageId::Schedule))->grid()->update();
}

void FileMenu::mnuScheduleImportClick() {
    if (w_.state().isRaised(rqGetSchedule)) return; // a download would overwrite the lines
    const QString path =
        w_.dialogs().openFileName(&w_, Msg(QStringLiteral("ImportSchedule")), w_.programDir(), fileFilter());
    if (path.isEmpty()) return;
    const FileResult r = ImportScheduleForUpload(w_.state(), path);
    if (!r.ok) return reportFailure(r.error);
    log(ImportReport(QStringLiteral("Schedule"), path, r));
    w_.RecordStored(RecordKind::ScheduleRow);
}

void FileMenu::WriteBackup(const QString& port) {
    if (!w_.isConnected()) return;
    const BackupResult r =
        quenda::WriteBackup(w_.state(), ReadParts::of(w_.state()), w_.programDir(), port, w_.clock().now());
    if (!r.ok) return reportFailure(r.error);
    if (r.nothing) return w_.AddLog(Msg(QStringLiteral("BackupSkipped")));
    if (!r.path.isEmpty())
        w_.AddLog(QStringLiteral("Backup written: ") + r.path + QStringLiteral(", ") + r.datedPath);
}

void FileMenu::CarryOverBackups(const QString& oldPort, const QString& newPort) {
    const CarryOverResult r = quenda::CarryOverBackups(w_.programDir(), oldPort, newPort);
    if (r.carried > 0)
        w_.AddLog(MsgFmt(QStringLiteral("BackupsCarriedOver"),
                         {BackupFileName(oldPort), BackupFileName(newPort), QString::number(r.carried)}));
    for (const QString& path : r.failed)
        w_.AddLog(QStringLiteral("Cannot rename ") + path);
}

QString FileMenu::RestoreBackup(const QString& path) {
    QStringList report;
    const QString error = quenda::RestoreBackup(w_.state(), path, &report);
    log(report);
    showConfiguration();
    w_.RecordStored(RecordKind::ScheduleRow);
    return error;
}

} // namespace quenda
