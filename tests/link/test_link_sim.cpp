// The link thread on a real serial port: the simulated device on a pseudo-terminal,
// the window run headless. Port time-outs are shortened to keep the run short.
#include "common/firmware_file.h"
#include "common/link_test_util.h"
#include "lang/texts.h"
#include "link/link_host.h"
#include "link/link_thread.h"
#include "link/qt_serial_port.h"
#include "sim/simulator.h"

#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <vector>

using namespace quenda;
using namespace quenda::testing;
using quenda::sim::FaultOptions;
using quenda::sim::SimConfig;
using quenda::sim::Simulator;
using quenda::testing::firmwareData;
using quenda::testing::firmwareFile;
using quenda::testing::writeFile;

namespace {

constexpr int kPortTimeout = 300;
constexpr int kStep = 5;

// A simulator reached through a link name of its own, so a vanished pty can never be
// mistaken for another test's pty that got the same number. The lines that reach the
// device are collected from the server's log sink into a plain container.
struct SimPort {
    QTemporaryDir dir;
    std::unique_ptr<Simulator> sim;
    mutable std::mutex m;
    std::vector<QString> received;

    explicit SimPort(SimConfig cfg = {}, const QString& name = QStringLiteral("ttySIM")) {
        cfg.server.linkPath = dir.filePath(name);
        make(std::move(cfg));
    }
    ~SimPort() { sim->stop(); } // before the sink's container goes
    void make(SimConfig cfg) {
        sim = std::make_unique<Simulator>(std::move(cfg));
        sim->server().setLogSink([this](const QString& line) {
            if (!line.startsWith(QLatin1String("RX "))) return;
            std::lock_guard g(m);
            received.push_back(line.mid(3));
        });
    }
    // The device restarted: a fresh one (what it held before is gone) on the same path.
    bool restart() { return restartWith(sim->config()); }
    bool restartWith(SimConfig cfg) {
        cfg.server.linkPath = sim->config().server.linkPath;
        sim->stop();
        make(std::move(cfg));
        return start();
    }
    bool start() {
        QString error;
        const bool ok = sim->start(&error);
        if (!ok) qWarning() << error;
        return ok;
    }
    QString path() const { return sim->portPath(); }
    QStringList lines() const {
        std::lock_guard g(m);
        return QStringList(received.begin(), received.end());
    }
    QStringList codes() const {
        QStringList out;
        for (const QString& line : lines())
            out << line.left(2);
        return out;
    }
};

// A simulated device and a link on it.
struct SimRig : LinkRig {
    SimPort sp;

    explicit SimRig(SimConfig cfg = {}, const QString& name = QStringLiteral("ttySIM"))
        : LinkRig(10000), sp(std::move(cfg), name) {}
    ~SimRig() { stopLink(); } // the link ends before the device goes
    sim::SimDevice& device() { return sp.sim->device(); }
    sim::PtyServer& server() { return sp.sim->server(); }
    QString path() const { return sp.path(); }
    QStringList codes() const { return sp.codes(); }
    // The device up and the link on it; the port's text may carry a description.
    bool start(const QString& described = QString()) {
        if (!sp.start()) return false;
        TthdCom::Options o;
        o.makePort = [] { return std::make_unique<QtSerialPort>(kPortTimeout); };
        o.timing = LinkTiming{kStep, 25, 20};
        o.timing.firmwareRetryMs = 20;
        o.timing.firstPauseMs = 20;
        o.timing.longestPauseMs = 100;
        startLink(sp.path() + described, false, std::move(o));
        return true;
    }
    // Started, and every record read once.
    bool connect() { return start() && untilStored(RecordKind::ExpertWeather); }
    int count(const QString& kind, const QString& text = QString()) {
        return onWindow([&](RecordingWindow& w) { return w.count(kind, text); });
    }
};

// A device with the given number of schedule lines, and faults on its line.
SimConfig withRows(int rows, FaultOptions faults = {}) {
    SimConfig cfg;
    cfg.device.rows = rows;
    cfg.server.faults = faults;
    return cfg;
}

QString connectedTo(const QString& path) {
    return QStringLiteral("Connected to Drevanilux 2.x.5 on ") + path;
}

QString lostText() {
    return QStringLiteral("Connection error or wrong serial port");
}

// A link on the device with every line read; then the device freezes, and the user
// sets the time-lapse factor to 77 and channel A of a line, which the link cannot send:
// it finds the device lost.
bool editWhileFrozen(SimRig& rig, int line, int16_t level) {
    if (!rig.start()) return false;
    if (!rig.until(
            [](RecordingWindow& w) { return w.stored(RecordKind::ScheduleRow) == 1 && w.State().allRead(); }))
        return false;
    rig.server().setFaults({.silent = true});
    rig.onWindow([&](RecordingWindow& w) {
        DeviceState& st = w.State();
        st.Config.TimeLapse = 77;
        st.raise(rqSetConfig);
        st.Schedule[std::size_t(line)].Color16[0] = level;
        st.markRowsForUpload(line, line);
        return true;
    });
    return rig.untilStatus(lostText());
}

// A simulated device in its bootloader, and a link whose file dialog chooses the given
// files (written next to the device's link name) in turn, then is cancelled.
struct BootloaderRig : SimRig {
    explicit BootloaderRig(SimConfig cfg = {}) : SimRig(inBootloader(std::move(cfg))) {}
    static SimConfig inBootloader(SimConfig cfg) {
        cfg.device.startInBootloader = true;
        return cfg;
    }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = sp.dir.filePath(name);
        return writeFile(path, bytes) ? path : QString();
    }
    bool start(const QStringList& answers) {
        window.firmwareAnswers = answers;
        return SimRig::start();
    }
};

} // namespace

class TestLinkSim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadLanguage(LanguageChoice::English); }
    void cleanupTestCase() { QVERIFY(TthdCom::WaitForThreads(10000)); }

    // Connect: Application with every read raised, and the reads reach the device in
    // the service order.
    void connectReadsInServiceOrder() {
        SimRig rig(withRows(6));
        rig.device().update([](sim::Records& r) { r.config.Mode = 0; }); // Manual: levels stay as set
        QVERIFY2(rig.start(QStringLiteral(" (simulated device)")) &&
                     rig.untilStored(RecordKind::ExpertWeather),
                 qPrintable(rig.dump()));

        const QStringList expected = {"80", "82", "81", "85", "83", "83", "83", "83", "83", "83", "87", "86"};
        QCOMPARE(rig.codes().mid(0, expected.size()), expected);
        const QString connected = connectedTo(rig.path());
        const uint32_t requests = rig.onWindow([&](RecordingWindow& w) {
            const int i = w.indexOf(QStringLiteral("status"), connected);
            return i < 0 ? 0u : w.events[i].requests;
        });
        QCOMPARE(requests, rqOnConnect);
        // What the device holds arrived in the block.
        const auto device = rig.device().records();
        const bool same = rig.onWindow([&](RecordingWindow& w) {
            const DeviceState& st = w.State();
            return st.Schedule.size() == 6 &&
                   std::memcmp(&st.Config, &device.config, sizeof device.config) == 0 &&
                   std::memcmp(&st.Schedule[5], &device.schedule[5], sizeof(TScheduleRow)) == 0 &&
                   std::memcmp(&st.ExpertWeather, &device.weather, sizeof device.weather) == 0;
        });
        QVERIFY(same);

        // A channel write reaches the device with the clock and row masked.
        rig.host->Inspect([](LinkWindow& w) {
            w.State().Info.Channel[3] = 1234;
            w.State().raise(rqSetChannels);
        });
        QVERIFY(waitFor([&] { return rig.device().records().info.Channel[3] == 1234; }, 3000));
        QVERIFY(rig.finish());
    }

    // Line faults after a good connection: each ends in the lost-device path, and the
    // link reconnects once the device answers properly again.
    void lineFaults_data() {
        QTest::addColumn<int>("which");
        // "Timeout while waiting" lines per identification; data that is no reply is
        // said in one line instead
        QTest::addColumn<int>("timeouts");
        QTest::newRow("silent") << 0 << 1;
        QTest::newRow("garbage") << 1 << 0;
        QTest::newRow("wrong echo") << 2 << 0;
        QTest::newRow("truncated") << 3 << 0;
    }
    void lineFaults() {
        QFETCH(int, which);
        QFETCH(int, timeouts);
        SimRig rig;
        QVERIFY(rig.connect());
        rig.server().setFaults(
            {.silent = which == 0, .garbage = which == 1, .wrongEcho = which == 2, .truncate = which == 3});
        QVERIFY2(rig.untilStatus(lostText()), qPrintable(rig.dump()));
        const bool lost = rig.onWindow([&](RecordingWindow& w) {
            return w.count(QStringLiteral("disable")) == 1 &&
                   w.count(QStringLiteral("log"), QStringLiteral("Timeout while waiting for data.")) ==
                       timeouts &&
                   (which == 0) == (w.count(QStringLiteral("log"), QStringLiteral("No data.")) > 0) &&
                   (which != 0) ==
                       (w.texts(QStringLiteral("log")).filter(QStringLiteral("not a reply")).size() == 1);
        });
        QVERIFY2(lost, qPrintable(rig.dump()));
        rig.server().setFaults({});
        const QString connected = connectedTo(rig.path());
        QVERIFY(
            rig.until([&](RecordingWindow& w) { return w.count(QStringLiteral("status"), connected) == 2; }));
        QVERIFY(rig.finish());
    }

    // The pty goes away in the middle of the schedule download: the failed read, the
    // lost device, five failed opens a second apart, and then the port is waited for
    // until a device appears on it again, which is read from scratch.
    void ptyVanishesMidDownload() {
        // 80 82 81 85 and four rows, then the line dies
        SimRig rig(withRows(20, {.closeAfter = 8}));
        QVERIFY(rig.start());
        const QString name = rig.path();
        const QString waiting = QStringLiteral("Waiting for the device on %1: trying again from time to time "
                                               "until it answers (Disconnect stops this).")
                                    .arg(name);
        QVERIFY2(rig.untilEvent(QStringLiteral("log"), waiting), qPrintable(rig.dump()));
        const bool lost = rig.onWindow([&](RecordingWindow& w) {
            const QStringList status = w.texts(QStringLiteral("status"));
            return w.count(QStringLiteral("enable")) == 1 && w.count(QStringLiteral("disable")) == 1 &&
                   status.count(QStringLiteral("Trying again...")) == 4 && status.contains(lostText()) &&
                   status.last() == QStringLiteral("Error while connecting to ") + name &&
                   w.stored(RecordKind::ExpertWeather) == 0;
        });
        QVERIFY2(lost, qPrintable(rig.dump()));
        QVERIFY(!rig.link->Finished());
        QCOMPARE(rig.codes().count(QStringLiteral("83")), 5);

        QVERIFY(rig.sp.restartWith(withRows(20))); // the same path, a device without the fault
        QVERIFY2(rig.until([](RecordingWindow& w) {
            return w.stored(RecordKind::ExpertWeather) == 1 && w.State().allRead();
        }),
                 qPrintable(rig.dump()));
        const bool back = rig.onWindow([&](RecordingWindow& w) {
            const QStringList log = w.texts(QStringLiteral("log"));
            return log.count(waiting) == 1 &&
                   log.count(QStringLiteral("The device on %1 answers again.").arg(name)) == 1 &&
                   w.count(QStringLiteral("enable")) == 2 && int(w.State().Schedule.size()) == 20;
        });
        QVERIFY2(back, qPrintable(rig.dump()));
        QVERIFY(rig.finish());
    }

    // A port that sends garbage: each connection attempt says once what the line
    // carries (no time-out lines, no line per reply), and after five attempts the tries
    // slow down to the waiting pace.
    void garbageIsNamedOncePerAttempt() {
        SimRig rig(withRows(24, {.garbage = true}));
        QVERIFY(rig.start());
        QVERIFY2(rig.until([](RecordingWindow& w) { return w.count(QStringLiteral("statusbar")) >= 3; }),
                 qPrintable(rig.dump()));
        const QStringList log =
            rig.onWindow([](RecordingWindow& w) { return w.texts(QStringLiteral("log")); });
        const QString notAReply =
            rig.path() +
            QStringLiteral(": the device sends data that is not a reply: wrong speed or another device?");
        QCOMPARE(log.count(notAReply), 5);
        QVERIFY2(log.filter(QStringLiteral("Timeout while waiting")).isEmpty(), qPrintable(rig.dump()));
        QVERIFY2(log.filter(QStringLiteral("hexadecimal")).isEmpty(), qPrintable(rig.dump()));
        QCOMPARE(log.filter(QStringLiteral("Waiting for the device")).size(), 1);
        QVERIFY(rig.finish());
    }

    // A download cut short by a bad reply at line 9 and a column swap right after it:
    // the lines not read are never uploaded, the download goes on, and in the end the
    // device and the window hold the same lines, none of them zeroed.
    void partialDownloadNeverUploadsUnreadLines() {
        // identification, three records and lines 0..8 read before the bad reply
        SimRig rig(withRows(24, {.truncate = true, .skip = 4 + 9}));
        const auto original = rig.device().records().schedule;
        bool swapped = false;
        rig.window.onEvent = [&](const WindowEvent& e) {
            if (!e.isStored(RecordKind::ScheduleRow) || swapped) return;
            swapped = true;
            rig.server().setFaults({});
            DeviceState& st = *rig.state;
            for (TScheduleRow& line : st.Schedule) {
                const int16_t a = line.Color16[0];
                line.Color16[0] = line.Color16[1];
                line.Color16[1] = a;
            }
            st.markRowsForUpload(0, int(st.Schedule.size()) - 1);
        };
        QVERIFY(rig.start());
        QVERIFY2(rig.until([](RecordingWindow& w) {
            return w.stored(RecordKind::ScheduleRow) >= 2 && w.State().allRead() &&
                   !w.State().isRaised(rqGetSchedule | rqSetSchedule);
        }),
                 qPrintable(rig.dump()));
        const auto device = rig.device().records().schedule;
        QCOMPARE(int(device.size()), 24);
        for (int n = 0; n < 24; ++n) {
            TScheduleRow want = original[std::size_t(n)];
            if (n < 9) { // read before the swap: swapped on the device too
                want.Color16[0] = original[std::size_t(n)].Color16[1];
                want.Color16[1] = original[std::size_t(n)].Color16[0];
            }
            QVERIFY2(std::memcmp(&device[std::size_t(n)], &want, sizeof want) == 0,
                     qPrintable(QString::number(n)));
        }
        const bool same = rig.onWindow([&](RecordingWindow& w) {
            return std::memcmp(w.State().Schedule.data(), device.data(), sizeof(TScheduleRow) * 24) == 0;
        });
        QVERIFY(same);
        QVERIFY(rig.finish());
    }

    // The user edits a line while a refresh downloads the schedule: the device's old
    // line does not replace the edit, and the edit reaches the device.
    void downloadSparesEditedLine() {
        SimRig rig(withRows(6));
        const QString reading = QStringLiteral("Downloading schedule...");
        rig.window.onEvent = [&](const WindowEvent& e) {
            if (e.kind != QStringLiteral("status") || e.text != reading ||
                rig.window.count(QStringLiteral("status"), reading) != 2)
                return;
            rig.state->Schedule[2].Timer = 777; // typed during the second download
            rig.state->markRowsForUpload(2, 2);
        };
        QVERIFY(rig.connect());
        rig.state->raise(rqGetSchedule); // F5
        QVERIFY(waitFor([&] { return rig.device().records().schedule[2].Timer == 777; }, 5000));
        QVERIFY(rig.until([](RecordingWindow& w) {
            return w.stored(RecordKind::ScheduleRow) >= 2 &&
                   !w.State().isRaised(rqSetSchedule | rqGetSchedule);
        }));
        QCOMPARE(rig.onWindow([](RecordingWindow& w) { return int(w.State().Schedule[2].Timer); }), 777);
        QVERIFY(rig.finish());
    }

    // Writes the device never acknowledges: each failure is logged with its record and
    // line, tried again a bounded number of times, and then the record is read back so
    // the window holds what the device holds.
    void unacknowledgedWritesAreReadBack() {
        SimRig rig(withRows(4));
        QVERIFY(rig.connect());
        rig.server().setFaults({.noAck = true});
        const int firstFaulty = int(rig.codes().size());
        rig.host->Inspect([](LinkWindow& w) {
            DeviceState& st = w.State();
            st.Schedule[1].Timer = int16_t(st.Schedule[1].Timer + 1000);
            st.markRowsForUpload(1, 1);
            reinterpret_cast<uint8_t*>(&st.Expert)[0] ^= 0x5A;
            st.raise(rqSetExpert);
        });
        auto logs = [](RecordingWindow& w, const QString& what) {
            int n = 0;
            for (const QString& t : w.texts(QStringLiteral("log")))
                if (t.startsWith(what)) ++n;
            return n;
        };
        // The device takes writes it does not acknowledge; what counts is that the
        // window reads back what it holds.
        QVERIFY2(
            rig.until(
                [&](RecordingWindow& w) {
                    DeviceState& st = w.State();
                    const auto device = rig.device().records();
                    return logs(w, QStringLiteral("SetSchedule (line 1) ")) == TthdCom::kWriteTries &&
                           logs(w, QStringLiteral("SetExpert ")) == TthdCom::kWriteTries && st.isRead(1) &&
                           !st.isRaised(rqSetSchedule | rqGetSchedule | rqSetExpert | rqGetExpert) &&
                           std::memcmp(&st.Schedule[1], &device.schedule[1], sizeof(TScheduleRow)) == 0 &&
                           std::memcmp(&st.Expert, &device.expert, sizeof device.expert) == 0;
                },
                15000),
            qPrintable(
                rig.onWindow([](RecordingWindow& w) { return w.texts(QStringLiteral("log")).join('\n'); })));
        const QStringList after = rig.codes().mid(firstFaulty);
        QCOMPARE(after.count(QStringLiteral("03")), TthdCom::kWriteTries);
        QCOMPARE(after.count(QStringLiteral("05")), TthdCom::kWriteTries);
        // Read back after the last try: the expert record and the schedule lines.
        QVERIFY(after.lastIndexOf(QStringLiteral("85")) > after.lastIndexOf(QStringLiteral("05")));
        QVERIFY(after.lastIndexOf(QStringLiteral("83")) > after.lastIndexOf(QStringLiteral("03")));
        QVERIFY(rig.finish());
    }

    // What answers decides the state: wrong version and bootloader keep the link,
    // other hardware ends it.
    void identities_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("bootloader");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("ends");
        QTest::newRow("version 4")
            << 5 << 4 << false
            << "Drevanilux 2.x.4 on %1 detected (different firmware version). Please use the "
               "correct software version or update the firmware (see menu \"File\")!"
            << false;
        QTest::newRow("bootloader") << 5 << 5 << true << "Connected to Drevanilux bootloader on %1" << false;
        QTest::newRow("type 7")
            << 7 << 1 << false
            << "Different hardware \"Ostrevik 2.x\" detected. Please use the correct software!" << true;
        QTest::newRow("type 12") << 12 << 1 << false
                                 << "Different hardware \"12\" detected. Please use the correct software!"
                                 << true;
    }
    void identities() {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(bool, bootloader);
        QFETCH(QString, status);
        QFETCH(bool, ends);
        SimConfig cfg;
        cfg.device.hardwareType = uint8_t(type);
        cfg.device.version = uint8_t(version);
        cfg.device.startInBootloader = bootloader;
        SimRig rig(cfg);
        QVERIFY(rig.start());
        const QString text = status.contains(QLatin1String("%1")) ? status.arg(rig.path()) : status;
        QVERIFY2(rig.untilStatus(text), qPrintable(rig.dump()));
        if (ends) {
            QVERIFY(waitFor([&] { return rig.link->Finished(); }, 3000));
            QVERIFY(rig.untilStatus(QStringLiteral("Disconnected from ") + rig.path()));
        } else {
            QTest::qWait(100); // several polls: the link stays, the controls stay off
            QVERIFY(!rig.link->Finished());
            if (bootloader)
                QVERIFY(rig.untilEvent(QStringLiteral("firmware")) &&
                        rig.untilEvent(QStringLiteral("enable")));
            QVERIFY(rig.finish());
        }
        // With no firmware chosen the bootloader is released into the application.
        QCOMPARE(rig.count(QStringLiteral("enable")), bootloader ? 1 : 0);
    }

    // An image through the bootloader with one block lost on the line: losses within the
    // tries are retried away and the flash ends equal to the file; a block lost on every
    // try fails the update, but the rest still goes out and the reset follows. Either way
    // the window sees every block's progress and the device comes back running.
    void flashesFirmware_data() {
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("lostBlock");
        QTest::addColumn<int>("losses");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("lastProgress");
        QTest::newRow("60 KiB, a block lost three times")
            << 60 * 1024 - 1 << 0x0400 << 3 << true << "0xEFC0 (100 %)";
        QTest::newRow("1 KiB, a block lost ten times") << 0x3FF << 0x0100 << 10 << false << "0x03C0 (94 %)";
    }
    void flashesFirmware() {
        QFETCH(int, last);
        QFETCH(int, lostBlock);
        QFETCH(int, losses);
        QFETCH(bool, succeeds);
        QFETCH(QString, lastProgress);
        BootloaderRig b;
        const QString path = b.file(QStringLiteral("Drevanilux2x5.qfw"), firmwareFile(0, last));
        b.device().failBlock(uint16_t(lostBlock), losses);
        QVERIFY(b.start({path}));
        const QString result = Msg(succeeds ? QStringLiteral("FirmwareUpdateSuccessful")
                                            : QStringLiteral("FirmwareUpdateFailed"));
        QVERIFY2(b.untilStatus(result, 60000), qPrintable(b.dump()));
        QByteArray expected = firmwareData(0, last);
        if (!succeeds) expected.replace(lostBlock, 64, QByteArray(64, '\xFF'));
        const std::vector<uint8_t> flash = b.device().flash();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(flash.data()), last + 1), expected);
        QVERIFY(b.untilStatus(connectedTo(b.path())));
        QVERIFY(b.finish());
        const int blocks = (last + 1) / 64;
        QCOMPARE(b.count(QStringLiteral("progress")), blocks);
        QCOMPARE(b.count(QStringLiteral("log"), QStringLiteral("0x0000 (0 %)")), 1);
        QCOMPARE(b.count(QStringLiteral("log"), lastProgress), 1);
        QCOMPARE(b.count(QStringLiteral("log"), Msg(QStringLiteral("TransferError"))), succeeds ? 0 : 1);
        QCOMPARE(b.device().blocksWritten(), succeeds ? blocks : blocks - 1);
        QCOMPARE(b.count(QStringLiteral("transferEnded"),
                         succeeds ? QStringLiteral("complete") : QStringLiteral("failed")),
                 1);
        QCOMPARE(b.device().resets(), 1);
        // The bootloader, then the application it restarted.
        QCOMPARE(b.onWindow([](RecordingWindow& w) { return w.texts(QStringLiteral("identified")); }),
                 QStringList({"4/5", "5/5"}));
    }

    // Refused files bring the dialog back with their messages; the cancelled dialog then
    // releases the device from its bootloader with a zero reset.
    void refusedFilesThenCancel() {
        SimConfig cfg;
        cfg.device.flashSize = 4096; // room for 3072 bytes
        BootloaderRig b(cfg);
        QVERIFY(b.start({b.file(QStringLiteral("bad.qfw"), firmwareFile(0, 0xFF, 1)),
                         b.file(QStringLiteral("big.qfw"), firmwareFile(0, 0xFFF))}));
        QVERIFY2(b.untilStatus(connectedTo(b.path())), qPrintable(b.dump()));
        QVERIFY(b.finish());
        const QString events = b.dump();
        QCOMPARE(b.count(QStringLiteral("firmware")), 3);
        QVERIFY2(events.contains(QStringLiteral("status Checksum error in file (")), qPrintable(events));
        QVERIFY(events.contains(QStringLiteral("status Error: File is 1024 bytes too big!")));
        QVERIFY(events.contains(QStringLiteral("log Resetting...")));
        QVERIFY(!events.contains(QStringLiteral("Starting firmware update")));
        QVERIFY(b.sp.lines().contains(QStringLiteral("01000000000000")));
        QCOMPARE(b.device().blocksWritten(), 0);
    }

    // The link told to end mid-transfer leaves at once: no further block, no reset.
    void terminateMidTransfer() {
        BootloaderRig b;
        const QString path = b.file(QStringLiteral("fw.qfw"), firmwareFile(0, 0x7FFF));
        QElapsedTimer sinceTerminate;
        b.window.onEvent = [&](const WindowEvent& e) {
            if (e.kind == QLatin1String("progress") && e.text.startsWith(QLatin1String("640/"))) {
                b.link->Terminate();
                sinceTerminate.start();
            }
        };
        QVERIFY(b.start({path}));
        QVERIFY2(b.untilEvent(QStringLiteral("transferEnded"), QStringLiteral("failed"), 20000),
                 qPrintable(b.dump()));
        QVERIFY(waitFor([&] { return b.link->Finished(); }, 2000));
        QVERIFY(sinceTerminate.elapsed() < 1000);
        QCOMPARE(b.device().resets(), 0);
        QCOMPARE(b.device().blocksWritten(), 11); // up to the one on the line while its progress showed
        QVERIFY(b.device().inBootloader());
    }

    // The device freezes while the user changes a record and a schedule line, and a
    // fresh one starts on the same path: both changes reach it once it answers, no
    // upload mark is left, and the reads of the new connection do not undo them.
    void restartedDeviceGetsPendingEdits() {
        SimRig rig(withRows(4));
        const int16_t level = 2273; // 55.5 %
        QVERIFY(editWhileFrozen(rig, 0, level));
        QVERIFY(rig.sp.restart());
        QVERIFY2(waitFor(
                     [&] {
                         const auto r = rig.device().records();
                         return r.config.TimeLapse == 77 && r.schedule[0].Color16[0] == level;
                     },
                     8000),
                 qPrintable(rig.dump()));
        QVERIFY(rig.until([&](RecordingWindow& w) {
            DeviceState& st = w.State();
            return w.stored(RecordKind::ScheduleRow) >= 2 && !st.isMarked(0) &&
                   !st.isRaised(rqSetSchedule | rqSetConfig | rqGetSchedule) && st.Config.TimeLapse == 77 &&
                   st.Schedule[0].Color16[0] == level;
        }));
        QVERIFY(rig.onWindow([](RecordingWindow& w) {
            return w.texts(QStringLiteral("log")).filter(QStringLiteral("Not sent")).isEmpty();
        }));
        QVERIFY(rig.finish());
    }

    // The same edits, and then another device is chosen: they are not sent to it, one
    // log line names them, and the window shows the new device's line, unmarked.
    void anotherDeviceGetsNoPendingEdits() {
        SimPort second(withRows(4), QStringLiteral("ttyB"));
        SimRig rig(withRows(4), QStringLiteral("ttyA"));
        QVERIFY(second.start());
        QVERIFY(editWhileFrozen(rig, 2, 1234));
        rig.link->SetPortName(second.path(), false);
        QVERIFY(rig.until([](RecordingWindow& w) {
            return w.stored(RecordKind::ScheduleRow) == 2 && !w.State().isRaised(rqGetSchedule);
        }));
        const QString unsent = QStringLiteral("Not sent, since %1 is another device than %2: SetConfig, "
                                              "SetSchedule (lines 2)")
                                   .arg(second.path(), rig.path());
        QVERIFY2(rig.onWindow([&](RecordingWindow& w) { return w.count(QStringLiteral("log"), unsent); }) ==
                     1,
                 qPrintable(rig.dump()));
        const auto device = second.sim->device().records();
        QCOMPARE(int(device.config.TimeLapse), 1);
        QVERIFY(!second.codes().contains(QStringLiteral("02")) &&
                !second.codes().contains(QStringLiteral("03")));
        const bool shown = rig.onWindow([&](RecordingWindow& w) {
            return !w.State().isMarked(2) &&
                   w.State().Schedule[2].Color16[0] == device.schedule[2].Color16[0];
        });
        QVERIFY(shown);
        QVERIFY(rig.finish());
    }

    // A device that names line 0 in every schedule reply: the download is given up
    // after a few tries, with one log line naming the line never delivered, and a
    // weather edit and "save permanently" raised together with a refresh reach the
    // device within 2 s; the line never delivered is never uploaded.
    void stuckScheduleLineIsGivenUp() {
        SimRig rig(withRows(2, {.stuckLine = 0}));
        QVERIFY(rig.start());
        const QString missing = QStringLiteral(
            "The device did not deliver the schedule lines 1: they stay unread and are not uploaded.");
        QVERIFY2(rig.untilEvent(QStringLiteral("log"), missing), qPrintable(rig.dump()));
        QVERIFY(!rig.state->isRaised(rqGetSchedule));
        const int asked = int(rig.codes().count(QStringLiteral("83")));
        QVERIFY2(asked <= 2 * (TthdCom::kIdleDownloads + 1), qPrintable(QString::number(asked)));

        QElapsedTimer clock;
        clock.start();
        rig.onWindow([&](RecordingWindow& w) {
            DeviceState& st = w.State();
            st.ExpertWeather.CloudStep = 4321;
            st.Schedule[1].Timer = 555;
            st.markRowsForUpload(1, 1);
            st.raise(rqRefreshAll | rqSetExpertWeather | rqSaveEEPROM);
            return true;
        });
        QVERIFY(waitFor(
            [&] {
                return rig.device().records().weather.CloudStep == 4321 &&
                       rig.codes().contains(QStringLiteral("7F"));
            },
            2000));
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(rig.until([&](RecordingWindow& w) {
            return w.count(QStringLiteral("log"), missing) == 2 && !w.State().isRaised(rqGetSchedule);
        }));
        QVERIFY(!rig.codes().contains(QStringLiteral("03")));
        QVERIFY(!rig.state->isRead(1));
        QVERIFY(rig.finish());
    }

    // Another port picked while connected: the new device is read from scratch.
    void switchToAnotherDevice() {
        SimPort second(withRows(5), QStringLiteral("ttyB"));
        SimRig rig(withRows(3), QStringLiteral("ttyA"));
        QVERIFY(second.start() && rig.connect());
        rig.link->SetPortName(second.path() + QStringLiteral(" (second)"), false);
        QVERIFY(rig.until([](RecordingWindow& w) { return w.stored(RecordKind::ExpertWeather) == 2; }));
        QCOMPARE(rig.onWindow([](RecordingWindow& w) { return int(w.State().Schedule.size()); }), 5);
        QCOMPARE(second.codes().count(QStringLiteral("83")), 5);
        const int firstCommands = int(rig.codes().size());
        QTest::qWait(60);
        QCOMPARE(int(rig.codes().size()), firstCommands); // the old port is left alone
        QVERIFY(rig.finish());
    }

    // Terminate while rows arrive at line speed: the download ends after the row in
    // flight and the link ends.
    void terminateDuringPacedDownload() {
        SimConfig cfg = withRows(48);
        cfg.server.lineSpeed = true;
        SimRig rig(cfg);
        QVERIFY(rig.start());
        QVERIFY(waitFor([&] { return rig.codes().count(QStringLiteral("83")) >= 10; }, 10000));
        rig.link->Terminate();
        const int rowsAtTerminate = int(rig.codes().count(QStringLiteral("83")));
        QVERIFY(waitFor([&] { return rig.link->Finished(); }, 2000));
        QVERIFY(rig.codes().count(QStringLiteral("83")) <= rowsAtTerminate + 1);
        QVERIFY(!rig.state->isRaised(rqGetSchedule));
        QVERIFY(rig.untilStatus(QStringLiteral("Disconnected from ") + rig.path()));
    }
};

QTEST_GUILESS_MAIN(TestLinkSim)
#include "test_link_sim.moc"
