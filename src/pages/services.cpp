/*
 * Implements the desktop seams with Qt. The Dialogs methods use modal message boxes and file and
 * input dialogs. Task-bar progress sends a launcher-entry Update signal on the session bus after
 * each change of progress or state. createTaskbarProgress gives none when no session bus is
 * connected.
 */
#include "pages/services.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileDialog>
#include <QInputDialog>
#include <QVariantMap>

namespace quenda {

bool Dialogs::askYesNo(QWidget* parent, const QString& caption, const QString& text) {
    return QMessageBox::warning(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool Dialogs::askYesNoOnce(QWidget* parent, const QString& caption, const QString& text,
                           const QString& dontAskText, bool& dontAskAgain) {
    // Built by hand rather than through the static warning() so that a check box can be added.
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    auto* check = new QCheckBox(dontAskText, &box);
    box.setCheckBox(check);
    const bool yes = box.exec() == QMessageBox::Yes;
    // The tick is read after exec returns, whichever button closed the box, so it is reported even
    // with No.
    dontAskAgain = check->isChecked();
    return yes;
}

QString Dialogs::openFileName(QWidget* parent, const QString& title, const QString& dir,
                              const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

void Dialogs::about(QWidget* parent, const QString& caption, const QString& text) {
    // Allocated on the heap and shown with open(), so the call returns at once. WA_DeleteOnClose
    // frees the box when it closes.
    auto* box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Dialogs::aboutQt(QWidget* parent, const QString& caption) {
    QMessageBox::aboutQt(parent, caption);
}

QString Dialogs::askText(QWidget* parent, const QString& caption, const QString& label,
                         const QStringList& offered) {
    bool ok = false;
    // An editable combo with the first offered item preselected. A cancelled dialog gives an empty
    // string.
    const QString text = QInputDialog::getItem(parent, caption, label, offered, 0, true, &ok);
    return ok ? text : QString();
}

QString Dialogs::saveFileName(QWidget* parent, const QString& title, const QString& dir,
                              const QString& filter, const QString& defaultSuffix) {
    QFileDialog d(parent, title, dir, filter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setDefaultSuffix(defaultSuffix); // the overwrite question then names the full file
    // Cancelling, or accepting with no file selected, gives an empty string.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
    return d.selectedFiles().constFirst();
}

namespace {

// Docks and panels on Linux show progress for a launcher entry announced on the
// session bus; without a bus there is no service.
class LauncherEntryProgress : public TaskbarProgress {
public:
    void setProgress(uint64_t completed, uint64_t total) override {
        // A zero total reports 0 instead of dividing by zero; 3 of 4 gives 0.75.
        progress_ = total ? double(completed) / double(total) : 0.0;
        send();
    }
    void setState(State s) override {
        state_ = s;
        send();
    }

private:
    void send() {
        QDBusMessage m = QDBusMessage::createSignal(
            QStringLiteral("/com/canonical/unity/launcherentry/quenda"),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
        QVariantMap props;
        props.insert(QStringLiteral("progress"), progress_);
        props.insert(QStringLiteral("progress-visible"), true);
        // Only the Error state marks the entry urgent; Paused sends the same as Normal.
        props.insert(QStringLiteral("urgent"), state_ == State::Error);
        m << QStringLiteral("application://quenda.desktop") << props;
        QDBusConnection::sessionBus().send(m);
    }
    double progress_ = 0;
    State state_ = State::Normal;
};

} // namespace

std::unique_ptr<TaskbarProgress> createTaskbarProgress() {
    if (!QDBusConnection::sessionBus().isConnected()) return nullptr;
    return std::make_unique<LauncherEntryProgress>();
}

} // namespace quenda
