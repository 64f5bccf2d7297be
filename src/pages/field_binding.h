// One binding for every control that edits a record field. A page states its bound
// controls as rows; FieldBinding applies the same rule to each of them:
//  - a change the user makes (focused edit, held or focused track bar, clicked box)
//    parses through the field's one conversion (values/field_value.h), marks text that is
//    no number or lies outside the field's range (FieldDesc::lo..hi), names the range in its tool tip
//    and stores nothing for it, else stores the value, moves the paired control to
//    what was stored, runs the row's hook and raises the record's write request under
//    StateLock; leaving an edit shows the stored value again, and leaving it on refused
//    text first puts back (and sends) the value it held before this edit began, names
//    the range in the status bar, and leaves no undo step for what it put back; a wheel
//    over an unfocused control scrolls the page instead of changing the value;
//  - refresh() rewrites every control that does not have the user's focus (all of them
//    when an undo put values back);
//  - each change the user made is reported to the window as an undoable edit.
#pragma once

#include "device/records.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QAbstractSlider;
class QLineEdit;
class QWidget;

namespace quenda {

class WindowServices;
class DeviceState;
class EditScope;
struct TConfig;

// How a control stands for its field: edits, track bars and lists show and take the
// value in the field's own unit (values/field_value.h); buttons stand for a state.
enum class Conv : uint8_t {
    Value,        // the field's value in its unit
    FlagBit,      // a check box on the bits of `value`
    Radio,        // a radio button that stores `value`
    FlagBitClear, // a radio button that clears the bits of `value` (its sibling, FlagBit, sets them)
};

struct FieldBind {
    const char* control; // object name; "%1" stands for the element index
    RecordKind record;   // Info, Config, Expert or ExpertWeather
    const char* field;   // code name in the record's field table
    Conv conv = Conv::Value;
    uint32_t request = 0;          // the record's write request
    int value = 0;                 // bit mask (FlagBit) or stored value (Radio)
    const char* partner = nullptr; // paired track bar ("%1" as above); it spans the field's range
    int pageStep = 1, tick = 0;
};

// Behaviour a row may add to the plain rule.
struct BindExtras {
    // Track-bar path only: the position the bar may take, given the one the user chose
    // (keeps neighbouring bars in order). Runs before the value is stored.
    std::function<int(int index, int position)> clampBar;
    // A radio button that stores its value whenever it is selected, also by a refresh
    // (then its hook runs too), but raises the request only while it has the focus.
    bool raiseOnlyFocused = false;
    // Runs after a user's change was stored, before the request: false raises nothing
    // (a change that spans several controls failed part-way).
    std::function<bool(int index)> accept;
};

class FieldBinding : public QObject {
    Q_OBJECT
public:
    // Controls are looked up under `page` by object name.
    FieldBinding(WindowServices& win, QWidget* page);

    // Binds `row` for the elements first..first+count-1 (one row per element).
    // The hook runs after each user change has been stored, with the element index.
    void add(const FieldBind& row, int first = 0, int count = 1, std::function<void(int index)> hook = {},
             BindExtras extras = {});

    // Rewrites every bound control of `record` (all records when empty) that does not have the user.
    void refresh(std::optional<RecordKind> record = std::nullopt);
    // Rewrites the controls of one element regardless of focus (a button set the value).
    void show(RecordKind record, const char* field, int index);

    QWidget* control(const char* field, int index) const;
    // A bound control with its field, one per element.
    struct BoundRow {
        QWidget* control;
        RecordKind record;
        const FieldDesc* field;
        int index;
        Conv conv;
        uint32_t request;
        QAbstractSlider* partner;
    };
    std::vector<BoundRow> bound() const;
    // The object names of rows (controls and track bars) the page lacks; such a row is left out.
    const QStringList& missing() const { return missing_; }

private:
    struct Bound {
        FieldBind row;
        const FieldDesc* desc;
        int index;
        QWidget* control;
        QAbstractSlider* partner;
        std::function<void(int)> hook;
        BindExtras extras;
        // The value before the first keystroke stored since the edit got the focus.
        std::optional<int64_t> began;
    };
    template <class T> T* find(const QString& name);
    void* record(RecordKind kind) const;
    // The value of typed text, when it parses and lies in the field's range.
    std::optional<int64_t> entry(const Bound& b, const QString& text) const;
    int64_t read(const Bound& b) const;
    void store(const Bound& b, int64_t v);
    void showControl(const Bound& b, bool force);
    void showPartner(const Bound& b, int64_t v, bool force);
    void edited(Bound& b, const QString& text);
    // The edit loses the focus showing `text`: the text it shows from now on.
    QString left(Bound& b, const QString& text);
    // "0 to 100": the values the field takes, as the edit shows them.
    QString rangeText(const Bound& b) const;
    void markRefused(const Bound& b, bool refused);
    void slid(const Bound& b, QAbstractSlider* s, int position);
    void clicked(const Bound& b, bool checked);
    // A user's change of the bound record, reported for the undo history at the end.
    EditScope edit(const Bound& b);

    WindowServices& win_;
    QWidget* page_;
    std::vector<Bound> rows_;
    QStringList missing_;
};

} // namespace quenda
