// Time of one chart drawing at 1920 x 1080: a temperature day with gaps, labels, band and
// curve, into the recycled picture as the page draws it. Prints the median of the runs.
#include "schedule/chart.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace quenda;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ChartInput in;
    for (int k = 0; k < kChartSamples; ++k)
        in.chart.Sample[k] = int16_t(std::lround(450 + 180 * std::sin(k / 6.0)));
    in.chart.Sample[7] = kNoMeasurement;
    in.chart.Sample[20] = kNoMeasurement;
    in.mode = csTempBoard;
    in.interval = 36;
    in.hour = 14, in.minute = 3, in.second = 12;
    in.now = QDateTime(QDate(2026, 6, 1), QTime(14, 5));
    in.locale = QLocale::system();
    in.notConnected = QStringLiteral("-");
    const QSize size(1920, 1080);

    constexpr int kRuns = 300;
    QImage image = DrawChart(in, size).image; // warm-up: fonts, glyph cache
    std::vector<double> ms;
    ms.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        in.chart.Sample[0] = int16_t(450 + i % 50);
        const auto t0 = std::chrono::steady_clock::now();
        ChartPicture p = DrawChart(in, size, std::move(image));
        const auto t1 = std::chrono::steady_clock::now();
        image = std::move(p.image);
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf(
        "DrawChart 1920x1080: median %.3f ms, min %.3f ms, 90th %.3f ms over %d runs (goal < 2 ms median)\n",
        median, ms.front(), ms[ms.size() * 9 / 10], kRuns);
    return median < 2.0 ? 0 : 1;
}
