// Clouds and thunderstorms as the device runs them: per tenth of a second, a chance
// that one starts and a chance that a running one ends. The user sets an average
// count per day (clouds) or week (thunderstorms) and an average duration; these
// turn one into the other. Cloud chances are in units of 2^-19, thunderstorm chances
// in units of 2^-23; every division truncates, products are formed in 64 bits.
//
// Each chance follows from one setting only (the start chance from the count, the end
// chance from the duration), so a change of one leaves the other chance as it is.
#pragma once

#include <cstdint>
#include <optional>

namespace quenda {

// The end chance the device is sent for a duration of 0 (which the track bars never give).
inline constexpr uint16_t kNoDuration = 0xFFFF;

// The values a count or duration may take: its track bar's range.
struct RateRange {
    int lo, hi;
};
inline constexpr RateRange kCloudsPerDay{0, 3000}, kCloudSeconds{1, 900}, kStormsPerWeek{0, 1000},
    kStormMinutes{1, 200};

// Forward: CloudP from the clouds per day, CloudD from their seconds, StormP from the
// thunderstorms per week, StormD from their minutes. A chance beyond the field saturates.
uint16_t CloudStart(int64_t perDay);
uint16_t CloudEnd(int64_t seconds);
uint16_t StormStart(int64_t perWeek);
uint16_t StormEnd(int64_t minutes);

// Back, as the track bars show a received chance: `shown` when its forward conversion
// gives that chance (the count the user set stays), else the count nearest the chance's
// exact mean among those whose forward conversion gives it, else (the device holds a
// chance no count gives) the count nearest that mean. A count above 0 whose chance is 0
// (below the device's resolution) never stands for a chance of 0. An end chance of 0
// tells no duration.
int64_t CloudsPerDay(uint16_t cloudP, std::optional<int64_t> shown = {});
std::optional<int64_t> CloudSeconds(uint16_t cloudD, std::optional<int64_t> shown = {});
int64_t StormsPerWeek(uint16_t stormP, std::optional<int64_t> shown = {});
std::optional<int64_t> StormMinutes(uint16_t stormD, std::optional<int64_t> shown = {});

} // namespace quenda
