// The tool's model of the light the controller gives: from the device's records and a
// moment on the device's clock, the twelve channel levels (schedule by time or by the
// sun's altitude, moon light, white balance and its daily ramp, clouds and
// thunderstorms). The simulator, the preview and quenda-ctl all compute their levels
// here, so they never disagree.
//
// No widgets; Qt Core only for dates. Every function is pure: nothing is kept between
// calls except in the objects a caller holds (WeatherTrack).
//
// Times are on the device's clock: its local wall time by its own zone rules (the
// time lapse only speeds that clock up). A day always has 1440 minutes on that clock,
// also on a day it changes for daylight saving.
#pragma once

#include "device/records.h"

#include <QDate>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenda::light {

inline constexpr int kDayMinutes = 1440;
inline constexpr int64_t kTicksPerDay = 864000; // the device's weather tick is a tenth of a second

// Channel levels, 0..4096 each (kLevelMax), with fractions.
using Levels = std::array<double, kChannels>;
// Per-channel sums, for instance a dose in % x h.
using PerChannel = std::array<double, kChannels>;

// The records the model reads, copied out of DeviceState, the simulator or a file.
struct Setup {
    TConfig config{};         // Mode, Lat, Lon, CloudP/CloudD, StormP/StormD
    TExpert expert{};         // BalanceSumRamp, time-zone rules (Bias, Standard*, Daylight*)
    TExpertWeather weather{}; // Balance, BalanceSum, MoonColor16, weather depths, speeds, delays
    std::vector<TScheduleRow> schedule;
    // The device's date on which weather.BalanceSum holds; the ramp moves the sum from
    // there, one step at each midnight. Invalid: the sum holds on every date.
    QDate sumDate;
    // Manual mode: the levels the device was set to (TInfo.Channel).
    std::array<int16_t, kChannels> manual{};
};

// A moment on the device's clock.
struct Moment {
    QDate date;
    double minute = 0; // of the day, 0 <= minute < 1440 (fractions for seconds)
};

// ---- Levels without weather ----------------------------------------------------------

// The white-balance sum (percent) in force on `date`: the stored sum moved by the ramp
// at each midnight since setup.sumDate, clamped to 0..100 at every step.
int balanceSumOn(const Setup& setup, QDate date);

// The schedule line in force at a moment (the device's current line), -1 when none.
// Auto (and every mode but Geo): by time; Geo: by the sun's altitude.
int currentLine(const Setup& setup, const Moment& at);

// The schedule's levels alone (no moon, balance or weather), by the mode's rule; modes
// other than Auto and Geo give the Manual/RGB demo/Flash levels.
Levels scheduleLevels(const Setup& setup, const Moment& at);

// Moon light of each channel at a moment: MoonColor16 x sin(moon's altitude) x its
// illuminated fraction, 0 below the horizon.
Levels moonLevels(const Setup& setup, const Moment& at);

// The twelve levels at a moment, without weather: schedule, moon, balance and sum.
Levels levelsAt(const Setup& setup, const Moment& at);

// The sun's altitude in degrees and whether it is before its culmination, at a moment
// on the device's clock at the configured place.
struct SunState {
    double altitudeDeg = 0;
    bool rising = false;
};
SunState sunAt(const Setup& setup, const Moment& at);

// Geo's level of one channel for a sun state, from the lines' stored altitudes.
// Exposed for tests and the preview's axis; nothing when no line has a usable altitude.
std::optional<double> geoLevel(std::span<const TScheduleRow> schedule, int channel, const SunState& sun);

// Minutes east of UTC of the device's clock at a local wall time, by its zone rules.
int deviceOffsetMinutes(const TExpert& expert, QDate date, double minute);

// ---- Weather ---------------------------------------------------------------------------

enum class Weather { None, Seeded };

// Clouds and thunderstorms that started and ended, and the brightness they leave at
// each moment; the simulator records the device's live events here, a seeded day draws
// its own. Times are weather ticks (tenths of a second) on any fixed origin.
class WeatherTrack {
public:
    enum Kind { Cloud = 0, Storm = 1 };
    // The weather settings in force (depth, dimming speed, delays, lightning).
    explicit WeatherTrack(const TExpertWeather& weather = {});
    void setWeather(const TExpertWeather& weather);

    // An event starts or ends at a tick; ticks must not go backwards.
    void start(Kind kind, int64_t tick);
    void end(Kind kind, int64_t tick);
    bool active(Kind kind) const;
    // A lightning flash starting at a tick (during a thunderstorm).
    void flash(int64_t tick);

    // Share of the brightness that remains (0..1) for one channel at a tick: the dimming
    // seen with the channel's delay; 1 on a channel whose delay is 255.
    double factor(int channel, int64_t tick) const;
    // Whether a flash lights the channel at the tick, seen with the channel's delay; never on a
    // channel whose delay is 255.
    bool flashing(int channel, int64_t tick) const;
    // Forgets what lies before `tick` less the longest delay (keeps a live track small).
    void forgetBefore(int64_t tick);

    int starts(Kind kind) const { return starts_[kind]; }
    const std::vector<int64_t>& flashStarts() const { return flashStarts_; }
    int flashes() const { return flashes_; }

private:
    struct Knot {
        double tick;
        double value; // remaining share; linear between knots
    };
    void retarget(int64_t tick);
    double shareAt(double tick) const;
    TExpertWeather weather_;
    std::vector<Knot> knots_{{0.0, 1.0}};
    double target_ = 1, speed_ = 0; // after the last knot: towards target_ by speed_ a tick
    int lastStep_ = 1;              // the dimming speed of the last event that started
    bool active_[2] = {false, false};
    int64_t lastTick_ = 0;
    std::vector<int64_t> flashStarts_;
    int starts_[2] = {0, 0};
    int flashes_ = 0;
};

// Geometric draws for a chance per tick, from a seeded generator the caller keeps.
class WeatherDraws {
public:
    explicit WeatherDraws(uint64_t seed);
    // Ticks up to the first success of a chance of `chance` x 2^-bits per tick; a huge
    // number for a chance of 0.
    int64_t ticks(uint16_t chance, int bits);
    uint64_t next();

private:
    uint64_t state_;
};
inline constexpr int kCloudBits = 19, kStormBits = 23, kLightningBits = 16;

// ---- Days ------------------------------------------------------------------------------

struct DayOptions {
    int stepMinutes = 1; // 1..1440
    Weather weather = Weather::None;
    uint64_t seed = 1; // a seeded day is replayed from (seed, date)
};

struct DayCurve {
    QDate date;
    int stepMinutes = 1;
    int balanceSum = 100;     // percent, in force that day
    std::vector<Levels> rows; // at minutes 0, step, 2 x step, ... below 1440 (the moment's levels)
    int clouds = 0, storms = 0, flashes = 0;
    PerChannel dose{}; // % x h: the day's integral, whatever the step
};

// One day from 00:00 to the last step before 24:00 of the device's clock.
DayCurve dayCurve(const Setup& setup, QDate date, const DayOptions& options = {});

// Daily dose of each channel in % x h: the integral over the day, the same at every step
// (for the RGB demo and Flash, whose levels change within a second, their true mean).
PerChannel dailyDose(const DayCurve& day);
// Hours of the day each channel spends above `percent`.
PerChannel hoursAbove(const DayCurve& day, double percent);

// Least and most light of each step over `days` seeded days (seeds seed..seed+days-1),
// and the mean (the expectation).
struct WeatherBand {
    std::vector<Levels> least, most, mean;
    double meanClouds = 0, meanStorms = 0;
    PerChannel meanDose{}; // % x h, the mean of the days' doses
};
WeatherBand weatherBand(const Setup& setup, QDate date, int stepMinutes, int days = 30, uint64_t seed = 1);

// ---- Acclimation -----------------------------------------------------------------------

// A plan from one white-balance sum to another within a number of days, counted from
// `start` (day 0 holds the start sum; the ramp moves it at each midnight).
struct AcclimationPlan {
    int from = 0, to = 0, days = 0;
    QDate start;
    int ramp = 0;           // points a day, the smallest whole one that arrives in time (negative: down)
    QDate arrives;          // the first day on which the sum is the target
    int gentlerRamp = 0;    // one point a day less steep (0 when the ramp is already 1 or 0)
    int gentlerReaches = 0; // the sum it holds on the last day of the plan
    QDate gentlerOn;        // the day it reaches that sum
    bool tooSteep = false;  // more than 10 points a week
    // The device's ramp stops only at 0 and 100: for another target, the day on which
    // the ramp must be set to 0 (the arrival day). Invalid when not needed.
    QDate stopRampOn;
    struct Day {
        QDate date;
        int balanceSum = 0;
        PerChannel dose{}; // % x h, when a setup was given
    };
    std::vector<Day> plan; // from start to the arrival day, or the last day
};
inline constexpr int kMaxPointsPerWeek = 10;

// Nothing when the sums lie outside 0..100 or days < 1. With a setup, each day carries
// the dose that sum gives (without weather).
std::optional<AcclimationPlan> planAcclimation(int from, int to, int days, QDate start,
                                               const Setup* setup = nullptr);

} // namespace quenda::light
