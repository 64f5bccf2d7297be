// Pieces shared by the link tests: a window that records what the link hands over,
// a port wrapper that lets the test keep the scripted port the link thread owns, and a
// rig that runs a link on the recording window.
#pragma once

#include "common/scripted_port.h"
#include "device/record_table.h"
#include "link/link_host.h"
#include "link/link_thread.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quenda::testing {

// ---------------------------------------------------------------------------
// The text of a "stored" event: the record's name ("TInfo", "TScheduleRow", ...).
inline QString storedName(RecordKind kind) {
    return QString::fromLatin1(recordRow(kind).name);
}

struct WindowEvent {
    QString kind; // log, status, enable, disable, stored, ..., firmware
    QString text;
    uint32_t requests = 0;     // Requests when the event happened
    qint64 ms = 0;             // since the window was made
    bool onMainThread = false; // ran on the thread that made the window
    bool isStored(RecordKind record) const {
        return kind == QLatin1String("stored") && text == storedName(record);
    }
};

class RecordingWindow : public LinkWindow {
public:
    explicit RecordingWindow(std::shared_ptr<DeviceState> state);

    DeviceState& State() override { return *state_; }
    void AddLog(const QString& t) override { add(QStringLiteral("log"), t); }
    void SetStatus(const QString& t) override { add(QStringLiteral("status"), t); }
    void ShowStatus(const QString& t) override { add(QStringLiteral("statusbar"), t); }
    void EnableControls(bool c) override { add(c ? QStringLiteral("enable") : QStringLiteral("disable")); }
    void RecordStored(RecordKind kind) override { add(QStringLiteral("stored"), storedName(kind)); }
    void SetTaskbarProgress(uint64_t done, uint64_t total) override {
        add(QStringLiteral("progress"), QStringLiteral("%1/%2").arg(done).arg(total));
    }
    QString ChooseFirmwareFile() override {
        add(QStringLiteral("firmware"));
        return firmwareAnswers.isEmpty() ? QString() : firmwareAnswers.takeFirst();
    }
    void FirmwareTransferEnded(bool complete) override {
        add(QStringLiteral("transferEnded"),
            complete ? QStringLiteral("complete") : QStringLiteral("failed"));
    }
    void DeviceIdentified(uint8_t type, uint8_t version) override {
        add(QStringLiteral("identified"), QStringLiteral("%1/%2").arg(type).arg(version));
    }
    void SpecialFunctionSent(uint8_t function, bool acknowledged) override {
        add(QStringLiteral("special"),
            QStringLiteral("%1 %2").arg(function).arg(acknowledged ? "ack" : "nak"));
    }

    // The files the firmware dialog "chooses", in turn; then it is cancelled.
    QStringList firmwareAnswers;

    // Runs on the window's side after each event is recorded (the link waits meanwhile).
    std::function<void(const WindowEvent&)> onEvent;

    QList<WindowEvent> events;

    QStringList texts(const QString& kind) const;
    int count(const QString& kind, const QString& text = QString()) const;
    // How many reads of the record reached the window.
    int stored(RecordKind record) const { return count(QStringLiteral("stored"), storedName(record)); }
    int indexOf(const QString& kind, const QString& text = QString(), int from = 0) const;
    // Kinds and texts in order, for failure messages.
    QString dump() const;

private:
    void add(const QString& kind, const QString& text = QString());
    std::shared_ptr<DeviceState> state_;
    QThread* owner_; // the thread that made the window: its "window's thread"
    QElapsedTimer clock_;
};

// ---------------------------------------------------------------------------
// What went over a port, kept in plain containers: a test reads it while the link
// writes, and Qt's shared lists would be detached across threads.
class PortTap {
public:
    void wrote(const QByteArray& line);
    void opened(const QString& name);
    QList<QByteArray> lines() const;
    int count() const;
    QStringList openedNames() const;

private:
    mutable std::mutex m_;
    std::vector<QByteArray> lines_;
    std::vector<QString> opened_;
};

// The link owns its port; this hands it a forwarding object so the test keeps the real
// one, and taps what is written and opened.
class TappedPort : public IPort {
public:
    TappedPort(std::shared_ptr<IPort> p, std::shared_ptr<PortTap> tap)
        : p_(std::move(p)), tap_(std::move(tap)) {}
    bool open(const QString& n) override {
        tap_->opened(n);
        return p_->open(n);
    }
    bool isOpen() const override { return p_->isOpen(); }
    QString name() const override { return p_->name(); }
    void close() override { p_->close(); }
    bool purge() override { return p_->purge(); }
    bool write(const QByteArray& d) override {
        const bool ok = p_->write(d);
        if (ok) tap_->wrote(d);
        return ok;
    }
    QByteArray read(int n) override { return p_->read(n); }
    QString errorString() const override { return p_->errorString(); }
    bool refused() const override { return p_->refused(); }
    QString refusalAdvice() const override { return p_->refusalAdvice(); }

private:
    std::shared_ptr<IPort> p_;
    std::shared_ptr<PortTap> tap_;
};

// Polls cond (on the test's thread) for up to ms, in small steps.
bool waitFor(const std::function<bool()>& cond, int ms);

// ---------------------------------------------------------------------------
// A link on a headless window, and the waits every link test uses. A rig with members
// the link thread reaches (a scripted device, say) calls stopLink() in its own
// destructor, before those members go.
struct LinkRig {
    std::shared_ptr<DeviceState> state = std::make_shared<DeviceState>();
    RecordingWindow window{state};
    std::shared_ptr<HeadlessLinkHost> host = std::make_shared<HeadlessLinkHost>(window);
    std::shared_ptr<TthdCom> link;
    const int waitMs; // the default bound of until() and untilEvent()

    explicit LinkRig(int defaultWaitMs = 5000) : waitMs(defaultWaitMs) {}
    ~LinkRig() { stopLink(); }
    LinkRig(const LinkRig&) = delete;
    LinkRig& operator=(const LinkRig&) = delete;

    // Assigned before the thread starts: device callbacks reach the link through it.
    void startLink(const QString& portText, bool debug, TthdCom::Options options);
    void stopLink();
    bool until(const std::function<bool(RecordingWindow&)>& pred, int ms = -1);
    bool untilEvent(const QString& kind, const QString& text = QString(), int ms = -1);
    bool untilStatus(const QString& text, int ms = -1) {
        return untilEvent(QStringLiteral("status"), text, ms);
    }
    // Until a read of the record has reached the window.
    bool untilStored(RecordKind kind, int ms = -1) {
        return untilEvent(QStringLiteral("stored"), storedName(kind), ms);
    }
    // Runs f on the window's side.
    template <class F> auto onWindow(F f) {
        decltype(f(window)) r{};
        host->Inspect([&](LinkWindow&) { r = f(window); });
        return r;
    }
    QString dump();
    bool finish(int ms = 5000);
};

// The command codes of written lines ("80", "82", ...).
QStringList commandCodes(const QList<QByteArray>& lines, int from = 0);

} // namespace quenda::testing
