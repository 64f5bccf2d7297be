// One conversion per field, for every front-end: the window's edits and the schedule
// grid, quenda-ctl, the bridge and the settings import. The field table gives each field
// its unit (scale, decimals) and range; text parses in that unit, rounds to the device's
// step (ties to even), and is then checked against the range, so a value one front-end
// refuses every other refuses too.
#pragma once

#include "device/records.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace quenda {

// What text (or a raw number) gives for a field.
struct FieldEntry {
    std::optional<int64_t> value; // the raw value, when the text parses and the field holds it
    bool number = false;          // the text parses in the field's unit (it may lie outside)
};

// A raw value as the field's unit shows it. `units`: the user's temperature unit
// (Celsius when none is given).
QString fieldText(const FieldDesc& field, int64_t raw, const TConfig& units = TConfig{});
// Typed text: a number in the field's unit, either decimal mark (a whole number for a
// Whole field), rounded to the device's step, then held to the field's range.
FieldEntry parseField(const FieldDesc& field, const QString& text, const TConfig& units = TConfig{});
// A raw value (a settings file keeps them) held to the field's range.
FieldEntry checkRaw(const FieldDesc& field, std::optional<int64_t> raw);
// The range's ends as the field's unit shows them.
QString fieldLowText(const FieldDesc& field, const TConfig& units = TConfig{});
QString fieldHighText(const FieldDesc& field, const TConfig& units = TConfig{});

} // namespace quenda
