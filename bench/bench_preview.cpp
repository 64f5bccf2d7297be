// The light preview. Measures:
//   (a) the picture's redraw at 1920 x 1080 (grid kept, twelve 1,440-point curves, the
//       present moment), without and with the weather band of 30 seeded days: median and
//       99th percentile; goal median <= 4 ms
//   (b) a record change as the page takes it: the model's day and the redraw, median
//   (c) the window thread's processor time on the demo device, 10 s stopped and 10 s playing the
//       day at 3600x with the page shown at 1920 x 1080: percent of one core each and the
//       difference; goal <= 10 % for playing, and stopped no more than without the page
//   bench_preview [redraws]   (default 300)
#include "app/main_window.h"
#include "lang/texts.h"
#include "light/light_model.h"
#include "link/port_list.h"
#include "pages/light_setup.h"
#include "schedule/day_curves.h"
#include "schedule/preview_draw.h"
#include "schedule/preview_page.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace quenda;

namespace {

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The machine the benchmarks run on is shared: the processor time of the window's thread
// is what a redraw costs, whatever else waits for the cores.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A day of 48 lines on all twelve channels, with moon light, so every curve has bends.
light::Setup sampleSetup() {
    light::Setup s;
    s.config.Mode = 1;
    s.config.Lat = 480;
    s.config.Lon = 110;
    for (int c = 0; c < kChannels; ++c) {
        s.weather.Balance[c] = 100;
        s.weather.MoonColor16[c] = int16_t(200 + 20 * c);
        s.weather.WeatherDelay[c] = uint8_t(c * 3);
    }
    s.weather.BalanceSum = 100;
    s.weather.CloudAlpha = 80;
    s.weather.StormAlpha = 30;
    s.weather.CloudStep = 20;
    s.weather.StormStep = 20;
    s.config.CloudP = 400;
    s.config.CloudD = 2000;
    s.config.StormP = 400;
    s.config.StormD = 20000;
    for (int k = 0; k < 48; ++k) {
        TScheduleRow r{};
        r.Hour = int8_t(k / 2);
        r.Minute = int8_t(30 * (k % 2));
        r.Switch = 0x01 | 0x40 | 0x80;
        for (int c = 0; c < kChannels; ++c) {
            const double x = std::sin(3.14159 * std::clamp((k - 14 + c % 3) / 22.0, 0.0, 1.0));
            r.Color16[c] = int16_t(std::lround(kLevelMax * x * (0.5 + c / 24.0)));
        }
        s.schedule.push_back(r);
    }
    return s;
}

struct Stats {
    double median, p99;
};
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LoadLanguage(LanguageChoice::English);
    const int redraws = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;

    const light::Setup setup = sampleSetup();
    const QDate date(2026, 6, 21);
    const light::DayCurve day = light::dayCurve(setup, date);
    const light::WeatherBand band = light::weatherBand(setup, date, 1, PreviewPage::kBandDays, 1);
    PreviewScene scene;
    scene.size = QSize(1920, 1080);
    scene.font = QApplication::font();
    scene.rows = day.rows;
    scene.presentMinute = 14 * 60 + 12;
    for (int c = 0; c < kChannels; ++c)
        scene.colours[std::size_t(c)] = CurvePalette(c + 2);

    for (const bool withBand : {false, true}) {
        scene.least =
            withBand ? std::span<const light::Levels>(band.least) : std::span<const light::Levels>();
        scene.most = withBand ? std::span<const light::Levels>(band.most) : std::span<const light::Levels>();
        scene.bandKey = withBand ? 1 : 0;
        PreviewPicture pic;
        std::vector<double> ms, wall;
        for (int i = 0; i < redraws; ++i) {
            const int64_t t0 = nowUs();
            const double c0 = threadCpuMs();
            pic = DrawPreview(scene, std::move(pic));
            ms.push_back(threadCpuMs() - c0);
            wall.push_back((nowUs() - t0) / 1000.0);
        }
        const double first = ms.front(); // the first draws the grid and the band
        ms.erase(ms.begin());
        wall.erase(wall.begin());
        const Stats s = stats(ms);
        std::printf(
            "(a) redraw 1920x1080 %s: processor time median %.2f ms, p99 %.2f ms; wall median %.2f ms "
            "(goal median <= 4 ms); the first, drawing the grid%s: %.2f ms\n",
            withBand ? "with the weather band" : "without weather", s.median, s.p99, stats(wall).median,
            withBand ? " and the band" : "", first);
    }
    {
        PreviewPicture pic;
        scene.least = {};
        scene.most = {};
        scene.bandKey = 0;
        std::vector<double> ms;
        for (int i = 0; i < std::max(10, redraws / 10); ++i) {
            const double c0 = threadCpuMs();
            const light::DayCurve d = light::dayCurve(setup, date);
            scene.rows = d.rows;
            pic = DrawPreview(scene, std::move(pic));
            ms.push_back(threadCpuMs() - c0);
        }
        std::printf("(b) record change (model day with moon + redraw): processor time median %.2f ms\n",
                    stats(ms).median);
    }

    // (c) on the demo device.
    WindowOptions o;
    o.args = {QStringLiteral("-demo")};
    o.useTaskbar = false;
    o.watchSystem = false;
    o.enumeratePorts = [] { return PortRecords{}; };
    auto w = std::make_unique<TfrmQuenda>(std::move(o));
    w->resize(1920, 1080);
    w->show();
    if (!waitUntil([&] { return w->isConnected() && w->state().readsStored(rqOnConnect & ~rqPoll); },
                   60000)) {
        std::fprintf(stderr, "no connection to the demo device within 60 s\n");
        return 1;
    }
    waitUntil([&] { return w->state().readsStored(rqGetSchedule); }, 20000);
    auto* page = qobject_cast<PreviewPage*>(w->page(PageId::Preview));
    auto cpuShare = [&](int seconds) {
        // The window's thread only: the in-process demo device and the link run on their own.
        const double cpu0 = threadCpuMs();
        const int64_t t0 = nowUs();
        // A real event loop: a loop that polls for events would be the busiest thing measured.
        QEventLoop idle;
        QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        return 100.0 * (threadCpuMs() - cpu0) / ((nowUs() - t0) / 1000.0);
    };
    w->ShowPage(PageId::Visualize);
    waitUntil([] { return false; }, 500);
    const double other = cpuShare(10);
    w->ShowPage(PageId::Preview);
    waitUntil([] { return false; }, 500);
    const double stopped = cpuShare(10);
    page->speedChoice()->setCurrentIndex(2);
    page->playButton()->setChecked(true);
    const double playing = cpuShare(10);
    page->playButton()->setChecked(false);
    std::printf("(c) the window thread's processor time, 1920x1080, demo device: another page shown %.1f %%, "
                "preview stopped "
                "%.1f %%, playing at 3600x %.1f %% of a core (playing adds %.1f %%; goal <= 10 %%)\n",
                other, stopped, playing, playing - stopped);
    return 0;
}
