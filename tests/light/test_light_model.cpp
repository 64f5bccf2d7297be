// The light model against hand-worked days: levels, dose, the sum's ramp, Geo at known
// sun altitudes, the device's daylight saving, weather dimming and the acclimation plan.
#include "light/light_model.h"
#include "values/weather_rates.h"

#include <QTest>
#include <cmath>

using namespace quenda;
using namespace quenda::light;

namespace {

TScheduleRow line(int hour, int minute, int level, int alt = 0) {
    TScheduleRow r{};
    r.Hour = int8_t(hour);
    r.Minute = int8_t(minute);
    r.Alt = int16_t(alt);
    r.Color16[0] = int16_t(level);
    return r;
}

// Auto, two lines: 06:00 at 0 % and 18:00 at 100 % on channel A; balance 50 %, sum 80 %.
Setup twoLines() {
    Setup s;
    s.config.Mode = 1;
    s.schedule = {line(6, 0, 0), line(18, 0, 4096)};
    for (int c = 0; c < kChannels; ++c)
        s.weather.Balance[c] = 100;
    s.weather.Balance[0] = 50;
    s.weather.BalanceSum = 80;
    return s;
}

// Central European rules: standard time UTC+1, daylight time from the last Sunday of
// March 02:00 to the last Sunday of October 03:00.
void centralEurope(TExpert& e) {
    e.Bias = 60;
    e.DaylightMonth = 3;
    e.DaylightDay = 31;
    e.DaylightHour = 2;
    e.DaylightDayOfWeek = 0;
    e.StandardMonth = 10;
    e.StandardDay = 31;
    e.StandardHour = 3;
    e.StandardDayOfWeek = 0;
}

const QDate kDay(2026, 6, 1);

} // namespace

class TestLightModel : public QObject {
    Q_OBJECT
private slots:
    // Worked by hand: A rises linearly 06:00..18:00, holds the evening line's 100 % until
    // midnight and runs from there down to the morning line: 300 + 600 + 600 = 1500 % x h,
    // times 0.5 x 0.8 = 600 % x h.
    void handWorkedDayLevelsAndDose() {
        const Setup s = twoLines();
        QCOMPARE(levelsAt(s, {kDay, 12 * 60})[0], 4096 * 0.5 * 0.4);
        QCOMPARE(levelsAt(s, {kDay, 3 * 60})[0], 4096 * 0.5 * 0.4); // halfway from 100 % to 0 %
        QCOMPARE(levelsAt(s, {kDay, 18 * 60})[0], 4096 * 0.4);
        QCOMPARE(levelsAt(s, {kDay, 23 * 60})[0], 4096 * 0.4);
        QCOMPARE(currentLine(s, {kDay, 3 * 60}), 1);
        QCOMPARE(currentLine(s, {kDay, 6 * 60}), 0);

        const DayCurve day = dayCurve(s, kDay);
        QCOMPARE(int(day.rows.size()), 1440);
        QCOMPARE(day.balanceSum, 80);
        const PerChannel dose = dailyDose(day);
        QVERIFY2(std::abs(dose[0] - 600) < 1e-6, qPrintable(QString::number(dose[0])));
        QCOMPARE(dose[1], 0.0);
        // Above 5 %: level x 0.4 > 5 % while the schedule is above 12.5 %: 7/8 of each ramp and the hold.
        QVERIFY(std::abs(hoursAbove(day, 5)[0] - (5.25 + 10.5 + 6)) < 2.0 / 60);
        // A 15-minute step keeps the dose.
        QVERIFY(std::abs(dailyDose(dayCurve(s, kDay, {.stepMinutes = 15}))[0] - 600) < 1e-6);
    }

    // The night as the Visualization page draws the day's entry: after the last line its
    // level holds until midnight; from midnight the level runs from it to the first line's.
    void nightEntersAtTheLastLinesLevel() {
        Setup s = twoLines();
        s.weather.Balance[0] = 100;
        s.weather.BalanceSum = 100;
        s.schedule = {line(8, 0, 0), line(12, 0, 4096), line(20, 0, 2048)};
        const DayCurve day = dayCurve(s, kDay);
        const double want[][2] = {{0, 50}, {4 * 60, 25}, {16 * 60, 75}, {22 * 60, 50}, {1439, 50}};
        for (const auto& [minute, percent] : want) {
            QCOMPARE(levelsAt(s, {kDay, minute})[0] * 100 / 4096, percent);
            QCOMPARE(day.rows[size_t(minute)][0] * 100 / 4096, percent);
        }
        QCOMPARE(currentLine(s, {kDay, 22 * 60}), 2);
        QCOMPARE(currentLine(s, {kDay, 4 * 60}), 2);
    }

    // The dose is the day's integral whatever the step: a flat 50 % day gives 1,200 % x h at
    // steps that divide the day and at steps that do not, and so do the blinking Flash mode
    // and the RGB demo's waves (half their full level on average).
    void doseIsTheDaysIntegral() {
        Setup s = twoLines();
        s.weather.Balance[0] = 100;
        s.weather.BalanceSum = 100;
        s.schedule = {line(0, 0, 2048)};
        for (int step : {1, 7, 60, 500, 1439, 1440}) {
            const double dose = dailyDose(dayCurve(s, kDay, {.stepMinutes = step}))[0];
            QVERIFY2(std::abs(dose - 1200) < 1e-6,
                     qPrintable(QStringLiteral("step %1: %2").arg(step).arg(dose)));
        }
        for (int mode : {3, 4}) { // RGB demo, Flash
            s.config.Mode = uint8_t(mode);
            for (int step : {1, 60, 1439}) {
                const PerChannel dose = dailyDose(dayCurve(s, kDay, {.stepMinutes = step}));
                for (int c = 0; c < kChannels; ++c)
                    QVERIFY2(std::abs(dose[size_t(c)] - 1200) < 0.5,
                             qPrintable(QStringLiteral("mode %1 step %2 channel %3: %4")
                                            .arg(mode)
                                            .arg(step)
                                            .arg(c)
                                            .arg(dose[size_t(c)])));
            }
        }
    }

    // Lines with impossible times are skipped, a line at 24:00 ends the day and leads
    // into the first line, of two lines at one time the first counts.
    void autoLineTimes() {
        Setup s = twoLines();
        s.schedule.insert(s.schedule.begin() + 1, line(25, 0, 999));
        s.schedule.push_back(line(12, 60, 999));
        QCOMPARE(levelsAt(s, {kDay, 12 * 60})[0], 4096 * 0.5 * 0.4);

        s.schedule = {line(6, 0, 0), line(24, 0, 4096)};
        s.weather.Balance[0] = 100;
        s.weather.BalanceSum = 100;
        QCOMPARE(levelsAt(s, {kDay, 15 * 60})[0], 2048.0);
        QCOMPARE(levelsAt(s, {kDay, 3 * 60})[0], 2048.0);

        s.schedule = {line(6, 0, 0), line(6, 0, 4000), line(12, 0, 2000)};
        QCOMPARE(levelsAt(s, {kDay, 9 * 60})[0], 1000.0);
        QCOMPARE(currentLine(s, {kDay, 7 * 60}), 0);
    }

    // The ramp moves the sum at each midnight, clamped to 0..100, and the dose with it.
    void rampMovesTheSumEachMidnight() {
        Setup s = twoLines();
        s.sumDate = kDay;
        s.expert.BalanceSumRamp = 5;
        QCOMPARE(balanceSumOn(s, kDay), 80);
        QCOMPARE(balanceSumOn(s, kDay.addDays(2)), 90);
        QCOMPARE(balanceSumOn(s, kDay.addDays(30)), 100);
        QVERIFY(std::abs(dailyDose(dayCurve(s, kDay.addDays(2)))[0] - 675) < 1e-6);
        s.expert.BalanceSumRamp = -30;
        QCOMPARE(balanceSumOn(s, kDay.addDays(1)), 50);
        QCOMPARE(balanceSumOn(s, kDay.addDays(3)), 0);
        QCOMPARE(dailyDose(dayCurve(s, kDay.addDays(3)))[0], 0.0);
        // A stored sum above 100 counts as 100, and the first step starts from there.
        s.weather.BalanceSum = 150;
        s.expert.BalanceSumRamp = -10;
        QCOMPARE(balanceSumOn(s, kDay), 100);
        QCOMPARE(balanceSumOn(s, kDay.addDays(2)), 80);
    }

    // Rising 0, 30, 60 degrees, setting 30, 0: a sun at 45 rising lies halfway between
    // the 30 and 60 degree lines, at 15 setting halfway between 30 and 0; above the peak
    // the peak's level, below the lowest line the night's (the last line's).
    void geoAtKnownAltitudes() {
        const std::vector<TScheduleRow> lines = {line(0, 0, 0, 0), line(0, 0, 2000, 5000),
                                                 line(0, 0, 4000, 8660), line(0, 0, 1000, 5000),
                                                 line(0, 0, 100, 0)};
        const double sixty = std::asin(0.866) * 180 / M_PI;
        QVERIFY(std::abs(*geoLevel(lines, 0, {45, true}) - (2000 + 2000 * (45 - 30) / (sixty - 30))) < 1e-6);
        QVERIFY(std::abs(*geoLevel(lines, 0, {15, false}) - 550) < 1e-6);
        QCOMPARE(*geoLevel(lines, 0, {70, true}), 4000.0);
        QCOMPARE(*geoLevel(lines, 0, {70, false}), 4000.0);
        QCOMPARE(*geoLevel(lines, 0, {-5, true}), 100.0);
        QCOMPARE(*geoLevel(lines, 0, {-5, false}), 100.0);
        QVERIFY(!geoLevel(std::vector<TScheduleRow>{line(0, 0, 5, 12000)}, 0, {10, true}));
    }

    // At 50.1 N, 8.5 E on 21 June the sun culminates at 90 - 50.1 + 23.44 = 63.34 degrees,
    // about 11:27 UTC, 13:27 on a clock in daylight time. Lines at 0, 90, 0 degrees make
    // the level 4096 x altitude / 90 on both sides.
    void geoFollowsTheSunOnTheDevicesClock() {
        Setup s;
        s.config.Mode = 2;
        s.config.Lat = 501;
        s.config.Lon = 85;
        centralEurope(s.expert);
        s.schedule = {line(0, 0, 0, 0), line(0, 0, 4096, 10000), line(0, 0, 0, 0)};
        s.weather.BalanceSum = 100;
        s.weather.Balance[0] = 100;
        const QDate midsummer(2026, 6, 21);
        const double noon = levelsAt(s, {midsummer, 13 * 60 + 27})[0];
        QVERIFY2(std::abs(noon - 4096 * 63.34 / 90) < 14, qPrintable(QString::number(noon)));
        const SunState atNoon = sunAt(s, {midsummer, 13 * 60 + 27});
        QVERIFY(std::abs(atNoon.altitudeDeg - 63.34) < 0.3);
        QVERIFY(sunAt(s, {midsummer, 13 * 60 + 10}).rising);
        QVERIFY(!sunAt(s, {midsummer, 13 * 60 + 45}).rising);
        // Two hours earlier the hour angle is 30 degrees: sin(alt) = sin 50.1 sin 23.44 +
        // cos 50.1 cos 23.44 cos 30 = 0.8148, 54.57 degrees.
        const double before = levelsAt(s, {midsummer, 11 * 60 + 27})[0];
        QVERIFY2(std::abs(before - 4096 * 54.57 / 90) < 14, qPrintable(QString::number(before)));
        // At night the night level.
        QCOMPARE(levelsAt(s, {midsummer, 60})[0], 0.0);
    }

    void deviceClockChangesForDaylightSaving() {
        TExpert e{};
        centralEurope(e);
        QCOMPARE(deviceOffsetMinutes(e, QDate(2026, 3, 29), 119), 60);
        QCOMPARE(deviceOffsetMinutes(e, QDate(2026, 3, 29), 150), 120); // skipped: daylight
        QCOMPARE(deviceOffsetMinutes(e, QDate(2026, 7, 1), 720), 120);
        QCOMPARE(deviceOffsetMinutes(e, QDate(2026, 10, 25), 150), 120); // twice: the first
        QCOMPARE(deviceOffsetMinutes(e, QDate(2026, 10, 25), 180), 60);
        QCOMPARE(deviceOffsetMinutes(e, QDate(2026, 12, 24), 720), 60);
        e.DaylightMonth = 0;
        QCOMPARE(deviceOffsetMinutes(e, QDate(2026, 7, 1), 720), 60);
        // An impossible rule (month, weekday or hour out of range) means the bias alone.
        for (const auto& spoil : std::initializer_list<void (*)(TExpert&)>{
                 [](TExpert& x) { x.StandardMonth = 13; }, [](TExpert& x) { x.DaylightDayOfWeek = 7; },
                 [](TExpert& x) { x.StandardDayOfWeek = -1; }, [](TExpert& x) { x.DaylightHour = 24; },
                 [](TExpert& x) { x.StandardHour = -1; }}) {
            TExpert bad{};
            centralEurope(bad);
            spoil(bad);
            QCOMPARE(deviceOffsetMinutes(bad, QDate(2026, 7, 1), 720), 60);
            QCOMPARE(deviceOffsetMinutes(bad, QDate(2026, 12, 24), 720), 60);
        }
        // Southern rules: daylight from October to April.
        TExpert south{};
        south.Bias = 600;
        south.DaylightMonth = 10, south.DaylightDay = 7, south.DaylightHour = 2;
        south.StandardMonth = 4, south.StandardDay = 7, south.StandardHour = 3;
        QCOMPARE(deviceOffsetMinutes(south, QDate(2026, 1, 15), 720), 660);
        QCOMPARE(deviceOffsetMinutes(south, QDate(2026, 7, 15), 720), 600);
    }

    // The moon lights a channel up to its full-moon level and never dims the schedule.
    void moonTakesTheLargerLevel() {
        Setup s = twoLines();
        s.weather.Balance[0] = 100;
        s.weather.BalanceSum = 100;
        s.weather.MoonColor16[0] = 4096;
        s.config.Lat = 501;
        s.config.Lon = 85;
        // 2026-05-31 is a full moon; in the small hours of 1 June (UTC) it stands in the
        // south, about 25 degrees south of the equator: at most 90 - 50.1 - 25 = 15
        // degrees high, sin 15 = 0.26.
        double most = 0;
        for (int m = 0; m < 6 * 60; m += 10) {
            const double moon = moonLevels(s, {kDay, double(m)})[0];
            QVERIFY(moon >= 0 && moon <= 4096);
            most = std::max(most, moon);
            const double schedule = scheduleLevels(s, {kDay, double(m)})[0];
            QCOMPARE(levelsAt(s, {kDay, double(m)})[0], std::max(moon, schedule));
        }
        QVERIFY2(most > 4096 * 0.12 && most < 4096 * 0.3, qPrintable(QString::number(most)));
        // At noon the full moon is below the horizon.
        QCOMPARE(moonLevels(s, {kDay, 12 * 60})[0], 0.0);
        // Outside Auto and Geo no moon, balance or weather: Manual gives what was set.
        s.config.Mode = 0;
        s.manual[0] = 1234;
        QCOMPARE(levelsAt(s, {kDay, 60})[0], 1234.0);
    }

    // A day's curve (the moon from half-hourly positions) gives what levelsAt gives at
    // each minute, to a step in 4096: in Auto and Geo, on a night of a full moon.
    void dayCurveAgreesWithEachMoment() {
        Setup s;
        s.config.Lat = -335; // high moons in the south
        s.config.Lon = 1510;
        s.schedule = {line(6, 0, 0, 0), line(12, 0, 3000, 9000), line(18, 0, 0, 0)};
        for (int c = 0; c < kChannels; ++c) {
            s.weather.Balance[c] = 100;
            s.weather.MoonColor16[c] = int16_t(4096 - 300 * c);
        }
        s.weather.BalanceSum = 100;
        const QDate fullMoon(2026, 5, 31);
        for (int mode : {1, 2}) {
            s.config.Mode = uint8_t(mode);
            const DayCurve day = dayCurve(s, fullMoon);
            double most = 0, moonMost = 0;
            for (int m = 0; m < 1440; ++m) {
                const Levels want = levelsAt(s, {fullMoon, double(m)});
                for (int c = 0; c < kChannels; ++c)
                    most = std::max(most, std::abs(day.rows[size_t(m)][size_t(c)] - want[size_t(c)]));
                moonMost = std::max(moonMost, moonLevels(s, {fullMoon, double(m)})[0]);
            }
            QVERIFY2(most <= 1, qPrintable(QStringLiteral("mode %1: %2").arg(mode).arg(most)));
            QVERIFY(moonMost > 2048); // the moon did shine
        }
    }

    // Berlin, 29 March 2026 (the clock jumps from 02:00 to 03:00), the moon setting
    // steadily in the small hours: each row outside the skipped hour is the moon of its
    // moment, and near the jump within 3 points of an almanac (36.34, 35.37, 32.62 % at
    // 01:40, 01:45 and 01:59).
    void moonIsSampledOnAContinuousClock() {
        Setup s;
        s.config.Mode = 1;
        s.config.Lat = 525;
        s.config.Lon = 134;
        centralEurope(s.expert);
        s.weather.Balance[11] = 100;
        s.weather.MoonColor16[11] = 4096;
        s.weather.BalanceSum = 100;
        const QDate spring(2026, 3, 29);
        const DayCurve day = dayCurve(s, spring);
        double most = 0;
        for (int m = 0; m < 1440; ++m) {
            if (m >= 120 && m < 180) continue;
            most = std::max(most, std::abs(day.rows[size_t(m)][11] - levelsAt(s, {spring, double(m)})[11]));
        }
        QVERIFY2(most <= 1, qPrintable(QString::number(most)));
        const double almanac[][2] = {{100, 36.34}, {105, 35.37}, {119, 32.62}};
        for (const auto& [minute, percent] : almanac) {
            const double got = day.rows[size_t(minute)][11] * 100 / 4096;
            QVERIFY2(std::abs(got - percent) < 3, qPrintable(QStringLiteral("%1: %2").arg(minute).arg(got)));
        }
    }

    // Depth 60 %, speed 40 (0.4 % a tick): 10 s down, 10 s back; a delayed channel sees
    // it late, a channel at 255 never; a thunderstorm's depth wins; a flash lights the
    // ticks of its mask.
    void weatherDimsAtItsSpeedWithDelays() {
        TExpertWeather w{};
        w.CloudAlpha = 60;
        w.CloudStep = 40;
        w.StormAlpha = 20;
        w.StormStep = 400;
        w.WeatherDelay[1] = 20;
        w.WeatherDelay[2] = 255;
        w.LightningMask[0] = 0x05;
        w.LightningMask[1] = 0x01;
        w.LightningMask[2] = 0xFF;
        WeatherTrack t(w);
        t.start(WeatherTrack::Cloud, 1000);
        t.end(WeatherTrack::Cloud, 2000);
        QCOMPARE(t.factor(0, 1000), 1.0);
        QVERIFY(std::abs(t.factor(0, 1050) - 0.8) < 1e-9);
        QVERIFY(std::abs(t.factor(1, 1070) - 0.8) < 1e-9);
        QVERIFY(std::abs(t.factor(0, 1500) - 0.6) < 1e-9);
        QVERIFY(std::abs(t.factor(0, 2050) - 0.8) < 1e-9);
        QCOMPARE(t.factor(0, 2200), 1.0);
        QCOMPARE(t.factor(2, 1500), 1.0);
        t.start(WeatherTrack::Cloud, 3000);
        t.start(WeatherTrack::Storm, 3200);
        QVERIFY(std::abs(t.factor(0, 3400) - 0.2) < 1e-9);
        t.flash(3500);
        QVERIFY(t.flashing(0, 3500) && !t.flashing(0, 3501) && t.flashing(0, 3502) && !t.flashing(0, 3508));
        // A flash comes as late as the channel's weather, and never where the weather is off.
        QVERIFY(!t.flashing(1, 3500) && t.flashing(1, 3520) && !t.flashing(1, 3521));
        for (int64_t tick = 3490; tick < 3800; ++tick)
            QVERIFY(!t.flashing(2, tick));
        QCOMPARE(t.starts(WeatherTrack::Cloud), 2);
    }

    // Over 1,000 seeded days the mean count of clouds is the count the Weather page
    // shows for the stored chances; a day replays from its seed.
    void seededDaysFollowTheChances() {
        Setup s = twoLines();
        for (TScheduleRow& r : s.schedule)
            r.Switch = 0xC0;
        s.config.CloudP = CloudStart(48);
        s.config.CloudD = CloudEnd(60);
        s.config.StormP = StormStart(7);
        s.config.StormD = StormEnd(30);
        s.weather.CloudAlpha = 50;
        s.weather.CloudStep = 100;
        const double shown = double(CloudsPerDay(s.config.CloudP));
        const WeatherBand band = weatherBand(s, kDay, 60, 1000, 7);
        QVERIFY2(std::abs(band.meanClouds - shown) < shown * 0.05,
                 qPrintable(QStringLiteral("%1 against %2").arg(band.meanClouds).arg(shown)));
        // Thunderstorms against the chance itself: at 7 a week the truncated chance is 7 % below.
        const double storms = s.config.StormP * 864000.0 / (1 << 23);
        QVERIFY2(std::abs(band.meanStorms - storms) < storms * 0.1,
                 qPrintable(QString::number(band.meanStorms)));
        for (size_t r = 0; r < band.least.size(); ++r)
            QVERIFY(band.least[r][0] <= band.mean[r][0] + 1e-9 && band.mean[r][0] <= band.most[r][0] + 1e-9);

        const DayOptions seeded{.stepMinutes = 1, .weather = Weather::Seeded, .seed = 3};
        const DayCurve a = dayCurve(s, kDay, seeded);
        QCOMPARE(dayCurve(s, kDay, seeded).rows, a.rows);
        QVERIFY(dayCurve(s, kDay, {.stepMinutes = 1, .weather = Weather::Seeded, .seed = 4}).rows != a.rows);
        QVERIFY(a.clouds > 0);
        const DayCurve clear = dayCurve(s, kDay);
        for (size_t r = 0; r < a.rows.size(); ++r)
            QVERIFY(a.rows[r][0] <= clear.rows[r][0] + 1e-9 || a.storms > 0);

        // Lines that allow no weather get none.
        for (TScheduleRow& r : s.schedule)
            r.Switch = 0;
        QCOMPARE(dayCurve(s, kDay, seeded).clouds, 0);
    }

    // A stormy seeded day with lightning on every tick of each flash: the channel whose
    // weather is off keeps its level all day; the one beside it, with the weather, does not.
    void weatherOffKeepsTheLevel() {
        Setup s = twoLines();
        s.weather.Balance[0] = s.weather.Balance[1] = 100;
        s.weather.BalanceSum = 100;
        s.schedule = {line(0, 0, 2048)};
        s.schedule[0].Color16[1] = 2048;
        s.schedule[0].Switch = 0xC0;
        s.config.StormP = 65535;
        s.config.StormD = 1;
        s.config.CloudP = 65535;
        s.config.CloudD = 1;
        s.weather.LightningP = 5000;
        s.weather.StormAlpha = 30;
        s.weather.StormStep = 100;
        s.weather.CloudAlpha = 50;
        s.weather.WeatherDelay[0] = 255;
        s.weather.LightningMask[0] = s.weather.LightningMask[1] = 255;
        const DayCurve day = dayCurve(s, kDay, {.stepMinutes = 1, .weather = Weather::Seeded, .seed = 3});
        QVERIFY(day.storms > 0 && day.flashes > 0);
        int off = 0, changed = 0;
        for (const Levels& l : day.rows) {
            off += l[0] != 2048;
            changed += l[1] != 2048;
        }
        QCOMPARE(off, 0);
        QVERIFY(changed > 100);
        QVERIFY(std::abs(dailyDose(day)[0] - 1200) < 1e-6);
    }

    // 50 -> 100 % in 30 days needs 2 points a day and arrives on day 25 (14 a week: a
    // warning); 1 a day reaches 80 on day 30. Targets other than 0 and 100 name the day
    // the ramp must stop; a fade-down ramps negative.
    void acclimationPlan() {
        const QDate start(2026, 1, 10);
        const auto up = planAcclimation(50, 100, 30, start);
        QVERIFY(up);
        QCOMPARE(up->ramp, 2);
        QCOMPARE(up->arrives, start.addDays(25));
        QCOMPARE(up->gentlerRamp, 1);
        QCOMPARE(up->gentlerReaches, 80);
        QCOMPARE(up->gentlerOn, start.addDays(30));
        QVERIFY(up->tooSteep);
        QVERIFY(!up->stopRampOn.isValid());
        QCOMPARE(int(up->plan.size()), 26);
        QCOMPARE(up->plan[1].balanceSum, 52);

        const auto part = planAcclimation(50, 75, 30, start);
        QCOMPARE(part->ramp, 1);
        QVERIFY(!part->tooSteep);
        QCOMPARE(part->stopRampOn, start.addDays(25));
        QCOMPARE(part->plan.back().balanceSum, 75);

        const auto down = planAcclimation(80, 20, 10, start);
        QCOMPARE(down->ramp, -6);
        QCOMPARE(down->gentlerRamp, -5);
        QCOMPARE(down->gentlerReaches, 30);
        QCOMPARE(down->stopRampOn, start.addDays(10));
        QCOMPARE(down->plan[9].balanceSum, 26);
        QCOMPARE(down->plan.back().balanceSum, 20);

        // 75 -> 100 in 10 days: 3 a day would overshoot, the device stops at 100 by itself.
        const auto over = planAcclimation(75, 100, 10, start);
        QCOMPARE(over->ramp, 3);
        QCOMPARE(over->arrives, start.addDays(9));
        QCOMPARE(over->plan.back().balanceSum, 100);

        QVERIFY(!planAcclimation(50, 101, 30, start));
        QVERIFY(!planAcclimation(50, 60, 0, start));

        // Each day's dose is that of its sum: the hand-worked day gives 750 % x h at a sum of 100 %.
        const Setup s = twoLines();
        const auto dosed = planAcclimation(50, 60, 10, start, &s);
        QVERIFY(std::abs(dosed->plan[0].dose[0] - 375) < 1e-6);
        QVERIFY(std::abs(dosed->plan.back().dose[0] - 450) < 1e-6);
    }

    // In Geo the days lengthen from mid-December: each day of a plan is that day (its sun,
    // its sum), as the preview of that day at that sum gives it, within 1 %.
    void acclimationDaysAreTheirOwnDays() {
        Setup s;
        s.config.Mode = 2;
        s.config.Lat = 501;
        s.config.Lon = 85;
        centralEurope(s.expert);
        s.schedule = {line(0, 0, 0, 0), line(0, 0, 4096, 5000), line(0, 0, 0, 0)};
        s.weather.Balance[0] = 100;
        s.weather.BalanceSum = 100;
        const auto plan = planAcclimation(40, 100, 60, QDate(2026, 12, 15), &s);
        QVERIFY(plan && plan->plan.size() > 50);
        for (const auto& day : plan->plan) {
            Setup that = s;
            that.weather.BalanceSum = uint8_t(day.balanceSum);
            const double want = dailyDose(dayCurve(that, day.date))[0];
            QVERIFY2(std::abs(day.dose[0] - want) <= want * 0.01,
                     qPrintable(QStringLiteral("%1: %2 against %3")
                                    .arg(day.date.toString(Qt::ISODate))
                                    .arg(day.dose[0])
                                    .arg(want)));
        }
    }
};

QTEST_GUILESS_MAIN(TestLightModel)
#include "test_light_model.moc"
