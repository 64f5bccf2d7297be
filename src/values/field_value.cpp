/*
 * Converts between raw device values and field texts. Each unit has a scale (raw steps per shown
 * unit) and a format pattern. Temperatures go through the temperature helpers in the user's unit.
 * Parsing picks a whole-number, temperature or scaled-rounding parser, and checkRaw applies the
 * field's range to each result.
 */
#include "values/field_value.h"

#include "values/number_text.h"
#include "values/temp_text.h"

namespace quenda {

namespace {
// Raw steps per shown unit, as num/den.
struct Scale {
    int64_t num, den;
};
Scale scaleOf(FieldUnit unit) {
    switch (unit) {
    case FieldUnit::LevelPercent:
        return {kLevelMax, 100};
    case FieldUnit::LevelByte:
        // A byte level: 50 % becomes 50 × 255 / 100 = 127.5, which rounds to even, 128.
        return {255, 100};
    case FieldUnit::Tenths:
    case FieldUnit::TenthsShort:
        // Raw 235 is shown as 23.5.
        return {10, 1};
    default:
        return {1, 1};
    }
}

const char* patternOf(FieldUnit unit) {
    switch (unit) {
    case FieldUnit::LevelPercent:
        return "0.##";
    case FieldUnit::LevelByte:
    case FieldUnit::TenthsShort:
        return "0.#";
    case FieldUnit::Tenths:
        return "0.0";
    default:
        return "0";
    }
}
} // namespace

QString fieldText(const FieldDesc& field, int64_t raw, const TConfig& units) {
    if (field.unit == FieldUnit::Temp) return TempText(int(raw), units);
    const Scale sc = scaleOf(field.unit);
    // Dividing raw by the scale: a Tenths raw value of 235 gives 235 × 1 / 10 = 23.5, and "0.0"
    // shows it as "23.5".
    return formatNumber(double(raw) * double(sc.den) / double(sc.num), patternOf(field.unit));
}

FieldEntry parseField(const FieldDesc& field, const QString& text, const TConfig& units) {
    switch (field.unit) {
    case FieldUnit::Whole:
        return checkRaw(field, parseWhole(text));
    case FieldUnit::Temp:
        return checkRaw(field, ParseTemp(text, units));
    default: {
        const Scale sc = scaleOf(field.unit);
        return checkRaw(field, parseRounded(text, sc.num, sc.den));
    }
    }
}

FieldEntry checkRaw(const FieldDesc& field, std::optional<int64_t> raw) {
    if (!raw) return {};
    // A number outside the range keeps number true but has no value. Unparsable text yields
    // neither.
    return {field.holds(*raw) ? raw : std::nullopt, true};
}

QString fieldLowText(const FieldDesc& field, const TConfig& units) {
    return fieldText(field, field.lo, units);
}
QString fieldHighText(const FieldDesc& field, const TConfig& units) {
    return fieldText(field, field.hi, units);
}

} // namespace quenda
