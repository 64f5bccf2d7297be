// The schedule grid's refill: ShowSchedule with 48 lines whose every cell changed, alone and
// with the repaint that follows, mean of many runs.
//   bench_grid [runs]   (default 200)
#include "app/application.h"
#include "app/main_window.h"
#include "common/page_test_util.h"
#include "schedule/schedule_grid.h"
#include "schedule/schedule_page.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace quenda;
using namespace quenda::testing;

int main(int argc, char** argv) {
    QTemporaryDir home;
    // Both XDG paths point into the temporary directory, so whatever the application stores there
    // is removed when `home` goes out of scope.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // Offscreen is set only when no platform is given, so a platform chosen in the environment is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QuendaApplication app(argc, argv);
    // The run count is at least 2. A non-numeric argument parses as 0 and also gives 2, and so
    // does "bench_grid 1".
    const int runs = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 200;

    constexpr int lines = 48;
    auto w = makeShownWindow();
    DeviceState& st = w->state();
    st.resizeSchedule(lines);
    for (int n = 0; n < lines; ++n) {
        TScheduleRow r{};
        // Line n starts at hour n/2 and minute 0 or 30, so n=5 gives 2:30 and the 48 lines cover
        // the day in half-hour steps.
        r.Hour = int8_t(n / 2);
        r.Minute = int8_t(30 * (n % 2));
        for (int ch = 0; ch < 12; ++ch)
            r.Color16[ch] = int16_t(100 * ch + n);
        r.Timer = int16_t(5 + n);
        r.Switch = 0x3F;
        downloadLine(st, n, r);
    }
    connectInMode(*w, 1, PageId::Schedule);
    auto* page = qobject_cast<SchedulePage*>(w->page(PageId::Schedule));
    // The benchmark fails with exit code 1 if the schedule page is not a SchedulePage.
    if (!page) return 1;

    const std::vector<TScheduleRow> a = st.Schedule;
    std::vector<TScheduleRow> b = a;
    // Each field of `b` differs from `a`: minute +1, every colour +7, Switch with its top three
    // bits flipped (0x3F becomes 0xDF), timer +1. So every cell changes on each swap.
    for (auto& r : b) {
        r.Minute = int8_t(r.Minute + 1);
        for (int ch = 0; ch < 12; ++ch)
            r.Color16[ch] = int16_t(r.Color16[ch] + 7);
        r.Switch ^= 0xE0;
        r.Timer = int16_t(r.Timer + 1);
    }
    auto mean = [&](bool repaint) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < runs; ++i) {
            // Run 0 takes `b` while the state still holds `a`. From then on the sets alternate, so
            // every call, the first included, sees all 48 lines changed.
            st.Schedule = (i % 2) ? a : b;
            page->ShowSchedule();
            if (repaint) page->grid()->viewport()->repaint();
        }
        // Nanoseconds divided by 1e6 and by the run count give the mean milliseconds per run.
        return double(t.nsecsElapsed()) / 1e6 / runs;
    };
    const double fill = mean(false);
    // This figure includes the refill as well as the repaint, so the repaint alone is the
    // difference from `fill`.
    const double painted = mean(true);
    std::printf("ShowSchedule, %d lines, every cell changed: %.2f ms; with the repaint: %.2f ms (%d runs)\n",
                lines, fill, painted, runs);
    return 0;
}
