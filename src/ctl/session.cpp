#include "ctl/session.h"

#include "connection/demo_device.h"
#include "connection/link_manager.h"
#include "ctl/output.h"
#include "device/record_table.h"
#include "lang/texts.h"
#include "link/link_thread.h"
#include "link/port_access.h"
#include "link/port_list.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

namespace quenda::ctl {

namespace {

constexpr int kShutdownWaitMs = 6000; // a port read in progress may take its 5 s

constexpr std::chrono::milliseconds kPortRetry{100}; // a held port is tried again this often

} // namespace

// ---------------------------------------------------------------------------
// CtlWindow

CtlWindow::CtlWindow(std::shared_ptr<DeviceState> state, Output& out) : state_(std::move(state)), out_(out) {}

void CtlWindow::AddLog(const QString& text) {
    lastLog = text;
    out_.log(text);
    // A firmware block's progress comes as its log line ("0x1A40 (37 %)").
    if (std::exchange(progressText_, false)) out_.progress(text);
}

void CtlWindow::SetStatus(const QString& text) {
    lastStatus = text;
    out_.log(text);
    out_.progress(text);
}

void CtlWindow::EnableControls(bool usable) {
    connected = usable;
}

void CtlWindow::RecordStored(RecordKind kind) {
    ++storedOf(kind);
    if (kind == RecordKind::Info) infoShownAt = QDateTime::currentDateTime();
}

void CtlWindow::SetTaskbarProgress(uint64_t, uint64_t) {
    ++progressSteps;
    progressText_ = true;
}

QString CtlWindow::ChooseFirmwareFile() {
    return firmwareAsks++ == 0 ? firmwareFile : QString();
}

void CtlWindow::FirmwareTransferEnded(bool complete) {
    ++transfersEnded;
    transferComplete = complete;
}

void CtlWindow::DeviceIdentified(uint8_t type, uint8_t v) {
    hardwareType = type;
    version = v;
}

void CtlWindow::SpecialFunctionSent(uint8_t function, bool acknowledged) {
    if (function >= specialAcks.size()) return;
    ++(acknowledged ? specialAcks : specialNaks)[function];
}

void CtlWindow::ConnectionLost(const QString& port) {
    lostPort = port;
}

void CtlWindow::RepliesUnusable(const QString& why, bool givenUp) {
    heardNoReply = why;
    if (givenUp) unusable = why;
}

void CtlWindow::RecordWritten(uint32_t request, bool acknowledged) {
    (acknowledged ? acknowledgedWrites : refusedWrites) |= request;
}

void CtlWindow::LinkEnding() {
    ended = true;
    endReason = lastStatus;
}

// ---------------------------------------------------------------------------
// Session

Session::Session(SessionOptions options, Output& out)
    : options_(std::move(options)), out_(out), state_(std::make_shared<DeviceState>()), window_(state_, out),
      host_(std::make_shared<HeadlessLinkHost>(window_)) {
    LinkManager::Options o;
    o.makeLink = [this](const QString& port, bool debug) {
        // Each command reads what it needs (Session::read): nothing more goes on the line.
        TthdCom::Options link;
        link.connectReads = 0;
        return TthdCom::Create(state_, host_, port, debug, std::move(link));
    };
    o.enumerate = [] { return PortRecords(); }; // the port is given, never chosen from a list
    o.log = [this](const QString& t) { out_.log(t); };
    links_ = std::make_unique<LinkManager>(std::move(o));
    links_->setDebug(options_.debug);
}

Session::~Session() {
    out_.endProgress();
    host_->Close(); // the link leaves at its next hand-over
    links_->shutdown();
    TthdCom::WaitForThreads(kShutdownWaitMs);
    links_.reset(); // the demo device stops after its link has gone
}

QString Session::portName() const {
    return links_->demoActive() ? Msg(QStringLiteral("DemoDevice")) : TthdCom::PortNameOf(links_->port());
}

QString Session::portText() const {
    return links_->port();
}

QString Session::choosePort() {
    if (!options_.port.isEmpty()) return options_.port;
    QString remembered;
    LoadLastPort(remembered, [this](const QString& t) { out_.log(t); });
    // A nightly export must not read the demo device in place of the light.
    if (PortIdentity(remembered) == QLatin1String(DemoDevice::kName))
        throw Failure{kExitNoDevice, text("CtlRememberedDemo")};
    if (remembered.isEmpty()) throw Failure{kExitNoDevice, text("CtlNoPort")};
    return remembered;
}

void Session::checkPort(const QString& port, const QElapsedTimer& waited) {
    // A port known by its stable name is checked where the system has put it now.
    const QString name = DevicePathOf(port);
    for (bool said = false;;) {
        const PortCheck c = CheckPort(name);
        if (c.problem == PortProblem::None) return;
        if (c.problem == PortProblem::Busy && waited.elapsed() < options_.waitForPortMs &&
            StopSignals::received() == 0) {
            if (!std::exchange(said, true))
                out_.message(
                    text("CtlWaitingForPort", {name, QString::number(options_.waitForPortMs / 1000)}));
            // The program's own thread, not a window's: nothing else waits on it.
            std::this_thread::sleep_for(kPortRetry);
            continue;
        }
        QString message = c.problem == PortProblem::Missing ? text("CtlPortMissing", {name})
                                                            : text("CtlPortRefused", {name, c.error});
        if (!c.advice.isEmpty()) message += QLatin1Char('\n') + c.advice;
        throw Failure{kExitNoDevice, message};
    }
}

void Session::connect(bool bootloaderToo) {
    bootloaderToo_ = bootloaderToo;
    if (options_.demo) {
        if (QString why; !links_->startDemo(&why)) throw Failure{kExitNoDevice, why};
        awaitAnswer();
        return;
    }
    const QString port = choosePort();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        checkPort(port, waited);
        links_->setPort(port);
        links_->start();
        try {
            awaitAnswer();
            return;
        } catch (const Failure&) {
            // Another program may take the port between the check and the link's open:
            // while the wait for the port lasts, the link starts again.
            bool refused = false;
            withWindow([&](CtlWindow& w) {
                refused = w.ended && w.hardwareType < 0;
                if (refused) {
                    w.ended = false;
                    w.endReason.clear();
                }
            });
            if (!refused || waited.elapsed() >= options_.waitForPortMs || StopSignals::received() != 0) throw;
        }
    }
}

void Session::awaitAnswer() {
    const bool bootloaderToo = bootloaderToo_;
    // The application answered: the link raises no reads of its own on connecting, so
    // the command's own go out at once.
    const bool answered = waitFor([&](CtlWindow& w) {
        return w.connected || (bootloaderToo && w.hardwareType == kHardwareBootloader);
    });
    if (answered) {
        // Writes the link made on connecting are no command's.
        withWindow([](CtlWindow& w) { w.acknowledgedWrites = w.refusedWrites = 0; });
        return;
    }
    // Data that was no reply is a device answering wrongly, not silence.
    QString heard;
    withWindow([&](CtlWindow& w) { heard = w.heardNoReply; });
    if (!heard.isEmpty()) throw Failure{kExitRefused, heard};
    throw Failure{kExitNoDevice, text("CtlNoAnswer", {portName()})};
}

void Session::throwIfUnusable(CtlWindow& w) {
    if (StopSignals::received() != 0) {
        // Nothing more goes out; the command on the wire ends on its own.
        DeviceState& st = w.State();
        const uint32_t unsent = st.requests() & rqUserWrites;
        int lines = 0;
        if (unsent & rqSetSchedule)
            for (int i = 0; i < int(st.Schedule.size()); ++i)
                lines += st.isMarked(i);
        st.clearRequests(~0u);
        w.unsentAtStop = std::popcount(unsent & ~uint32_t(rqSetSchedule)) + lines;
        throw Failure{
            kExitInterrupted,
            text("CtlStopped", {QLatin1String(StopSignals::received() == SIGINT ? "SIGINT" : "SIGTERM")})};
    }
    // Each of these ends the command at once: waiting longer cannot change them.
    if (!w.unusable.isEmpty()) throw Failure{kExitRefused, w.unusable};
    if (!w.lostPort.isEmpty()) throw Failure{kExitNoDevice, text("CtlConnectionLost", {w.lostPort})};
    if (w.hardwareType == kHardwareApplication && w.version != kSupportedVersion)
        throw Failure{kExitRefused, w.lastStatus};
    if (!bootloaderToo_) {
        if (w.hardwareType == kHardwareBootloader)
            throw Failure{kExitRefused, text("CtlInBootloader", {portName()})};
        if (w.hardwareType == kHardwareNone) throw Failure{kExitNoDevice, text("CtlNoAnswer", {portName()})};
    }
    if (!w.ended) return;
    // Another kind of hardware ends the link; so does a port that could not be kept open.
    const bool answered = w.hardwareType >= 0 && w.hardwareType != kHardwareNone;
    throw Failure{answered ? kExitRefused : kExitNoDevice, w.endReason};
}

bool Session::inBootloader() {
    bool boot = false;
    withWindow([&](CtlWindow& w) { boot = w.hardwareType == kHardwareBootloader; });
    return boot;
}

bool Session::waitFor(const std::function<bool(CtlWindow&)>& done, int timeoutMs,
                      const std::function<uint64_t(CtlWindow&)>& progress) {
    std::optional<Failure> failure;
    std::optional<uint64_t> seen;
    for (;;) {
        bool moved = false;
        const bool ok = host_->WaitUntil(
            [&](LinkWindow& lw) {
                auto& w = static_cast<CtlWindow&>(lw);
                try {
                    throwIfUnusable(w);
                    if (done(w)) return true;
                } catch (const Failure& f) {
                    failure = f;
                    return true;
                }
                if (!progress) return false;
                const uint64_t now = progress(w);
                moved = seen && *seen != now;
                seen = now;
                return moved;
            },
            timeoutMs < 0 ? options_.timeoutMs : timeoutMs);
        if (failure) throw *failure;
        if (!moved) return ok;
    }
}

void Session::withWindow(const std::function<void(CtlWindow&)>& fn) {
    host_->Inspect([&](LinkWindow& w) { fn(static_cast<CtlWindow&>(w)); });
}

void Session::withState(const std::function<void(DeviceState&)>& fn) {
    withWindow([&](CtlWindow& w) { fn(w.State()); });
}

void Session::read(uint32_t reads) {
    // A record arrived since it was last used (the connection's first reads) is not
    // asked for again: each is read once per run. The others are raised, also when a
    // read of theirs is on its way (its reply may predate the command), and the
    // schedule's lines are read anew each time.
    std::array<uint64_t, kRecordKindCount> before = unusedFrom_;
    uint32_t raised = 0;
    uint64_t raisedAt = 0;
    withWindow([&](CtlWindow& w) {
        raised = reads & rqGetSchedule;
        before[std::size_t(RecordKind::ScheduleRow)] = w.storedOf(RecordKind::ScheduleRow);
        for (const RecordRow& r : kRecordTable) {
            const std::size_t k = std::size_t(r.kind);
            if ((reads & r.readBit) && w.stored[k] <= before[k]) raised |= r.readBit;
        }
        raisedAt = w.State().raise(raised);
    });
    // The records asked for, each the first time it arrives, and each line of the
    // schedule: a record the link reads again and again (the poll's) is no progress.
    const auto progress = [&](CtlWindow& w) {
        uint64_t arrived = 0;
        for (const RecordRow& r : kRecordTable)
            if ((reads & r.readBit) && r.kind != RecordKind::ScheduleRow)
                arrived += w.stored[std::size_t(r.kind)] > before[std::size_t(r.kind)];
        if (reads & rqGetSchedule)
            for (int i = 0; i < int(w.State().ReadMarks.size()); ++i)
                arrived += w.State().isRead(i);
        return arrived;
    };
    QStringList missing;
    const bool done = waitFor(
        [&](CtlWindow& w) {
            missing.clear();
            // Exactly the reads this call raised, each done once a reply the link took
            // after the raise was stored: the request word may show the bit raised again
            // (the poll's reads) long after.
            for (const RecordRow& r : kRecordTable)
                if ((raised & r.readBit) && !w.State().readSince(r.kind, raisedAt))
                    missing << QString::fromLatin1(r.getName + 3); // "GetInfo": "Info"
            if ((reads & rqGetSchedule) && missing.isEmpty() && !w.State().allRead()) {
                for (int i = 0; i < int(w.State().ReadMarks.size()); ++i)
                    if (!w.State().isRead(i)) missing << text("CtlLine", {QString::number(i)});
            }
            return missing.isEmpty();
        },
        -1, progress);
    if (!done) throw Failure{kExitRefused, text("CtlNotRead", {missing.join(QStringLiteral(", "))})};
    withWindow([&](CtlWindow& w) {
        for (const RecordRow& r : kRecordTable)
            if (reads & r.readBit) unusedFrom_[std::size_t(r.kind)] = w.stored[std::size_t(r.kind)];
    });
}

void Session::forgetReads() {
    withWindow([&](CtlWindow& w) { unusedFrom_ = w.stored; });
}

void Session::awaitWrites(uint32_t writes) {
    // A record write ends with its acknowledgement or refusal (schedule lines are
    // watched by their marks); one raised may have ended before this call.
    uint32_t recordWrites = 0;
    for (const RecordRow& r : kRecordTable)
        if (r.kind != RecordKind::ScheduleRow) recordWrites |= r.writeBits;
    // The caller names exactly the writes it raised: the request word cannot tell, the
    // link may have taken one already.
    const uint32_t expected = writes & recordWrites;
    // The writes that ended, and the schedule lines still to go (each sent one less).
    const auto progress = [&](CtlWindow& w) {
        uint64_t left = uint64_t(std::popcount((w.acknowledgedWrites | w.refusedWrites) & expected)) << 32;
        if (writes & rqSetSchedule)
            for (int i = 0; i < int(w.State().Schedule.size()); ++i)
                left += w.State().isMarked(i);
        return left;
    };
    uint32_t refused = 0, acknowledged = 0;
    const bool done = waitFor(
        [&](CtlWindow& w) {
            refused = w.refusedWrites & expected;
            acknowledged = w.acknowledgedWrites & expected;
            return refused != 0 || ((acknowledged | refused) == expected && !w.State().isRaised(writes));
        },
        -1, progress);
    withWindow([&](CtlWindow& w) {
        w.acknowledgedWrites &= ~expected;
        w.refusedWrites &= ~expected;
        unusedFrom_ = w.stored; // what was read before the writes is no longer the device's
    });
    // Refused after every try, or not acknowledged in time: named as the records they
    // write ("SetConfig": "Config").
    const uint32_t unacknowledged = refused | (done ? 0 : expected & ~acknowledged);
    if (unacknowledged) {
        QStringList names;
        for (const RecordRow& r : kRecordTable)
            if ((r.writeBits & unacknowledged) && r.setName) names << QString::fromLatin1(r.setName + 3);
        names.removeDuplicates();
        throw Failure{kExitRefused, text("CtlNotAcknowledged", {names.join(QStringLiteral(", "))})};
    }
    if (!done) throw Failure{kExitRefused, text("CtlNotWritten")};
}

ActionResult Session::run(const std::function<Action(DeviceState&)>& raise, bool mustHold) {
    Action a;
    withState([&](DeviceState& st) { a = raise(st); });
    if (a.refusal) throw Failure{kExitRefused, a.refusal->text};
    awaitWrites(a.writes);
    if (a.readBack) read(a.readBack);
    ActionResult r;
    withState([&](DeviceState& st) { r = a.result(st, true); });
    if (mustHold && !r.done) throw Failure{kExitRefused, r.text};
    return r;
}

} // namespace quenda::ctl
