#include "app/undo_control.h"

#include "app/file_menu.h"
#include "app/main_window.h"
#include "files/settings_upload.h"
#include "lang/texts.h"

#include <QAction>
#include <QSettings>
#include <QUndoStack>

namespace quenda {

namespace {
class Step : public QUndoCommand {
public:
    explicit Step(UndoStep s) : s_(std::move(s)) { setText(s_.text()); }
    QString name() const { return s_.text(); }
    void undo() override { s_.undo(); }
    void redo() override {
        // Pushed after the action ran: only a later redo repeats it.
        if (pushed_ && s_.redo) s_.redo();
        pushed_ = true;
    }
    int id() const override { return s_.mergeKey ? 1 : -1; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto& o = static_cast<const Step*>(other)->s_;
        if (o.mergeKey != s_.mergeKey) return false;
        s_.redo = o.redo; // the first step's undo, the last one's redo
        return true;
    }
    QString refusal() const { return s_.refusal ? s_.refusal() : QString(); }

private:
    UndoStep s_;
    bool pushed_ = false;
};

QString confirmKey(const QString& key) {
    return QStringLiteral("Confirm/") + key;
}
} // namespace

UndoControl::UndoControl(TfrmQuenda& window) : QObject(&window), w_(window), stack_(new QUndoStack(this)) {
    undo_ = w_.findChild<QAction*>(QStringLiteral("mnuUndo"));
    redo_ = w_.findChild<QAction*>(QStringLiteral("mnuRedo"));
    if (undo_) connect(undo_, &QAction::triggered, this, &UndoControl::undo);
    if (redo_) connect(redo_, &QAction::triggered, this, &UndoControl::redo);
    connect(stack_, &QUndoStack::indexChanged, this, &UndoControl::showItems);
    connect(stack_, &QUndoStack::cleanChanged, this, &UndoControl::showItems);
    showItems();
}

void UndoControl::push(UndoStep step) {
    stack_->push(new Step(std::move(step)));
}

void UndoControl::showItems() {
    const auto show = [this](QAction* item, int at, const char* plain, const char* naming) {
        if (!item) return;
        const auto* step =
            at >= 0 && at < stack_->count() ? static_cast<const Step*>(stack_->command(at)) : nullptr;
        item->setEnabled(step);
        item->setText(step ? MsgFmt(QString::fromLatin1(naming), {step->name()})
                           : Msg(QString::fromLatin1(plain)));
    };
    show(undo_, stack_->index() - 1, "EditUndo", "EditUndoStep");
    show(redo_, stack_->index(), "EditRedo", "EditRedoStep");
}

void UndoControl::undo() {
    if (!stack_->canUndo()) return;
    const auto* step = static_cast<const Step*>(stack_->command(stack_->index() - 1));
    if (const QString why = step->refusal(); !why.isEmpty())
        return w_.SetStatus(MsgFmt(QStringLiteral("EditUndoRefused"), {step->name(), why}));
    stack_->undo();
}

void UndoControl::redo() {
    if (!stack_->canRedo()) return;
    const auto* step = static_cast<const Step*>(stack_->command(stack_->index()));
    if (const QString why = step->refusal(); !why.isEmpty())
        return w_.SetStatus(MsgFmt(QStringLiteral("EditRedoRefused"), {step->name(), why}));
    stack_->redo();
}

bool UndoControl::confirm(const QString& key, const QString& caption, const QString& text) {
    QSettings settings;
    if (settings.value(confirmKey(key), false).toBool()) return true;
    bool dontAskAgain = false;
    if (!w_.dialogs().askYesNoOnce(&w_, caption, text, Msg(QStringLiteral("DontAskAgain")), dontAskAgain))
        return false;
    if (dontAskAgain) settings.setValue(confirmKey(key), true);
    return true;
}

void UndoControl::backupBefore(const QString& action) {
    // A partial read would put values in the history that the device may not hold.
    if (!SettingsRead(w_.state()))
        return w_.AddLog(
            QStringLiteral("No backup before %1: the settings are not completely read").arg(action));
    w_.fileMenu()->WriteBackup(w_.portName(), action);
}

SettingsSnapshot UndoControl::snapshot() {
    constexpr uint32_t kConfigurationReads = rqGetConfig | rqGetExpert | rqGetExpertWeather;
    return TakeSnapshot(w_.state(), w_.isConnected() && w_.state().readsStored(kConfigurationReads));
}

void UndoControl::restore(const SettingsSnapshot& s, SettingsPart part) {
    if (const QString error = RestoreSnapshot(w_.state(), s, part); !error.isEmpty()) w_.SetStatus(error);
    w_.fileMenu()->showSettings();
}

QString UndoControl::scheduleBusy() {
    return w_.state().isRaised(rqGetSchedule) ? QStringLiteral("the schedule is still being read")
                                              : QString();
}

void UndoControl::otherDevice() {
    if (stack_->count() == 0) return;
    stack_->clear();
    w_.AddLog(QStringLiteral("Undo history cleared: another device is connected"));
}

} // namespace quenda
