#include "light/light_model.h"

#include "astro/astro.h"
#include "device/device_codes.h"
#include "values/time_zone_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// How the model reads what the controller does not tell (the README's "Light model"
// section says the same):
// - Auto: linear between a line's start and the next line's start; after the day's last
//   line its level holds until midnight, and from midnight to the first line the level
//   runs linearly from it to the first line's (the day enters at the level with which the
//   day before ended); a line at 24:00 ends the day; lines whose time is impossible are
//   skipped; of lines with one start time the first counts.
// - Geo: linear in the sun's altitude (degrees) between the two lines of the sun's side
//   that enclose it; lines whose stored altitude is impossible are skipped.
// - Moon: MoonColor16 x sin(moon's altitude) x illuminated fraction, the larger of that
//   and the schedule's level; a day's curve takes it from positions every half hour of a
//   continuous clock (a daylight-saving change falls between none of them).
// - White balance: the level x Balance % (at most 100) x BalanceSum % (at most 100);
//   the ramp moves the sum at each midnight of the device's clock, clamped to 0..100.
// - Weather: a cloud or thunderstorm starts by its chance per tick only while the line in
//   force allows it and the mode is Auto or Geo, and runs its drawn length (also into a
//   line that does not allow it). The brightness moves towards CloudAlpha % (StormAlpha % while a
//   thunderstorm runs, which wins over a cloud) and back to 100 % by the event's dimming
//   speed in hundredths of a percentage point per tick. A channel sees the weather
//   WeatherDelay ticks late, lightning too; 255 keeps all of it off that channel. During a thunderstorm a
//   flash starts with a chance of LightningP x 2^-16 per tick and runs eight ticks; in tick k of it a channel
//   whose mask has bit k lights at its full (balanced) level. A seeded day starts clear. Clouds the
//   controller starts from its temperature thresholds are not modelled.
// - Manual, RGB demo and Flash: the levels set, the slow colour waves and the one-second
//   blink, without moon, balance or weather.
// - Dose: the day's integral 00:00..24:00 whatever the rows' step; for the RGB demo and
//   Flash the true mean of levels that change within seconds.

namespace quenda::light {

namespace {

constexpr double kMoonStepMinutes = 30;
constexpr int kFlashTicks = 8;
constexpr int64_t kNever = int64_t(1) << 40;

double clampLevel(double v) {
    return std::clamp(v, 0.0, double(kLevelMax));
}

bool autoTime(const TScheduleRow& r) {
    return r.Minute >= 0 && r.Minute <= 59 && r.Hour >= 0 && (r.Hour < 24 || (r.Hour == 24 && r.Minute == 0));
}

// Valid lines ordered by start; stable, so of equal starts the earlier line comes first.
struct TimedLine {
    int start;
    int index;
};
std::vector<TimedLine> timedLines(std::span<const TScheduleRow> s) {
    std::vector<TimedLine> out;
    for (size_t i = 0; i < s.size(); ++i)
        if (autoTime(s[i])) out.push_back({s[i].Hour * 60 + s[i].Minute, int(i)});
    std::stable_sort(out.begin(), out.end(),
                     [](const TimedLine& a, const TimedLine& b) { return a.start < b.start; });
    return out;
}

// The line in force and the next one, with their starts on one time line.
struct AutoSpan {
    int cur = -1, next = -1;
    double from = 0, to = 0;
};
AutoSpan autoSpan(const std::vector<TimedLine>& lines, double minute) {
    AutoSpan a;
    if (lines.empty()) return a;
    // First line of each start group.
    auto groupStart = [&](size_t k) {
        while (k > 0 && lines[k - 1].start == lines[k].start)
            --k;
        return k;
    };
    size_t k = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].start <= minute) k = i;
    size_t nextK;
    if (k == lines.size()) {
        // Before the first line yesterday's last one is in force: the day enters at its
        // level at midnight and runs from there to the first line.
        k = groupStart(lines.size() - 1);
        a.from = 0;
        nextK = 0;
        a.to = lines[0].start;
    } else {
        k = groupStart(k);
        a.from = lines[k].start;
        nextK = k;
        while (nextK < lines.size() && lines[nextK].start == lines[k].start)
            ++nextK;
        if (nextK == lines.size()) { // the day's last line holds until midnight
            nextK = k;
            a.to = a.from;
        } else {
            a.to = lines[nextK].start;
        }
    }
    a.cur = lines[k].index;
    a.next = lines[nextK].index;
    if (a.to <= a.from) a.next = a.cur; // holds
    return a;
}

// Geo's two sides: indices into the schedule, in the schedule's order.
struct GeoSides {
    std::vector<int> rising, setting;
    int night = -1; // the last line: its level is the night's
};
GeoSides geoSides(std::span<const TScheduleRow> s) {
    std::vector<int> valid;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(int(s[i].Alt)) <= 10000) valid.push_back(int(i));
    GeoSides g;
    const int n = int(valid.size());
    if (n == 0) return g;
    g.night = valid.back();
    if (n == 1) {
        g.rising = g.setting = valid;
        return g;
    }
    auto alt = [&](int k) { return s[size_t(valid[size_t(k)])].Alt; };
    for (int k = 0; k < n - 1; ++k) {
        g.rising.push_back(valid[size_t(k)]);
        if (alt(k + 1) < alt(k)) break;
    }
    for (int k = n - 1; k > 0; --k) {
        g.setting.insert(g.setting.begin(), valid[size_t(k)]);
        if (alt(k - 1) < alt(k)) break;
    }
    return g;
}

double altDeg(const TScheduleRow& r) {
    return StoredAltitudeDegrees(r.Alt);
}

// The lines whose levels Geo mixes at a sun state, and the share of the second.
struct GeoSpan {
    int a = -1, b = -1;
    double f = 0;
};
GeoSpan geoSpan(std::span<const TScheduleRow> s, const GeoSides& g, const SunState& sun) {
    GeoSpan out;
    if (g.night < 0) return out;
    const std::vector<int>& side =
        sun.rising ? (g.rising.empty() ? g.setting : g.rising) : (g.setting.empty() ? g.rising : g.setting);
    if (side.empty()) return out;
    const double a = sun.altitudeDeg;
    int high = side.front(), low = side.front();
    for (int i : side) {
        if (s[size_t(i)].Alt > s[size_t(high)].Alt) high = i;
        if (s[size_t(i)].Alt < s[size_t(low)].Alt) low = i;
    }
    if (a >= altDeg(s[size_t(high)])) {
        out.a = out.b = high;
        return out;
    }
    if (a < altDeg(s[size_t(low)])) {
        out.a = out.b = g.night;
        return out;
    }
    for (size_t k = 0; k + 1 < side.size(); ++k) {
        const double x = altDeg(s[size_t(side[k])]), y = altDeg(s[size_t(side[k + 1])]);
        if ((a >= x && a <= y) || (a <= x && a >= y)) {
            out.a = side[k];
            out.b = side[k + 1];
            out.f = y == x ? 0 : (a - x) / (y - x);
            return out;
        }
    }
    out.a = out.b = high;
    return out;
}

double mix(const TScheduleRow& a, const TScheduleRow& b, int c, double f) {
    return a.Color16[c] + (b.Color16[c] - a.Color16[c]) * f;
}

double julianAt(const Setup& setup, const Moment& at) {
    const int offset = deviceOffsetMinutes(setup.expert, at.date, at.minute);
    return JulianDay(at.date.day(), at.date.month(), at.date.year()) + (at.minute - offset) / 1440.0;
}

// sin(moon's altitude) x illuminated fraction, negative below the horizon (smooth, so
// that it interpolates well).
double moonSineAt(const Setup& setup, double jd) {
    const double lat = Radians(setup.config.Lat / 10.0), lon = Radians(setup.config.Lon / 10.0);
    const double gst = SiderealTime(jd);
    const double lst = Radians(LocalSidereal(lon, gst) * 15);
    TBodyPosition sun, observer, moon;
    SunPosition(sun, lst, lat, jd + astro::DeltaTDays);
    ObserverPosition(observer, gst, 0, lat, lon);
    MoonPosition(sun, observer, moon, lst, jd + astro::DeltaTDays);
    return std::sin(moon.Altitude) * moon.Phase;
}
double moonSine(const Setup& setup, const Moment& at) {
    return moonSineAt(setup, julianAt(setup, at));
}

// The moon's share of its full level at a moment: 0 below the horizon.
double moonShare(const Setup& setup, const Moment& at) {
    return std::max(0.0, moonSine(setup, at));
}

bool hasMoon(const Setup& setup) {
    int16_t moon[kChannels]; // a copy: the packed record's elements are not aligned
    std::memcpy(moon, setup.weather.MoonColor16, sizeof moon);
    return std::any_of(std::begin(moon), std::end(moon), [](int16_t v) { return v > 0; });
}

// Balance x sum of each channel, 0..1.
PerChannel balanceShares(const Setup& setup, int sum) {
    PerChannel out{};
    const double s = std::clamp(sum, 0, 100) / 100.0;
    for (int c = 0; c < kChannels; ++c)
        out[size_t(c)] = std::min<int>(setup.weather.Balance[c], 100) / 100.0 * s;
    return out;
}

uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Everything of one day that does not change from minute to minute.
struct DayContext {
    const Setup& setup;
    QDate date;
    std::vector<TimedLine> timed;
    GeoSides sides;
    PerChannel shares;
    bool weatherMode, geo, moon;
    DayContext(const Setup& s, QDate d)
        : setup(s), date(d), timed(timedLines(s.schedule)), sides(geoSides(s.schedule)),
          shares(balanceShares(s, balanceSumOn(s, d))), weatherMode(quenda::weatherMode(s.config.Mode)),
          geo(isMode(s.config.Mode, Mode::Geo)), moon(weatherMode && hasMoon(s)) {}

    int line(double minute) const {
        if (geo) return geoSpan(setup.schedule, sides, sunAt(setup, {date, minute})).a;
        return autoSpan(timed, minute).cur;
    }

    Levels schedule(double minute) const {
        Levels out{};
        const auto& s = setup.schedule;
        if (weatherMode) {
            if (geo) {
                const GeoSpan g = geoSpan(s, sides, sunAt(setup, {date, minute}));
                if (g.a < 0) return out;
                for (int c = 0; c < kChannels; ++c)
                    out[size_t(c)] = clampLevel(mix(s[size_t(g.a)], s[size_t(g.b)], c, g.f));
                return out;
            }
            const AutoSpan a = autoSpan(timed, minute);
            if (a.cur < 0) return out;
            const double f = a.next == a.cur ? 0 : std::clamp((minute - a.from) / (a.to - a.from), 0.0, 1.0);
            for (int c = 0; c < kChannels; ++c)
                out[size_t(c)] = clampLevel(mix(s[size_t(a.cur)], s[size_t(a.next)], c, f));
            return out;
        }
        const double seconds = minute * 60;
        if (isMode(setup.config.Mode, Mode::RGBDemo)) {
            for (int c = 0; c < kChannels; ++c)
                out[size_t(c)] = std::round(2048 + 2047 * std::sin(seconds / 4 + c * astro::Pi / 6));
        } else if (isMode(setup.config.Mode, Mode::Flash)) {
            out.fill(int64_t(std::floor(seconds)) % 2 ? kLevelMax : 0);
        } else {
            for (int c = 0; c < kChannels; ++c)
                out[size_t(c)] = clampLevel(setup.manual[size_t(c)]);
        }
        return out;
    }

    // Schedule, moon (given as its share) and balance.
    Levels finish(Levels l, double moonShare) const {
        if (!weatherMode) return l;
        for (int c = 0; c < kChannels; ++c) {
            const double m = setup.weather.MoonColor16[c] * moonShare;
            l[size_t(c)] = clampLevel(std::max(l[size_t(c)], m)) * shares[size_t(c)];
        }
        return l;
    }
};

// Whether the line in force at each minute of the day allows clouds (bit 6) or
// thunderstorms (bit 7).
std::vector<uint8_t> allowedByMinute(const DayContext& d) {
    std::vector<uint8_t> out(kDayMinutes, 0);
    if (!d.weatherMode) return out;
    for (int m = 0; m < kDayMinutes; ++m) {
        const int line = d.line(m);
        out[size_t(m)] = line < 0 ? 0 : uint8_t(d.setup.schedule[size_t(line)].Switch >> 6);
    }
    return out;
}

// Draws one day's clouds, thunderstorms and flashes into a track.
void drawDay(const DayContext& d, const std::vector<uint8_t>& allowed, WeatherDraws& draws,
             WeatherTrack& track) {
    const TConfig& cf = d.setup.config;
    struct Event {
        int64_t tick;
        bool start;
        WeatherTrack::Kind kind;
    };
    std::vector<Event> events;
    std::vector<std::pair<int64_t, int64_t>> storms;
    auto allowedAt = [&](int64_t tick, int bit) { return (allowed[size_t(tick / 600)] >> bit) & 1; };
    // The first tick at or after `tick` whose minute allows the event; kTicksPerDay if none.
    auto nextAllowed = [&](int64_t tick, int bit) {
        for (int64_t m = tick / 600; m < kDayMinutes; ++m)
            if ((allowed[size_t(m)] >> bit) & 1) return std::max(tick, m * 600);
        return kTicksPerDay;
    };
    const struct {
        WeatherTrack::Kind kind;
        uint16_t p, q;
        int bits;
    } kinds[2] = {{WeatherTrack::Cloud, cf.CloudP, cf.CloudD, kCloudBits},
                  {WeatherTrack::Storm, cf.StormP, cf.StormD, kStormBits}};
    for (const auto& k : kinds) {
        const int bit = k.kind == WeatherTrack::Cloud ? 0 : 1;
        int64_t t = nextAllowed(0, bit);
        while (t < kTicksPerDay) {
            // No memory: a chance that fails through a forbidden stretch may be drawn afresh after it.
            const int64_t s = t + draws.ticks(k.p, k.bits) - 1;
            if (s >= kTicksPerDay) break;
            if (!allowedAt(s, bit)) {
                t = nextAllowed(s, bit);
                continue;
            }
            const int64_t e = std::min(s + draws.ticks(k.q, k.bits), kTicksPerDay);
            events.push_back({s, true, k.kind});
            events.push_back({e, false, k.kind});
            if (k.kind == WeatherTrack::Storm) storms.push_back({s, e});
            t = nextAllowed(e, bit);
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    for (const Event& e : events)
        e.start ? track.start(e.kind, e.tick) : track.end(e.kind, e.tick);
    for (const auto& [s, e] : storms)
        for (int64_t f = s + draws.ticks(d.setup.weather.LightningP, kLightningBits) - 1; f < e;
             f += draws.ticks(d.setup.weather.LightningP, kLightningBits))
            track.flash(f);
}

// The day without weather, `rows` rows `step` minutes apart from 00:00. The moon only
// where it could outshine the schedule, from positions every half hour through the nearest
// three (quadratic: within a step in 4096 of the exact share). The positions lie on a
// continuous clock (minutes since the day's midnight, as the sun counts them), so that a
// daylight-saving change of the device's clock falls between no two of them.
std::vector<Levels> baseRows(const DayContext& d, int step, int rows) {
    std::vector<Levels> out(static_cast<size_t>(rows));
    const int offset0 = deviceOffsetMinutes(d.setup.expert, d.date, 0);
    const auto continuous = [&](double minute) {
        return minute - (deviceOffsetMinutes(d.setup.expert, d.date, minute) - offset0);
    };
    const double jd0 = JulianDay(d.date.day(), d.date.month(), d.date.year()) - offset0 / 1440.0;
    const double span = std::max<double>(kDayMinutes, continuous(double(rows - 1) * step));
    const int samples = int(std::ceil(span / kMoonStepMinutes)) + 2;
    std::vector<double> moon(d.moon ? size_t(samples) : 0, std::numeric_limits<double>::quiet_NaN());
    const auto sample = [&](int i) {
        double& v = moon[size_t(i)];
        if (std::isnan(v)) v = moonSineAt(d.setup, jd0 + i * kMoonStepMinutes / 1440.0);
        return v;
    };
    for (int r = 0; r < rows; ++r) {
        const double minute = double(r) * step;
        const Levels levels = d.schedule(minute);
        double share = 0;
        bool outshines = false;
        for (int c = 0; c < kChannels && d.moon; ++c)
            outshines |= d.setup.weather.MoonColor16[c] > levels[size_t(c)];
        if (outshines) {
            const double x = std::max(0.0, continuous(minute)) / kMoonStepMinutes;
            const int i = std::clamp(int(std::lround(x)), 1, samples - 2);
            const double t = x - i, a = sample(i - 1), b = sample(i), c = sample(i + 1);
            share = std::max(0.0, b + t * (c - a) / 2 + t * t * (a - 2 * b + c) / 2);
        }
        out[size_t(r)] = d.finish(levels, share);
    }
    return out;
}

int dayRows(int step) {
    return (kDayMinutes + step - 1) / step;
}

// The weather of a track over base rows: the dimming, and the flashes as the rows' moments
// see them (unless `flashes` is false).
void applyWeather(const DayContext& d, int step, const WeatherTrack& track, std::vector<Levels>& rows,
                  bool flashes = true) {
    for (size_t r = 0; r < rows.size(); ++r) {
        const int64_t tick = int64_t(r) * step * 600;
        for (int c = 0; c < kChannels; ++c) {
            double& v = rows[r][size_t(c)];
            v *= track.factor(c, tick);
            if (flashes && track.flashing(c, tick)) v = kLevelMax * d.shares[size_t(c)];
        }
    }
}

constexpr double kPercentHoursPerLevelMinute = 100.0 / kLevelMax / 60;

// The day's dose (% x h) from its minutes 0..1440 (1441 rows, dimmed but without flashes):
// the schedule and the dimming are linear between the minutes, so the trapezoids are the
// integral; each flash adds its tenths of a second at the full level.
PerChannel doseOf(const DayContext& d, const std::vector<Levels>& minutes, const WeatherTrack* track) {
    PerChannel out{};
    if (!d.weatherMode && !isMode(d.setup.config.Mode, Mode::Manual)) {
        // The RGB demo's waves and Flash's blink are far faster than any row: their true mean.
        for (int c = 0; c < kChannels; ++c) {
            double mean = kLevelMax / 2.0;
            if (isMode(d.setup.config.Mode, Mode::RGBDemo)) {
                const double phase = c * astro::Pi / 6, seconds = kDayMinutes * 60.0;
                mean = 2048 + 2047 * 4 * (std::cos(phase) - std::cos(seconds / 4 + phase)) / seconds;
            }
            out[size_t(c)] = mean * kDayMinutes * kPercentHoursPerLevelMinute;
        }
        return out;
    }
    for (size_t r = 0; r + 1 < minutes.size(); ++r)
        for (size_t c = 0; c < size_t(kChannels); ++c)
            out[c] += (minutes[r][c] + minutes[r + 1][c]) / 2 * kPercentHoursPerLevelMinute;
    if (!track || track->flashStarts().empty()) return out;
    std::vector<int64_t> lit;
    for (int c = 0; c < kChannels; ++c) {
        lit.clear();
        const int64_t delay = d.setup.weather.WeatherDelay[c];
        for (int64_t f : track->flashStarts())
            for (int64_t t = f + delay; t < f + delay + kFlashTicks; ++t)
                if (t < kTicksPerDay && track->flashing(c, t)) lit.push_back(t);
        std::sort(lit.begin(), lit.end());
        lit.erase(std::unique(lit.begin(), lit.end()), lit.end());
        for (int64_t t : lit) {
            const size_t m = size_t(t / 600);
            const double f = double(t % 600) / 600;
            const double v = minutes[m][size_t(c)] + (minutes[m + 1][size_t(c)] - minutes[m][size_t(c)]) * f;
            out[size_t(c)] += (kLevelMax * d.shares[size_t(c)] - v) * kPercentHoursPerLevelMinute / 600;
        }
    }
    return out;
}

uint64_t daySeed(uint64_t seed, QDate date) {
    uint64_t x = seed ^ (uint64_t(date.toJulianDay()) * 0xD1B54A32D192ED03ULL);
    return splitmix(x);
}

} // namespace

// ---- Levels without weather --------------------------------------------------------------

int balanceSumOn(const Setup& setup, QDate date) {
    int v = std::min<int>(setup.weather.BalanceSum, 100);
    if (!setup.sumDate.isValid() || !date.isValid()) return v;
    const int64_t days = setup.sumDate.daysTo(date);
    const int ramp = setup.expert.BalanceSumRamp;
    if (days == 0 || ramp == 0) return v;
    // After the first step the sum moves one way only, so clamping once is the same as at every step.
    if (days > 0)
        return int(std::clamp<int64_t>(std::clamp(v + ramp, 0, 100) + int64_t(ramp) * (days - 1), 0, 100));
    return int(std::clamp<int64_t>(v + int64_t(ramp) * days, 0, 100));
}

int deviceOffsetMinutes(const TExpert& e, QDate date, double minute) {
    return zoneOffsetMinutes(zoneRulesOf(e), date, minute);
}

SunState sunAt(const Setup& setup, const Moment& at) {
    const double jd = julianAt(setup, at);
    const double lat = Radians(setup.config.Lat / 10.0), lon = Radians(setup.config.Lon / 10.0);
    const double lst = LocalSidereal(lon, SiderealTime(jd));
    TBodyPosition sun;
    SunPosition(sun, Radians(lst * 15), lat, jd + astro::DeltaTDays);
    return {Degrees(sun.Altitude), sun.Rising};
}

std::optional<double> geoLevel(std::span<const TScheduleRow> schedule, int channel, const SunState& sun) {
    Q_ASSERT(channel >= 0 && channel < kChannels);
    const GeoSpan g = geoSpan(schedule, geoSides(schedule), sun);
    if (g.a < 0) return std::nullopt;
    return clampLevel(mix(schedule[size_t(g.a)], schedule[size_t(g.b)], channel, g.f));
}

int currentLine(const Setup& setup, const Moment& at) {
    return DayContext(setup, at.date).line(at.minute);
}

Levels scheduleLevels(const Setup& setup, const Moment& at) {
    return DayContext(setup, at.date).schedule(at.minute);
}

Levels moonLevels(const Setup& setup, const Moment& at) {
    Levels out{};
    const double share = moonShare(setup, at);
    for (int c = 0; c < kChannels; ++c)
        out[size_t(c)] = clampLevel(setup.weather.MoonColor16[c] * share);
    return out;
}

Levels levelsAt(const Setup& setup, const Moment& at) {
    const DayContext d(setup, at.date);
    return d.finish(d.schedule(at.minute), d.moon ? moonShare(setup, at) : 0.0);
}

// ---- Weather -----------------------------------------------------------------------------

WeatherTrack::WeatherTrack(const TExpertWeather& weather) : weather_(weather) {}

void WeatherTrack::setWeather(const TExpertWeather& weather) {
    weather_ = weather;
    retarget(lastTick_);
}

bool WeatherTrack::active(Kind kind) const {
    return active_[kind];
}

void WeatherTrack::start(Kind kind, int64_t tick) {
    if (!active_[kind]) ++starts_[kind];
    active_[kind] = true;
    lastStep_ = kind == Storm ? weather_.StormStep : weather_.CloudStep;
    retarget(tick);
}

void WeatherTrack::end(Kind kind, int64_t tick) {
    if (!active_[kind]) return;
    active_[kind] = false;
    retarget(tick);
}

void WeatherTrack::flash(int64_t tick) {
    flashStarts_.push_back(tick);
    ++flashes_;
}

// The share after the last knot: from it towards the target at the speed.
double WeatherTrack::shareAt(double tick) const {
    const Knot& k = knots_.back();
    if (tick >= k.tick) {
        const double moved = (tick - k.tick) * speed_;
        return k.value < target_ ? std::min(target_, k.value + moved) : std::max(target_, k.value - moved);
    }
    if (tick <= knots_.front().tick) return knots_.front().value;
    const auto it = std::upper_bound(knots_.begin(), knots_.end(), tick,
                                     [](double t, const Knot& n) { return t < n.tick; });
    const Knot& b = *it;
    const Knot& a = *(it - 1);
    return b.tick == a.tick ? b.value : a.value + (b.value - a.value) * (tick - a.tick) / (b.tick - a.tick);
}

void WeatherTrack::retarget(int64_t tick) {
    Q_ASSERT(double(tick) >= knots_.back().tick);
    lastTick_ = std::max(lastTick_, tick);
    const Knot& k = knots_.back();
    if (speed_ > 0 && k.value != target_) {
        const double arrive = k.tick + std::abs(target_ - k.value) / speed_;
        if (arrive < double(tick)) knots_.push_back({arrive, target_});
    }
    knots_.push_back({double(tick), shareAt(double(tick))});
    target_ = active_[Storm]   ? weather_.StormAlpha / 100.0
              : active_[Cloud] ? weather_.CloudAlpha / 100.0
                               : 1.0;
    target_ = std::min(target_, 1.0);
    const int step = active_[Storm] ? weather_.StormStep : active_[Cloud] ? weather_.CloudStep : lastStep_;
    speed_ = std::max(step, 1) / 10000.0;
}

double WeatherTrack::factor(int channel, int64_t tick) const {
    Q_ASSERT(channel >= 0 && channel < kChannels);
    const uint8_t delay = weather_.WeatherDelay[channel];
    if (delay == 255) return 1;
    return shareAt(double(tick - delay));
}

bool WeatherTrack::flashing(int channel, int64_t tick) const {
    Q_ASSERT(channel >= 0 && channel < kChannels);
    const uint8_t mask = weather_.LightningMask[channel];
    const uint8_t delay = weather_.WeatherDelay[channel];
    // Lightning is weather: it comes as late as the dimming, and not at all at 255.
    if (mask == 0 || delay == 255 || flashStarts_.empty()) return false;
    tick -= delay;
    auto it = std::upper_bound(flashStarts_.begin(), flashStarts_.end(), tick);
    for (int i = 0; i < kFlashTicks && it != flashStarts_.begin(); ++i) {
        --it;
        const int64_t k = tick - *it;
        if (k >= kFlashTicks) break;
        if ((mask >> k) & 1) return true;
    }
    return false;
}

void WeatherTrack::forgetBefore(int64_t tick) {
    const double keep = double(tick) - 256;
    auto it = std::lower_bound(knots_.begin(), knots_.end(), keep,
                               [](const Knot& n, double t) { return n.tick < t; });
    if (it != knots_.begin()) --it;
    knots_.erase(knots_.begin(), it);
    auto f = std::lower_bound(flashStarts_.begin(), flashStarts_.end(), int64_t(keep));
    flashStarts_.erase(flashStarts_.begin(), f);
}

WeatherDraws::WeatherDraws(uint64_t seed) : state_(seed) {}

uint64_t WeatherDraws::next() {
    return splitmix(state_);
}

int64_t WeatherDraws::ticks(uint16_t chance, int bits) {
    if (chance == 0) return kNever;
    const double q = std::ldexp(double(chance), -bits);
    if (q >= 1) return 1;
    // Geometric: the tick of the first success, from a uniform draw in (0, 1].
    const double u = double((next() >> 11) + 1) * 0x1.0p-53;
    const double k = std::floor(std::log(u) / std::log1p(-q));
    return 1 + int64_t(std::min(k, double(kNever)));
}

// ---- Days --------------------------------------------------------------------------------

DayCurve dayCurve(const Setup& setup, QDate date, const DayOptions& options) {
    Q_ASSERT(date.isValid());
    const int step = std::clamp(options.stepMinutes, 1, kDayMinutes);
    const DayContext d(setup, date);
    DayCurve out;
    out.date = date;
    out.stepMinutes = step;
    out.balanceSum = balanceSumOn(setup, date);
    // Every minute to 24:00 for the dose, whatever the rows' step.
    std::vector<Levels> minutes = baseRows(d, 1, kDayMinutes + 1);
    if (step == 1)
        out.rows.assign(minutes.begin(), minutes.end() - 1);
    else
        out.rows = baseRows(d, step, dayRows(step));
    std::optional<WeatherTrack> track;
    if (options.weather == Weather::Seeded && d.weatherMode) {
        track.emplace(setup.weather);
        WeatherDraws draws(daySeed(options.seed, date));
        drawDay(d, allowedByMinute(d), draws, *track);
        applyWeather(d, step, *track, out.rows);
        applyWeather(d, 1, *track, minutes, false);
        out.clouds = track->starts(WeatherTrack::Cloud);
        out.storms = track->starts(WeatherTrack::Storm);
        out.flashes = track->flashes();
    }
    out.dose = doseOf(d, minutes, track ? &*track : nullptr);
    return out;
}

PerChannel dailyDose(const DayCurve& day) {
    return day.dose;
}

PerChannel hoursAbove(const DayCurve& day, double percent) {
    PerChannel out{};
    const double hours = day.stepMinutes / 60.0;
    for (const Levels& l : day.rows)
        for (int c = 0; c < kChannels; ++c)
            if (l[size_t(c)] * 100.0 / kLevelMax > percent) out[size_t(c)] += hours;
    return out;
}

WeatherBand weatherBand(const Setup& setup, QDate date, int stepMinutes, int days, uint64_t seed) {
    const int step = std::clamp(stepMinutes, 1, kDayMinutes);
    const DayContext d(setup, date);
    const std::vector<Levels> base = baseRows(d, step, dayRows(step));
    const std::vector<Levels> minutes = baseRows(d, 1, kDayMinutes + 1);
    WeatherBand band;
    band.least = band.most = band.mean = base;
    if (!d.weatherMode || days < 1) {
        band.meanDose = doseOf(d, minutes, nullptr);
        return band;
    }
    const std::vector<uint8_t> allowed = allowedByMinute(d);
    for (auto& l : band.mean)
        l.fill(0);
    for (int i = 0; i < days; ++i) {
        WeatherTrack track(setup.weather);
        WeatherDraws draws(daySeed(seed + uint64_t(i), date));
        drawDay(d, allowed, draws, track);
        std::vector<Levels> rows = base;
        applyWeather(d, step, track, rows);
        std::vector<Levels> dimmed = minutes;
        applyWeather(d, 1, track, dimmed, false);
        const PerChannel dose = doseOf(d, dimmed, &track);
        for (size_t c = 0; c < size_t(kChannels); ++c)
            band.meanDose[c] += dose[c] / days;
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < size_t(kChannels); ++c) {
                band.least[r][c] = i == 0 ? rows[r][c] : std::min(band.least[r][c], rows[r][c]);
                band.most[r][c] = i == 0 ? rows[r][c] : std::max(band.most[r][c], rows[r][c]);
                band.mean[r][c] += rows[r][c] / days;
            }
        band.meanClouds += double(track.starts(WeatherTrack::Cloud)) / days;
        band.meanStorms += double(track.starts(WeatherTrack::Storm)) / days;
    }
    return band;
}

// ---- Acclimation -------------------------------------------------------------------------

std::optional<AcclimationPlan> planAcclimation(int from, int to, int days, QDate start, const Setup* setup) {
    if (from < 0 || from > 100 || to < 0 || to > 100 || days < 1 || !start.isValid()) return std::nullopt;
    AcclimationPlan p;
    p.from = from;
    p.to = to;
    p.days = days;
    p.start = start;
    const int distance = std::abs(to - from), sign = to >= from ? 1 : -1;
    const int steep = (distance + days - 1) / days; // the smallest whole ramp that arrives in time
    const int arrival = steep == 0 ? 0 : (distance + steep - 1) / steep;
    p.ramp = sign * steep;
    p.arrives = start.addDays(arrival);
    if (steep > 1) {
        p.gentlerRamp = sign * (steep - 1);
        const int gentleArrival = (distance + steep - 2) / (steep - 1);
        p.gentlerReaches = gentleArrival <= days ? to : from + p.gentlerRamp * days;
        p.gentlerOn = start.addDays(std::min(gentleArrival, days));
    } else {
        p.gentlerRamp = 0;
        p.gentlerReaches = from;
        p.gentlerOn = start;
    }
    p.tooSteep = steep * 7 > kMaxPointsPerWeek;
    if (to != 0 && to != 100 && steep > 0) p.stopRampOn = p.arrives;

    for (int k = 0; k <= arrival; ++k) {
        AcclimationPlan::Day day;
        day.date = start.addDays(k);
        day.balanceSum = k == arrival ? to : from + p.ramp * k;
        if (setup) { // that day's sun, moon and sum
            Setup s = *setup;
            s.weather.BalanceSum = uint8_t(day.balanceSum);
            s.sumDate = QDate();
            day.dose = dailyDose(dayCurve(s, day.date, {.stepMinutes = kDayMinutes}));
        }
        p.plan.push_back(day);
    }
    return p;
}

} // namespace quenda::light
