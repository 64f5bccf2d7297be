/*
 * Puts device codes into words: a colour-name table, mode key and code tables, and tables that map
 * flag bits to text keys, plus the device clock formatted with the default QLocale. A colour index
 * outside the table falls back to entry 0, and a mode outside its tables falls back to its number.
 * The words come from Msg(); the codes from ColorCode and ModeCode stay the same in every
 * language.
 */
#include "values/device_text.h"

#include "device/device_codes.h"
#include "lang/texts.h"

#include <QLocale>
#include <array>
#include <iterator>

namespace quenda {

namespace {

struct ColorEntry {
    const char* key;
    uint32_t argb;
};
// The index is the device's colour-name number. Each key begins with "Color", which ColorCode
// strips.
constexpr std::array<ColorEntry, kColorNames> kColors = {{
    {"ColorUnnamed", 0xFFFFFFFF},
    {"ColorWhite", 0xFFFFFFFF},
    {"ColorRed", 0xFFFF8080},
    {"ColorGreen", 0xFF80FF80},
    {"ColorBlue", 0xFF8080FF},
    {"ColorUV", 0xFFC080FF},
    {"ColorMoonLight", 0xFFFFFFFF},
    {"ColorColdWhite", 0xFFF0F0FF},
    {"ColorWarmWhite", 0xFFFFFFE0},
    {"ColorYellow", 0xFFFFFF00},
    {"ColorPurple", 0xFFFF80C0},
    {"ColorRoyalBlue", 0xFFA080FF},
    {"ColorCyan", 0xFF80FFFF},
    {"ColorViolet", 0xFFC080FF},
    {"ColorOrange", 0xFFFFC080},
    {"ColorDeepRed", 0xFFC08080},
}};

const ColorEntry& colorEntry(int index) {
    // Negative indexes and indexes from kColorNames up map to entry 0.
    return kColors[index >= 0 && index < kColorNames ? index : 0];
}

struct FlagKey {
    uint8_t bit;
    const char* key;
};
// In the order the device's error bits are reported; the clock error comes before the sensor error.
constexpr FlagKey kErrorKeys[] = {{ErrorBit::Overtemperature, "Overtemperature"},
                                  {ErrorBit::Undervoltage, "Undervoltage"},
                                  {ErrorBit::Quartz, "QuarzError"},
                                  {ErrorBit::Crc, "CRCError"},
                                  {ErrorBit::RamFull, "RAMFull"},
                                  {ErrorBit::Rtc, "RTCError"},
                                  {ErrorBit::TempBoard, "TempBoardError"},
                                  {ErrorBit::Pwm, "PWMError"}};
constexpr FlagKey kStatusKeys[] = {{StatusFlags::Saving, "Saving"}};

// Indexed by Mode.
constexpr const char* kModeKeys[kModeCount] = {"ModeManual", "ModeAuto", "ModeGeo", "ModeRGBDemo",
                                               "ModeFlash"};
constexpr const char* kModeCodes[kModeCount] = {"manual", "auto", "geo", "rgb", "flash"};

template <std::size_t N> QStringList keysOf(const FlagKey (&table)[N], uint8_t flags) {
    QStringList out;
    // The keys follow the table's order, and bits the table lacks are dropped: Overtemperature
    // with Rtc gives "Overtemperature", "RTCError".
    for (const FlagKey& f : table)
        if (flags & f.bit) out << QString::fromLatin1(f.key);
    return out;
}

// The locale's long time format without its time-zone name: the device clock has no zone.
QString timeFormatWithoutZone(const QLocale& loc) {
    const QString f = loc.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : f) {
        // A 't' inside quoted literal text is kept. Only an unquoted 't' (the zone name) is
        // dropped: "HH:mm:ss t" becomes "HH:mm:ss" once the trailing blank is trimmed.
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        out += c;
    }
    return out.trimmed();
}

} // namespace

QString ColorName(int index) {
    return Msg(QString::fromLatin1(colorEntry(index).key));
}

QString ColorCode(int index) {
    // kPrefix is 5, so "ColorColdWhite" yields "ColdWhite".
    constexpr std::size_t kPrefix = sizeof "Color" - 1;
    return QString::fromLatin1(colorEntry(index).key + kPrefix);
}

uint32_t ColorNameArgb(int index) {
    return colorEntry(index).argb;
}

QString ChannelCaption(int channel, int colorIndex) {
    return ChannelLetter(channel) + QStringLiteral(": ") + ColorName(colorIndex);
}

QString ModeName(uint8_t mode) {
    // A mode beyond the table shows as its number, such as "7".
    return mode < std::size(kModeKeys) ? Msg(QString::fromLatin1(kModeKeys[mode])) : QString::number(mode);
}

QString ModeCode(uint8_t mode) {
    return mode < std::size(kModeCodes) ? QString::fromLatin1(kModeCodes[mode]) : QString::number(mode);
}

QStringList ErrorKeys(uint8_t errorFlags) {
    return keysOf(kErrorKeys, errorFlags);
}

QStringList StatusKeys(uint8_t statusFlags) {
    return keysOf(kStatusKeys, statusFlags);
}

QDate DeviceDate(const TInfo& info) {
    // Year counts from 2000. QDate is invalid for an impossible day, such as 31 in month 2, and
    // QTime is invalid for an hour of 24 or more.
    return QDate(2000 + info.Year, info.Month, info.Day);
}

QTime DeviceTime(const TInfo& info) {
    return QTime(info.Hour, info.Minute, info.Second);
}

QString DeviceClockText(const TInfo& info) {
    const QDate d = DeviceDate(info);
    const QTime t = DeviceTime(info);
    if (!d.isValid() || !t.isValid()) return {};
    // The default QLocale, not number_text's desktop locale, with its short date format.
    const QLocale loc;
    return loc.toString(d, QLocale::ShortFormat) + QLatin1Char(' ') +
           loc.toString(t, timeFormatWithoutZone(loc));
}

} // namespace quenda
