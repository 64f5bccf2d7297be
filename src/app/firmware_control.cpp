#include "app/firmware_control.h"

#include "app/file_menu.h"
#include "app/main_window.h"
#include "lang/texts.h"
#include "link/firmware.h"
#include "pages/page.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <utility>

namespace quenda {

namespace {
const QString kFamily = QStringLiteral("Drevanilux 2.x");
const QString kFilePrefix = QStringLiteral("Drevanilux2x");
const QString kExtension = QStringLiteral(".qfw");
constexpr int kBarSteps = 1000;
constexpr int kRestoreCheckMs = 100;
} // namespace

FirmwareControl::FirmwareControl(TfrmQuenda& window) : QObject(&window), w_(window) {
    bar_ = new QProgressBar(w_.statusBar());
    bar_->setObjectName(QStringLiteral("pbFirmware"));
    bar_->setRange(0, kBarSteps);
    bar_->setMaximumWidth(200);
    w_.statusBar()->addPermanentWidget(bar_);
    bar_->hide();
    cancel_ = new QToolButton(w_.statusBar());
    cancel_->setObjectName(QStringLiteral("btnFirmwareCancel"));
    cancel_->setText(Msg(QStringLiteral("FirmwareCancel")));
    w_.statusBar()->addPermanentWidget(cancel_);
    cancel_->hide();
    connect(cancel_, &QToolButton::clicked, this, &FirmwareControl::btnFirmwareCancelClick);
    restoreCheck_ = new QTimer(this);
    restoreCheck_->setInterval(kRestoreCheckMs);
    connect(restoreCheck_, &QTimer::timeout, this, &FirmwareControl::checkRestore);
    connect(w_.menus().firmwareUpdate, &QAction::triggered, this, &FirmwareControl::mnuFirmwareUpdateClick);
}

void FirmwareControl::setBackup(BackupWriter write, BackupRestorer restore, BackupCheck differs) {
    write_ = std::move(write);
    restore_ = std::move(restore);
    differs_ = std::move(differs);
}

void FirmwareControl::mnuFirmwareUpdateClick() {
    if (!w_.dialogs().askYesNo(&w_, Msg(QStringLiteral("FlashDlgCaption")),
                               Msg(QStringLiteral("FlashDlgText"))))
        return;
    chosen_.clear();
    // While the application runs, the file is chosen and checked, then the settings kept,
    // and only then the bootloader started: a cancelled dialog leaves the device as it was.
    // A device in its bootloader already gets the dialog when the link asks for the file.
    if (w_.isConnected()) {
        const QString file = chooseCheckedFile();
        if (file.isEmpty()) return; // cancelled or refused: it said which
        // The update resets every setting: keep them first while the application can be read.
        if (write_) {
            const Backup b = write_();
            if (b.path.isEmpty()) {
                w_.ShowResult(MsgFmt(QStringLiteral("BackupFailed"), {b.error}));
                // The user may still want the new firmware, knowing the settings are lost.
                if (!w_.dialogs().askYesNo(&w_, Msg(QStringLiteral("FlashDlgCaption")),
                                           MsgFmt(QStringLiteral("NoBackupDlgText"), {b.error})))
                    return;
                backupPath_.clear();
            } else {
                w_.AddLog(MsgFmt(QStringLiteral("BackupBeforeUpdate"), {b.path}));
                backupPath_ = b.path;
                backupPort_ = w_.portName();
            }
            transferred_ = false;
            restoreCheck_->stop();
        }
        chosen_ = file;
    }
    w_.state().raise(rqFirmwareUpdate);
}

QString FirmwareControl::openFirmwareDialog() {
    // Like the settings files: the folder last used, else the user's documents.
    const QString dir = FileMenu::startFolder();
    const QString title = MsgFmt(QStringLiteral("ChooseFirmware"), {kFamily});
    const QString filter = MsgFmt(QStringLiteral("FirmwareFile"), {kFamily}) + QStringLiteral(" (") +
                           kFilePrefix + QLatin1Char('*') + kExtension + QLatin1Char(')');
    QString chosen = w_.dialogs().openFileName(
        &w_, title, QDir(dir).filePath(kFilePrefix + QLatin1Char('5') + kExtension), filter);
    if (chosen.isEmpty()) return {};
    FileMenu::rememberFolder(chosen);
    // The default extension, for a name typed without one.
    if (QFileInfo(chosen).suffix().isEmpty() && !QFileInfo::exists(chosen)) chosen += kExtension;
    return chosen;
}

QString FirmwareControl::chooseCheckedFile() {
    const QString path = openFirmwareDialog();
    if (path.isEmpty()) {
        w_.ShowResult(Msg(QStringLiteral("FirmwareUpdateCancelled")));
        return {};
    }
    // The keeper's words first; the file's own figures after them, for support. The dialog
    // does not come back by itself: the keeper chooses again from the menu.
    const QString name = QFileInfo(path).fileName();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        w_.ShowResult(MsgFmt(QStringLiteral("FirmwareFileUnreadable"), {name, f.errorString()}));
        return {};
    }
    auto image = std::make_unique<FirmwareImage>();
    const FirmwareFileCheck check = ReadFirmwareFile(f.read(kFirmwareImageSize + 1), *image);
    if (check.accepted()) return path;
    const QString why =
        check.message().isEmpty() ? Msg(QStringLiteral("CtlFirmwareTooLong")) : check.message();
    w_.ShowResult(MsgFmt(QStringLiteral("FirmwareFileRefused"), {name, why}));
    return {};
}

QString FirmwareControl::ChooseFirmwareFile() {
    QString chosen = std::exchange(chosen_, QString());
    if (chosen.isEmpty()) chosen = openFirmwareDialog();
    if (!chosen.isEmpty()) w_.ShowPage(PageId::Messages);
    return chosen;
}

void FirmwareControl::SetProgress(uint64_t done, uint64_t total) {
    bar_->setValue(total ? int(std::min(done, total) * kBarSteps / total) : 0);
    bar_->show();
}

void FirmwareControl::SetProgressText(const QString& text) {
    bar_->setFormat(text);
    bar_->setTextVisible(true);
    cancel_->show();
}

void FirmwareControl::btnFirmwareCancelClick() {
    if (!bar_->isVisible()) return;
    w_.AddLog(Msg(QStringLiteral("FirmwareCancelled")));
    const QString port = w_.links().port();
    w_.links().stop();
    w_.links().connectTo(port);
}

void FirmwareControl::TransferEnded() {
    bar_->hide();
    cancel_->hide();
    if (!backupPath_.isEmpty()) transferred_ = true;
}

void FirmwareControl::Connected() {
    chosen_.clear(); // the application again: a file chosen for a bootloader that never asked
    // The offer waits until the returned device's settings are read.
    if (transferred_) restoreCheck_->start();
}

void FirmwareControl::checkRestore() {
    if (!transferred_) return restoreCheck_->stop();
    if (!w_.isConnected()) return restoreCheck_->stop(); // back in the bootloader, or gone: until it answers
    if (w_.portName() != backupPort_) {
        // Another device: the backup is not its own.
        transferred_ = false;
        return restoreCheck_->stop();
    }
    if (!SettingsRead(w_.state())) return;
    restoreCheck_->stop();
    transferred_ = false;
    const QString path = std::exchange(backupPath_, QString());
    // A device that kept its settings needs nothing back.
    if (differs_ && !differs_(path)) return;
    offerRestore(path);
}

void FirmwareControl::offerRestore(const QString& path) {
    if (!restore_) return;
    // The restore overwrites the device wholesale too: what it holds now is kept first,
    // before the question closes.
    w_.fileMenu()->WriteBackup(w_.portName(), Msg(QStringLiteral("RestoreDlgCaption")));
    if (!w_.dialogs().askYesNo(&w_, Msg(QStringLiteral("RestoreDlgCaption")),
                               MsgFmt(QStringLiteral("RestoreDlgText"), {path})))
        return; // the file stays where it is
    if (const QString error = restore_(path); !error.isEmpty())
        w_.AddLog(MsgFmt(QStringLiteral("RestoreFailed"), {error}));
    else
        w_.AddLog(MsgFmt(QStringLiteral("RestoredFrom"), {path}));
}

} // namespace quenda
