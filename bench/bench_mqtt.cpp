// `quenda-ctl mqtt` against Debian's broker started here on 127.0.0.1, and the device
// simulator paced at 115200 baud as the demo device is (in this process, so the lines
// that reach it can be watched). Prints:
//   a channel command to its line on the wire: median and slowest (goal: median 50 ms)
//   a change on the device to the state message showing it (goal: 1 s)
//   the bridge idle with the device: CPU share of one core, resident memory and wake-ups
//   a second, every thread's context switches (goals: 0.2 %, 20 MB and 12)
#include "common/mqtt_broker.h"
#include "ctl/mqtt_client.h"
#include "device/device_codes.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace quenda;

namespace {

// Runs the event loop until `done` or the time-out; false at the time-out.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

// User plus system time of a process, in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = f.readAll().split(')').last().split(' ');
    return fields.value(12).toLongLong() + fields.value(13).toLongLong(); // utime, stime
}

// Context switches of all the process's threads: each is a thread put to sleep and woken.
long long switches(qint64 pid) {
    long long n = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + QStringLiteral("/status")));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return n;
}

long long residentKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    testing::Broker broker;
    if (!broker.start()) return 2;
    const int port = broker.port;
    QTemporaryDir dir;

    sim::SimConfig cfg;
    cfg.server.lineSpeed = true; // as the demo device
    sim::Simulator device(cfg);
    if (!device.start()) return 2;
    device.device().update([](sim::Records& r) { r.config.Mode = uint8_t(Mode::Manual); });

    ctl::MqttClient::Settings s;
    s.port = port;
    s.firstPauseMs = 100;
    ctl::MqttClient ha(s);
    QJsonObject state;
    QElapsedTimer stateAt;
    QObject::connect(&ha, &ctl::MqttClient::connected,
                     [&] { ha.subscribe(QStringLiteral("quenda/b/state")); });
    QObject::connect(&ha, &ctl::MqttClient::messageArrived, [&](const QString&, const QByteArray& p, bool) {
        state = QJsonDocument::fromJson(p).object();
        stateAt.start();
    });
    QString error;
    ha.start(&error);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    QProcess bridge;
    bridge.setProcessEnvironment(env);
    bridge.start(bin + QStringLiteral("/quenda-ctl"),
                 {QStringLiteral("mqtt"), QStringLiteral("--broker"),
                  QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--port"), device.portPath(),
                  QStringLiteral("--id"), QStringLiteral("b")});
    if (!spinUntil([&] { return state.value("mode").toString() == QLatin1String("Manual"); }, 30000)) {
        std::fprintf(stderr, "the bridge sent no state\n");
        return 1;
    }
    spinUntil([] { return false; }, 2000); // the connection's reads are done

    // A command to the device's line: the SetInfo line appears among those received.
    std::vector<double> wire;
    for (int i = 0; i < 30; ++i) {
        const auto before =
            device.server().received().filter(QRegularExpression(QStringLiteral("^01"))).size();
        QElapsedTimer t;
        t.start();
        ha.publish(QStringLiteral("quenda/b/channel_a/set"), QByteArray::number(10 + i), false);
        if (!spinUntil(
                [&] {
                    return device.server()
                               .received()
                               .filter(QRegularExpression(QStringLiteral("^01")))
                               .size() > before;
                },
                5000))
            return 1;
        wire.push_back(t.nsecsElapsed() / 1e6);
        spinUntil([] { return false; }, 300 + 37 * (i % 7)); // not in step with the poll
    }
    // A change on the device: the mode, until the state shows it.
    std::vector<double> shown;
    for (int i = 0; i < 10; ++i) {
        const Mode m = i % 2 ? Mode::Manual : Mode::Flash;
        QElapsedTimer t;
        t.start();
        device.device().update([m](sim::Records& r) { r.config.Mode = uint8_t(m); });
        const QString name = m == Mode::Manual ? QStringLiteral("Manual") : QStringLiteral("Flash");
        if (!spinUntil([&] { return state.value("mode").toString() == name; }, 5000)) return 1;
        shown.push_back(t.nsecsElapsed() / 1e6);
        spinUntil([] { return false; }, 200 + 61 * i);
    }
    // Idle with the device: 60 s of the bridge's CPU time, and its memory at the end.
    const qint64 pid = bridge.processId();
    const long long ticks0 = cpuTicks(pid);
    const long long switches0 = switches(pid);
    QElapsedTimer idle;
    idle.start();
    spinUntil([] { return false; }, 60000);
    const double seconds = idle.elapsed() / 1000.0;
    const double cpu = (cpuTicks(pid) - ticks0) / double(sysconf(_SC_CLK_TCK)) / seconds * 100;
    const double wakeUps = (switches(pid) - switches0) / seconds;
    const double rssMb = residentKb(pid) / 1024.0;

    bridge.terminate();
    bridge.waitForFinished();
    broker.stop();
    std::printf("quenda-ctl mqtt, device paced at 115200 baud, broker on 127.0.0.1\n");
    std::printf("  command to the wire:  median %6.1f ms, slowest %6.1f ms of %zu (goal: median 2 ms)\n",
                median(wire), *std::max_element(wire.begin(), wire.end()), wire.size());
    std::printf("  device change to state: median %6.1f ms, slowest %6.1f ms of %zu (goal: 1000 ms)\n",
                median(shown), *std::max_element(shown.begin(), shown.end()), shown.size());
    std::printf(
        "  idle: %.3f %% of a core over %.0f s, %.1f MB resident, %.1f wake-ups a second (goals: 0.2 %%, "
        "20 MB, 12)\n",
        cpu, seconds, rssMb, wakeUps);
    const bool met = median(wire) <= 2 && *std::max_element(shown.begin(), shown.end()) <= 1000 &&
                     cpu <= 0.2 && rssMb <= 20 && wakeUps <= 12;
    return met ? 0 : 1;
}
