// The Qt host: hand-overs run on the window's thread while the caller waits, and
// closing refuses new ones and releases posted ones, so a link never hangs on a
// window that stopped its event loop and never touches it after it is gone.
#include "common/link_test_util.h"
#include "common/scripted_device.h"
#include "device/wire.h"
#include "lang/texts.h"
#include "link/link_host.h"
#include "link/link_thread.h"
#include "link/qt_serial_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace quenda;
using namespace quenda::testing;

namespace {

// Runs fn on a thread of its own; the result is available once done.
struct Caller {
    std::atomic<bool> done{false};
    std::atomic<int> result{-1}; // -1 running, 0 refused, 1 ran
    std::thread thread;
    explicit Caller(std::function<bool()> fn) {
        thread = std::thread([this, fn] {
            result = fn() ? 1 : 0;
            done = true;
        });
    }
    ~Caller() {
        if (thread.joinable()) thread.join();
    }
};

// A window on this thread, its Qt host, and the host's side a link holds.
struct HostRig {
    std::shared_ptr<DeviceState> state = std::make_shared<DeviceState>();
    RecordingWindow window{state};
    QtLinkHost qtHost{window};
    std::shared_ptr<LinkHost> host = qtHost.Host();
};

// Counts every call onto the window, also after the window is gone (it outlives it).
struct CallCounter {
    std::atomic<int> calls{0};
};

class CountingWindow : public RecordingWindow {
public:
    CountingWindow(std::shared_ptr<DeviceState> s, std::shared_ptr<CallCounter> c)
        : RecordingWindow(std::move(s)), counter_(std::move(c)) {
        onEvent = [this](const WindowEvent&) { ++counter_->calls; };
    }

private:
    std::shared_ptr<CallCounter> counter_;
};

// A link on a scripted device, each line it writes tapped, the window's side on a
// QtLinkHost; started and connected, with the first reads stored.
struct TapRig {
    std::shared_ptr<DeviceState> state = std::make_shared<DeviceState>();
    RecordingWindow window{state};
    std::unique_ptr<QtLinkHost> qtHost = std::make_unique<QtLinkHost>(window);
    std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
    std::shared_ptr<PortTap> tap = std::make_shared<PortTap>();
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    std::shared_ptr<TthdCom> link;
    bool start(LinkTiming timing, int rows = 0) {
        if (rows > 0) device->setRows(rows);
        device->serve(*port);
        TthdCom::Options o;
        o.makePort = [port = port, tap = tap] { return std::make_unique<TappedPort>(port, tap); };
        o.timing = timing;
        link = TthdCom::Create(state, qtHost->Host(), QStringLiteral("COM5"), false, o);
        return QTest::qWaitFor([&] { return window.stored(RecordKind::ExpertWeather) > 0; }, 5000);
    }
    bool stop() {
        link->Terminate();
        if (!QTest::qWaitFor([&] { return link->Finished(); }, 3000)) return false;
        link.reset();
        return TthdCom::WaitForThreads(3000);
    }
};

} // namespace

class TestLinkHost : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadLanguage(LanguageChoice::English); }
    void cleanupTestCase() { QVERIFY(TthdCom::WaitForThreads(10000)); }

    // A call from another thread runs on the window's thread, the caller waiting.
    void callRunsOnWindowThread() {
        HostRig r;
        QThread* ranOn = nullptr;
        Caller c([&] { return r.host->RunOnWindow([&](LinkWindow&) { ranOn = QThread::currentThread(); }); });
        QVERIFY(QTest::qWaitFor([&] { return c.done.load(); }, 2000));
        QCOMPARE(c.result.load(), 1);
        QCOMPARE(ranOn, QThread::currentThread());

        // The typed hand-overs reach the window's operations.
        TransferBuffer b;
        b.Payload[0] = 3; // RowCount
        Caller typed([&] {
            return r.host->Status(QStringLiteral("s")) && r.host->Log(QStringLiteral("l")) &&
                   r.host->ConnectedChanged(true) && r.host->StoreRecord(RecordKind::Info, b) &&
                   r.host->Progress(QStringLiteral("p"), 2, 9);
        });
        QVERIFY(QTest::qWaitFor([&] { return typed.done.load(); }, 2000));
        QCOMPARE(typed.result.load(), 1);
        // Posted, not waited for: they reach the window when its event loop runs.
        QVERIFY(QTest::qWaitFor([&] { return r.window.events.size() >= 6; }, 2000));
        QStringList kinds;
        for (const auto& e : r.window.events) {
            kinds << e.kind;
            QVERIFY2(e.onMainThread, qPrintable(e.kind));
        }
        QCOMPARE(kinds, (QStringList{"status", "log", "enable", "stored", "progress", "log"}));
        QCOMPARE(r.state->Schedule.size(), size_t(3));
    }

    // On the window's own thread a call runs at once instead of posting to itself.
    void callFromWindowThreadRunsDirectly() {
        HostRig r;
        bool ran = false;
        QVERIFY(r.host->RunOnWindow([&](LinkWindow&) { ran = true; }));
        QVERIFY(ran);
    }

    // After closing began nothing runs, and the refusal is immediate.
    void refusedAfterClose() {
        auto state = std::make_shared<DeviceState>();
        RecordingWindow window(state);
        auto qtHost = std::make_unique<QtLinkHost>(window);
        auto host = qtHost->Host();
        qtHost->BeginClose();
        QVERIFY(qtHost->Closing());
        std::atomic<bool> ran{false};
        Caller c([&] { return host->RunOnWindow([&](LinkWindow&) { ran = true; }); });
        QVERIFY(waitFor([&] { return c.done.load(); }, 1000)); // no event processing needed
        QCOMPARE(c.result.load(), 0);
        qtHost.reset(); // the shared part outlives the window's object
        QVERIFY(!host->Log(QStringLiteral("late")));
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    // A call posted while the window's thread was busy is released by closing, and the
    // posted event left behind does nothing when the loop runs after all.
    void postedCallReleasedByClose() {
        HostRig r;
        std::atomic<bool> posting{false}, ran{false};
        Caller c([&] {
            posting = true;
            return r.host->RunOnWindow([&](LinkWindow&) { ran = true; });
        });
        QVERIFY(waitFor([&] { return posting.load(); }, 1000));
        QThread::msleep(30); // the caller is now waiting on its posted call
        QVERIFY(!c.done);
        QElapsedTimer t;
        t.start();
        r.qtHost.BeginClose();
        QVERIFY(t.elapsed() < 200); // closing never waits for the link (which would wait forever)
        QVERIFY(waitFor([&] { return c.done.load(); }, 1000));
        QCOMPARE(c.result.load(), 0);
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    // An error thrown by the window's side reaches the link's thread.
    void windowErrorCrossesBack() {
        HostRig r;
        std::atomic<bool> caught{false};
        Caller c([&] {
            try {
                r.host->RunOnWindow([](LinkWindow&) { throw std::runtime_error("display failed"); });
            } catch (const std::runtime_error& e) {
                caught = QByteArray(e.what()) == "display failed";
            }
            return true;
        });
        QVERIFY(QTest::qWaitFor([&] { return c.done.load(); }, 2000));
        QVERIFY(caught);
    }

    // A posted hand-over returns before the window runs it, runs in order with the ones
    // waited for, and an error it throws reaches the link at its next hand-over.
    void postedCallsKeepOrderWithoutWaiting() {
        HostRig r;
        QStringList ran; // touched on the window's thread only
        Caller posting([&] {
            return r.host->PostToWindow([&](LinkWindow&) { ran << "posted"; }) &&
                   r.host->PostToWindow([](LinkWindow&) { throw std::runtime_error("display failed"); });
        });
        QVERIFY(waitFor([&] { return posting.done.load(); }, 1000)); // the window's loop does not run
        QCOMPARE(posting.result.load(), 1);
        QVERIFY(ran.isEmpty());
        std::atomic<bool> caught{false};
        Caller waiting([&] {
            try {
                r.host->RunOnWindow([&](LinkWindow&) { ran << "waited"; });
            } catch (const std::runtime_error& e) {
                caught = QByteArray(e.what()) == "display failed";
            }
            return true;
        });
        QVERIFY(QTest::qWaitFor([&] { return waiting.done.load(); }, 2000));
        QCOMPARE(ran, (QStringList{"posted", "waited"}));
        QVERIFY(caught);
    }

    // Hand-overs that arrive together (a download's lines) run in bounded bursts, in
    // order: the window's timers, input and painting get their turn between bursts.
    void longBurstLeavesTheEventLoopItsTurn() {
        HostRig r;
        const int total = 6 * QtLinkHost::kBurstCalls;
        std::vector<int> ran; // touched on the window's thread only
        Caller posting([&] {
            for (int i = 0; i < total; ++i)
                if (!r.host->PostToWindow([&ran, i](LinkWindow&) { ran.push_back(i); })) return false;
            return true;
        });
        QVERIFY(waitFor([&] { return posting.done.load(); }, 2000));
        QCOMPARE(posting.result.load(), 1);
        QVERIFY(ran.empty());
        std::vector<int> ranAtTicks;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { ranAtTicks.push_back(int(ran.size())); });
        ticks.start(0);
        QVERIFY(QTest::qWaitFor([&] { return int(ran.size()) == total; }, 2000));
        ticks.stop();
        QVERIFY2(std::any_of(ranAtTicks.begin(), ranAtTicks.end(), [&](int n) { return n > 0 && n < total; }),
                 "the event loop got no turn during the hand-overs");
        for (int i = 0; i < total; ++i)
            QCOMPARE(ran[std::size_t(i)], i);
    }

    // The window stores what the link read later than the link goes on: with the
    // window's loop running only every 100 ms, each first read still happens once.
    void readsOnceWhileTheWindowIsBusy() {
        HostRig r;
        auto port = std::make_shared<ScriptedPort>();
        auto device = std::make_shared<ScriptedDevice>();
        std::mutex m;
        QList<QByteArray> codes;
        device->beforeAnswer = [&](const QByteArray& line) {
            std::lock_guard g(m);
            codes << line.left(2);
        };
        port->setResponder([device](const QByteArray& l) { return device->answer(l); });
        TthdCom::Options o;
        o.makePort = [port] { return std::make_unique<TappedPort>(port, std::make_shared<PortTap>()); };
        auto link = TthdCom::Create(r.state, r.host, QStringLiteral("COM5"), false, o);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 400) { // the poll comes after 500 ms
            QThread::msleep(100);
            QCoreApplication::processEvents();
        }
        r.qtHost.BeginClose();
        link->Terminate();
        QVERIFY(waitFor([&] { return link->Finished(); }, 3000));
        link.reset();
        QVERIFY(TthdCom::WaitForThreads(3000));
        std::lock_guard g(m);
        for (const char* code : {"81", "82", "85"})
            QVERIFY2(codes.count(code) == 1, qPrintable(codes.join(' ')));
    }

    // A whole link on a real event loop: connect, then close in the middle of a
    // schedule download; the window and its host are freed at once while the link still
    // runs, and the link ends without calling them again.
    void closeDuringScheduleDownload() {
        auto state = std::make_shared<DeviceState>();
        auto counter = std::make_shared<CallCounter>();
        auto window = std::make_unique<CountingWindow>(state, counter);
        auto qtHost = std::make_unique<QtLinkHost>(*window);

        auto port = std::make_shared<ScriptedPort>();
        auto device = std::make_shared<ScriptedDevice>();
        device->setRows(sim::kMaxRows);
        std::atomic<int> rows{0};
        device->beforeAnswer = [&rows](const QByteArray& line) {
            if (line.startsWith("83")) {
                ++rows;
                QThread::msleep(1);
            }
        };
        port->setResponder([device](const QByteArray& l) { return device->answer(l); });
        TthdCom::Options o;
        o.makePort = [port] { return std::make_unique<TappedPort>(port, std::make_shared<PortTap>()); };
        o.timing = LinkTiming{5, 25, 5};
        auto link = TthdCom::Create(state, qtHost->Host(), QStringLiteral("COM5"), false, o);

        QVERIFY(QTest::qWaitFor([&] { return rows >= 20; }, 5000));
        qtHost->BeginClose();
        const int callsAtClose = counter->calls;
        const int rowsAtClose = rows;
        qtHost.reset();
        window.reset(); // gone while the link is mid-download
        // The window's thread runs no events from here on.
        QVERIFY(waitFor([&] { return link->Finished(); }, 3000));
        QCOMPARE(counter->calls.load(), callsAtClose);
        QVERIFY2(rows <= rowsAtClose + 1, qPrintable(QStringLiteral("%1 %2").arg(rows).arg(rowsAtClose)));
        QVERIFY(!state->isRaised(rqGetSchedule));
        QVERIFY(link->Terminated());
        link.reset();
        QVERIFY(TthdCom::WaitForThreads(3000));
        QCoreApplication::processEvents(); // stale posted events of the freed host do nothing
    }

    // The window's thread runs no event at all: the link still sends the user's writes,
    // each record with the edit of its last raise and the line with its edit, and
    // downloads the schedule while an Info read it handed over waits for the window,
    // all from the copies the raises took, never waiting for the window.
    void linkSendsFromItsCopyWhileWindowIsBlocked() {
        TapRig r;
        QVERIFY(r.start(LinkTiming{5, 25, 5}, 6));
        auto& state = r.state;
        auto& tap = r.tap;
        QVERIFY(state->isRead(2));

        const int before = tap->count();
        state->Config.FanLow = 11;
        state->raise(rqSetConfig);
        state->Schedule[2].Minute = 33;
        state->markRowsForUpload(2, 2);
        state->Config.FanLow = 12; // edited again before the link took the first
        state->raise(rqSetConfig);
        state->Schedule[2].Minute = 34; // not marked again: not sent
        state->raise(rqGetInfo | rqGetSchedule);
        const auto lineOf = [](uint8_t code, const void* payload, std::size_t n) {
            return QByteArray::fromStdString(
                       wire::encodeLine(code, static_cast<const uint8_t*>(payload), int(n)))
                .trimmed();
        };
        const QByteArray config = lineOf(Cmd::SetConfig, &state->Config, sizeof(TConfig));
        TScheduleWire marked{};
        marked.Index = 2;
        marked.Row = state->Schedule[2];
        marked.Row.Minute = 33;
        const QByteArray line = lineOf(Cmd::SetSchedule, &marked, sizeof marked);

        // Blocked from here: nothing runs on this thread's event loop.
        QList<QByteArray> sent;
        const auto allSent = [&] {
            sent = tap->lines().mid(before);
            int downloaded = 0, configs = 0, lines = 0;
            for (const QByteArray& l : sent) {
                downloaded += l.startsWith("83");
                configs += l.startsWith("02");
                lines += l.startsWith("03");
            }
            return configs > 0 && lines > 0 && downloaded >= 6;
        };
        QElapsedTimer blocked;
        blocked.start();
        bool done = false;
        while (!(done = allSent()) && blocked.elapsed() < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY2(done, qPrintable(commandCodes(sent).join(' ')));
        QByteArray lastConfig, lastLine;
        for (const QByteArray& l : sent) {
            if (l.startsWith("02")) lastConfig = l.trimmed();
            if (l.startsWith("03")) lastLine = l.trimmed();
        }
        QCOMPARE(lastConfig, config);
        QCOMPARE(lastLine, line);

        QVERIFY(r.stop());
    }

    // A read raised again while its reply waits for the window is served as soon as the
    // window has the reply, not at the next poll: the link sleeps, but not through it.
    void readRaisedAgainIsServedOnceTheWindowHasTheReply() {
        TapRig r;
        QVERIFY(r.start(LinkTiming{5, 20000, 5})); // no poll during the test
        auto& state = r.state;
        auto& tap = r.tap;
        auto& window = r.window;
        const auto charts = [&] { return int(commandCodes(tap->lines()).count(QStringLiteral("87"))); };
        const int before = charts();
        const int stored = window.stored(RecordKind::Chart);

        state->raise(rqGetChart);
        // No event runs until the reply has been read: it waits for the window.
        QVERIFY(waitFor([&] { return charts() == before + 1; }, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state->raise(rqGetChart);
        QElapsedTimer t;
        t.start();
        QVERIFY(QTest::qWaitFor([&] { return charts() == before + 2; }, 5000));
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(QTest::qWaitFor([&] { return window.stored(RecordKind::Chart) == stored + 2; }, 3000));

        QVERIFY(r.stop());
    }

    // Close while the link blocks in a port read on a real serial port (a pty whose
    // other side never answers): the window does not wait, and the link ends when the
    // read times out, without touching the freed window.
    void closeDuringBlockingRead() {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
        const QString slave = QString::fromLocal8Bit(ptsname(master));

        auto state = std::make_shared<DeviceState>();
        auto counter = std::make_shared<CallCounter>();
        auto window = std::make_unique<CountingWindow>(state, counter);
        auto qtHost = std::make_unique<QtLinkHost>(*window);
        TthdCom::Options o;
        o.makePort = [] { return std::make_unique<QtSerialPort>(1500); };
        o.timing = LinkTiming{5, 25, 5};
        auto link = TthdCom::Create(state, qtHost->Host(), slave, false, o);

        // Wait (serving the window) until GetDevice reached the other side.
        QByteArray got;
        QVERIFY(QTest::qWaitFor(
            [&] {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0) {
                    char buf[64];
                    const auto n = ::read(master, buf, sizeof buf);
                    if (n > 0) got.append(buf, int(n));
                }
                return got.contains("80\n");
            },
            3000));
        // The window's shutdown: close the host, wait at most half a second, then go.
        QElapsedTimer t;
        t.start();
        qtHost->BeginClose();
        const int callsAtClose = counter->calls;
        QVERIFY(t.elapsed() < 200);
        QVERIFY(!link->WaitFinished(std::chrono::milliseconds(500)));
        QVERIFY(t.elapsed() >= 500 && t.elapsed() < 1000);
        qtHost.reset();
        window.reset();
        QVERIFY(waitFor([&] { return link->Finished(); }, 3000));
        QVERIFY(t.elapsed() < 2000); // the read's time-out, not five identification tries
        QCOMPARE(counter->calls.load(), callsAtClose);
        link.reset();
        QVERIFY(TthdCom::WaitForThreads(3000));
        ::close(master);
    }
};

QTEST_GUILESS_MAIN(TestLinkHost)
#include "test_link_host.moc"
