// A device that answers late: the link against the paced simulator (115200 baud, 24
// schedule lines) whose every reply starts 0, 100, 300 or 1000 ms late, handing over to
// a window's side on a Qt event loop through the Qt host. For each latency it prints the
// time from the application's answer to the identification until every record of the
// connection's first read was stored (Info, Config, every line, Expert, ExpertWeather,
// Chart), against the wire time of exactly those exchanges (both directions at 11520
// bytes/s) plus the latency of each of their replies; the poll's own exchanges count
// only on the measured side. Goal: at most 1.2 at every latency.
//   bench_slow_device [rows]   (schedule lines, default 24)
#include "lang/texts.h"
#include "link/link_host.h"
#include "link/link_thread.h"
#include "link/qt_serial_port.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

using namespace quenda;

namespace {

constexpr double kBytesPerSecond = 11520.0;

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One command and its reply as the port saw them.
struct Exchange {
    QByteArray code; // the command's two hex digits
    int64_t bytes = 0;
    int64_t repliedAt = 0; // the reply's last byte read; 0: no full reply
};

struct Exchanges {
    std::mutex m;
    std::vector<Exchange> list;
};

// Notes every exchange of the link's port.
class NotingPort : public IPort {
public:
    explicit NotingPort(Exchanges& e) : e_(e) {}
    bool open(const QString& n) override { return port_.open(n); }
    bool isOpen() const override { return port_.isOpen(); }
    QString name() const override { return port_.name(); }
    void close() override { port_.close(); }
    bool purge() override { return port_.purge(); }
    bool write(const QByteArray& d) override {
        const bool ok = port_.write(d);
        std::lock_guard g(e_.m);
        e_.list.push_back({d.left(2), ok ? d.size() : 0, 0});
        return ok;
    }
    QByteArray read(int n) override {
        QByteArray r = port_.read(n);
        std::lock_guard g(e_.m);
        if (!e_.list.empty()) {
            e_.list.back().bytes += r.size();
            if (r.size() == n) e_.list.back().repliedAt = nowUs();
        }
        return r;
    }
    QString errorString() const override { return port_.errorString(); }

private:
    Exchanges& e_;
    QtSerialPort port_; // the product's 5000 ms time-outs
};

// The window's side: stores what the link hands over and notes when the first read is
// complete.
class FirstReadWindow : public LinkWindow {
public:
    explicit FirstReadWindow(std::shared_ptr<DeviceState> s) : state_(std::move(s)) {}
    DeviceState& State() override { return *state_; }
    void AddLog(const QString&) override {}
    void SetStatus(const QString&) override {}
    void EnableControls(bool) override {}
    void RecordStored(RecordKind) override {
        if (completeAt) return;
        const uint32_t all = (1u << unsigned(RecordKind::Info)) | (1u << unsigned(RecordKind::Config)) |
                             (1u << unsigned(RecordKind::Expert)) |
                             (1u << unsigned(RecordKind::ExpertWeather)) |
                             (1u << unsigned(RecordKind::Chart));
        if ((state_->recordsRead() & all) == all && !state_->Schedule.empty() && state_->allRead()) {
            completeAt = nowUs();
            if (onComplete) onComplete();
        }
    }
    int64_t completeAt = 0;
    std::function<void()> onComplete;

private:
    std::shared_ptr<DeviceState> state_;
};

struct Figures {
    double elapsedMs = 0, referenceMs = 0, wireMs = 0;
    int replies = 0, pollReplies = 0;
};

bool measure(int rows, int latencyMs, Figures& out) {
    sim::SimConfig cfg;
    cfg.device.rows = rows;
    cfg.server.lineSpeed = true;
    cfg.server.bytesPerSecond = int(kBytesPerSecond);
    cfg.server.latencyMs = latencyMs;
    sim::Simulator sim(cfg);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return false;
    }
    auto state = std::make_shared<DeviceState>();
    FirstReadWindow window(state);
    QtLinkHost host(window);
    Exchanges exchanges;
    QEventLoop loop;
    window.onComplete = [&] { loop.quit(); };
    TthdCom::Options o;
    o.makePort = [&] { return std::make_unique<NotingPort>(exchanges); };
    auto link = TthdCom::Create(state, host.Host(), sim.portPath(), false, o);
    QTimer::singleShot(30000 + (rows + 6) * latencyMs * 3, &loop, &QEventLoop::quit);
    loop.exec();
    host.BeginClose();
    link->Terminate();
    TthdCom::WaitForThreads(7000);
    sim.stop();
    if (!window.completeAt) {
        std::fprintf(stderr, "%d ms: the first read did not complete\n", latencyMs);
        return false;
    }

    // From the identification's reply; the first read's own exchanges, each once.
    std::lock_guard g(exchanges.m);
    int64_t answeredAt = 0;
    int64_t refBytes = 0;
    QList<QByteArray> once{"81", "82", "85", "86", "87"};
    for (const Exchange& e : exchanges.list) {
        if (!e.repliedAt || e.repliedAt > window.completeAt) continue;
        if (e.code == "80") {
            answeredAt = e.repliedAt;
            continue;
        }
        if (e.code == "83" || once.removeOne(e.code)) {
            refBytes += e.bytes;
            ++out.replies;
        } else {
            ++out.pollReplies;
        }
    }
    if (!once.isEmpty() || out.replies != rows + 5) {
        std::fprintf(stderr, "%d ms: %d exchanges of the first read seen, %d expected\n", latencyMs,
                     out.replies, rows + 5);
        return false;
    }
    out.elapsedMs = double(window.completeAt - answeredAt) / 1000.0;
    out.wireMs = double(refBytes) / kBytesPerSecond * 1000.0;
    out.referenceMs = out.wireMs + double(out.replies) * latencyMs;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LoadLanguage(LanguageChoice::English);
    const int rows = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 24;
    bool met = true;
    std::printf("first read of %d lines, from the identification's reply until every record was stored:\n",
                rows);
    for (const int latency : {0, 100, 300, 1000}) {
        Figures f;
        if (!measure(rows, latency, f)) {
            met = false;
            continue;
        }
        const double ratio = f.elapsedMs / f.referenceMs;
        met = met && ratio <= 1.2;
        std::printf(
            "  latency %4d ms: %8.1f ms against %8.1f ms (wire %.1f ms + %d replies x %d ms): ratio %.3f "
            "(goal <= 1.2); poll exchanges meanwhile: %d\n",
            latency, f.elapsedMs, f.referenceMs, f.wireMs, f.replies, latency, ratio, f.pollReplies);
        std::fflush(stdout);
    }
    return met ? 0 : 1;
}
