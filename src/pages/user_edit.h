// A user's edit of the window's copies, reported to the window for Edit > Undo: which
// fields it changed, each from its value before to its value after, and what sends them.
// Window's thread only.
#pragma once

#include "link/records.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace quenda {

class DeviceState;

struct FieldChange {
    RecordKind record; // ScheduleRow: a field of the schedule line `line`
    const FieldDesc* field;
    int line;  // -1 for the other records
    int index; // the element of an array field
    int64_t before, after;
    bool sameField(const FieldChange& o) const {
        return record == o.record && field == o.field && line == o.line && index == o.index;
    }
};

struct UserEdit {
    // Names the step as the Edit menu shows it after "Undo", in the language shown.
    std::function<QString()> name;
    // Successive edits with the same key are one step (typing into one field, a drag).
    const void* mergeKey = nullptr;
    // Raised when the records' fields are put back; changed schedule lines are marked
    // for upload instead.
    uint32_t request = 0;
    std::vector<FieldChange> changes;
};

// Keeps copies of records and schedule lines before an edit, and tells afterwards which
// of their fields the edit changed (also those a page's hook changed along with it).
class EditRecorder {
public:
    explicit EditRecorder(DeviceState& state) : state_(state) {}
    void keepRecord(RecordKind kind);
    void keepLines(int first, int last);
    std::vector<FieldChange> changes() const;

private:
    struct Kept {
        RecordKind kind;
        int line;
        std::vector<uint8_t> bytes;
    };
    const void* current(const Kept& k) const;
    DeviceState& state_;
    std::vector<Kept> kept_;
};

// What a screen reader calls the control (its accessible name, text or buddy label),
// without short-cut marks and a closing colon; a radio button is named by its group.
QString controlName(const QWidget* control);

} // namespace quenda
