#include "app/undo_control.h"

#include "app/file_menu.h"
#include "app/main_window.h"
#include "device/record_table.h"
#include "files/settings_upload.h"
#include "lang/texts.h"
#include "values/device_text.h"
#include "values/number_text.h"

#include <QAction>
#include <QDateTime>
#include <QKeySequence>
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
// What the items and the refusals ask of every step. A quiet step moves the stack
// over it without sending anything: an undo or redo the device did not confirm goes
// back to where it stood.
class Step : public QUndoCommand {
public:
    virtual QString name() const = 0;
    // Why the step cannot be taken back (`again`: done again) now, as the status bar says
    // it; empty when it can.
    virtual QString refusal(bool again) const = 0;
    void undo() final {
        if (!quiet_) takeBack();
    }
    void redo() final {
        if (!quiet_) takeAgain();
    }
    void setQuiet(bool quiet) { quiet_ = quiet; }

protected:
    virtual void takeBack() = 0;
    virtual void takeAgain() = 0;
    QString refused(bool again, const QString& why) const {
        return MsgFmt(again ? QStringLiteral("EditRedoRefused") : QStringLiteral("EditUndoRefused"),
                      {name(), why});
    }

private:
    bool quiet_ = false;
};

// An action done already: only a later redo repeats it.
class ActionStep : public Step {
public:
    explicit ActionStep(UndoStep s) : s_(std::move(s)) { setText(s_.text()); }
    QString name() const override { return s_.text(); }
    QString refusal(bool again) const override { return s_.refusal ? s_.refusal(again) : QString(); }

protected:
    void takeBack() override { s_.undo(); }
    void takeAgain() override {
        if (pushed_ && s_.redo) s_.redo();
        pushed_ = true;
    }

private:
    UndoStep s_;
    bool pushed_ = false;
};

// A field's value as the pages show it: levels in percent.
QString valueText(const FieldDesc& f, int64_t v) {
    if (f.lo == 0 && f.hi == kLevelMax) return levelPercentText(int(v)) + QStringLiteral(" %");
    return QString::number(v);
}

// A user's edit on a page: undo puts the values before back and sends them, redo the
// values after. Edits with one key in a row merge into one step.
class EditStep : public Step {
public:
    EditStep(TfrmQuenda& w, UserEdit e) : w_(w), e_(std::move(e)) { measureClockShift(); }
    QString name() const override { return e_.name(); }
    int id() const override { return e_.mergeKey ? 1 : -1; }
    bool mergeWith(const QUndoCommand* other) override {
        const UserEdit& o = static_cast<const EditStep*>(other)->e_;
        if (o.mergeKey != e_.mergeKey) return false;
        // Only an edit that goes on from where this one left the field: one that began
        // from another value (read since) is a step of its own.
        for (const FieldChange& c : o.changes)
            for (const FieldChange& k : e_.changes)
                if (k.sameField(c) && k.after != c.before) return false;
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
    // Only fields that still hold what the step left there are put back: another value
    // came from the device (changed while away, another controller on the same path),
    // and sending ours would overwrite what the keeper never saw. The copies hold what
    // the device holds as last read or acknowledged, or the user's own edit not yet sent.
    QString refusal(bool again) const override {
        DeviceState& st = w_.state();
        for (const FieldChange& c : e_.changes)
            if (c.line >= 0 && (c.line >= int(st.Schedule.size()) || !st.isRead(c.line)))
                return refused(again, MsgFmt(QStringLiteral("UndoLineNotRead"), {QString::number(c.line)}));
        for (const FieldChange& c : e_.changes) {
            if (clockShift_ && isClockField(c)) continue; // the clock runs on: moved by the shift
            if (!st.known(c.record, c.line)) return refused(again, Msg(QStringLiteral("UndoNotReadAgain")));
            const int64_t now = readField(fieldsOf(st, c), *c.field, c.index);
            if (now != (again ? c.before : c.after))
                return MsgFmt(again ? QStringLiteral("RedoDeviceHolds") : QStringLiteral("UndoDeviceHolds"),
                              {name(), valueText(*c.field, now)});
        }
        return {};
    }

protected:
    void takeBack() override { put(false); }
    void takeAgain() override {
        if (pushed_) put(true);
        pushed_ = true;
    }

private:
    static void* fieldsOf(DeviceState& st, const FieldChange& c) {
        return c.line >= 0 ? static_cast<void*>(&st.Schedule[std::size_t(c.line)])
                           : recordRow(c.record).copy.at(st);
    }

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
            writeField(fieldsOf(st, c), *c.field, c.index, after ? c.after : c.before);
            if (c.line >= 0) st.markRowsForUpload(c.line, c.line);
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

// An action that overwrote settings wholesale: only fields that still hold what the step
// left are compared, field by field, as an edit's are.
class Overwrite : public Step {
public:
    Overwrite(TfrmQuenda& w, UndoControl& u, OverwriteStep s) : w_(w), u_(u), s_(std::move(s)) {
        setText(s_.text());
    }
    QString name() const override { return s_.text(); }
    QString refusal(bool again) const override {
        DeviceState& st = w_.state();
        if (!again && s_.pending && st.isRaised(s_.pending)) return {}; // not sent: taken back unsent
        if (!s_.after)
            return refused(again, Msg(abandoned_ ? QStringLiteral("UndoAfterLost")
                                                 : QStringLiteral("UndoAfterNotRead")));
        if (uint8_t(s_.part) & uint8_t(SettingsPart::Schedule))
            if (const QString busy = u_.scheduleBusy(); !busy.isEmpty()) return refused(again, busy);
        const NotHeld n = again ? FirstNotHeld(st, *s_.after, s_.before, s_.part)
                                : FirstNotHeld(st, s_.before, *s_.after, s_.part);
        if (n.lineUnknown >= 0)
            return refused(again,
                           MsgFmt(QStringLiteral("UndoLineNotRead"), {QString::number(n.lineUnknown)}));
        if (n.recordsUnknown) return refused(again, Msg(QStringLiteral("UndoNotReadAgain")));
        if (!n.field.isEmpty())
            return MsgFmt(again ? QStringLiteral("RedoDeviceHolds") : QStringLiteral("UndoDeviceHolds"),
                          {name(), n.field});
        return {};
    }
    // Takes what the device holds after the action, once its settings have been read again.
    void takeAfter() {
        if (s_.after || abandoned_) return;
        DeviceState& st = w_.state();
        if (st.isRaised(s_.pending) || !st.readsStored(rqRefreshAll)) return;
        s_.after = u_.snapshot();
    }
    // The connection ended before: what another device holds must not count as the step's.
    void abandon() { abandoned_ = !s_.after; }
    bool awaiting() const { return !s_.after && !abandoned_; }

protected:
    void takeBack() override {
        if (s_.pending) w_.state().clearRequests(s_.pending);
        u_.restore(s_.before, s_.part);
    }
    void takeAgain() override {
        if (pushed_) s_.redo ? s_.redo() : u_.restore(*s_.after, s_.part);
        pushed_ = true;
    }

private:
    TfrmQuenda& w_;
    UndoControl& u_;
    OverwriteStep s_;
    bool pushed_ = false;
    bool abandoned_ = false;
};

QString confirmKey(const QString& key) {
    return QStringLiteral("Confirm/") + key;
}
} // namespace

UndoControl::UndoControl(TfrmQuenda& window) : QObject(&window), w_(window), stack_(new QUndoStack(this)) {
    undo_ = w_.menus().undo;
    redo_ = w_.menus().redo;
    if (undo_) connect(undo_, &QAction::triggered, this, &UndoControl::undo);
    if (redo_) {
        // The desktop's other common short-cut for redo, beside the menu table's.
        redo_->setShortcuts({redo_->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y)});
        connect(redo_, &QAction::triggered, this, &UndoControl::redo);
    }
    connect(&w_.changes(), &RecordChanges::recordChanged, this, &UndoControl::takeAfters);
    connect(stack_, &QUndoStack::indexChanged, this, &UndoControl::showItems);
    connect(stack_, &QUndoStack::cleanChanged, this, &UndoControl::showItems);
    showItems();
}

void UndoControl::push(UndoStep step) {
    stack_->push(new ActionStep(std::move(step)));
}

void UndoControl::push(OverwriteStep step) {
    Q_ASSERT(step.after || step.pending);
    awaiting_ |= !step.after;
    stack_->push(new Overwrite(w_, *this, std::move(step)));
}

namespace {
template <typename Fn> void eachOverwrite(QUndoStack& stack, Fn fn) {
    for (int i = 0; i < stack.count(); ++i)
        if (auto* o = dynamic_cast<Overwrite*>(const_cast<QUndoCommand*>(stack.command(i)))) fn(*o);
}
} // namespace

void UndoControl::takeAfters() {
    if (!awaiting_) return; // the notice comes twice a second: most of the time nothing waits
    awaiting_ = false;
    eachOverwrite(*stack_, [this](Overwrite& o) {
        o.takeAfter();
        awaiting_ |= o.awaiting();
    });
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
    // Without a device nothing can be checked against what it holds, and the writes would
    // go to whatever answers next.
    const bool connected = w_.isConnected();
    const auto show = [this, connected](QAction* item, int at, const char* plain, const char* naming) {
        if (!item) return;
        const auto* step =
            at >= 0 && at < stack_->count() ? static_cast<const Step*>(stack_->command(at)) : nullptr;
        item->setEnabled(step && connected);
        item->setText(step ? MsgFmt(QString::fromLatin1(naming), {step->name()})
                           : Msg(QString::fromLatin1(plain)));
        item->setStatusTip(connected ? QString() : Msg(QStringLiteral("UndoNeedsDevice")));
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
    if (!w_.isConnected() || (again ? !stack_->canRedo() : !stack_->canUndo())) return;
    takeAfters(); // a read stored just now
    const int at = stack_->index() - (again ? 0 : 1);
    const auto* step = static_cast<const Step*>(stack_->command(at));
    if (const QString why = step->refusal(again); !why.isEmpty()) return w_.ShowResult(why);
    DeviceState& st = w_.state();
    st.watchWrites();
    again ? stack_->redo() : stack_->undo();
    DeviceState::Writes sent = st.watchedWrites();
    // Reported once the device has confirmed what the step sent.
    awaited_.push_back({again, at, step->name(), sent.bits & kConfirmedWrites, std::move(sent.lines), false});
    settle();
}

void UndoControl::recordWritten(uint32_t request, bool acknowledged) {
    for (Awaited& a : awaited_)
        if (a.bits & request) {
            a.bits &= ~request;
            a.failed |= !acknowledged;
        }
    settle();
}

void UndoControl::lineWritten(int line, bool acknowledged) {
    for (Awaited& a : awaited_) {
        const auto it = std::find(a.lines.begin(), a.lines.end(), line);
        if (it == a.lines.end()) continue;
        a.lines.erase(it);
        a.failed |= !acknowledged;
    }
    settle();
}

void UndoControl::connectionEnded() {
    eachOverwrite(*stack_, [](Overwrite& o) { o.abandon(); });
    awaiting_ = false;
    // Held for the device's return at best: not confirmed.
    for (Awaited& a : awaited_) {
        a.failed = true;
        a.bits = 0;
        a.lines.clear();
    }
    settle();
    showItems();
}

void UndoControl::settle() {
    while (true) {
        const auto done = std::find_if(awaited_.begin(), awaited_.end(),
                                       [](const Awaited& a) { return !a.bits && a.lines.empty(); });
        if (done == awaited_.end()) return;
        const Awaited a = *done;
        awaited_.erase(done);
        if (!a.failed) {
            w_.ShowResult(
                MsgFmt(a.again ? QStringLiteral("EditRedone") : QStringLiteral("EditUndone"), {a.name}));
            continue;
        }
        w_.ShowResult(
            MsgFmt(a.again ? QStringLiteral("RedoFailed") : QStringLiteral("UndoFailed"), {a.name}));
        // The step stays on the side it was taken from, unless the stack moved on since.
        const int standsAt = a.again ? a.at + 1 : a.at;
        if (stack_->index() != standsAt || a.at >= stack_->count()) continue;
        auto* step = static_cast<Step*>(const_cast<QUndoCommand*>(stack_->command(a.at)));
        step->setQuiet(true);
        a.again ? stack_->undo() : stack_->redo();
        step->setQuiet(false);
    }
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
    awaited_.clear();
    if (stack_->count() == 0) return;
    stack_->clear();
    w_.AddLog(Msg(QStringLiteral("UndoCleared")));
}

} // namespace quenda
