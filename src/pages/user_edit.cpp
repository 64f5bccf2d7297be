#include "pages/user_edit.h"

#include "link/device_state.h"
#include "link/record_table.h"

#include <QAccessible>
#include <QGroupBox>
#include <QRadioButton>
#include <cstring>

namespace quenda {

void EditRecorder::keepRecord(RecordKind kind) {
    const RecordCopy& copy = recordRow(kind).copy;
    if (!copy.at) return;
    const auto* at = static_cast<const uint8_t*>(copy.at(state_));
    kept_.push_back({kind, -1, std::vector<uint8_t>(at, at + copy.size)});
}

void EditRecorder::keepLines(int first, int last) {
    for (int line = std::max(first, 0); line <= last && line < int(state_.Schedule.size()); ++line) {
        const auto* at = reinterpret_cast<const uint8_t*>(&state_.Schedule[std::size_t(line)]);
        kept_.push_back({RecordKind::ScheduleRow, line, std::vector<uint8_t>(at, at + sizeof(TScheduleRow))});
    }
}

const void* EditRecorder::current(const Kept& k) const {
    if (k.line < 0) return recordRow(k.kind).copy.at(state_);
    return k.line < int(state_.Schedule.size()) ? &state_.Schedule[std::size_t(k.line)] : nullptr;
}

std::vector<FieldChange> EditRecorder::changes() const {
    std::vector<FieldChange> out;
    for (const Kept& k : kept_) {
        const void* now = current(k);
        if (!now || std::memcmp(now, k.bytes.data(), k.bytes.size()) == 0) continue;
        for (const FieldDesc& f : recordDesc(k.kind).fields)
            for (int i = 0; i < f.count; ++i) {
                const int64_t before = readField(k.bytes.data(), f, i);
                const int64_t after = readField(now, f, i);
                if (before != after) out.push_back({k.kind, &f, k.line, i, before, after});
            }
    }
    return out;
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
    return name.isEmpty() ? control->objectName() : name;
}

} // namespace quenda
