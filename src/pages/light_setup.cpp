/*
 * Builds the light model's setup from the window's copies of the device records, and compares two
 * setups byte by byte. The schedule keeps only the lines marked as read, in their order. The read
 * marks are copied under the state lock before the loop, so the loop works on a snapshot.
 */
#include "pages/light_setup.h"

#include "device/device_state.h"
#include "values/device_text.h"

#include <cstring>
#include <mutex>

namespace quenda {

namespace {
template <class T> bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
} // namespace

light::Setup LightSetupOf(DeviceState& state) {
    light::Setup s;
    s.config = state.Config;
    s.expert = state.Expert;
    s.weather = state.ExpertWeather;
    std::memcpy(s.manual.data(), state.Info.Channel,
                sizeof state.Info.Channel); // packed: no references into it
    s.sumDate = DeviceDate(state.Info);
    std::vector<uint8_t> read;
    {
        std::lock_guard g(state.StateLock);
        read = state.ReadMarks;
    }
    s.schedule.reserve(state.Schedule.size());
    // The loop stops at the shorter of the schedule and the marks, so a line beyond the marks
    // counts as not read.
    for (std::size_t k = 0; k < state.Schedule.size() && k < read.size(); ++k)
        if (read[k]) s.schedule.push_back(state.Schedule[k]);
    return s;
}

bool SameLight(const light::Setup& a, const light::Setup& b) {
    if (!sameBytes(a.config, b.config) || !sameBytes(a.expert, b.expert) ||
        !sameBytes(a.weather, b.weather) || a.manual != b.manual || a.sumDate != b.sumDate ||
        a.schedule.size() != b.schedule.size())
        return false;
    // An empty schedule skips memcmp, whose pointers must be valid even for zero bytes.
    return a.schedule.empty() ||
           std::memcmp(a.schedule.data(), b.schedule.data(), a.schedule.size() * sizeof(TScheduleRow)) == 0;
}

} // namespace quenda
