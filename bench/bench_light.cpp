// The light model: one day at one-minute steps without weather, the same with moon
// levels, and a whole process of `quenda-ctl preview --days 365 --json` from a settings
// file with moon levels. Goals: 1 ms, 2 ms and 0.5 s.
#include "device/device_state.h"
#include "files/settings_file.h"
#include "light/light_model.h"
#include "sim/sim_device.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quenda;

namespace {

// Copies the four parts of the simulated device's records that the light model reads into a Setup.
light::Setup setupOf(const sim::Records& r) {
    light::Setup s;
    s.config = r.config;
    s.expert = r.expert;
    s.weather = r.weather;
    s.schedule = r.schedule;
    return s;
}

// Median and slowest of `runs` timings of fn, in milliseconds.
template <class Fn> std::pair<double, double> timed(int runs, Fn fn) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // The run index is passed in so that each call can vary its input.
        fn(i);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // The median is element size/2, the upper middle for even counts: 200 runs take the 101st
    // smallest.
    return {ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const sim::Records device = sim::SimDevice::defaults({}); // 24 lines, Auto, moon on D, E and L
    const QDate day(2026, 6, 1);
    // Each timed call adds one value of its result to `sink`, and the exit code depends on `sink`,
    // so no result goes unused.
    double sink = 0;

    light::Setup plain = setupOf(device);
    // Zeroing every moon level turns the default setup into one without moon.
    std::fill(std::begin(plain.weather.MoonColor16), std::end(plain.weather.MoonColor16), int16_t(0));
    const auto [dayMs, dayMax] =
        timed(200, [&](int i) { sink += light::dayCurve(plain, day.addDays(i % 30)).rows[700][0]; });
    const light::Setup moon = setupOf(device);
    const auto [moonMs, moonMax] =
        timed(200, [&](int i) { sink += light::dayCurve(moon, day.addDays(i % 30)).rows[700][0]; });
    light::Setup geo = moon;
    // This is the same moon setup with Mode set to 2, which the printout reports as Geo.
    geo.config.Mode = 2;
    const auto [geoMs, geoMax] =
        timed(200, [&](int i) { sink += light::dayCurve(geo, day.addDays(i % 30)).rows[700][0]; });
    const auto [bandMs, bandMax] =
        timed(10, [&](int i) { sink += light::weatherBand(moon, day.addDays(i), 1, 30).mean[700][0]; });

    // Each of the three runs builds 365 day curves from 1 January and sums the first dose of each.
    const auto [yearMs, yearMax] = timed(3, [&](int) {
        for (int d = 0; d < 365; ++d)
            sink += light::dailyDose(light::dayCurve(moon, QDate(2026, 1, 1).addDays(d)))[0];
    });

    std::printf("light model, one day at one-minute steps (median / slowest)\n");
    std::printf("  Auto, no weather:               %7.3f / %7.3f ms (goal 1 ms)\n", dayMs, dayMax);
    std::printf("  Auto with the moon:             %7.3f / %7.3f ms (goal 2 ms)\n", moonMs, moonMax);
    std::printf("  Geo with the moon:              %7.3f / %7.3f ms\n", geoMs, geoMax);
    std::printf("  weather band, 30 seeded days:   %7.3f / %7.3f ms\n", bandMs, bandMax);
    std::printf("  365 days with the moon, doses:  %7.1f / %7.1f ms\n", yearMs, yearMax);

    // The whole process from a file with moon levels.
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/quenda-ctl");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "no program %s (give its path)\n", qPrintable(program));
        return 2;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("moon.ini"));
    // The row count is set and the schedule resized before the records are copied in. The settings
    // file is then written with every part.
    DeviceState state;
    state.Info.RowCount = uint8_t(device.schedule.size());
    state.resizeSchedule(state.Info.RowCount);
    state.Config = device.config;
    state.Expert = device.expert;
    state.ExpertWeather = device.weather;
    state.Schedule = device.schedule;
    if (const FileResult w = WriteSettingsFile(state, ReadParts::all(state), file); !w.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(w.error));
        return 1;
    }
    bool failed = false;
    const auto [ctlMs, ctlMax] = timed(5, [&](int) {
        QProcess p;
        p.start(program, {QStringLiteral("preview"), QStringLiteral("--file"), file, QStringLiteral("--date"),
                          QStringLiteral("2026-01-01"), QStringLiteral("--days"), QStringLiteral("365"),
                          QStringLiteral("--json")});
        // A run fails if it does not finish within 30 s, exits non-zero, or its output lacks
        // 2026-12-31, the 365th day from 1 January 2026.
        if (!p.waitForFinished(30000) || p.exitCode() != 0 ||
            !p.readAllStandardOutput().contains("2026-12-31"))
            failed = true;
    });
    // The failure flag is checked only after all five runs have been timed.
    if (failed) {
        std::fprintf(stderr, "quenda-ctl preview failed\n");
        return 1;
    }
    std::printf("quenda-ctl preview --file (moon levels) --days 365 --json, whole process\n");
    std::printf("  median / slowest of 5:          %7.1f / %7.1f ms (goal 500 ms)\n", ctlMs, ctlMax);
    // Returns 1 only if `sink` is negative, which ties the exit code to every computed result.
    return sink < 0 ? 1 : 0;
}
