// A user's edit of the window's copies, reported to the window for Edit > Undo: which
// fields it changed, each from its value before to its value after, and what sends them.
// Window's thread only.
#pragma once

#include "device/records.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class QObject;
class QWidget;

namespace quenda {

class DeviceState;
class WindowServices;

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
    // What is kept already stays as it was first kept.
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
    bool kept(RecordKind kind, int line) const;
    DeviceState& state_;
    std::vector<Kept> kept_;
};

// A user's edit in a handler, reported to the window as one step when the scope ends:
// the records named and the lines kept are copied first, and every field that differs
// at the end is reported, unless cancel() said the edit sends nothing. A scope opened
// while another is open (a handler that calls another) adds its records and request
// to the open one, which reports them all as its own step. Window's thread only.
class EditScope {
public:
    EditScope(WindowServices& win, std::initializer_list<RecordKind> records, uint32_t request,
              std::function<QString()> name, const void* mergeKey = nullptr);
    ~EditScope();
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

    void keepLines(int first, int last);
    void cancel() { cancelled_ = true; }

private:
    EditScope& top() { return outer_ ? *outer_ : *this; }
    WindowServices& win_;
    EditScope* outer_;
    EditRecorder before_;
    UserEdit edit_;
    bool cancelled_ = false;
};

// What a screen reader calls the control (its accessible name, text or buddy label),
// without short-cut marks and a closing colon; a radio button is named by its group.
QString controlName(const QWidget* control);
// Step names, worked out when the menu is shown: "Change of <the control's name>"; the
// text of a menu item or button, without its short-cut mark.
std::function<QString()> changeOf(const QWidget* control);
std::function<QString()> textOf(const QObject* item);

} // namespace quenda
