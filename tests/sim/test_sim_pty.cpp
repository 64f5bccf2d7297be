// Protocol and QtSerialPort against the simulator over a real pseudo-terminal:
// round trips of every command, records written and read back, and the failure
// each line fault leads to. The simulator runs in-process on its own thread, and
// once as the quenda-sim program.
#include "common/read_commands.h"
#include "lang/texts.h"
#include "link/protocol.h"
#include "link/qt_serial_port.h"
#include "sim/simulator.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstring>
#include <memory>

using namespace quenda;
using namespace quenda::sim;

namespace {

// Port time-out in milliseconds; the tests also use it as the bound for timing checks, with 20 ms
// of slack where a call is expected to wait the full time-out.
constexpr int kTimeout = 400;

// Members are built in declaration order, so the simulator exists before the port, and the port
// before the protocol that holds a reference to it; destruction runs in reverse, so the protocol
// goes first.
struct Rig {
    Simulator sim;
    QtSerialPort port{kTimeout};
    QStringList log;
    // Every message the protocol reports is appended to log; most tests expect it to stay empty on
    // success, or to hold exactly the failure's text.
    Protocol proto{port, [this](const QString& s) { log << s; }};

    explicit Rig(SimConfig cfg = {}) : sim(std::move(cfg)) {}
    // Starts the simulator first, because its pty path only exists once it runs. It returns false
    // with a warning if either the simulator or the port fails.
    bool start() {
        QString error;
        if (!sim.start(&error)) {
            qWarning() << error;
            return false;
        }
        if (!port.open(sim.portPath())) {
            qWarning() << port.errorString();
            return false;
        }
        return true;
    }
    // Copies sizeof R bytes from the start of the protocol's last received payload, so it is only
    // meaningful right after a Query for that record.
    template <class R> R payloadAs() {
        R r;
        std::memcpy(&r, proto.buffer().Payload, sizeof r);
        return r;
    }
    // The byte count sent is the record's own size, so the protocol frames exactly the struct and
    // nothing beyond it.
    template <class R> bool send(uint8_t code, const R& r) {
        TransferBuffer b;
        std::memcpy(b.Payload, &r, sizeof r);
        return proto.Send(b, code, int(sizeof r));
    }
    // Special functions go out as code 0x7F with the function number as the single payload byte;
    // the server logs function 2 as "7F02".
    bool special(uint8_t fn) {
        TransferBuffer b;
        b.Payload[0] = fn;
        return proto.Send(b, 0x7F, 1);
    }
};

// Default configuration except for the server's fault options.
SimConfig withFaults(const FaultOptions& f) {
    SimConfig c;
    c.server.faults = f;
    return c;
}

} // namespace

class TestSimPty : public QObject {
    Q_OBJECT
private slots:
    // After close, the same pty path opens again and answers. A path that does not exist fails
    // with a non-empty error text.
    void openCloseReopen() {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.port.errorString().isEmpty());
        QVERIFY(rig.proto.Query(0x80, 2));
        rig.port.close();
        QVERIFY(!rig.port.isOpen());
        QVERIFY(rig.port.open(rig.sim.portPath()));
        QVERIFY(rig.proto.Query(0x80, 2));
        QtSerialPort missing(kTimeout);
        QVERIFY(!missing.open("/dev/quenda-no-such-port"));
        QVERIFY(!missing.errorString().isEmpty());
    }

    // The link owns its port on a QThread that runs no event loop: open, use, close
    // and destroy all happen there, without notifier warnings.
    void portOnAThreadWithoutEventLoop() {
        Rig rig;
        QString error;
        QVERIFY(rig.sim.start(&error));
        // From here on, any warning at all, including a socket-notifier warning from the port's
        // thread, fails the test.
        QTest::failOnWarning(QRegularExpression(".*"));
        // The port and protocol are locals of run(), so their construction, use, close and
        // destruction all happen on the worker thread.
        class Worker : public QThread {
        public:
            QString path;
            int ok = 0;
            void run() override {
                QtSerialPort port(kTimeout);
                Protocol proto(port, {});
                if (!port.open(path)) return;
                for (int i = 0; i < 20; ++i)
                    ok += proto.Query(0x81, 52);
                TransferBuffer b;
                b.Payload[0] = 2;
                ok += proto.Send(b, 0x7F, 1);
                port.close();
            }
        } worker;
        worker.path = rig.sim.portPath();
        worker.start();
        QVERIFY(worker.wait(10000));
        // Twenty successful queries plus the one acknowledged special function give 21.
        QCOMPARE(worker.ok, 21);
    }

    void everyReadCommandRoundTrips_data() { testing::addReadCommandRows(); }
    void everyReadCommandRoundTrips() {
        QFETCH(int, code);
        QFETCH(int, n);
        Rig rig;
        QVERIFY(rig.start());
        QElapsedTimer t;
        t.start();
        QVERIFY(rig.proto.Query(uint8_t(code), n));
        QVERIFY(t.elapsed() < kTimeout); // exact lengths: no waiting for the time-out
        // The reply's echo byte must equal the command code that was sent.
        QCOMPARE(int(rig.proto.buffer().Echo), code);
        QVERIFY(rig.log.isEmpty());
    }

    // Each record written, read back equal; the device's copy changed too.
    void writtenRecordsReadBack() {
        Rig rig;
        QVERIFY(rig.start());
        // Each record is read first, so the write changes only the chosen fields of the device's
        // current values.
        QVERIFY(rig.proto.Query(0x82, 31));
        auto config = rig.payloadAs<TConfig>();
        config.Mode = 0;
        config.ColorName[11] = 15;
        config.Lon = -1234;
        // The write code is the read code minus 0x80: 0x82 reads the config and 0x02 writes it;
        // the same holds for 0x85/0x05, 0x86/0x06, 0x83/0x03 and 0x81/0x01.
        QVERIFY(rig.send(0x02, config));
        QVERIFY(rig.proto.Query(0x82, 31));
        QCOMPARE(std::memcmp(rig.proto.buffer().Payload, &config, sizeof config), 0);

        QVERIFY(rig.proto.Query(0x85, 56));
        auto expert = rig.payloadAs<TExpert>();
        expert.Up ^= 0x1000;
        expert.TempOffset = -7;
        QVERIFY(rig.send(0x05, expert));
        QVERIFY(rig.proto.Query(0x85, 56));
        QCOMPARE(std::memcmp(rig.proto.buffer().Payload, &expert, sizeof expert), 0);

        QVERIFY(rig.proto.Query(0x86, 69));
        auto weather = rig.payloadAs<TExpertWeather>();
        weather.LightningMask[6] = 0xA5;
        weather.CloudStep = 65535;
        QVERIFY(rig.send(0x06, weather));
        QVERIFY(rig.proto.Query(0x86, 69));
        QCOMPARE(std::memcmp(rig.proto.buffer().Payload, &weather, sizeof weather), 0);

        TScheduleWire row{};
        row.Index = 2;
        row.Row.Hour = 9;
        row.Row.Minute = 45;
        row.Row.Color16[7] = 4096;
        QVERIFY(rig.send(0x03, row));
        for (int i = 0; i < 3; ++i)
            QVERIFY(rig.proto.Query(0x83, 32)); // rows 0, 1, 2
        // The third row read is compared as a whole wire record, index included, against what was
        // written for row 2.
        QCOMPARE(std::memcmp(rig.proto.buffer().Payload, &row, sizeof row), 0);

        // Channel A to 2048 in mode Manual, nothing else.
        TInfo info{};
        // Fields set to -1 are the ones this write is expected to leave as they were; Channel[1]
        // is checked against its value from before the write.
        info.Minute = -1;
        info.CurrentRow = -1;
        for (size_t k = 0; k < std::size(info.Channel); ++k)
            info.Channel[k] = -1;
        info.Channel[0] = 2048;
        const int before = rig.sim.device().records().info.Channel[1];
        QVERIFY(rig.send(0x01, info));
        const Records r = rig.sim.device().records();
        QCOMPARE(int(r.info.Channel[0]), 2048);
        QCOMPARE(int(r.info.Channel[1]), before);
        // The longitude written with the config earlier is still in place after the info write.
        QCOMPARE(int(r.config.Lon), -1234);
        QVERIFY(rig.proto.Query(0x81, 52));
        QCOMPARE(int(rig.payloadAs<TInfo>().Channel[0]), 2048);
        QVERIFY(rig.log.isEmpty());
    }

    void specialFunctionsAndBootloader() {
        Rig rig;
        QVERIFY(rig.start());
        for (uint8_t fn : {1, 2, 3, 4})
            QVERIFY(rig.special(fn));
        // Of the four special functions, the device counts exactly one save.
        QCOMPARE(rig.sim.device().saves(), 1);
        // Sent raw rather than through Send, so no acknowledgement is awaited; QTRY polls until
        // the device has switched to its bootloader.
        rig.proto.SendRaw("7F00");
        QTRY_VERIFY(rig.sim.device().inBootloader());
        QVERIFY(rig.proto.Query(0x80, 2));
        // In the bootloader the 0x80 reply carries 4 as its first payload byte.
        QCOMPARE(int(rig.proto.buffer().Payload[0]), 4);
        QVERIFY(rig.proto.Query(0x81, 6));
        QCOMPARE(int(rig.payloadAs<TBootInfo>().PageSize), 128);
        TFirmwareBlock blk{};
        blk.Address = 0x40;
        std::memset(blk.Data, 0x5A, sizeof blk.Data);
        QVERIFY(rig.send(0x02, blk));
        TransferBuffer reset;
        std::memcpy(reset.Payload, &blk, sizeof blk);
        // The reset command 0x01 carries six payload bytes, here the start of the block record.
        QVERIFY(rig.proto.Send(reset, 0x01, 6));
        QVERIFY(!rig.sim.device().inBootloader());
        // One 64-byte block written at 0x40 spans 0x0040 to 0x007f, and its byte sum is 64 * 0x5A
        // = 5760.
        QVERIFY(rig.sim.server().log().contains(
            QString("EV reset blocks=1 first=0x0040 last=0x007f sum=%1").arg(64 * 0x5A)));
    }

    // What reached the device, in the server's log format.
    void serverLogsLines() {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.proto.Query(0x80, 2));
        QVERIFY(rig.special(2));
        // received() holds each command line in hex, in the order it arrived.
        QCOMPARE(rig.sim.server().received(), QStringList({"80", "7F02"}));
        const QStringList log = rig.sim.server().log();
        // The first RX and TX lines come in order, with the reply's newline written out as the two
        // characters backslash and n.
        QCOMPARE(log.mid(0, 2), QStringList({"RX 80", "TX 800505\\n"}));
        QVERIFY(log.contains("EV cloud on"));
        // An acknowledgement is logged as "TX K".
        QCOMPARE(log.last(), QString("TX K"));
    }

    // A long run keeps only the newest lines in memory (none at all for a server nobody
    // asks, as the demo device), while the sink still hears every line.
    void serverKeepsOnlyTheNewestLines() {
        // Runs once keeping three lines and once keeping none.
        for (const int kept : {3, 0}) {
            SimConfig cfg;
            cfg.server.keptLines = kept;
            // Written by the server's thread; it is only read after sim.stop(), so the two threads
            // never touch it at once.
            QStringList heard; // by the server's thread until it stops
            Rig rig(cfg);
            rig.sim.server().setLogSink([&heard](const QString& line) { heard << line; });
            QVERIFY(rig.start());
            for (uint8_t fn : {1, 2, 3, 4})
                QVERIFY(rig.special(fn));
            rig.sim.stop();
            // With three kept, the oldest of the four commands, "7F01", has been dropped; with
            // none kept, mid(3) leaves an empty list.
            QCOMPARE(rig.sim.server().received(), QStringList({"7F02", "7F03", "7F04"}).mid(3 - kept));
            const QStringList log = rig.sim.server().log();
            QCOMPARE(log.size(), kept);
            if (kept) QCOMPARE(log.last(), QString("TX K"));
            // The sink still heard all four RX lines, however many lines the memory kept.
            QCOMPARE(heard.filter(QRegularExpression("^RX ")).size(), 4);
        }
    }

    // Junk on the line does not upset the device; the next command is answered.
    void survivesJunk() {
        Rig rig;
        QVERIFY(rig.start());
        // A 5000-byte line, then a NUL, 0xFF, bare carriage returns and blank lines, then "7F"
        // with no payload. The explicit length 7 keeps the embedded NUL.
        QVERIFY(
            rig.port.write(QByteArray(5000, 'Z') + "\n" + QByteArray("\x00\xFF\x80\r\r\n\n", 7) + "7F\n"));
        // Gives the server time to work through the junk before the query is sent.
        QTest::qWait(100);
        QVERIFY(rig.proto.Query(0x80, 2));
        QVERIFY(rig.sim.server().log().contains("EV overlong line"));
    }

    void silentDeviceClosesThePort() {
        Rig rig(withFaults({.silent = true}));
        QVERIFY(rig.start());
        QElapsedTimer t;
        t.start();
        // The full time-out passes, a single NoData message is logged, and the protocol closes the
        // port.
        QVERIFY(!rig.proto.Query(0x80, 2));
        QVERIFY(t.elapsed() >= kTimeout - 20);
        QCOMPARE(rig.log, QStringList{Msg("NoData")});
        QVERIFY(!rig.port.isOpen());
    }

    void answersOnlyAfterSomeCommands() {
        Rig rig(withFaults({.answerAfter = 2}));
        QVERIFY(rig.start());
        QList<bool> results;
        for (int i = 0; i < 3; ++i) {
            // Each unanswered query closes the port, as the silent case shows, so it is reopened
            // before the next attempt.
            if (!rig.port.isOpen()) QVERIFY(rig.port.open(rig.sim.portPath()));
            results << rig.proto.Query(0x80, 2);
        }
        QCOMPARE(results, QList<bool>({false, false, true}));
        QCOMPARE(rig.log, QStringList({Msg("NoData"), Msg("NoData")}));
    }

    void garbageLogsTheConversionError() {
        // With skip 1, the first command gets a proper reply and the second gets garbage.
        Rig rig(withFaults({.garbage = true, .skip = 1}));
        QVERIFY(rig.start());
        QVERIFY(rig.proto.Query(0x80, 2)); // skipped
        QVERIFY(!rig.proto.Query(0x81, 52));
        QCOMPARE(rig.log.size(), 1);
        QVERIFY2(rig.log[0].endsWith("is not a valid hexadecimal number"), qPrintable(rig.log[0]));
        // Unlike a missing reply, a conversion error leaves the port open.
        QVERIFY(rig.port.isOpen());
        QVERIFY(rig.special(1)); // a garbage acknowledgement is still one
    }

    void wrongEchoFailsSilentlyAtOnce() {
        Rig rig(withFaults({.wrongEcho = true}));
        QVERIFY(rig.start());
        QElapsedTimer t;
        t.start();
        // A wrong echo is rejected as soon as the reply arrives, well before the time-out, and
        // nothing is logged.
        QVERIFY(!rig.proto.Query(0x81, 52));
        QVERIFY(t.elapsed() < kTimeout);
        QVERIFY(rig.log.isEmpty());
        QVERIFY(rig.port.isOpen());
    }

    void truncatedReplyWaitsAndFailsSilently() {
        Rig rig(withFaults({.truncate = true}));
        QVERIFY(rig.start());
        // Debug mode adds the OUT and IN lines to the log; the truncated reply "800" is too short,
        // so the read waits out the time-out.
        rig.proto.setDebug(true);
        QElapsedTimer t;
        t.start();
        QVERIFY(!rig.proto.Query(0x80, 2));
        QVERIFY(t.elapsed() >= kTimeout - 20);
        QCOMPARE(rig.log.size(), 2); // the OUT and IN lines only
        QVERIFY2(rig.log[1].startsWith("IN: \"800\" "), qPrintable(rig.log[1]));
        QVERIFY(rig.port.isOpen());
    }

    void missingAcknowledgementFailsTheWrite() {
        Rig rig(withFaults({.noAck = true}));
        QVERIFY(rig.start());
        // The write fails without an acknowledgement, with nothing logged and the port still open.
        QVERIFY(!rig.special(2));
        QVERIFY(rig.log.isEmpty());
        QVERIFY(rig.port.isOpen());
        QVERIFY(rig.proto.Query(0x80, 2)); // reads are not touched
        // The device still carried the write out.
        QCOMPARE(rig.sim.device().records().info.ActiveFlags & 1, 1);
    }

    // The pty vanishes in the middle of a reply: a port error, logged with its text.
    void closedMidTransferIsAPortError() {
        Rig rig(withFaults({.closeAfter = 1}));
        QVERIFY(rig.start());
        QVERIFY(rig.proto.Query(0x80, 2));
        QVERIFY(!rig.proto.Query(0x81, 52));
        // Polls until the server reports that it closed the pty because of the fault.
        QTRY_VERIFY(rig.sim.server().closedByFault());
        QCOMPARE(rig.log, QStringList{"Connection closed by the other side"});
        // Once the pty is gone, each later command fails and logs a further non-empty port error.
        QVERIFY(!rig.proto.Query(0x80, 2));
        QCOMPARE(rig.log.size(), 2); // and every later command fails with a port error
        QVERIFY(!rig.log[1].isEmpty());
    }

    // The same seed hits the same commands.
    void faultsRepeatWithTheSeed() {
        // Every run builds a fresh rig with the same seed, so the pattern of '.' for success and
        // 'x' for failure must repeat exactly and contain both.
        const FaultOptions f{.wrongEcho = true, .rate = 0.5, .seed = 7};
        auto run = [&] {
            Rig rig(withFaults(f));
            if (!rig.start()) return QString("no start");
            QString s;
            for (int i = 0; i < 24; ++i)
                s += rig.proto.Query(0x80, 2) ? '.' : 'x';
            return s;
        };
        const QString a = run();
        QCOMPARE(run(), a);
        QVERIFY2(a.contains('x') && a.contains('.'), qPrintable(a));
    }

    void faultsChangeWhileRunning() {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.proto.Query(0x80, 2));
        // New fault options take effect for the very next command, with no restart.
        rig.sim.server().setFaults({.wrongEcho = true});
        QVERIFY(!rig.proto.Query(0x80, 2));
        rig.sim.server().setFaults({});
        QVERIFY(rig.proto.Query(0x80, 2));
    }

    // Paced at 11520 bytes/s, a chart read (3 + 163 bytes on the line) takes over 14 ms,
    // whether its bytes leave in groups or the reply whole (the demo device's way).
    void lineSpeedPacesReplies_data() {
        QTest::addColumn<int>("groupUs");
        QTest::newRow("groups") << 1000;
        QTest::newRow("whole") << 0;
    }
    void lineSpeedPacesReplies() {
        QFETCH(int, groupUs);
        SimConfig c;
        c.server.lineSpeed = true;
        c.server.latencyMs = 10;
        c.server.groupUs = groupUs;
        Rig rig(c);
        QVERIFY(rig.start());
        QElapsedTimer t;
        t.start();
        // Reading 166 bytes at 11520 bytes/s takes about 14.4 ms, plus the 10 ms latency, which
        // gives the 24 ms lower bound.
        QVERIFY(rig.proto.Query(0x87, 80));
        QVERIFY2(t.elapsed() >= 24, qPrintable(QString::number(t.elapsed())));
        // QTRY because the reply is only counted after its last byte has left, which can be just
        // after Query returns.
        QTRY_COMPARE(rig.sim.server().pacing().replies, 1); // counted just after the last byte left
    }

    // The program: first line is the pty; --link and --log-file work; SIGTERM ends it.
    void runsAsAProcess() {
        const QString bin = qEnvironmentVariable("QUENDA_BIN");
        // The program test needs the directory of the built binaries.
        if (bin.isEmpty()) QSKIP("QUENDA_BIN not set");
        QTemporaryDir dir;
        const QString link = dir.filePath("ttySIM"), logFile = dir.filePath("sim.log");
        QProcess p;
        p.start(bin + "/quenda-sim", {"--link", link, "--log-file", logFile, "--rows", "12", "--lower-case"});
        QVERIFY(p.waitForReadyRead(5000));
        // The program prints the pty's slave path as its first line of output, and the --link
        // symlink must point to it.
        const QString slave = QString::fromLocal8Bit(p.readLine()).trimmed();
        QVERIFY2(slave.startsWith("/dev/"), qPrintable(slave));
        QCOMPARE(QFileInfo(link).symLinkTarget(), slave);

        QtSerialPort port(kTimeout);
        QStringList log;
        Protocol proto(port, [&](const QString& s) { log << s; });
        QVERIFY(port.open(link));
        QVERIFY(proto.Query(0x81, 52));
        // --rows 12 shows up as 12 in the first byte of the 0x81 reply.
        QCOMPARE(int(proto.buffer().Payload[0]), 12);
        port.close();

        // terminate() sends SIGTERM; the program must exit with 0 and remove its link.
        p.terminate();
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(link));
        QFile f(logFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("RX 81"));
        // --lower-case makes the hex lower case: 12 is written as "0c" after the echo "81".
        QVERIFY(lines.value(1).startsWith("TX 810c"));
        QVERIFY(lines.value(1).endsWith("\\n"));
    }
};

// Qt Test entry point without a GUI application.
QTEST_GUILESS_MAIN(TestSimPty)
#include "test_sim_pty.moc"
