// A cold `quenda-ctl --demo info`: a new process that starts the demo device (paced at
// 115200 baud), connects, reads the information and configuration records, prints and
// ends. The first run of the program, then the median and the slowest of further runs,
// each from empty settings folders. The goal is 1.5 s.
//
// Then `quenda-ctl info` against a simulator paced at 115200 baud: the median run against
// the time its bytes take on the wire (the goal: at most 1.3 times that).
#include "sim/simulator.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Milliseconds until the program ended; negative when it failed.
double runOnce(const QString& program,
               const QStringList& args = {QStringLiteral("--demo"), QStringLiteral("info")}) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (!p.readAllStandardOutput().contains("Drevanilux 2.x.5")) return -1;
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/quenda-ctl");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "no program %s (give its path)\n", qPrintable(program));
        return 2;
    }
    const double first = runOnce(program);
    if (first < 0) return 1;
    constexpr int kRuns = 10;
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        const double ms = runOnce(program);
        if (ms < 0) return 1;
        runs.push_back(ms);
    }
    std::sort(runs.begin(), runs.end());
    std::printf("quenda-ctl --demo info, a new process each time (goal: 1500 ms, aim 50 ms)\n");
    std::printf("  first run:            %7.1f ms\n", first);
    std::printf("  median of %2d more:    %7.1f ms\n", kRuns, runs[runs.size() / 2]);
    std::printf("  slowest of them:      %7.1f ms\n", runs.back());

    quenda::sim::SimConfig config;
    config.server.lineSpeed = true;
    quenda::sim::Simulator sim(config);
    if (!sim.start()) return 1;
    std::vector<double> paced;
    qsizetype wireBytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        const qsizetype logged = sim.server().log().size();
        const double ms =
            runOnce(program, {QStringLiteral("--port"), sim.portPath(), QStringLiteral("info")});
        if (ms < 0) return 1;
        paced.push_back(ms);
        // Each line received with its line end, each reply as sent ("\n" is one byte).
        wireBytes = 0;
        for (QString line : sim.server().log().mid(logged)) {
            if (!line.startsWith(QStringLiteral("RX ")) && !line.startsWith(QStringLiteral("TX "))) continue;
            line.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                .replace(QStringLiteral("\\r"), QStringLiteral("\r"));
            wireBytes += line.size() - 3 + (line.startsWith(QLatin1Char('R')) ? 1 : 0);
        }
    }
    std::sort(paced.begin(), paced.end());
    const double wireMs = wireBytes * 1000.0 / config.server.bytesPerSecond;
    const double median = paced[paced.size() / 2];
    std::printf("quenda-ctl info on a simulator at 115200 baud (goal: 1.3 times the wire time)\n");
    std::printf("  bytes on the wire:    %7lld (%.1f ms)\n", static_cast<long long>(wireBytes), wireMs);
    std::printf("  median of %2d runs:    %7.1f ms (%.2f times the wire time)\n", kRuns, median,
                median / wireMs);
    return first <= 1500 && runs.back() <= 1500 ? 0 : 1;
}
