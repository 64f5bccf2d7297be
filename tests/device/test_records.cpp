#include "device/device_state.h"
#include "device/record_table.h"

#include <QTest>
#include <cstring>

using namespace quenda;

namespace {
// What the link would serve next (taking a read), as "Read TChart"; empty for nothing.
QString next(DeviceState& s) {
    const DeviceState::Service n = s.nextService();
    if (!n.row) return {};
    const char* what = n.row->what == Serve::Read       ? "Read"
                       : n.row->what == Serve::Write    ? "Write"
                       : n.row->what == Serve::Download ? "Download"
                                                        : "Other";
    return QString::fromLatin1(what) + QLatin1Char(' ') + QString::fromLatin1(recordRow(n.row->record).name);
}
QString readOf(RecordKind kind) {
    return QString::fromLatin1(kind == RecordKind::ScheduleRow ? "Download " : "Read ") +
           QString::fromLatin1(recordRow(kind).name);
}
} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    // Sizes, field coverage and each kind's row at its own index are checked at compile
    // time (record_table.h).
    // Generic access agrees with the struct members, including sign and width cuts.
    void genericFieldAccess() {
        TExpert e{};
        const auto* off = findField(RecordKind::Expert, "TempOffset");
        QVERIFY(off);
        writeField(&e, *off, 0, -3);
        QCOMPARE(int(e.TempOffset), -3);
        QCOMPARE(readField(&e, *off), int64_t(-3));
        const auto* ci = findField(RecordKind::Expert, "ChartInterval");
        writeField(&e, *ci, 0, 70000); // cut to 16 bits
        QCOMPARE(int(e.ChartInterval), 70000 & 0xFFFF);
        TConfig c{};
        writeField(&c, *findField(RecordKind::Config, "Mode"), 0, 257);
        QCOMPARE(int(c.Mode), 1);
        TInfo i{};
        const auto* ch = findField(RecordKind::Info, "Channel");
        writeField(&i, *ch, 11, 4096);
        QCOMPARE(int(i.Channel[11]), 4096);
        writeField(&i, *ch, 12, 1); // outside the array: ignored
        QCOMPARE(readField(&i, *ch, 12), int64_t(0));
        THealth h{};
        writeField(&h, *findField(RecordKind::Health, "Counter"), 8, 0x123456);
        QCOMPARE(healthCounter(h, 8), 0x123456u);
        QCOMPARE(int(h.PowerCycles), 0);
    }

    void setInfoMasks_data() {
        QTest::addColumn<uint>("bit");
        QTest::addColumn<bool>("clock");
        QTest::addColumn<bool>("levels");
        QTest::addColumn<bool>("row");
        QTest::newRow("time") << uint(rqSetTime) << true << false << false;
        QTest::newRow("channels") << uint(rqSetChannels) << false << true << false;
        QTest::newRow("row") << uint(rqSetRow) << false << false << true;
    }
    void setInfoMasks() {
        QFETCH(uint, bit);
        QFETCH(bool, clock);
        QFETCH(bool, levels);
        QFETCH(bool, row);
        DeviceState s;
        s.Info.Minute = 17;
        s.Info.CurrentRow = 3;
        for (int c = 0; c < 12; ++c)
            s.Info.Channel[c] = int16_t(100 * c);
        s.raise(bit);
        TransferBuffer b;
        QVERIFY(s.takeCopy(RecordKind::Info, b, bit));
        QVERIFY(!s.isRaised(bit));
        DeviceState::applySetInfoMask(b, bit);
        TInfo sent;
        std::memcpy(&sent, b.Payload, sizeof sent);
        QCOMPARE(int(sent.Minute), clock ? 17 : -1);
        QCOMPARE(int(sent.CurrentRow), row ? 3 : -1);
        for (int c = 0; c < 12; ++c)
            QCOMPARE(int(sent.Channel[c]), levels ? 100 * c : -1);
        // The block keeps its own values.
        QCOMPARE(int(s.Info.Minute), 17);
        QCOMPARE(int(s.Info.Channel[5]), 500);
        if (row) {
            QCOMPARE(int(b.Payload[7]), 0xFF);
            QCOMPARE(int(b.Payload[4]), 3);
            QCOMPARE(int(b.Payload[17]), 0xFF);
            QCOMPARE(int(b.Payload[18]), 0xFF);
        }
    }

    // The link's line count: the one of the Info read on its way to the window; once the
    // window has taken it, the window's, also when it dropped the read for a newer edit.
    void rowCountFollowsInfoOnItsWay() {
        DeviceState s;
        TransferBuffer b;
        b.Payload[0] = 9; // RowCount
        s.raise(rqGetInfo);
        QCOMPARE(next(s), readOf(RecordKind::Info));
        s.handingOver(RecordKind::Info, b);
        QCOMPARE(s.rowCount(), 9);
        s.raise(rqSetChannels);
        QVERIFY(!s.store(RecordKind::Info, b)); // dropped: the edit is newer
        QCOMPARE(s.rowCount(), 0);
        s.clearRequests(rqSetChannels);
        s.raise(rqGetInfo);
        QCOMPARE(next(s), readOf(RecordKind::Info));
        b.Payload[0] = 7;
        s.handingOver(RecordKind::Info, b);
        QCOMPARE(s.rowCount(), 7);
        QVERIFY(s.store(RecordKind::Info, b));
        QCOMPARE(s.rowCount(), 7);
        QCOMPARE(int(s.Schedule.size()), 7);
        QCOMPARE(int(s.UploadMarks.size()), 7);
    }

    // A write goes out as its last raise copied it: an edit after the raise waits for its
    // own raise, and a retry the link raises again sends the same copy. Lines alike.
    void writesSendTheCopyOfTheirLastRaise() {
        DeviceState s;
        TransferBuffer b;
        const auto fanLow = [&] {
            TConfig sent;
            std::memcpy(&sent, b.Payload, sizeof sent);
            return int(sent.FanLow);
        };
        s.Config.FanLow = 1;
        s.raise(rqSetConfig);
        s.Config.FanLow = 2;
        QVERIFY(s.takeCopy(RecordKind::Config, b, rqSetConfig));
        QCOMPARE(fanLow(), 1);
        QVERIFY(!s.takeCopy(RecordKind::Config, b, rqSetConfig)); // served: nothing raised
        s.raiseAgain(rqSetConfig);
        QVERIFY(s.takeCopy(RecordKind::Config, b, rqSetConfig));
        QCOMPARE(fanLow(), 1);
        s.raise(rqSetConfig);
        QVERIFY(s.takeCopy(RecordKind::Config, b, rqSetConfig));
        QCOMPARE(fanLow(), 2);

        s.Info.RowCount = 4;
        s.resizeSchedule(4);
        TransferBuffer in;
        in.Payload[0] = 1;
        s.storeScheduleRow(in);
        s.Schedule[1].Minute = 5;
        s.markRowsForUpload(1, 1);
        s.Schedule[1].Minute = 6;
        QVERIFY(s.pickScheduleRow(b));
        QCOMPARE(int(b.Payload[0]), 1);
        QCOMPARE(int(b.Payload[2]), 5); // Minute
        s.markRowAgain(1);
        QVERIFY(s.pickScheduleRow(b));
        QCOMPARE(int(b.Payload[2]), 5);
        s.markRowsForUpload(1, 1);
        QVERIFY(s.pickScheduleRow(b));
        QCOMPARE(int(b.Payload[2]), 6);
    }

    // The newest edit wins, for every record the same way: while a write of the record
    // is raised, its read is not served, and a reply already on its way is dropped; once
    // the write is gone the read is served and stored.
    void newestEditWinsForEveryRecord() {
        int checked = 0;
        for (const RecordRow& r : kRecordTable) {
            if (!r.readBit || !r.writeBits) continue;
            for (uint32_t write = 1; write; write <<= 1) {
                if (!(r.writeBits & write)) continue;
                const QByteArray what =
                    QByteArray(recordRow(r.kind).name.data()) + " " + QByteArray::number(write);
                DeviceState s;
                s.raise(r.readBit | write);
                QVERIFY2(next(s) != readOf(r.kind), what);
                if (r.copy.at) {
                    TransferBuffer b;
                    std::memset(b.Payload, 0x5A, sizeof b.Payload);
                    QVERIFY2(!s.store(r.kind, b), what);
                    QVERIFY2(std::memcmp(r.copy.at(s), b.Payload, r.size) != 0, what);
                    QVERIFY2(s.isRaised(r.readBit), what); // the read asked for is still due
                    s.clearRequests(write);
                    QCOMPARE(next(s), readOf(r.kind));
                    QVERIFY2(s.store(r.kind, b), what);
                    QVERIFY2(std::memcmp(r.copy.at(s), b.Payload, r.size) == 0, what);
                }
                ++checked;
            }
        }
        QVERIFY(checked > 0);
    }

    // A read is stored only once the window holds its reply, not when the link took it:
    // meanwhile it is not read again, a raise is served once more after, and a read that
    // failed is raised again.
    void readIsStoredOnlyOnceTheWindowHoldsIt() {
        DeviceState s;
        const QString chart = readOf(RecordKind::Chart);
        TransferBuffer b;
        b.Payload[0] = 42;
        const uint64_t first = s.raise(rqGetChart);
        QCOMPARE(next(s), chart);
        QVERIFY(!s.isRaised(rqGetChart));
        QVERIFY(!s.readsStored(rqGetChart));
        QVERIFY(!s.readSince(RecordKind::Chart, first));
        const uint64_t again = s.raise(rqGetChart); // asked again while the reply is on its way
        QCOMPARE(next(s), QString());
        QVERIFY(s.store(RecordKind::Chart, b));
        QCOMPARE(int(s.Chart.Sample[0]), 42);
        QVERIFY(!s.readsStored(rqGetChart));
        // The reply on its way was taken before the second raise: that one is still due.
        QVERIFY(s.readSince(RecordKind::Chart, first));
        QVERIFY(!s.readSince(RecordKind::Chart, again));
        QCOMPARE(next(s), chart);
        s.readFailed(RecordKind::Chart);
        QVERIFY(s.isRaised(rqGetChart));
        QCOMPARE(next(s), chart);
        QVERIFY(s.store(RecordKind::Chart, b));
        QVERIFY(s.readsStored(rqGetChart));
        QVERIFY(s.readSince(RecordKind::Chart, again));

        // The download stays raised while on the line; done, it is on its way until the
        // window has shown its lines, and a raise during it asks for another.
        s.raise(rqGetSchedule);
        s.beginRead(RecordKind::ScheduleRow, true);
        s.finishRead(RecordKind::ScheduleRow);
        QVERIFY(!s.isRaised(rqGetSchedule));
        QVERIFY(!s.readsStored(rqGetSchedule));
        s.raise(rqGetSchedule);
        QCOMPARE(next(s), QString()); // not downloaded again before the window has the lines
        s.delivered(RecordKind::ScheduleRow);
        QCOMPARE(next(s), readOf(RecordKind::ScheduleRow));
        s.beginRead(RecordKind::ScheduleRow, true);
        const uint64_t during = s.raise(rqGetSchedule);
        s.finishRead(RecordKind::ScheduleRow);
        QVERIFY(s.isRaised(rqGetSchedule));
        // A download cut short goes on in a later pass: a raise between its passes also
        // asks for another, and is done only by a download begun after it.
        s.beginRead(RecordKind::ScheduleRow, true);
        const uint64_t between = s.raise(rqGetSchedule);
        s.beginRead(RecordKind::ScheduleRow, false);
        s.finishRead(RecordKind::ScheduleRow);
        QVERIFY(s.isRaised(rqGetSchedule));
        s.delivered(RecordKind::ScheduleRow);
        QVERIFY(!s.readSince(RecordKind::ScheduleRow, during));
        s.beginRead(RecordKind::ScheduleRow, true);
        s.finishRead(RecordKind::ScheduleRow);
        QVERIFY(!s.readSince(RecordKind::ScheduleRow, between)); // on its way, not shown yet
        s.delivered(RecordKind::ScheduleRow);
        QVERIFY(s.readsStored(rqGetSchedule));
        QVERIFY(s.readSince(RecordKind::ScheduleRow, between));
    }

    void rowCountZeroEmptiesSchedule() {
        DeviceState s;
        s.resizeSchedule(20);
        s.markRowsForUpload(0, 19);
        TransferBuffer b; // RowCount 0
        s.store(RecordKind::Info, b);
        QVERIFY(s.Schedule.empty());
        QVERIFY(s.UploadMarks.empty());
    }

    void storeScheduleRowIgnoresBadIndex_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("stored");
        QTest::newRow("first") << 0 << true;
        QTest::newRow("last") << 19 << true;
        QTest::newRow("beyond") << 20 << false;
        QTest::newRow("200") << 200 << false; // negative as s8
        QTest::newRow("negative") << 0xFF << false;
    }
    void storeScheduleRowIgnoresBadIndex() {
        QFETCH(int, index);
        QFETCH(bool, stored);
        DeviceState s;
        s.resizeSchedule(20);
        TransferBuffer b;
        b.Payload[0] = uint8_t(index);
        b.Payload[1] = 9; // Hour
        s.storeScheduleRow(b);
        int hits = 0;
        for (const auto& r : s.Schedule)
            hits += r.Hour == 9;
        QCOMPARE(hits, stored ? 1 : 0);
    }

    // Rows 3 and 7 go out in order; the third pick finds nothing and clears the bit. The
    // device's old copy of an edited line, arriving meanwhile, does not undo the edit; a
    // marked line never read takes the device's copy and is not sent.
    void pickScheduleRowOrder() {
        DeviceState s;
        s.Info.RowCount = 10;
        s.resizeSchedule(10);
        for (int n : {3, 7}) { // read lines only go out
            TransferBuffer in;
            in.Payload[0] = uint8_t(n);
            s.storeScheduleRow(in);
        }
        s.Schedule[7].Minute = 42;
        s.markRowsForUpload(3, 3);
        s.markRowsForUpload(7, 9);
        for (int n : {7, 8}) {
            TransferBuffer old;
            old.Payload[0] = uint8_t(n);
            old.Payload[2] = 5; // Minute
            s.storeScheduleRow(old);
        }
        QCOMPARE(int(s.Schedule[7].Minute), 42);
        QCOMPARE(int(s.Schedule[8].Minute), 5);
        TransferBuffer b;
        QVERIFY(s.pickScheduleRow(b));
        QCOMPARE(int(b.Payload[0]), 3);
        QVERIFY(s.pickScheduleRow(b));
        QCOMPARE(int(b.Payload[0]), 7);
        QCOMPARE(int(b.Payload[2]), 42);
        QVERIFY(s.isRaised(rqSetSchedule));
        QVERIFY(!s.pickScheduleRow(b));
        QVERIFY(!s.isRaised(rqSetSchedule));
    }

    void clockFromComputer() {
        DeviceState s;
        s.Info.ClockSpare = 9;
        s.setClock({2026, 12, 6, 23, 59, 58, 999});
        QCOMPARE(int(s.Info.Year), 26);
        QCOMPARE(int(s.Info.Month), 12);
        QCOMPARE(int(s.Info.Day), 6);
        QCOMPARE(int(s.Info.Centisecond), 99);
        QCOMPARE(int(s.Info.ClockSpare), 0);
        s.setClock({2026, 1, 1, 0, 0, 0, 454});
        QCOMPARE(int(s.Info.Centisecond), 45);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
