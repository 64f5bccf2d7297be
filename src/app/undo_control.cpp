#include "app/undo_control.h"

#include "app/file_menu.h"
#include "app/main_window.h"
#include "device/record_table.h"
#include "files/settings_upload.h"
#include "lang/texts.h"
#include "values/device_text.h"

#include <QAction>
#include <QDateTime>
#include <QSettings>
#include <QUndoStack>

#include <algorithm>
#include <optional>

namespace quenda {

namespace {
bool isClockField(const FieldChange& c) {
    static constexpr std::string_view kClock[] = {"Second", "Minute", "Hour", "Day", "Month", "Year"};
    return c.record == RecordKind::Info &&
           std::find(std::begin(kClock), std::end(kClock), c.field->key) != std::end(kClock);
}

QDateTime deviceClock(const TInfo& info) {
    return QDateTime(DeviceDate(info), DeviceTime(info));
}
// What the items and the refusals ask of every step.
class Step : public QUndoCommand {
public:
    virtual QString name() const = 0;
    virtual QString refusal() const = 0;
};

// An action done already: only a later redo repeats it.
class ActionStep : public Step {
public:
    explicit ActionStep(UndoStep s) : s_(std::move(s)) { setText(s_.text()); }
    QString name() const override { return s_.text(); }
    void undo() override { s_.undo(); }
    void redo() override {
        if (pushed_ && s_.redo) s_.redo();
        pushed_ = true;
    }
    QString refusal() const override { return s_.refusal ? s_.refusal() : QString(); }

private:
    UndoStep s_;
    bool pushed_ = false;
};

// A user's edit on a page: undo puts the values before back and sends them, redo the
// values after. Edits with one key in a row merge into one step.
class EditStep : public Step {
public:
    EditStep(TfrmQuenda& w, UserEdit e) : w_(w), e_(std::move(e)) { measureClockShift(); }
    QString name() const override { return e_.name(); }
    void undo() override { put(false); }
    void redo() override {
        if (pushed_) put(true);
        pushed_ = true;
    }
    int id() const override { return e_.mergeKey ? 1 : -1; }
    bool mergeWith(const QUndoCommand* other) override {
        const UserEdit& o = static_cast<const EditStep*>(other)->e_;
        if (o.mergeKey != e_.mergeKey) return false;
        for (const FieldChange& c : o.changes) {
            const auto same = std::find_if(e_.changes.begin(), e_.changes.end(),
                                           [&c](const FieldChange& k) { return k.sameField(c); });
            if (same == e_.changes.end())
                e_.changes.push_back(c);
            else
                same->after = c.after;
        }
        measureClockShift();
        // Typed back to where it began: nothing left to take back.
        setObsolete(std::all_of(e_.changes.begin(), e_.changes.end(),
                                [](const FieldChange& c) { return c.before == c.after; }));
        return true;
    }
    QString refusal() const override {
        DeviceState& st = w_.state();
        for (const FieldChange& c : e_.changes)
            if (c.line >= 0 && (c.line >= int(st.Schedule.size()) || !st.isRead(c.line)))
                return MsgFmt(QStringLiteral("UndoLineNotRead"), {QString::number(c.line)});
        return {};
    }

private:
    // The device clock runs on after an edit: an undo minutes later sets it back by what the
    // edit moved it, not to the time it showed then (and a redo forward again).
    void measureClockShift() {
        clockShift_.reset();
        TInfo before = w_.state().Info;
        const QDateTime after = deviceClock(before);
        bool clock = false;
        for (const FieldChange& c : e_.changes)
            if (isClockField(c)) {
                writeField(&before, *c.field, c.index, c.before);
                clock = true;
            }
        const QDateTime was = deviceClock(before);
        if (clock && after.isValid() && was.isValid()) clockShift_ = was.secsTo(after);
    }

    void put(bool after) {
        DeviceState& st = w_.state();
        uint32_t kinds = 0;
        if (const QDateTime now = deviceClock(st.Info); clockShift_ && now.isValid()) {
            const QDateTime t = now.addSecs(after ? *clockShift_ : -*clockShift_);
            st.setClock({t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                         t.time().minute(), t.time().second(), 0});
            kinds |= uint32_t{1} << unsigned(RecordKind::Info);
        }
        for (const FieldChange& c : e_.changes) {
            if (clockShift_ && isClockField(c)) continue;
            const int64_t v = after ? c.after : c.before;
            if (c.line >= 0) {
                writeField(&st.Schedule[std::size_t(c.line)], *c.field, c.index, v);
                st.markRowsForUpload(c.line, c.line);
            } else {
                writeField(recordRow(c.record).copy.at(st), *c.field, c.index, v);
            }
            kinds |= uint32_t{1} << unsigned(c.record);
        }
        if (e_.request) w_.raiseRequest(e_.request);
        for (std::size_t k = 0; k < kRecordKindCount; ++k)
            if (kinds & (uint32_t{1} << k)) w_.changes().announceRestored(RecordKind(k));
    }

    TfrmQuenda& w_;
    UserEdit e_;
    bool pushed_ = false;
    std::optional<qint64> clockShift_; // seconds the edit moved the device clock
};

QString confirmKey(const QString& key) {
    return QStringLiteral("Confirm/") + key;
}
} // namespace

UndoControl::UndoControl(TfrmQuenda& window) : QObject(&window), w_(window), stack_(new QUndoStack(this)) {
    undo_ = w_.menus().undo;
    redo_ = w_.menus().redo;
    if (undo_) connect(undo_, &QAction::triggered, this, &UndoControl::undo);
    if (redo_) connect(redo_, &QAction::triggered, this, &UndoControl::redo);
    connect(stack_, &QUndoStack::indexChanged, this, &UndoControl::showItems);
    connect(stack_, &QUndoStack::cleanChanged, this, &UndoControl::showItems);
    showItems();
}

void UndoControl::push(UndoStep step) {
    stack_->push(new ActionStep(std::move(step)));
}

void UndoControl::pushEdit(UserEdit edit) {
    // Only a value read from the device can be put back: an edit of a record or line not
    // read yet has no step.
    DeviceState& st = w_.state();
    const uint32_t read = st.recordsRead();
    for (const FieldChange& c : edit.changes)
        if (c.line >= 0 ? !st.isRead(c.line) : !(read & (uint32_t{1} << unsigned(c.record)))) return;
    if (!edit.changes.empty()) stack_->push(new EditStep(w_, std::move(edit)));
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
    take(false);
}

void UndoControl::redo() {
    take(true);
}

void UndoControl::take(bool again) {
    if (again ? !stack_->canRedo() : !stack_->canUndo()) return;
    const auto* step = static_cast<const Step*>(stack_->command(stack_->index() - (again ? 0 : 1)));
    if (const QString why = step->refusal(); !why.isEmpty())
        return w_.SetStatus(
            MsgFmt(again ? QStringLiteral("EditRedoRefused") : QStringLiteral("EditUndoRefused"),
                   {step->name(), why}));
    again ? stack_->redo() : stack_->undo();
    w_.ShowResult(
        MsgFmt(again ? QStringLiteral("EditRedone") : QStringLiteral("EditUndone"), {step->name()}));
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
    if (!SettingsRead(w_.state())) return w_.AddLog(MsgFmt(QStringLiteral("NoBackupBefore"), {action}));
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
    return w_.state().isRaised(rqGetSchedule) ? Msg(QStringLiteral("ScheduleStillRead")) : QString();
}

void UndoControl::otherDevice() {
    if (stack_->count() == 0) return;
    stack_->clear();
    w_.AddLog(Msg(QStringLiteral("UndoCleared")));
}

} // namespace quenda
