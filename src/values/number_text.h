// Numbers as the user reads and types them: parsing with either decimal mark,
// formatting with the desktop's decimal separator, and storing cut to a field's width.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace quenda {

// A decimal number with "," or "." as its decimal mark (one at most), an optional
// sign and no group separators; anything else gives nothing.
std::optional<double> parseDecimal(const QString& text);

// The desktop's locale; tests may replace it.
void setDesktopLocaleName(const QString& name);
QChar desktopDecimalSeparator();

// Parses (parseDecimal: either decimal mark), scales by num/den and rounds to the nearest integer, ties to
// even. The product is formed before the division, so exact halves (50 % of 255) stay halves.
std::optional<int64_t> parseRounded(const QString& text, int64_t num = 1, int64_t den = 1);
// A whole number: an optional sign and digits, blanks around. Text with a decimal mark
// ("12.5", "12.") is none, so it is never rounded into a value the user did not type.
std::optional<int64_t> parseWhole(const QString& text);
int64_t roundHalfEven(double v);

// Formats with one of the patterns "0.##", "0.#", "0.0", "0.00", "00", "0".
QString formatNumber(double v, const char* pattern);

// Percent text of an output level (0..4096 is 0..100 %); typed percent parses through
// the level field's conversion (values/field_value.h).
QString levelPercentText(int level);
// The percent of a level as a number, to the hundredth (what JSON and MQTT carry).
double levelPercent(int level);

// Cut to a field's width, as the device record stores it.
inline uint8_t cut8(int64_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}
inline uint16_t cut16(int64_t v) {
    return static_cast<uint16_t>(v & 0xFFFF);
}

} // namespace quenda
