// The controller's fixed-size records, byte for byte as they travel on the wire.
//
// Every record is described once: the packed struct gives the code names, and the
// field table beside it (offset, element width, signedness, element count, INI key,
// range of values) drives generic field access, INI files, the binding and round-trip
// tests. The record's row in record_table.h points at both and is checked against them.
#pragma once

#include "device/device_codes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

static_assert(std::endian::native == std::endian::little,
              "records are stored as they arrive: little-endian hosts only");

namespace quenda {

// Marks used by the device and the tool.
inline constexpr int16_t kNoMeasurement = 0x7FFF;
inline constexpr int kChannels = 12;
inline constexpr int kLevelMax = 4096;
inline constexpr int kColorNames = 16; // a channel's colour name is an index below this
inline constexpr uint8_t kHardwareApplication = 5;
inline constexpr uint8_t kHardwareBootloader = 4;
inline constexpr uint8_t kHardwareNone = 255;
inline constexpr uint8_t kSupportedVersion = 5;
// The device and firmware this tool works with.
inline constexpr char kDeviceTitle[] = "Drevanilux 2.x.5";
// An offset from UTC lies within a day either way.
inline constexpr int64_t kMinutesPerDay = 24 * 60;

// ---- Field tables -------------------------------------------------------

enum class FieldKind : uint8_t { U8, S8, U16, S16, U24, U32, Bytes };

constexpr int kindWidth(FieldKind k) {
    switch (k) {
    case FieldKind::U8:
    case FieldKind::S8:
    case FieldKind::Bytes:
        return 1;
    case FieldKind::U16:
    case FieldKind::S16:
        return 2;
    case FieldKind::U24:
        return 3;
    case FieldKind::U32:
        return 4;
    }
    return 1;
}
constexpr bool kindSigned(FieldKind k) {
    return k == FieldKind::S8 || k == FieldKind::S16;
}
constexpr int64_t kindMin(FieldKind k) {
    return kindSigned(k) ? -(int64_t{1} << (kindWidth(k) * 8 - 1)) : 0;
}
constexpr int64_t kindMax(FieldKind k) {
    return (int64_t{1} << (kindWidth(k) * 8 - (kindSigned(k) ? 1 : 0))) - 1;
}

// How a user reads and types a field's value: its scale (raw steps per shown unit), its
// decimals and its unit. The one conversion (values/field_value.h) parses and shows by it.
enum class FieldUnit : uint8_t {
    Whole,        // the raw number itself; typed text must be a whole number
    LevelPercent, // 0..4096 as percent, "0.##"
    LevelByte,    // 0..255 as percent, "0.#"
    Tenths,       // tenths as "0.0"
    TenthsShort,  // tenths as "0.#"
    Temp,         // tenths of a degree Celsius, in the user's unit with one decimal
};

struct FieldDesc {
    std::string_view key; // code name, and the INI key (arrays append the channel number)
    uint16_t offset;
    FieldKind kind;
    uint8_t count; // 1 for a scalar, 12 for a per-channel array
    // The values the field may hold: those the device defines or the pages offer (a
    // level 0..4096, a latitude of +-90.0 degrees), else all its width holds. Edits, the
    // schedule grid and the imports store nothing outside, and a field's track bar spans it.
    int64_t lo = kindMin(kind);
    int64_t hi = kindMax(kind);
    FieldUnit unit = FieldUnit::Whole;
    constexpr int width() const { return kindWidth(kind); }
    constexpr int size() const { return width() * count; }
    constexpr bool holds(int64_t v) const { return v >= lo && v <= hi; }
};

namespace detail {
// Checks each table row against the struct at compile time.
template <std::size_t Actual, std::size_t Expected, std::size_t MemberBytes, std::size_t TableBytes>
constexpr uint16_t checkedOffset() {
    static_assert(Actual == Expected, "field offset differs from the record layout");
    static_assert(MemberBytes == TableBytes, "field size differs from the record layout");
    return static_cast<uint16_t>(Expected);
}
} // namespace detail

// A field whose values span all its width holds.
#define QUENDA_FIELD(Rec, Member, Off, Kind, Count)                                                          \
    QUENDA_FIELD_IN(Rec, Member, Off, Kind, Count, ::quenda::kindMin(::quenda::FieldKind::Kind),             \
                    ::quenda::kindMax(::quenda::FieldKind::Kind))
// A field with its range of values, lo..hi.
#define QUENDA_FIELD_IN(Rec, Member, Off, Kind, Count, Lo, Hi)                                               \
    QUENDA_FIELD_SHOWN(Rec, Member, Off, Kind, Count, Lo, Hi, Whole)
// A field over all its width holds, read and typed in `Unit` (a FieldUnit).
#define QUENDA_FIELD_AS(Rec, Member, Off, Kind, Count, Unit)                                                 \
    QUENDA_FIELD_SHOWN(Rec, Member, Off, Kind, Count, ::quenda::kindMin(::quenda::FieldKind::Kind),          \
                       ::quenda::kindMax(::quenda::FieldKind::Kind), Unit)
// A field with its range of values, lo..hi, read and typed in `Unit`.
#define QUENDA_FIELD_SHOWN(Rec, Member, Off, Kind, Count, Lo, Hi, Unit)                                      \
    ::quenda::FieldDesc {                                                                                    \
#Member, ::quenda::detail::checkedOffset < offsetof(Rec, Member), Off, sizeof(Rec::Member),          \
            std::size_t(::quenda::kindWidth(::quenda::FieldKind::Kind)) * Count>(),                          \
            ::quenda::FieldKind::Kind, Count, Lo, Hi, ::quenda::FieldUnit::Unit                              \
    }

enum class RecordKind : uint8_t {
    DeviceId,
    Info,
    Config,
    ScheduleRow,
    Expert,
    ExpertWeather,
    Chart,
    Health,
    BootInfo,
    FirmwareBlock
};
inline constexpr std::size_t kRecordKindCount = static_cast<std::size_t>(RecordKind::FirmwareBlock) + 1;

// Each record's layout, byte for byte, with its field table beside it (kind order);
// record_table.h holds each record's row, which the checks there hold to its struct.
#pragma pack(push, 1)

struct TDeviceId {
    uint8_t HardwareType;
    uint8_t Version;
};
inline constexpr FieldDesc kDeviceIdFields[] = {
    QUENDA_FIELD(TDeviceId, HardwareType, 0, U8, 1),
    QUENDA_FIELD(TDeviceId, Version, 1, U8, 1),
};

struct TInfo {
    uint8_t RowCount;
    uint8_t ActiveFlags;
    uint8_t ErrorFlags;
    uint8_t StatusFlags;
    int8_t CurrentRow;
    int8_t Centisecond;
    int8_t Second;
    int8_t Minute;
    int8_t Hour;
    int8_t Day;
    int8_t Month;
    int8_t Year;
    uint8_t ClockSpare;
    uint8_t Reserved1[4];
    int16_t Channel[12];
    uint8_t Reserved2[3];
    int16_t TempWater;
    int16_t TempBoard;
    int16_t Voltage;
    int16_t TempSlave;
};
inline constexpr FieldDesc kInfoFields[] = {
    QUENDA_FIELD(TInfo, RowCount, 0, U8, 1),
    QUENDA_FIELD(TInfo, ActiveFlags, 1, U8, 1),
    QUENDA_FIELD(TInfo, ErrorFlags, 2, U8, 1),
    QUENDA_FIELD(TInfo, StatusFlags, 3, U8, 1),
    QUENDA_FIELD(TInfo, CurrentRow, 4, S8, 1),
    QUENDA_FIELD(TInfo, Centisecond, 5, S8, 1),
    QUENDA_FIELD(TInfo, Second, 6, S8, 1),
    QUENDA_FIELD(TInfo, Minute, 7, S8, 1),
    QUENDA_FIELD(TInfo, Hour, 8, S8, 1),
    QUENDA_FIELD(TInfo, Day, 9, S8, 1),
    QUENDA_FIELD(TInfo, Month, 10, S8, 1),
    QUENDA_FIELD(TInfo, Year, 11, S8, 1),
    QUENDA_FIELD(TInfo, ClockSpare, 12, U8, 1),
    QUENDA_FIELD(TInfo, Reserved1, 13, Bytes, 4),
    QUENDA_FIELD_SHOWN(TInfo, Channel, 17, S16, 12, 0, kLevelMax, LevelPercent),
    QUENDA_FIELD(TInfo, Reserved2, 41, Bytes, 3),
    QUENDA_FIELD(TInfo, TempWater, 44, S16, 1),
    QUENDA_FIELD(TInfo, TempBoard, 46, S16, 1),
    QUENDA_FIELD_AS(TInfo, Voltage, 48, S16, 1, TenthsShort),
    QUENDA_FIELD(TInfo, TempSlave, 50, S16, 1),
};

struct TConfig {
    uint8_t Mode;
    uint8_t Flag;
    uint8_t FanLow;
    uint8_t FanHigh;
    uint8_t LCDBLMin;
    uint8_t LCDBLMax;
    uint8_t TimeLapse;
    uint8_t ColorName[12];
    uint16_t CloudP;
    uint16_t CloudD;
    uint16_t StormP;
    uint16_t StormD;
    int16_t Lat;
    int16_t Lon;
};
inline constexpr FieldDesc kConfigFields[] = {
    QUENDA_FIELD_IN(TConfig, Mode, 0, U8, 1, 0, kModeCount - 1),
    QUENDA_FIELD(TConfig, Flag, 1, U8, 1),
    QUENDA_FIELD_AS(TConfig, FanLow, 2, U8, 1, LevelByte),
    QUENDA_FIELD_AS(TConfig, FanHigh, 3, U8, 1, LevelByte),
    QUENDA_FIELD_AS(TConfig, LCDBLMin, 4, U8, 1, LevelByte),
    QUENDA_FIELD_AS(TConfig, LCDBLMax, 5, U8, 1, LevelByte),
    QUENDA_FIELD_IN(TConfig, TimeLapse, 6, U8, 1, 0, 250),
    QUENDA_FIELD_IN(TConfig, ColorName, 7, U8, 12, 0, kColorNames - 1),
    QUENDA_FIELD(TConfig, CloudP, 19, U16, 1),
    QUENDA_FIELD(TConfig, CloudD, 21, U16, 1),
    QUENDA_FIELD(TConfig, StormP, 23, U16, 1),
    QUENDA_FIELD(TConfig, StormD, 25, U16, 1),
    QUENDA_FIELD_IN(TConfig, Lat, 27, S16, 1, -900, 900),
    QUENDA_FIELD_IN(TConfig, Lon, 29, S16, 1, -1800, 1800),
};

struct TScheduleRow {
    int8_t Hour;
    int8_t Minute;
    int16_t Alt;
    int16_t Color16[12];
    int16_t Timer;
    uint8_t Switch;
};
inline constexpr FieldDesc kScheduleRowFields[] = {
    QUENDA_FIELD_IN(TScheduleRow, Hour, 0, S8, 1, 0, 24),
    QUENDA_FIELD_IN(TScheduleRow, Minute, 1, S8, 1, 0, 59),
    QUENDA_FIELD_IN(TScheduleRow, Alt, 2, S16, 1, -10000, 10000),
    QUENDA_FIELD_SHOWN(TScheduleRow, Color16, 4, S16, 12, 0, kLevelMax, LevelPercent),
    QUENDA_FIELD(TScheduleRow, Timer, 28, S16, 1),
    QUENDA_FIELD(TScheduleRow, Switch, 30, U8, 1),
};

// A schedule row as it travels: its 0-based index first.
struct TScheduleWire {
    int8_t Index;
    TScheduleRow Row;
};

struct TExpert {
    uint8_t FanMode;
    uint8_t JMPMode;
    uint8_t ChartMode;
    uint8_t PWMPrescaler;
    uint8_t TWIBitrate;
    uint8_t RandomInit;
    uint8_t FanOff;
    uint8_t LCDBLNight;
    uint8_t Language;
    uint8_t ChartScale;
    int8_t TempOffset;
    int8_t BalanceSumRamp;
    int16_t TempWaterLow;
    int16_t TempWaterHigh;
    int16_t TempCoolLow;
    int16_t TempCoolHigh;
    int16_t TempHeatLow;
    int16_t TempHeatHigh;
    int16_t CloudTempWater;
    int16_t CloudTempBoard;
    uint16_t ChartInterval;
    int8_t StandardMonth;
    int8_t StandardDay;
    int8_t StandardHour;
    int8_t StandardDayOfWeek;
    int8_t DaylightMonth;
    int8_t DaylightDay;
    int8_t DaylightHour;
    int8_t DaylightDayOfWeek;
    int16_t Bias;
    uint16_t Up;
    uint16_t Down;
    uint16_t Left;
    uint16_t Right;
    uint16_t Previous;
    uint16_t Next;
    uint16_t Settings;
    uint16_t Step;
};
inline constexpr FieldDesc kExpertFields[] = {
    QUENDA_FIELD_IN(TExpert, FanMode, 0, U8, 1, 0, 2),
    QUENDA_FIELD_IN(TExpert, JMPMode, 1, U8, 1, 0, 8),
    QUENDA_FIELD_IN(TExpert, ChartMode, 2, U8, 1, 0, 3),
    QUENDA_FIELD_IN(TExpert, PWMPrescaler, 3, U8, 1, 3, 255),
    QUENDA_FIELD_IN(TExpert, TWIBitrate, 4, U8, 1, 10, 255),
    QUENDA_FIELD(TExpert, RandomInit, 5, U8, 1),
    QUENDA_FIELD_AS(TExpert, FanOff, 6, U8, 1, LevelByte),
    QUENDA_FIELD_AS(TExpert, LCDBLNight, 7, U8, 1, LevelByte),
    QUENDA_FIELD_IN(TExpert, Language, 8, U8, 1, 0, 1),
    QUENDA_FIELD_SHOWN(TExpert, ChartScale, 9, U8, 1, 1, 255, TenthsShort),
    QUENDA_FIELD_AS(TExpert, TempOffset, 10, S8, 1, Tenths),
    QUENDA_FIELD_IN(TExpert, BalanceSumRamp, 11, S8, 1, -100, 100),
    QUENDA_FIELD_AS(TExpert, TempWaterLow, 12, S16, 1, Temp),
    QUENDA_FIELD_AS(TExpert, TempWaterHigh, 14, S16, 1, Temp),
    QUENDA_FIELD_AS(TExpert, TempCoolLow, 16, S16, 1, Temp),
    QUENDA_FIELD_AS(TExpert, TempCoolHigh, 18, S16, 1, Temp),
    QUENDA_FIELD_AS(TExpert, TempHeatLow, 20, S16, 1, Temp),
    QUENDA_FIELD_AS(TExpert, TempHeatHigh, 22, S16, 1, Temp),
    QUENDA_FIELD_AS(TExpert, CloudTempWater, 24, S16, 1, Tenths),
    QUENDA_FIELD_AS(TExpert, CloudTempBoard, 26, S16, 1, Tenths),
    QUENDA_FIELD(TExpert, ChartInterval, 28, U16, 1),
    QUENDA_FIELD_IN(TExpert, StandardMonth, 30, S8, 1, 0, 12),
    QUENDA_FIELD_IN(TExpert, StandardDay, 31, S8, 1, 0, 31),
    QUENDA_FIELD_IN(TExpert, StandardHour, 32, S8, 1, 0, 23),
    QUENDA_FIELD_IN(TExpert, StandardDayOfWeek, 33, S8, 1, 0, 6),
    QUENDA_FIELD_IN(TExpert, DaylightMonth, 34, S8, 1, 0, 12),
    QUENDA_FIELD_IN(TExpert, DaylightDay, 35, S8, 1, 0, 31),
    QUENDA_FIELD_IN(TExpert, DaylightHour, 36, S8, 1, 0, 23),
    QUENDA_FIELD_IN(TExpert, DaylightDayOfWeek, 37, S8, 1, 0, 6),
    QUENDA_FIELD_IN(TExpert, Bias, 38, S16, 1, -kMinutesPerDay, kMinutesPerDay),
    QUENDA_FIELD(TExpert, Up, 40, U16, 1),
    QUENDA_FIELD(TExpert, Down, 42, U16, 1),
    QUENDA_FIELD(TExpert, Left, 44, U16, 1),
    QUENDA_FIELD(TExpert, Right, 46, U16, 1),
    QUENDA_FIELD(TExpert, Previous, 48, U16, 1),
    QUENDA_FIELD(TExpert, Next, 50, U16, 1),
    QUENDA_FIELD(TExpert, Settings, 52, U16, 1),
    QUENDA_FIELD(TExpert, Step, 54, U16, 1),
};

struct TExpertWeather {
    uint16_t CloudStep;
    uint16_t StormStep;
    uint16_t LightningP;
    uint8_t CloudAlpha;
    uint8_t StormAlpha;
    uint8_t BalanceSum;
    int16_t MoonColor16[12];
    uint8_t Balance[12];
    uint8_t LightningMask[12];
    uint8_t WeatherDelay[12];
};
inline constexpr FieldDesc kExpertWeatherFields[] = {
    QUENDA_FIELD_IN(TExpertWeather, CloudStep, 0, U16, 1, 1, 5000),
    QUENDA_FIELD_IN(TExpertWeather, StormStep, 2, U16, 1, 1, 5000),
    QUENDA_FIELD_IN(TExpertWeather, LightningP, 4, U16, 1, 0, 5000),
    QUENDA_FIELD_IN(TExpertWeather, CloudAlpha, 6, U8, 1, 0, 100),
    QUENDA_FIELD_IN(TExpertWeather, StormAlpha, 7, U8, 1, 0, 100),
    QUENDA_FIELD_IN(TExpertWeather, BalanceSum, 8, U8, 1, 0, 100),
    QUENDA_FIELD_SHOWN(TExpertWeather, MoonColor16, 9, S16, 12, 0, kLevelMax, LevelPercent),
    QUENDA_FIELD_IN(TExpertWeather, Balance, 33, U8, 12, 0, 100),
    QUENDA_FIELD(TExpertWeather, LightningMask, 45, U8, 12),
    QUENDA_FIELD_AS(TExpertWeather, WeatherDelay, 57, U8, 12, TenthsShort),
};

struct TChart {
    int16_t Sample[40];
};
inline constexpr FieldDesc kChartFields[] = {QUENDA_FIELD(TChart, Sample, 0, S16, 40)};

// Nine 24-bit counters, then the power-up count.
struct THealth {
    uint8_t Counter[9][3];
    uint16_t PowerCycles;
};
inline constexpr FieldDesc kHealthFields[] = {
    QUENDA_FIELD(THealth, Counter, 0, U24, 9),
    QUENDA_FIELD(THealth, PowerCycles, 27, U16, 1),
};

struct TBootInfo {
    uint16_t PageSize;
    uint32_t FlashSize;
};
inline constexpr FieldDesc kBootInfoFields[] = {
    QUENDA_FIELD(TBootInfo, PageSize, 0, U16, 1),
    QUENDA_FIELD(TBootInfo, FlashSize, 2, U32, 1),
};

struct TFirmwareBlock {
    uint16_t Address;
    uint8_t Data[64];
};
inline constexpr FieldDesc kFirmwareBlockFields[] = {
    QUENDA_FIELD(TFirmwareBlock, Address, 0, U16, 1),
    QUENDA_FIELD(TFirmwareBlock, Data, 2, Bytes, 64),
};

#pragma pack(pop)

// The field called `key` (case-sensitive code name) of a record, or nullptr.
const FieldDesc* findField(RecordKind kind, std::string_view key);

// Generic access through a table row. Reads sign-extend signed kinds; writes keep the
// low bits of the value (a record field is stored cut to its width).
int64_t readField(const void* record, const FieldDesc& f, int index = 0);
void writeField(void* record, const FieldDesc& f, int index, int64_t value);

// THealth counters are 24-bit little-endian.
uint32_t healthCounter(const THealth& h, int i);

} // namespace quenda
