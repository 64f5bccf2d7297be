// An edit soak through the real window (offscreen) against the simulated device at line
// speed, with the product's link (5000 ms time-outs, its own waits). Values are typed into
// the window's edits as a user types them (time lapse; cloud, storm and lightning rates;
// PWM prescaler, bus rate, random seed), schedule lines are changed as the grid changes
// them (the line's pin value and its upload mark), one change every 250 ms. Every minute the
// device freezes for two seconds, during which typing goes on, and is then replaced by a
// fresh device on the same path holding what the old one held (a restart that keeps its
// settings), so the changes typed during the freeze are in flight when the line drops.
// At the end, once the link is idle: every value typed or set last is compared with the
// device and with the window's copy. A 2 ms timer watches the window's event loop.
//   bench_edit_soak [seconds]    (default 330)
#include "app/main_window.h"
#include "common/page_test_util.h"
#include "common/port_records.h"
#include "device/device_state.h"
#include "device/record_table.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>

using namespace quenda;
using namespace quenda::testing;

namespace {

struct Field {
    PageId page;
    const char* edit;
    RecordKind record;
    const char* name;
    int lo, hi;
};
constexpr Field kFields[] = {
    {PageId::Config, "edtTimeLapse", RecordKind::Config, "TimeLapse", 1, 250},
    {PageId::Weather, "edtCloudStep", RecordKind::ExpertWeather, "CloudStep", 1, 5000},
    {PageId::Weather, "edtStormStep", RecordKind::ExpertWeather, "StormStep", 1, 5000},
    {PageId::Weather, "edtLightningP", RecordKind::ExpertWeather, "LightningP", 0, 5000},
    {PageId::Expert, "edtPWMPrescaler", RecordKind::Expert, "PWMPrescaler", 3, 255},
    {PageId::Expert, "edtTWIBitrate", RecordKind::Expert, "TWIBitrate", 10, 255},
    {PageId::Expert, "edtRandomInit", RecordKind::Expert, "RandomInit", 0, 255},
};
constexpr int kRows = 24;

int64_t deviceField(const sim::Records& r, const Field& f) {
    const void* rec = f.record == RecordKind::Config   ? static_cast<const void*>(&r.config)
                      : f.record == RecordKind::Expert ? static_cast<const void*>(&r.expert)
                                                       : static_cast<const void*>(&r.weather);
    return readField(rec, *findField(f.record, f.name), 0);
}

std::unique_ptr<sim::Simulator> startDevice(const QString& link, const sim::Records* keep) {
    sim::SimConfig cfg;
    cfg.device.rows = kRows;
    cfg.server.lineSpeed = true;
    cfg.server.linkPath = link;
    auto device = std::make_unique<sim::Simulator>(cfg);
    if (keep) device->device().update([&](sim::Records& r) { r = *keep; });
    QString error;
    if (!device->start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return nullptr;
    }
    return device;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(30, QString::fromLocal8Bit(argv[1]).toInt()) : 330;

    const QString link = home.filePath(QStringLiteral("ttySOAK"));
    std::unique_ptr<sim::Simulator> device = startDevice(link, nullptr);
    if (!device) return 1;
    WindowOptions o;
    o.args = {link};
    o.useTaskbar = false;
    o.watchSystem = false;
    o.enumeratePorts = [link] { return PortRecords{listedPort(link, QStringLiteral("soak"))}; };
    TfrmQuenda w(std::move(o));
    if (!showActive(w)) return 1;
    DeviceState& st = w.state();
    const auto idle = [&] {
        return w.isConnected() && st.allRead() && !(st.requests() & (rqUserWrites | rqRefreshAll));
    };
    QElapsedTimer ready;
    ready.start();
    while (!idle() && ready.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!idle()) {
        std::fprintf(stderr, "the window did not connect\n");
        return 1;
    }

    // The event loop's longest gap.
    QElapsedTimer loop;
    loop.start();
    qint64 lastTick = 0, longestGap = 0;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = loop.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    watch.start();

    std::map<int, int64_t> typed; // field index -> last value the window took
    std::map<int, int16_t> lines; // line -> last pin value set
    int edits = 0, skipped = 0, restarts = 0;
    QRandomGenerator rng(29);
    QElapsedTimer run;
    run.start();
    qint64 frozenAt = -1;
    const auto edit = [&] {
        if (rng.bounded(4) == 0) {
            const int line = int(rng.bounded(kRows));
            if (!w.isConnected() || !st.isRead(line)) {
                ++skipped;
                return;
            }
            const auto value = int16_t(rng.bounded(100, 6000));
            st.Schedule[std::size_t(line)].Timer = value;
            st.markRowsForUpload(line, line);
            lines[line] = value;
            ++edits;
            return;
        }
        const int i = int(rng.bounded(int(std::size(kFields))));
        const Field& f = kFields[i];
        w.ShowPage(f.page);
        auto* e = w.findChild<QLineEdit*>(QString::fromLatin1(f.edit));
        if (!e || !e->isEnabled()) {
            ++skipped;
            return;
        }
        const int value = f.lo + int(rng.bounded(f.hi - f.lo + 1));
        typeInto(e, QString::number(value));
        if (fieldOf(w, f.record, f.name) != value) {
            ++skipped;
            return;
        }
        typed[i] = value;
        ++edits;
    };
    QTimer typing;
    typing.setInterval(250);
    QObject::connect(&typing, &QTimer::timeout, [&] {
        const qint64 t = run.elapsed();
        const qint64 inCycle = t % 60000;
        if (inCycle >= 45000 && frozenAt == -1) {
            frozenAt = t;
            device->server().setFaults({.silent = true});
        }
        if (frozenAt >= 0 && t - frozenAt >= 2000) {
            const sim::Records kept = device->device().records();
            device->stop();
            device = startDevice(link, &kept);
            if (!device) QApplication::exit(1);
            frozenAt = -2; // once per cycle
            ++restarts;
        }
        if (frozenAt == -2 && inCycle < 45000) frozenAt = -1;
        if (t >= seconds * 1000LL) {
            QApplication::quit();
            return;
        }
        edit();
    });
    typing.start();
    QApplication::exec();
    typing.stop();
    const qint64 stallDuringEdits = longestGap;

    QElapsedTimer settle;
    settle.start();
    while (!idle() && settle.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const bool settled = idle();
    QElapsedTimer poll; // a poll after the last write
    poll.start();
    while (poll.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);

    const sim::Records dev = device->device().records();
    int lostOnDevice = 0, wrongOnScreen = 0;
    for (const auto& [i, value] : typed) {
        const Field& f = kFields[i];
        const int64_t held = deviceField(dev, f), shown = fieldOf(w, f.record, f.name);
        if (held != value) {
            ++lostOnDevice;
            std::printf("lost: %s typed %lld, device %lld, window %lld\n", f.name, (long long)value,
                        (long long)held, (long long)shown);
        }
        if (shown != held) ++wrongOnScreen;
    }
    for (const auto& [line, value] : lines) {
        const int16_t held = dev.schedule[std::size_t(line)].Timer,
                      shown = st.Schedule[std::size_t(line)].Timer;
        if (held != value) {
            ++lostOnDevice;
            std::printf("lost: line %d pin value %d, device %d, window %d\n", line, value, held, shown);
        }
        if (shown != held) ++wrongOnScreen;
    }
    std::printf("soak %d s: %d changes (%d typed fields and %d lines checked), %d skipped while not "
                "connected, %d device restarts\n",
                seconds, edits, int(typed.size()), int(lines.size()), skipped, restarts);
    std::printf("link idle at the end: %s; values lost on the device: %d; window unlike the device: %d\n",
                settled ? "yes" : "NO", lostOnDevice, wrongOnScreen);
    std::printf("longest event-loop gap while editing: %lld ms\n", (long long)stallDuringEdits);
    return settled && lostOnDevice == 0 && wrongOnScreen == 0 ? 0 : 2;
}
