/*
 * Records a user's edit for undo. EditRecorder copies the bytes of records and schedule lines
 * before the edit, then compares them field by field with the live copies. The outermost
 * EditScope, held in a file-level pointer, gathers nested scopes' records, lines and request bits.
 * When it ends, it announces the edited kinds and hands the edit to the window.
 */
#include "pages/user_edit.h"

#include "device/device_state.h"
#include "device/record_table.h"
#include "lang/texts.h"
#include "pages/window_services.h"

#include <QAccessible>
#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>
#include <algorithm>
#include <cstring>

namespace quenda {

namespace {
EditScope* openScope = nullptr; // the outermost scope open on the window's thread
}

bool EditRecorder::kept(RecordKind kind, int line) const {
    return std::any_of(kept_.begin(), kept_.end(),
                       [&](const Kept& k) { return k.kind == kind && k.line == line; });
}

void EditRecorder::keepRecord(RecordKind kind) {
    const RecordCopy& copy = recordRow(kind).copy;
    // Records without a copy accessor are skipped. A record already kept keeps its first bytes, so
    // a nested scope cannot overwrite the state from before the outer edit.
    if (!copy.at || kept(kind, -1)) return;
    const auto* at = static_cast<const uint8_t*>(copy.at(state_));
    kept_.push_back({kind, -1, std::vector<uint8_t>(at, at + copy.size)});
}

void EditRecorder::keepLines(int first, int last) {
    for (int line = std::max(first, 0); line <= last && line < int(state_.Schedule.size()); ++line) {
        if (kept(RecordKind::ScheduleRow, line)) continue;
        const auto* at = reinterpret_cast<const uint8_t*>(&state_.Schedule[std::size_t(line)]);
        kept_.push_back({RecordKind::ScheduleRow, line, std::vector<uint8_t>(at, at + sizeof(TScheduleRow))});
    }
}

const void* EditRecorder::current(const Kept& k) const {
    if (k.line < 0) return recordIn(state_, k.kind);
    // A kept line past the schedule's current end gives null, which changes() skips.
    return k.line < int(state_.Schedule.size()) ? &state_.Schedule[std::size_t(k.line)] : nullptr;
}

std::vector<FieldChange> EditRecorder::changes() const {
    std::vector<FieldChange> out;
    for (const Kept& k : kept_) {
        const void* now = current(k);
        // Unchanged bytes skip the field decode; otherwise every element of every field is
        // compared, and only the differing ones are reported.
        if (!now || std::memcmp(now, k.bytes.data(), k.bytes.size()) == 0) continue;
        for (const FieldDesc& f : recordRow(k.kind).fields)
            for (int i = 0; i < f.count; ++i) {
                const int64_t before = readField(k.bytes.data(), f, i);
                const int64_t after = readField(now, f, i);
                if (before != after) out.push_back({k.kind, &f, k.line, i, before, after});
            }
    }
    return out;
}

EditScope::EditScope(WindowServices& win, std::initializer_list<RecordKind> records, uint32_t request,
                     std::function<QString()> name, const void* mergeKey)
    : win_(win), outer_(openScope), before_(win.state()), edit_{.name = std::move(name),
                                                                .mergeKey = mergeKey,
                                                                .request = request,
                                                                .changes = {}} {
    if (!outer_) openScope = this;
    // Request bits and records go to the outermost scope, so a nested scope's own name and merge
    // key are never used.
    top().edit_.request |= request;
    for (const RecordKind kind : records)
        top().before_.keepRecord(kind);
}

EditScope::~EditScope() {
    if (outer_) return;
    openScope = nullptr;
    edit_.changes = before_.changes();
    // The copies changed whether or not the edit goes out; views drawn from them follow.
    uint32_t kinds = 0;
    for (const FieldChange& c : edit_.changes)
        kinds |= uint32_t{1} << unsigned(c.record);
    for (std::size_t k = 0; k < kRecordKindCount; ++k)
        if (kinds & (uint32_t{1} << k)) win_.changes().announceEdited(RecordKind(k));
    // Cancelling drops only the undo step; the views were already told of the changed records.
    if (cancelled_ || edit_.changes.empty()) return;
    win_.userEdited(std::move(edit_));
}

void EditScope::keepLines(int first, int last) {
    top().before_.keepLines(first, last);
}

QString controlName(const QWidget* control) {
    if (!control) return {};
    if (qobject_cast<const QRadioButton*>(control))
        if (const auto* group = qobject_cast<const QGroupBox*>(control->parentWidget());
            group && !group->title().isEmpty())
            control = group;
    QString name;
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
        name = group->title();
    } else if (QAccessibleInterface* a =
                   QAccessible::queryAccessibleInterface(const_cast<QWidget*>(control))) {
        name = a->text(QAccessible::Name);
    }
    name.remove(QLatin1Char('&'));
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    // "&Hysteresis:" becomes "Hysteresis"; an empty name falls back to the object name.
    return name.isEmpty() ? control->objectName() : name;
}

std::function<QString()> changeOf(const QWidget* control) {
    // QPointer lets the name be built later; a destroyed control gives controlName's empty result.
    return [c = QPointer<const QWidget>(control)] {
        return MsgFmt(QStringLiteral("UndoChange"), {controlName(c)});
    };
}

std::function<QString()> textOf(const QObject* item) {
    return [i = QPointer<const QObject>(item)] {
        return i ? i->property("text").toString().remove(QLatin1Char('&')) : QString();
    };
}

} // namespace quenda
