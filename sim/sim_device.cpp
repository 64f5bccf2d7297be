/*
 * Simulates the lighting controller behind the hex line protocol. handle() takes one line, moves a
 * device clock forward by the injected millisecond clock times the time-lapse factor, decodes the
 * command code and payload, and dispatches through one of three command tables to handlers that
 * read or overwrite the packed records in r_. Each advance() also catches up chart samples, health
 * counters, the daily balance-sum ramp and the random cloud, storm and lightning processes, which
 * feed a light::WeatherTrack that refreshInfo() applies to the channel levels. A bootloader mode
 * swaps the command table, writes blocks into an in-memory flash image and, on reset, restores
 * default settings. handle(), records(), update() and the accessors take m_ first; the helpers
 * they call assume it is held.
 */
#include "sim/sim_device.h"

#include "device/device_codes.h"
#include "device/wire.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace quenda::sim {

namespace {

// Minutes per day, the period of the schedule and of the sensor waves.
constexpr int kDayMinutes = 1440;
// Health counters advance once per 15 s of device time.
constexpr int64_t kHealthPeriodMs = 15000;
// One command byte plus the largest payload, each byte as two hex characters.
constexpr int kMaxLine = 2 + 2 * wire::kMaxPayload;
// Number of chart samples kept; Sample[0] is always the newest.
constexpr int kChartSamples = 40;
constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kTickMs = 100;           // the device's weather tick
// 2^40 ticks of 100 ms is about 1.1e14 ms, so adding it to any device time stays far inside
// int64_t.
constexpr int64_t kNeverTicks = 1LL << 40; // "never" that still adds to a time without overflow
// A start or end chance P gives a per-tick probability of P / 2^bits.
constexpr int kCloudBits = 19, kStormBits = 23;

// Device time is kept as milliseconds since this instant, taken as UTC so that the arithmetic
// never meets a daylight-saving jump.
const QDateTime& epoch() {
    static const QDateTime e(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return e;
}

// Default clock for the constructor: milliseconds on a monotonic clock, unaffected by changes to
// the wall clock.
int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One channel's share of a day: a sine-shaped arc between rise and set, raised to a
// power (whites rise later and fall earlier than blues), plus a night level.
struct ChannelShape {
    int max;
    int rise, set; // minutes of the day
    double power;
    int night;
};

// Cold whites, a warm white, royal blues, blue, UV, violet, red, green, cyan, moon light.
constexpr ChannelShape kFreshwater[kChannels] = {
    {3600, 450, 1170, 1.6, 0},  {3600, 450, 1170, 1.6, 0},  {3000, 420, 1200, 1.3, 0},
    {4096, 390, 1260, 0.9, 40}, {4096, 390, 1260, 0.9, 40}, {3800, 400, 1230, 1.0, 20},
    {2500, 480, 1140, 1.4, 0},  {2800, 420, 1200, 1.2, 0},  {1800, 420, 1215, 1.1, 0},
    {1500, 450, 1170, 1.3, 0},  {2200, 420, 1200, 1.2, 0},  {0, 0, 0, 1.0, 120},
};
constexpr uint8_t kFreshwaterColors[kChannels] = {7, 7, 8, 11, 11, 4, 5, 13, 2, 3, 12, 6};

// Reef: blue-heavy and long, whites short and low.
constexpr ChannelShape kReef[kChannels] = {
    {2200, 540, 1080, 1.8, 0},  {4096, 420, 1260, 0.8, 60}, {4096, 420, 1260, 0.8, 60},
    {3800, 450, 1230, 0.9, 30}, {3800, 450, 1230, 0.9, 30}, {3000, 480, 1200, 1.0, 0},
    {2600, 480, 1200, 1.1, 0},  {1800, 510, 1140, 1.3, 0},  {2000, 540, 1080, 1.8, 0},
    {900, 540, 1080, 1.6, 0},   {700, 540, 1080, 1.6, 0},   {0, 0, 0, 1.0, 150},
};
constexpr uint8_t kReefColors[kChannels] = {7, 11, 11, 4, 4, 5, 13, 12, 7, 3, 2, 6};

// Gives the night level outside the open interval (rise, set) and for a channel whose max is 0.
// Example: max 3600, rise 450, set 1170, power 1.6 at minute 810 gives x = sin(pi * 360 / 720) =
// 1, so 3600 plus the night level, clamped to kLevelMax; at minute 450 itself it gives the night
// level.
int shapeLevel(const ChannelShape& s, int minute) {
    if (s.max > 0 && minute > s.rise && minute < s.set) {
        const double x = std::sin(kPi * (minute - s.rise) / double(s.set - s.rise));
        return std::clamp(int(std::lround(s.max * std::pow(x, s.power))) + s.night, 0, kLevelMax);
    }
    return s.night;
}

// Builds evenly spaced rows over the day. Example with 48 rows: row 1 is at t = 1 * 1440 / 48 =
// 30, i.e. 00:30. A non-positive row count gives an empty schedule.
std::vector<TScheduleRow> daySchedule(int rows, const ChannelShape (&shape)[kChannels]) {
    std::vector<TScheduleRow> out(size_t(std::clamp(rows, 0, kMaxRows)));
    for (size_t k = 0; k < out.size(); ++k) {
        const int t = int(k * kDayMinutes / out.size());
        TScheduleRow& r = out[k];
        r.Hour = int8_t(t / 60);
        r.Minute = int8_t(t % 60);
        // Sun altitude of a mid-latitude day, as sin(altitude) * 10000.
        r.Alt = int16_t(std::lround(10000 * 0.8 * std::sin(2 * kPi * (t - 390) / kDayMinutes)));
        for (int c = 0; c < kChannels; ++c)
            r.Color16[c] = int16_t(shapeLevel(shape[c], t));
        r.Timer = 0;
        // Switch bits: 0x20 from 07:00 to 22:00, 0x40 from 09:00 to 18:00 (lineAllows reads it as
        // clouds allowed), 0x80 from 14:00 to 18:00 (storms allowed).
        r.Switch = uint8_t((t >= 420 && t < 1320 ? 0x20 : 0) | (t >= 540 && t < 1080 ? 0x40 : 0) |
                           (t >= 840 && t < 1080 ? 0x80 : 0));
    }
    return out;
}

// Copies sizeof(R) bytes with no check of its own; every caller shown first compares p.size() with
// the record size.
template <class R> void fromPayload(R& rec, const std::vector<uint8_t>& p) {
    std::memcpy(&rec, p.data(), sizeof(R));
}

} // namespace

// Wraps wire::encodeHex; lower selects lower-case digits.
QByteArray SimDevice::hex(const uint8_t* data, int n, bool lower) {
    return QByteArray::fromStdString(wire::encodeHex(data, n, lower));
}

// Builds a full record set from the options alone; the constructor and bootReset use it, so both
// start from the same settings.
Records SimDevice::defaults(const DeviceOptions& o) {
    Records r;
    r.schedule = daySchedule(o.rows, kFreshwater);
    // RowCount follows the clamped schedule length, not o.rows.
    r.info.RowCount = uint8_t(r.schedule.size());

    TConfig& c = r.config;
    c.Mode = 1;
    c.Flag = Flag::Display20x4;
    c.FanLow = 80;
    c.FanHigh = 255;
    c.LCDBLMin = 20;
    c.LCDBLMax = 200;
    // A time lapse of 0 would stop the clock, so it is clamped to 1..255.
    c.TimeLapse = uint8_t(std::clamp(o.timeLapse, 1, 255));
    std::memcpy(c.ColorName, kFreshwaterColors, sizeof c.ColorName);
    c.CloudP = 30;
    c.CloudD = 2000;
    c.StormP = 5;
    c.StormD = 3000;
    c.Lat = 501;
    c.Lon = 85;

    TExpert& e = r.expert;
    e.FanMode = 0;
    e.JMPMode = 0;
    // ChartMode picks the quantity measurement() returns: 0 water, 1 board, 2 supply, 3 slave.
    e.ChartMode = uint8_t(std::clamp(o.chartMode, 0, 3));
    e.PWMPrescaler = 5;
    e.TWIBitrate = 23;
    e.LCDBLNight = 10;
    e.ChartScale = 5;
    e.TempWaterLow = 250;
    e.TempWaterHigh = 265;
    e.TempCoolLow = 260;
    e.TempCoolHigh = 270;
    e.TempHeatLow = 240;
    e.TempHeatHigh = 245;
    e.CloudTempWater = 300;
    e.CloudTempBoard = 600;
    e.ChartInterval = 36; // forty samples span a day
    e.StandardMonth = 10; // Central European time: the Sundays on or before 31 March and October
    e.StandardDay = 31;
    e.StandardHour = 3;
    e.DaylightMonth = 3;
    e.DaylightDay = 31;
    e.DaylightHour = 2;
    e.Bias = 60;
    const uint16_t keys[8] = {0x0010, 0x0011, 0x0015, 0x0016, 0x0020, 0x0021, 0x000C, 0x0035};
    std::memcpy(&e.Up, keys, sizeof keys);

    TExpertWeather& w = r.weather;
    w.CloudStep = 40;
    w.StormStep = 80;
    w.LightningP = 200;
    w.CloudAlpha = 60;
    w.StormAlpha = 30;
    w.BalanceSum = 100;
    for (int i = 0; i < kChannels; ++i) {
        // Moonlight only on channel 11 (200) and on channels 3 and 4 (40).
        w.MoonColor16[i] = int16_t(i == 11 ? 200 : (i == 3 || i == 4) ? 40 : 0);
        w.Balance[i] = 100;
        w.LightningMask[i] = uint8_t(i < 3 ? 0xFF : 0);
        w.WeatherDelay[i] = uint8_t(i * 5);
    }

    // Counters of a device that has run for a few months.
    const uint32_t counters[9] = {0, 0, 40, 1200, 250000, 0, 300, 251000, 12};
    // Each counter is stored as three little-endian bytes, so values are limited to 24 bits.
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 3; ++b)
            r.health.Counter[i][b] = uint8_t(counters[i] >> (8 * b));
    r.health.PowerCycles = 17;

    // The chart starts empty; the constructor then fills it with history.
    for (size_t k = 0; k < std::size(r.chart.Sample); ++k)
        r.chart.Sample[k] = kNoMeasurement;
    return r;
}

// Regenerates the schedule with the reef shapes, keeping the current row count.
void SimDevice::applyReefPreset(Records& r) {
    const size_t rows = r.schedule.size();
    r.schedule = daySchedule(int(rows), kReef);
    std::memcpy(r.config.ColorName, kReefColors, sizeof r.config.ColorName);
    r.config.CloudP = 10;
    r.config.StormP = 0;
    r.weather.CloudAlpha = 80;
}

// Order matters: the options are clamped before defaults() reads them, r_ is set before the
// weather track copies r_.weather, and deviceMs_ is set before resetTimers() and the chart history
// use it.
SimDevice::SimDevice(DeviceOptions options, Clock clock)
    : opt_(std::move(options)), now_(clock ? std::move(clock) : Clock(steadyMs)) {
    opt_.rows = std::clamp(opt_.rows, 0, kMaxRows);
    // A flash image below 2048 bytes is raised to 2048; bootWriteBlock reserves the last 1024 of
    // it.
    if (opt_.flashSize < 2048) opt_.flashSize = 2048;
    hardwareType_ = opt_.hardwareType;
    version_ = opt_.version;
    bootloader_ = opt_.startInBootloader;
    weatherRng_.seed(opt_.weatherSeed);
    // An invalid option clock starts the device at the current local time.
    const QDateTime start = opt_.clock.isValid() ? opt_.clock : QDateTime::currentDateTime();
    r_ = defaults(opt_);
    loadState();
    sumDate_ = start.date();
    trackWeather_ = r_.weather;
    track_ = light::WeatherTrack(r_.weather);
    // The flash image starts erased, as 0xFF bytes.
    flash_.assign(opt_.flashSize, 0xFF);
    lastReal_ = now_();
    // The start's local date and time fields are reinterpreted as UTC, so the device shows the
    // same wall-clock reading.
    deviceMs_ = epoch().msecsTo(QDateTime(start.date(), start.time(), Qt::UTC));
    resetTimers();
    const int64_t interval = chartIntervalMs();
    // Back-fills history: sample i is taken i intervals before now, so the chart is full and
    // Sample[0] is the present from the first request.
    for (int i = 0; i < kChartSamples; ++i)
        r_.chart.Sample[i] = measurement(r_.expert.ChartMode, deviceMs_ - i * interval);
    refreshInfo();
}

// ChartInterval is in minutes, at least 1. Example: 36 gives 2,160,000 ms; 0 gives 60,000 ms.
int64_t SimDevice::chartIntervalMs() const {
    return int64_t(std::max<int>(1, r_.expert.ChartInterval)) * 60000;
}

// Next chart sample one interval from now, next health count one period from now; used after a
// clock jump or a new chart interval.
void SimDevice::resetTimers() {
    nextChart_ = deviceMs_ + chartIntervalMs();
    nextHealth_ = deviceMs_ + kHealthPeriodMs;
}

// Brings the device clock and everything that follows it up to the present.
void SimDevice::advance() {
    // Real time since the last call, scaled by TimeLapse; a clock that stands still or goes back
    // advances nothing.
    const int64_t real = now_();
    const int64_t d = real - lastReal_;
    lastReal_ = real;
    if (d <= 0) return;
    // fraction_ carries what the int64_t cast drops into the next step. Example: 7 ms at TimeLapse
    // 3 advances 21 ms.
    const double step = double(d) * std::max<int>(1, r_.config.TimeLapse) + fraction_;
    const auto whole = int64_t(step);
    fraction_ = step - double(whole);
    const int64_t before = deviceMs_;
    deviceMs_ += whole;

    const int64_t interval = chartIntervalMs();
    // Catch-up: all samples due in the step are recorded at their own times. Example: 100 minutes
    // past nextChart_ with a 36-minute interval gives due = 100 / 36 + 1 = 3.
    if (nextChart_ <= deviceMs_) {
        int64_t due = (deviceMs_ - nextChart_) / interval + 1;
        // More than 40 due would push one another out of the chart anyway, so only the last 40 are
        // recorded.
        if (due > kChartSamples) {
            nextChart_ += (due - kChartSamples) * interval;
            due = kChartSamples;
        }
        for (int64_t i = 0; i < due; ++i, nextChart_ += interval)
            recordChartSample(nextChart_);
    }
    // All missed 15 s periods are counted at once, in the buckets of the present measurements.
    if (nextHealth_ <= deviceMs_) {
        const int64_t periods = (deviceMs_ - nextHealth_) / kHealthPeriodMs + 1;
        countHealth(periods);
        nextHealth_ += periods * kHealthPeriodMs;
    }
    // Before the weather runs, since lineAllows reads the setup that includes the balance data.
    rampBalanceSum();
    // Cloud and storm changes are collected over the whole step and sorted by time, so the track
    // sees them in order even when both processes produced events.
    std::vector<WeatherChange> changes;
    runWeather(cloud_, light::WeatherTrack::Cloud, r_.config.CloudP, r_.config.CloudD, kCloudBits, before,
               changes);
    runWeather(storm_, light::WeatherTrack::Storm, r_.config.StormP, r_.config.StormD, kStormBits, before,
               changes);
    std::stable_sort(changes.begin(), changes.end(),
                     [](const WeatherChange& a, const WeatherChange& b) { return a.ms < b.ms; });
    for (const WeatherChange& c : changes)
        c.start ? track_.start(c.kind, c.ms / kTickMs) : track_.end(c.kind, c.ms / kTickMs);
    // Flashes are drawn from the start of the step, after the storm changes of this step are
    // known.
    drawFlashes(before);
    // Track history before the present tick is dropped, so its size does not grow over a long run.
    track_.forgetBefore(deviceMs_ / kTickMs);
}

// Updates BalanceSum only when the device day has moved past sumDate_, passing the date last
// applied; going back in time never ramps.
void SimDevice::rampBalanceSum() {
    const QDate today = epoch().addMSecs(deviceMs_).date();
    if (sumDate_.isValid() && today > sumDate_) {
        light::Setup s;
        s.weather = r_.weather;
        s.expert = r_.expert;
        s.sumDate = sumDate_;
        r_.weather.BalanceSum = uint8_t(light::balanceSumOn(s, today));
    }
    sumDate_ = today;
}

// Lightning is a further geometric process that runs only while a storm is active; ending the
// storm clears the pending flash.
void SimDevice::drawFlashes(int64_t from) {
    if (!storm_.active()) {
        nextFlash_ = -1;
        return;
    }
    if (r_.weather.LightningP == 0) return;
    // The first flash of a storm is drawn from the start of the step, not from the storm's start.
    if (nextFlash_ < 0) nextFlash_ = from + drawTicks(r_.weather.LightningP, light::kLightningBits) * kTickMs;
    // The 100000 cap bounds a long jump at a high lightning chance.
    for (int i = 0; i < 100000 && nextFlash_ <= deviceMs_; ++i) {
        track_.flash(nextFlash_ / kTickMs);
        nextFlash_ += drawTicks(r_.weather.LightningP, light::kLightningBits) * kTickMs;
    }
}

// A cloud may start only where the schedule line in force at that time has bit 0x40, a storm only
// with 0x80; no line in force (-1) forbids both.
bool SimDevice::lineAllows(light::WeatherTrack::Kind kind, int64_t deviceMs) const {
    const light::Setup s = lightSetup();
    const QDateTime t = epoch().addMSecs(deviceMs);
    const int line = light::currentLine(s, {t.date(), t.time().msecsSinceStartOfDay() / 60000.0});
    const int bit = kind == light::WeatherTrack::Cloud ? 0x40 : 0x80;
    return line >= 0 && (r_.schedule[size_t(line)].Switch & bit);
}

// Rebuilds the track after a clock jump and restarts any active cloud or storm at the present
// tick; pending lightning is drawn afresh.
void SimDevice::restartTrack() {
    track_ = light::WeatherTrack(r_.weather);
    trackWeather_ = r_.weather;
    nextFlash_ = -1;
    const int64_t tick = deviceMs_ / kTickMs;
    if (cloud_.active()) track_.start(light::WeatherTrack::Cloud, tick);
    if (storm_.active()) track_.start(light::WeatherTrack::Storm, tick);
}

// Ticks until the first success of a per-tick chance q = chance / 2^bits. Example: CloudP 30 with
// 19 bits gives q of about 5.7e-5, a mean of about 17,476 ticks, roughly 29 minutes of device
// time. A chance of 0 gives kNeverTicks; q of 1 or more gives 1.
int64_t SimDevice::drawTicks(uint16_t chance, int bits) {
    if (chance == 0) return kNeverTicks;
    const double q = std::ldexp(double(chance), -bits);
    if (q >= 1) return 1;
    // Geometric: the tick of the first success, from a uniform draw in (0, 1].
    const double u = double((weatherRng_() >> 11) + 1) * 0x1.0p-53;
    const double k = std::floor(std::log(u) / std::log1p(-q));
    // Capping k at kNeverTicks keeps the conversion to int64_t in range.
    return 1 + int64_t(std::min(k, double(kNeverTicks)));
}

// Alternates between an event's end and the next start up to deviceMs_, pushing each change with
// its own time, and keeps in e whichever of until or next is still in the future.
void SimDevice::runWeather(WeatherEvent& e, light::WeatherTrack::Kind kind, uint16_t startP, uint16_t endP,
                           int bits, int64_t from, std::vector<WeatherChange>& changes) {
    // Outside weather modes any running event ends now and the pending draws are cleared.
    if (!weatherMode(r_.config.Mode)) {
        if (e.active()) changes.push_back({deviceMs_, false, kind});
        e = {};
        return;
    }
    if (e.startP != startP || e.endP != endP) {
        // New chances: the process has no memory, so drawing afresh from here is exact.
        e.startP = startP;
        e.endP = endP;
        e.next = -1;
        // An active event gets a fresh end drawn from the step's start.
        if (e.active()) e.until = from + drawTicks(endP, bits) * kTickMs;
    }
    int64_t t = from;
    for (int i = 0; i < 10000; ++i) {
        if (e.active()) {
            // The event outlasts this step; nothing more to do until a later call.
            if (e.until > deviceMs_) return;
            t = e.until;
            e.until = -1;
            changes.push_back({t, false, kind});
        }
        // The next start is drawn from the last end, or from the step's start when idle.
        if (e.next < 0) e.next = t + drawTicks(startP, bits) * kTickMs;
        if (e.next > deviceMs_) return;
        t = e.next;
        e.next = -1;
        // No memory: a start where the line forbids it is drawn afresh from there.
        if (!lineAllows(kind, t)) continue;
        e.until = t + drawTicks(endP, bits) * kTickMs;
        changes.push_back({t, true, kind});
    }
    // More events than a step can hold (a long jump at high chances): start afresh here.
    if (e.active()) changes.push_back({deviceMs_, false, kind});
    // After the cap neither an end nor a start is pending, so the next call draws again from its
    // own start.
    e.until = e.next = -1;
}

// Manual toggle: an active event ends now, an idle one starts now with a drawn end; in both cases
// the pending start is discarded.
void SimDevice::toggleWeather(WeatherEvent& e, light::WeatherTrack::Kind kind, uint16_t endP, int bits) {
    e.until = e.active() ? -1 : deviceMs_ + drawTicks(endP, bits) * kTickMs;
    e.next = -1;
    e.active() ? track_.start(kind, deviceMs_ / kTickMs) : track_.end(kind, deviceMs_ / kTickMs);
}

// Gathers the records into the setup the light functions read; manual holds the channel levels
// last set in the info record.
light::Setup SimDevice::lightSetup() const {
    light::Setup s;
    s.config = r_.config;
    s.expert = r_.expert;
    s.weather = r_.weather;
    s.schedule = r_.schedule;
    s.sumDate = sumDate_;
    std::memcpy(s.manual.data(), r_.info.Channel, sizeof r_.info.Channel); // packed: no references into it
    return s;
}

// The device time as a date and a fractional minute of the day.
light::Moment SimDevice::moment() const {
    const QDateTime t = epoch().addMSecs(deviceMs_);
    return {t.date(), t.time().msecsSinceStartOfDay() / 60000.0};
}

int SimDevice::currentScheduleRow() const {
    return light::currentLine(lightSetup(), moment());
}

namespace {

// Sensor noise: a fixed value in -1..1 for each device minute and quantity, so that a
// sample read twice, or recorded and shown live, agrees.
double sensorNoise(int64_t deviceMs, int quantity) {
    // Mixes the device minute and the quantity into one 64-bit value; every time within the same
    // minute gives the same noise.
    uint64_t x =
        uint64_t(deviceMs / 60000) * 0x9E3779B97F4A7C15ULL + uint64_t(quantity + 1) * 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 29;
    // x % 2001 lies in 0..2000, so the result runs from -1.0 to 1.0 in steps of 0.001.
    return double(x % 2001) / 1000.0 - 1.0;
}

} // namespace

// The value a sensor shows at a device time (tenths of a degree, hundredths of a volt):
// the water follows a slow daily wave, the boards warm and the supply sags with the light.
int16_t SimDevice::measurement(int chartMode, int64_t deviceMs) const {
    // The double modulo keeps the minute in 0..1439 for device times before the epoch too, as the
    // back-filled chart can ask for.
    const double minute = double(((deviceMs / 60000) % kDayMinutes + kDayMinutes) % kDayMinutes);
    // Light load from the freshwater day, so that history and present agree in shape.
    double load = 0;
    for (const auto& s : kFreshwater)
        load += shapeLevel(s, int(minute));
    // load is the summed freshwater levels as a share of all channels at kLevelMax.
    load /= double(kChannels * kLevelMax);
    const double noise = sensorNoise(deviceMs, chartMode);
    switch (chartMode) {
    case 0:
        if (!opt_.waterSensor) return kNoMeasurement;
        // Water peaks at minute 960, where sin(2 * pi * 360 / 1440) = 1, at 250 + 8 = 258 tenths,
        // plus the configured offset.
        return int16_t(std::lround(250 + 8 * std::sin(2 * kPi * (minute - 600) / kDayMinutes) + 1.5 * noise) +
                       r_.expert.TempOffset);
    case 1:
        return int16_t(std::lround(290 + 160 * load + 3 * noise));
    case 2:
        return int16_t(std::lround(1215 - 30 * load + 4 * noise));
    case 3:
        if (!opt_.slave) return kNoMeasurement;
        return int16_t(std::lround(275 + 140 * load + 3 * noise));
    default:
        return kNoMeasurement;
    }
}

// Shifts the chart one place to the old end, dropping the oldest sample, and puts the new one at
// index 0.
void SimDevice::recordChartSample(int64_t deviceMs) {
    std::memmove(&r_.chart.Sample[1], &r_.chart.Sample[0], sizeof(int16_t) * (kChartSamples - 1));
    r_.chart.Sample[0] = measurement(r_.expert.ChartMode, deviceMs);
}

// Adds the elapsed periods to one board-temperature bucket (0 to 4) and one supply-voltage bucket
// (5 to 8); each counter wraps at 24 bits.
void SimDevice::countHealth(int64_t periods) {
    auto bump = [&](int i) {
        uint32_t v = healthCounter(r_.health, i);
        v = uint32_t((v + uint64_t(periods)) & 0xFFFFFF);
        for (int b = 0; b < 3; ++b)
            r_.health.Counter[i][b] = uint8_t(v >> (8 * b));
    };
    const int board = measurement(1, deviceMs_);
    const int volt = measurement(2, deviceMs_);
    // Example: board 290 at no light is not above 450, so counter 4 grows.
    bump(board > 600 ? 0 : board > 550 ? 1 : board > 500 ? 2 : board > 450 ? 3 : 4);
    bump(volt > 3050 ? 5 : volt > 2900 ? 6 : volt > 2600 ? 7 : 8);
}

// Live fields of the info record: clock, flags, row, levels, measurements.
void SimDevice::refreshInfo() {
    TInfo& in = r_.info;
    const QDateTime t = epoch().addMSecs(deviceMs_);
    in.RowCount = uint8_t(r_.schedule.size());
    in.Centisecond = int8_t(t.time().msec() / 10);
    in.Second = int8_t(t.time().second());
    in.Minute = int8_t(t.time().minute());
    in.Hour = int8_t(t.time().hour());
    in.Day = int8_t(t.date().day());
    in.Month = int8_t(t.date().month());
    in.Year = int8_t(t.date().year() - 2000);

    const bool weather = weatherMode(r_.config.Mode);
    using namespace ActiveFlags;
    // Only the flags derived here are cleared; all other bits of ActiveFlags stay as they were.
    in.ActiveFlags = uint8_t(in.ActiveFlags & ~(Cloud | Storm | Cooler | Heater | Timer));
    if (weather && cloud_.active()) in.ActiveFlags |= Cloud;
    if (weather && storm_.active()) in.ActiveFlags |= Storm;
    // Saving is measured in real milliseconds from now_(), so the time lapse does not shorten it.
    const bool saving = savingUntil_ >= 0 && now_() < savingUntil_;
    in.StatusFlags =
        uint8_t(saving ? in.StatusFlags | StatusFlags::Saving : in.StatusFlags & ~StatusFlags::Saving);

    // A changed weather record, from a set command or update(), is passed on to the track.
    if (std::memcmp(&trackWeather_, &r_.weather, sizeof trackWeather_) != 0) {
        trackWeather_ = r_.weather;
        track_.setWeather(r_.weather);
    }
    const light::Setup setup = lightSetup();
    if (weather) {
        const int row = currentScheduleRow();
        // A row set by SetInfo holds only while the schedule stays on the row that was in force
        // when it was set; once that row changes the override is dropped.
        if (rowOverride_ >= 0 && row == overriddenAt_ && rowOverride_ < int(r_.schedule.size())) {
            in.CurrentRow = int8_t(rowOverride_);
        } else {
            rowOverride_ = overriddenAt_ = -1;
            in.CurrentRow = int8_t(row);
        }
        const light::Levels levels = light::levelsAt(setup, moment());
        const int64_t tick = deviceMs_ / kTickMs;
        const double sum = std::min<int>(r_.weather.BalanceSum, 100) / 100.0;
        for (int c = 0; c < kChannels; ++c) {
            // The schedule level is scaled by the track's weather factor for the channel.
            double v = levels[size_t(c)] * track_.factor(c, tick);
            if (track_.flashing(c, tick))
                v = kLevelMax * std::min<int>(r_.weather.Balance[c], 100) / 100.0 * sum;
            in.Channel[c] = int16_t(std::clamp<long>(std::lround(v), 0, kLevelMax));
        }
    } else if (!isMode(r_.config.Mode, Mode::Manual)) { // RGB demo, Flash
        const light::Levels levels = light::scheduleLevels(setup, moment());
        for (int c = 0; c < kChannels; ++c)
            in.Channel[c] = int16_t(std::lround(levels[size_t(c)]));
    }

    in.TempWater = measurement(0, deviceMs_);
    in.TempBoard = measurement(1, deviceMs_);
    in.Voltage = measurement(2, deviceMs_);
    in.TempSlave = measurement(3, deviceMs_);
    // The cooler and heater flags follow the water temperature only in JMPMode 3 and 4, and never
    // without a water sensor.
    const bool cooler =
        r_.expert.JMPMode == 3 && in.TempWater != kNoMeasurement && in.TempWater > r_.expert.TempCoolHigh;
    const bool heater =
        r_.expert.JMPMode == 4 && in.TempWater != kNoMeasurement && in.TempWater < r_.expert.TempHeatLow;
    if (cooler) in.ActiveFlags |= Cooler;
    if (heater) in.ActiveFlags |= Heater;
}

// Each field group has a "leave unchanged" value: 0xFF in Minute for the clock, 0xFFFF per
// channel, 0xFF for the row.
void SimDevice::applySetInfo(const TInfo& in, QStringList& events) {
    if (uint8_t(in.Minute) != 0xFF) {
        const QDate date(2000 + in.Year, in.Month, in.Day);
        const QTime time(in.Hour, in.Minute, in.Second, std::clamp<int>(in.Centisecond, 0, 99) * 10);
        if (in.Year >= 0 && in.Year <= 99 && date.isValid() && time.isValid()) {
            // A clock jump moves the pending chart, health and weather times by the same shift, so
            // each keeps its distance to the present.
            const int64_t target = epoch().msecsTo(QDateTime(date, time, Qt::UTC));
            const int64_t shift = target - deviceMs_;
            deviceMs_ = target;
            nextChart_ += shift;
            nextHealth_ += shift;
            for (WeatherEvent* e : {&cloud_, &storm_}) {
                if (e->until >= 0) e->until += shift;
                if (e->next >= 0) e->next += shift;
            }
            restartTrack();
            rampBalanceSum();
            // The event text uses a date-time without a UTC spec, so the wall-clock fields are
            // shown as set.
            events << QStringLiteral("clock %1").arg(QDateTime(date, time).toString(Qt::ISODate));
        } else {
            events << QStringLiteral("clock ignored (invalid)");
        }
    }
    bool levels = false;
    for (int c = 0; c < kChannels; ++c) {
        if (uint16_t(in.Channel[c]) == 0xFFFF) continue;
        // Levels are clamped to 0..kLevelMax; only channels actually sent are changed.
        r_.info.Channel[c] = int16_t(std::clamp<int>(in.Channel[c], 0, kLevelMax));
        levels = true;
    }
    if (levels) events << QStringLiteral("levels set");
    if (uint8_t(in.CurrentRow) != 0xFF && in.CurrentRow >= 0 && in.CurrentRow < int(r_.schedule.size())) {
        r_.info.CurrentRow = in.CurrentRow;
        rowOverride_ = in.CurrentRow;
        // The row in force now is remembered, so refreshInfo can drop the override once the
        // schedule moves on.
        overriddenAt_ = currentScheduleRow();
        events << QStringLiteral("row %1").arg(int(in.CurrentRow));
    }
    // The reserved bytes are stored as received, whatever they hold.
    std::memcpy(r_.info.Reserved1, in.Reserved1, sizeof in.Reserved1);
    std::memcpy(r_.info.Reserved2, in.Reserved2, sizeof in.Reserved2);
}

// The reply is the code byte, always upper-case hex, then the record in the configured case, then
// the configured line end.
Response SimDevice::recordReply(uint8_t code, const void* data, int n) const {
    Response r;
    r.kind = Response::Kind::Record;
    r.bytes =
        hex(&code, 1, false) + hex(static_cast<const uint8_t*>(data), n, opt_.lowerCaseHex) + opt_.lineEnd;
    return r;
}

Response SimDevice::ack() const {
    return {Response::Kind::Ack, QByteArray(1, opt_.ack), {}};
}
Response SimDevice::rejected() const {
    return {Response::Kind::Rejected, QByteArray(1, opt_.nak), {}};
}

// Advances the device before anything else, so even a rejected line moves the clock. A line must
// have an even length from 2 to kMaxLine.
Response SimDevice::handle(const QByteArray& line) {
    Lock g(m_);
    advance();
    if (line.size() < 2 || line.size() > kMaxLine || line.size() % 2) return rejected();
    std::vector<uint8_t> bytes(size_t(line.size() / 2));
    // A non-negative result from decodeHex rejects the line.
    if (wire::decodeHex(reinterpret_cast<const unsigned char*>(line.constData()), int(bytes.size()),
                        bytes.data()) >= 0)
        return rejected();
    const uint8_t code = bytes[0];
    bytes.erase(bytes.begin());
    QStringList events;
    Response r = dispatch(bootloader_ ? bootloaderCommands() : applicationCommands(), code, bytes, events);
    // Events from the handlers come before any the response already carries.
    r.events = events + r.events;
    return r;
}

// Function-local static tables are built once; a code missing from the table gets rejected() from
// dispatch.
std::span<const SimDevice::Command> SimDevice::applicationCommands() {
    static const Command table[] = {
        {Cmd::GetDevice, &SimDevice::getDevice},
        {Cmd::GetInfo, &SimDevice::getInfo},
        {Cmd::GetConfig, &SimDevice::getRecord<&Records::config>},
        {Cmd::GetSchedule, &SimDevice::getSchedule},
        {Cmd::GetExpert, &SimDevice::getRecord<&Records::expert>},
        {Cmd::GetExpertWeather, &SimDevice::getRecord<&Records::weather>},
        {Cmd::GetChart, &SimDevice::getRecord<&Records::chart>},
        {Cmd::GetHealth, &SimDevice::getRecord<&Records::health>},
        {Cmd::SetInfo, &SimDevice::setInfo},
        {Cmd::SetConfig, &SimDevice::setRecord<&Records::config>},
        {Cmd::SetSchedule, &SimDevice::setSchedule},
        {Cmd::SetExpert, &SimDevice::setExpert},
        {Cmd::SetExpertWeather, &SimDevice::setExpertWeather},
        {Cmd::Special, &SimDevice::special},
    };
    return table;
}

std::span<const SimDevice::Command> SimDevice::specialCommands() {
    static const Command table[] = {
        {Special::EnterBootloader, &SimDevice::enterBootloader},
        {Special::SaveEEPROM, &SimDevice::saveEEPROM},
        {Special::ToggleCloud, &SimDevice::toggleCloud},
        {Special::ToggleStorm, &SimDevice::toggleStorm},
        {Special::LoadReef, &SimDevice::loadReef},
    };
    return table;
}

std::span<const SimDevice::Command> SimDevice::bootloaderCommands() {
    static const Command table[] = {
        {Cmd::BootGetDevice, &SimDevice::bootGetDevice},
        {Cmd::BootGetInfo, &SimDevice::bootGetInfo},
        {Cmd::BootWriteBlock, &SimDevice::bootWriteBlock},
        {Cmd::BootReset, &SimDevice::bootReset},
    };
    return table;
}

// Linear search for the first entry with the code; handlers get the code so one can serve several
// entries.
Response SimDevice::dispatch(std::span<const Command> table, uint8_t code, const Payload& p,
                             QStringList& events) {
    for (const Command& c : table)
        if (c.code == code) return (this->*c.run)(code, p, events);
    return rejected();
}

Response SimDevice::getDevice(uint8_t code, const Payload&, QStringList&) {
    const uint8_t id[2] = {hardwareType_, version_};
    return recordReply(code, id, 2);
}

Response SimDevice::getInfo(uint8_t code, const Payload&, QStringList&) {
    refreshInfo();
    return recordReply(code, &r_.info, sizeof(TInfo));
}

// Rows go out one per request, round the schedule; an empty schedule answers index -1.
Response SimDevice::getSchedule(uint8_t code, const Payload&, QStringList&) {
    TScheduleWire w{};
    if (r_.schedule.empty()) {
        w.Index = -1;
    } else {
        // The modulo guards against a schedule shortened since the last request.
        nextScheduleRow_ %= int(r_.schedule.size());
        w.Index = int8_t(nextScheduleRow_);
        w.Row = r_.schedule[size_t(nextScheduleRow_)];
        nextScheduleRow_ = (nextScheduleRow_ + 1) % int(r_.schedule.size());
    }
    return recordReply(code, &w, sizeof w);
}

template <auto Field> Response SimDevice::getRecord(uint8_t code, const Payload&, QStringList&) {
    const auto& rec = r_.*Field;
    return recordReply(code, &rec, int(sizeof rec));
}

// A payload of any other size is rejected and the record stays as it was.
template <auto Field> Response SimDevice::setRecord(uint8_t, const Payload& p, QStringList&) {
    auto& rec = r_.*Field;
    if (p.size() != sizeof rec) return rejected();
    fromPayload(rec, p);
    return ack();
}

Response SimDevice::setInfo(uint8_t, const Payload& p, QStringList& events) {
    if (p.size() != sizeof(TInfo)) return rejected();
    TInfo in;
    fromPayload(in, p);
    applySetInfo(in, events);
    return ack();
}

Response SimDevice::setSchedule(uint8_t, const Payload& p, QStringList&) {
    if (p.size() != sizeof(TScheduleWire)) return rejected();
    TScheduleWire w;
    fromPayload(w, p);
    if (w.Index < 0 || w.Index >= int(r_.schedule.size())) return rejected();
    r_.schedule[size_t(w.Index)] = w.Row;
    return ack();
}

// A new chart interval restarts the chart and health timers from now; other changes leave them.
Response SimDevice::setExpert(uint8_t code, const Payload& p, QStringList& events) {
    const uint16_t interval = r_.expert.ChartInterval;
    const Response r = setRecord<&Records::expert>(code, p, events);
    if (r_.expert.ChartInterval != interval) resetTimers();
    return r;
}

// A sum written now holds from today; the ramp moves it from the next midnight on.
Response SimDevice::setExpertWeather(uint8_t code, const Payload& p, QStringList& events) {
    const Response r = setRecord<&Records::weather>(code, p, events);
    sumDate_ = epoch().addMSecs(deviceMs_).date();
    return r;
}

// The payload is one sub-command byte, dispatched with an empty payload; an unknown one is
// rejected.
Response SimDevice::special(uint8_t, const Payload& p, QStringList& events) {
    if (p.size() != 1) return rejected();
    return dispatch(specialCommands(), p[0], {}, events);
}

// Switches to the bootloader table and clears the counts of written blocks, so the next reset
// reports only this session. It returns an empty Response, not ack().
Response SimDevice::enterBootloader(uint8_t, const Payload&, QStringList& events) {
    bootloader_ = true;
    blocks_ = 0;
    lowWritten_ = highWritten_ = -1;
    events << QStringLiteral("bootloader");
    return {};
}

Response SimDevice::saveEEPROM(uint8_t, const Payload&, QStringList& events) {
    // refreshInfo shows the Saving flag for 1500 real milliseconds from here.
    savingUntil_ = now_() + 1500;
    ++saves_;
    QString error;
    // Without a state path there is nothing to write and the event is simply "saved".
    if (!opt_.statePath.isEmpty() && !saveState(&error))
        events << QStringLiteral("save failed: %1").arg(error);
    else
        events << QStringLiteral("saved");
    return ack();
}

Response SimDevice::toggleCloud(uint8_t, const Payload&, QStringList& events) {
    // Outside weather modes nothing changes, but the event still reports the current state.
    if (weatherMode(r_.config.Mode))
        toggleWeather(cloud_, light::WeatherTrack::Cloud, r_.config.CloudD, kCloudBits);
    events << QStringLiteral("cloud %1").arg(cloud_.active() ? "on" : "off");
    return ack();
}

Response SimDevice::toggleStorm(uint8_t, const Payload&, QStringList& events) {
    if (weatherMode(r_.config.Mode))
        toggleWeather(storm_, light::WeatherTrack::Storm, r_.config.StormD, kStormBits);
    events << QStringLiteral("storm %1").arg(storm_.active() ? "on" : "off");
    return ack();
}

Response SimDevice::loadReef(uint8_t, const Payload&, QStringList& events) {
    applyReefPreset(r_);
    events << QStringLiteral("reef preset");
    return ack();
}

Response SimDevice::bootGetDevice(uint8_t code, const Payload&, QStringList&) {
    const uint8_t id[2] = {kHardwareBootloader, version_};
    return recordReply(code, id, 2);
}

Response SimDevice::bootGetInfo(uint8_t code, const Payload&, QStringList&) {
    TBootInfo b{opt_.pageSize, opt_.flashSize};
    return recordReply(code, &b, sizeof b);
}

// A block listed by failBlock is dropped while its count lasts: no write, no count, an empty
// Response.
Response SimDevice::bootWriteBlock(uint8_t, const Payload& p, QStringList& events) {
    if (p.size() != sizeof(TFirmwareBlock)) return rejected();
    TFirmwareBlock b;
    fromPayload(b, p);
    if (auto f = failBlocks_.find(b.Address); f != failBlocks_.end() && f->second > 0) {
        --f->second;
        events << QStringLiteral("block 0x%1 lost").arg(b.Address, 4, 16, QLatin1Char('0'));
        return {};
    }
    // Whole blocks only, and the last kilobyte holds the bootloader itself.
    if (b.Address % sizeof b.Data || uint32_t(b.Address) + 64 > opt_.flashSize - 1024) return rejected();
    std::memcpy(&flash_[b.Address], b.Data, 64);
    ++blocks_;
    // The lowest and highest written bytes span what writtenSum adds up.
    lowWritten_ = lowWritten_ < 0 ? b.Address : std::min<int64_t>(lowWritten_, b.Address);
    highWritten_ = std::max<int64_t>(highWritten_, b.Address + 63);
    return ack();
}

// Leaves the bootloader; after new firmware the settings are back to their defaults.
Response SimDevice::bootReset(uint8_t, const Payload& p, QStringList& events) {
    // Reset needs a payload of exactly kBootResetBytes.
    if (p.size() != size_t(kBootResetBytes)) return rejected();
    ++resets_;
    const uint32_t sum = writtenSum();
    if (blocks_ > 0)
        events << QStringLiteral("reset blocks=%1 first=0x%2 last=0x%3 sum=%4")
                      .arg(blocks_)
                      .arg(lowWritten_, 4, 16, QLatin1Char('0'))
                      .arg(highWritten_, 4, 16, QLatin1Char('0'))
                      .arg(sum);
    else
        events << QStringLiteral("reset blocks=0");
    // After at least one written block the settings return to defaults, but chart history and
    // health counters survive.
    if (blocks_ > 0) {
        const Records fresh = defaults(opt_);
        const TChart chart = r_.chart;
        const THealth health = r_.health;
        r_ = fresh;
        r_.chart = chart;
        r_.health = health;
        rowOverride_ = overriddenAt_ = -1;
        nextScheduleRow_ = 0;
    }
    bootloader_ = false;
    return ack();
}

// Returns a snapshot brought up to the present device time.
Records SimDevice::records() {
    Lock g(m_);
    advance();
    refreshInfo();
    return r_;
}

// The change runs under the lock on up-to-date records; afterwards the schedule is cut to 255 rows
// because RowCount is one byte.
void SimDevice::update(const std::function<void(Records&)>& change) {
    Lock g(m_);
    advance();
    refreshInfo();
    const uint16_t interval = r_.expert.ChartInterval;
    change(r_);
    if (r_.schedule.size() > 255) r_.schedule.resize(255);
    r_.info.RowCount = uint8_t(r_.schedule.size());
    if (r_.expert.ChartInterval != interval) resetTimers();
    // A shortened schedule restarts the round of getSchedule from row 0.
    if (nextScheduleRow_ >= int(r_.schedule.size())) nextScheduleRow_ = 0;
}

bool SimDevice::inBootloader() {
    Lock g(m_);
    return bootloader_;
}

void SimDevice::setBootloader(bool on) {
    Lock g(m_);
    bootloader_ = on;
}

void SimDevice::setIdentity(uint8_t hardwareType, uint8_t version) {
    Lock g(m_);
    hardwareType_ = hardwareType;
    version_ = version;
}

// The result carries the device's wall-clock fields without a UTC spec.
QDateTime SimDevice::clock() {
    Lock g(m_);
    advance();
    const QDateTime t = epoch().addMSecs(deviceMs_);
    return QDateTime(t.date(), t.time());
}

// Unlike SetInfo, the chart and health timers restart one period after the new time rather than
// shifting.
void SimDevice::setClock(const QDateTime& t) {
    Lock g(m_);
    advance();
    deviceMs_ = epoch().msecsTo(QDateTime(t.date(), t.time(), Qt::UTC));
    resetTimers();
    restartTrack();
    rampBalanceSum();
}

// The block at this address is dropped on its next times writes; a later call replaces the count.
void SimDevice::failBlock(uint16_t address, int times) {
    Lock g(m_);
    failBlocks_[address] = times;
}

std::vector<uint8_t> SimDevice::flash() {
    Lock g(m_);
    return flash_;
}
int SimDevice::blocksWritten() {
    Lock g(m_);
    return blocks_;
}
int SimDevice::resets() {
    Lock g(m_);
    return resets_;
}
int SimDevice::saves() {
    Lock g(m_);
    return saves_;
}
uint32_t SimDevice::imageSum() {
    Lock g(m_);
    return writtenSum();
}

// Sums every byte from the lowest to the highest written address, gaps included. Example: blocks
// at 0 and 128 sum bytes 0..191, with the 0xFF bytes of 64..127. Nothing written (-1) gives 0.
uint32_t SimDevice::writtenSum() const {
    uint32_t sum = 0;
    for (int64_t a = lowWritten_; a >= 0 && a <= highWritten_; ++a)
        sum += flash_[size_t(a)];
    return sum;
}

} // namespace quenda::sim
