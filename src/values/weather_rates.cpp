#include "values/weather_rates.h"

#include <algorithm>
#include <initializer_list>

namespace quenda {

namespace {
constexpr int64_t kTicksPerDay = 864000; // tenths of a second
constexpr int64_t kTicksPerWeek = 7 * kTicksPerDay;
constexpr int64_t kCloudUnit = int64_t(1) << 19;
constexpr int64_t kStormUnit = int64_t(1) << 23;

// A chance outside the field saturates instead of wrapping into a small one.
uint16_t field(int64_t v) {
    return uint16_t(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// The setting that `forward` turns into `chance`, by the rule of the header; `num / den`
// is the chance's exact mean, which lies at an end of the settings that give the chance
// (forward conversions truncate), so its floor or ceiling is one of them if any is.
template <class Forward>
int64_t back(Forward forward, uint16_t chance, int64_t num, int64_t den, std::optional<int64_t> shown) {
    const auto gives = [&](int64_t c) { return forward(c) == chance && (c == 0 || chance != 0); };
    if (shown && gives(*shown)) return *shown;
    const int64_t down = num / den, up = down + (num % den != 0);
    const int64_t nearest = 2 * (num - down * den) < den ? down : up;
    for (int64_t c : {nearest, down, up})
        if (gives(c)) return c;
    return nearest;
}
} // namespace

uint16_t CloudStart(int64_t perDay) {
    return field(perDay * kCloudUnit / kTicksPerDay);
}

uint16_t CloudEnd(int64_t seconds) {
    return seconds > 0 ? field(kCloudUnit / seconds / 10) : kNoDuration;
}

uint16_t StormStart(int64_t perWeek) {
    return field(perWeek * kStormUnit / kTicksPerDay / 7);
}

uint16_t StormEnd(int64_t minutes) {
    return minutes > 0 ? field(kStormUnit / minutes / 10 / 60) : kNoDuration;
}

int64_t CloudsPerDay(uint16_t cloudP, std::optional<int64_t> shown) {
    return back(CloudStart, cloudP, cloudP * kTicksPerDay, kCloudUnit, shown);
}

std::optional<int64_t> CloudSeconds(uint16_t cloudD, std::optional<int64_t> shown) {
    if (cloudD == 0) return std::nullopt;
    return back(CloudEnd, cloudD, kCloudUnit, int64_t(cloudD) * 10, shown);
}

int64_t StormsPerWeek(uint16_t stormP, std::optional<int64_t> shown) {
    return back(StormStart, stormP, stormP * kTicksPerWeek, kStormUnit, shown);
}

std::optional<int64_t> StormMinutes(uint16_t stormD, std::optional<int64_t> shown) {
    if (stormD == 0) return std::nullopt;
    return back(StormEnd, stormD, kStormUnit, int64_t(stormD) * 600, shown);
}

} // namespace quenda
