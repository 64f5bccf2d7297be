// A device that answers late (a wireless link, a device busy writing its memory) on a
// paced pseudo-terminal: the window and quenda-ctl still read every record, only slower,
// and the user's edits do not wait for a long download.
#include "app/main_window.h"
#include "common/ctl_run.h"
#include "common/port_records.h"
#include "lang/texts.h"
#include "link/link_thread.h"
#include "sim/simulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>

using namespace quenda;
using namespace quenda::testing;

namespace {

sim::SimConfig slowDevice(int rows, int latencyMs) {
    sim::SimConfig c;
    c.device.rows = rows;
    c.server.lineSpeed = true;
    c.server.latencyMs = latencyMs;
    return c;
}

std::unique_ptr<TfrmQuenda> windowOn(const QString& port) {
    WindowOptions o;
    o.args = {port};
    o.useTaskbar = false;
    o.watchSystem = false;
    o.enumeratePorts = [port] { return PortRecords{listedPort(port, QStringLiteral("simulator"))}; };
    return std::make_unique<TfrmQuenda>(std::move(o));
}

// Every record of a connection's first read has arrived, each line among them.
bool everythingRead(DeviceState& s) {
    const uint32_t all = (1u << unsigned(RecordKind::Info)) | (1u << unsigned(RecordKind::Config)) |
                         (1u << unsigned(RecordKind::Expert)) | (1u << unsigned(RecordKind::ExpertWeather)) |
                         (1u << unsigned(RecordKind::Chart));
    return (s.recordsRead() & all) == all && !s.Schedule.empty() && s.allRead();
}

int linesRead(DeviceState& s) {
    int n = 0;
    for (int i = 0; i < int(s.Schedule.size()); ++i)
        n += s.isRead(i);
    return n;
}

// The time a first read of `rows` lines may take at `latencyMs` per reply, with room for
// a loaded machine.
int readBoundMs(int rows, int latencyMs) {
    return 10000 + (rows + 6) * (latencyMs + 60) * 2;
}

} // namespace

class TestSlowDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadLanguage(LanguageChoice::English); }
    void cleanupTestCase() { QVERIFY(TthdCom::WaitForThreads(10000)); }

    // The first read ends with what the device holds, however late it answers; past two
    // seconds the status bar says what is being read, and once done it shows the status
    // again.
    void windowReadsEveryRecord_data() {
        QTest::addColumn<int>("latency");
        QTest::addColumn<int>("rows");
        QTest::newRow("0 ms") << 0 << 24;
        QTest::newRow("300 ms") << 300 << 24;
        QTest::newRow("500 ms") << 500 << 24; // within a minute (the bound is 43.6 s)
        QTest::newRow("1000 ms") << 1000 << 6;
    }
    void windowReadsEveryRecord() {
        QFETCH(int, latency);
        QFETCH(int, rows);
        sim::Simulator device(slowDevice(rows, latency));
        QString err;
        QVERIFY2(device.start(&err), qPrintable(err));
        auto w = windowOn(device.portPath());
        w->show();
        QSet<QString> shown;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { shown << w->statusPanel(0)->text(); });
        watch.start(10);
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(w->isConnected() && everythingRead(w->state()), readBoundMs(rows, latency));
        const qint64 tookMs = t.elapsed();
        const sim::Records held = device.device().records();
        QCOMPARE(int(w->state().Schedule.size()), rows);
        for (int i = 0; i < rows; ++i)
            QVERIFY2(std::memcmp(&w->state().Schedule[std::size_t(i)], &held.schedule[std::size_t(i)],
                                 sizeof(TScheduleRow)) == 0,
                     qPrintable(QStringLiteral("line %1").arg(i)));
        QVERIFY(std::memcmp(&w->state().Expert, &held.expert, sizeof(TExpert)) == 0);
        QVERIFY(std::memcmp(&w->state().ExpertWeather, &held.weather, sizeof(TExpertWeather)) == 0);

        const QString linePrefix =
            MsgFmt(QStringLiteral("SlowReadLine"), {QStringLiteral("%1"), QString::number(rows)})
                .section(QStringLiteral("%1"), 0, 0);
        bool lineShown = false;
        for (const QString& s : shown)
            lineShown = lineShown || s.startsWith(linePrefix);
        if (latency >= 300) {
            QVERIFY2(tookMs > 2000, "the first read took less than two seconds");
            QVERIFY2(lineShown, qPrintable(QStringList(shown.values()).join(QLatin1Char('|'))));
            // Once done, the progress gives way to the status the link set last.
            QTRY_VERIFY_WITH_TIMEOUT(!w->statusPanel(0)->text().contains(QStringLiteral("…")), 5000);
        } else {
            QVERIFY(!lineShown);
        }
        watch.stop();
        w.reset();
        device.stop();
    }

    // A change made while a slow download runs goes to the device before the download
    // ends, and the download then reads the remaining lines.
    void editReachesTheDeviceDuringASlowDownload() {
        const int rows = 24;
        sim::Simulator device(slowDevice(rows, 300));
        QVERIFY(device.start());
        auto w = windowOn(device.portPath());
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(w->isConnected() && linesRead(w->state()) >= 3, 20000);
        const uint8_t fan = uint8_t(device.device().records().config.FanLow + 11);
        w->state().Config.FanLow = fan;
        w->state().raise(rqSetConfig);
        QTRY_VERIFY_WITH_TIMEOUT(device.device().records().config.FanLow == fan, 5000);
        QVERIFY2(linesRead(w->state()) < rows, "the edit waited for the whole download");
        QTRY_VERIFY_WITH_TIMEOUT(everythingRead(w->state()), readBoundMs(rows, 300));
        QCOMPARE(int(w->state().Config.FanLow), int(fan));
        w.reset();
        device.stop();
    }

    // quenda-ctl export with its default time-out reads everything, however late the
    // device answers each command.
    void ctlExportReadsEveryRecord_data() {
        QTest::addColumn<int>("latency");
        QTest::addColumn<int>("rows");
        QTest::newRow("0 ms") << 0 << 24;
        QTest::newRow("300 ms") << 300 << 24;
        QTest::newRow("1000 ms") << 1000 << 6;
    }
    void ctlExportReadsEveryRecord() {
        QFETCH(int, latency);
        QFETCH(int, rows);
        sim::Simulator device(slowDevice(rows, latency));
        QVERIFY(device.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("slow.ini"));
        const Run r = ctl({QStringLiteral("--port"), device.portPath(), QStringLiteral("export"), path});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY2(text.contains(QStringLiteral("[%1]\r\n").arg(rows - 1).toLatin1()),
                 text.left(400).constData());
        device.stop();
    }
};

QTEST_MAIN(TestSlowDevice)
#include "test_slow_device.moc"
