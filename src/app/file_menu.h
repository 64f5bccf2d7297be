// The File menu's settings-file entries (export, the two imports) and the backup
// written whenever a connected link is stopped or moved to another port.
// Window's thread only.
#pragma once

#include "files/settings_snapshot.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace quenda {

class TfrmQuenda;
struct FileResult;

class FileMenu : public QObject {
    Q_OBJECT
public:
    explicit FileMenu(TfrmQuenda& window);

    // The backup of the port's settings, while connected; logs the path (and the action
    // it was written `before`, if any) or the failure.
    void WriteBackup(const QString& port, const QString& before = {});
    // The backups named after an old name of a port take its new name; logs what moved.
    void CarryOverBackups(const QString& oldPort, const QString& newPort);

    // A settings file into the records and the schedule lines held now, shown, and
    // raised for upload; an error text, empty on success.
    QString RestoreBackup(const QString& path);

    // Where the export, import and firmware dialogs open: the folder of the file last
    // chosen in one of them, else the user's documents folder.
    static QString startFolder();
    static void rememberFolder(const QString& chosenFile);

public slots:
    void mnuScheduleConfigExportClick();
    void mnuConfigImportClick();
    void mnuScheduleImportClick();

    // The configuration records and the schedule lines on every page that shows them.
    void showSettings();

private:
    QString fileFilter() const;
    void reportFailure(const QString& error);
    void log(const QStringList& lines);
    void reportImport(const QString& path, const FileResult& r);
    // The configuration records on every page that shows them.
    void showConfiguration();
    // An import of `path` into `part` as one undo step: `import` ran on the state already.
    void pushImport(const QString& path, const SettingsSnapshot& before, SettingsPart part);
    TfrmQuenda& w_;
};

} // namespace quenda
