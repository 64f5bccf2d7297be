// The firmware update as the window sees it: the menu item and its warning, the file
// dialog the link asks for, the transfer's progress in the status bar, and the
// settings backup written before an update with the offer to upload it afterwards.
// Window's thread only.
#pragma once

#include "files/settings_upload.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QProgressBar;
class QToolButton;
class QTimer;

namespace quenda {

class TfrmQuenda;

class FirmwareControl : public QObject {
    Q_OBJECT
public:
    // Writes a backup of the device's settings: its path, or the reason it failed.
    using Backup = UpdateBackup;
    using BackupWriter = std::function<Backup()>;
    // Loads a backup into the device-state block and raises its uploads; an error
    // text, empty on success.
    using BackupRestorer = std::function<QString(const QString& path)>;
    // Whether the device's settings, as read after the update, differ from the backup.
    using BackupCheck = std::function<bool(const QString& path)>;

    explicit FirmwareControl(TfrmQuenda& window);

    // Without a writer no backup is made before an update. Without a check every
    // return from a transfer counts as a reset.
    void setBackup(BackupWriter write, BackupRestorer restore, BackupCheck differs = {});

    // The link's file dialog: the file chosen before the bootloader started, once, else the
    // dialog's path, empty when cancelled.
    QString ChooseFirmwareFile();
    void SetProgress(uint64_t done, uint64_t total);
    // The block on its way, shown in the bar (not logged: one log line per step).
    void SetProgressText(const QString& text);
    void TransferEnded();
    // The application answers again (the window's controls were enabled).
    void Connected();

    QProgressBar* progressBar() const { return bar_; }
    QToolButton* cancelButton() const { return cancel_; }

public slots:
    void mnuFirmwareUpdateClick();
    // Ends the transfer between two blocks. The device stays in its bootloader, which
    // takes a new update, so stopping there cannot leave it unusable; a fresh link
    // finds the bootloader again.
    void btnFirmwareCancelClick();

private:
    QString openFirmwareDialog();
    // A file the dialog gave that reads as a firmware image; empty when cancelled or refused
    // (the status bar and the log say which).
    QString chooseCheckedFile();
    // Polled after the return from a transfer until the device's settings are read.
    void checkRestore();
    void offerRestore(const QString& path);

    TfrmQuenda& w_;
    QProgressBar* bar_ = nullptr;
    QToolButton* cancel_ = nullptr;
    BackupWriter write_;
    BackupRestorer restore_;
    BackupCheck differs_;
    QString chosen_;           // the file for the bootloader about to start
    QString backupPath_;       // written before the update now under way
    QString backupPort_;       // of the device it was read from
    bool transferred_ = false; // a transfer ran since that backup
    QTimer* restoreCheck_ = nullptr;
};

} // namespace quenda
