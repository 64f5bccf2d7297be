// The simulated controller as a state machine, without a terminal: replies, records,
// clock, schedule playback, chart and health, bootloader, persistence, faults.
#include "common/read_commands.h"
#include "sim/faults.h"
#include "sim/sim_device.h"
#include "sim/simulator.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>

using namespace quenda;
using namespace quenda::sim;

namespace {

// A hand-driven clock, so that time only moves when a test says so.
struct ManualClock {
    // The counter sits behind a shared pointer so the closure handed to the device and this struct
    // read the same value; it starts at 1000 ms and moves only through advance.
    std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(1000);
    // The lambda holds its own copy of the shared pointer, so the device's clock stays valid even
    // if it outlives this struct.
    SimDevice::Clock fn() const {
        auto p = ms;
        return [p] { return p->load(); };
    }
    // The device sees the new count on its next reading. The tests use this alone to let device
    // time, weather, chart and status timers move.
    void advance(int64_t d) { *ms += d; }
};

// Only the start time is set, so every other option keeps its default.
DeviceOptions at(const QDateTime& t) {
    DeviceOptions o;
    o.clock = t;
    return o;
}

// Two upper-case hex digits per byte, in memory order, the form the write lines below expect after
// their two-digit code.
QByteArray hexOf(const void* p, int n) {
    return QByteArray(static_cast<const char*>(p), n).toHex().toUpper();
}

// Skips the two-character echo of the command code and takes exactly two digits per byte of R, so
// the line end is never decoded. For "81" followed by the TInfo bytes, the bytes after "81" fill a
// TInfo.
template <class R> R decode(const QByteArray& reply) {
    R r;
    const QByteArray bytes = QByteArray::fromHex(reply.mid(2, 2 * int(sizeof(R))));
    std::memcpy(&r, bytes.constData(), sizeof(R));
    return r;
}

// Each call sends a fresh "81" read, so the levels and flags come from the device's state at the
// current manual clock time.
TInfo infoOf(SimDevice& d) {
    return decode<TInfo>(d.handle("81").bytes);
}

// A SetInfo line that changes nothing but what the caller fills in.
TInfo maskedInfo() {
    // Zero-filled, then Minute, CurrentRow and every channel set to -1, the all-ones pattern
    // SetInfo skips. The first SetInfo below leaves the hour at 10 although Hour here is zero, so
    // a masked Minute leaves the clock alone.
    TInfo in{};
    in.Minute = -1;
    in.CurrentRow = -1;
    for (size_t k = 0; k < std::size(in.Channel); ++k)
        in.Channel[k] = -1;
    return in;
}
// Write code 01, followed by the record's raw bytes.
QByteArray setInfoLine(const TInfo& in) {
    return "01" + hexOf(&in, sizeof in);
}

} // namespace

// Each slot builds its own SimDevice, or fault injector or config, so no state carries over
// between slots. A ManualClock is used wherever time must move.
class TestSimDevice : public QObject {
    Q_OBJECT
private slots:
    // Exact reply lengths, echo and line end for every read command.
    void readRepliesHaveExactLengths_data() { testing::addReadCommandRows(); }
    // The reply is the echoed one-byte code plus n payload bytes, two hex digits each, plus one
    // line-end character. For n = 5 that is 2 * 6 + 1 = 13 characters.
    void readRepliesHaveExactLengths() {
        QFETCH(int, code);
        QFETCH(int, n);
        const QByteArray command = QByteArray::number(code, 16).toUpper();
        SimDevice d;
        const Response r = d.handle(command);
        QCOMPARE(r.kind, Response::Kind::Record);
        QCOMPARE(int(r.bytes.size()), 2 * (n + 1) + 1);
        QVERIFY(r.bytes.startsWith(command));
        QVERIFY(r.bytes.endsWith('\n'));
        // Converting to bytes and back yields the same text only if every character was an
        // upper-case hex digit, so this checks the default casing as well as the content.
        QCOMPARE(QByteArray::fromHex(r.bytes.chopped(1)).toHex().toUpper(), r.bytes.chopped(1));
    }

    // The identity reply carries hardware type 7 and version 4 as "0704" after the echo.
    // Lower-case hex and '\r' are checked on the raw text. Disabling the water and slave sensors
    // makes their temperatures report kNoMeasurement.
    void identityAndOptions() {
        DeviceOptions o;
        o.hardwareType = 7;
        o.version = 4;
        o.lowerCaseHex = true;
        o.lineEnd = '\r';
        o.waterSensor = false;
        o.slave = false;
        SimDevice d(o);
        QCOMPARE(d.handle("80").bytes, QByteArray("800704\r"));
        const QByteArray info = d.handle("81").bytes;
        QCOMPARE(info.mid(2).toLower(), info.mid(2));
        const TInfo in = decode<TInfo>(info);
        QCOMPARE(in.TempWater, kNoMeasurement);
        QCOMPARE(in.TempSlave, kNoMeasurement);
        QVERIFY(in.TempBoard > 200 && in.TempBoard < 600);
        QVERIFY(in.Voltage > 1100 && in.Voltage < 1300);
    }

    // Defaults describe a day: dark night with moon light, bright noon.
    void defaultScheduleIsADay_data() {
        // Row counts run from 12 to 48, to show the default day scales with the configured number
        // of rows.
        QTest::addColumn<int>("rows");
        QTest::newRow("12") << 12;
        QTest::newRow("24") << 24;
        QTest::newRow("48") << 48;
    }
    // Defaults are built without a device. The check expects strictly rising times of day, every
    // level within 0..kLevelMax, a bright noon and a dim but non-zero midnight. Channel 11 must
    // already be lit in the first row.
    void defaultScheduleIsADay() {
        QFETCH(int, rows);
        DeviceOptions o;
        o.rows = rows;
        const Records r = SimDevice::defaults(o);
        QCOMPARE(int(r.schedule.size()), rows);
        QCOMPARE(int(r.info.RowCount), rows);
        int prev = -1, noonSum = 0, midnightSum = 0;
        for (const auto& row : r.schedule) {
            // Minute of day. prev starts at -1 so a first row at 00:00 still passes the
            // strictly-rising check.
            const int t = row.Hour * 60 + row.Minute;
            QVERIFY(t > prev);
            prev = t;
            int sum = 0;
            for (int c = 0; c < kChannels; ++c) {
                QVERIFY(row.Color16[c] >= 0 && row.Color16[c] <= kLevelMax);
                sum += row.Color16[c];
            }
            // Noon takes the brightest row in hour 12, and midnight takes the last row in hour 0.
            if (row.Hour == 12) noonSum = std::max(noonSum, sum);
            if (row.Hour == 0) midnightSum = sum;
        }
        QVERIFY(noonSum > 20000);
        QVERIFY(midnightSum > 0 && midnightSum < 500); // moon light only
        QVERIFY(r.schedule[0].Color16[11] > 0);
        for (int c = 0; c < kChannels; ++c)
            QVERIFY(r.config.ColorName[c] <= 15);
    }

    // Each "83" read returns the next row. With three rows, seven reads show the index wrap back
    // to 0 after 2.
    void scheduleRowsFollowEachOtherAndWrap() {
        DeviceOptions o;
        o.rows = 3;
        SimDevice d(o);
        QList<int> seen;
        for (int i = 0; i < 7; ++i)
            seen << int(decode<TScheduleWire>(d.handle("83").bytes).Index);
        QCOMPARE(seen, QList<int>({0, 1, 2, 0, 1, 2, 0}));
    }

    // Each record is written with its own write code and read back whole, so every changed field
    // must survive the round trip byte for byte.
    void writtenRecordsReadBack() {
        SimDevice d;
        TConfig c = decode<TConfig>(d.handle("82").bytes);
        c.Mode = 0;
        c.ColorName[5] = 9;
        c.Lat = -337;
        QCOMPARE(d.handle("02" + hexOf(&c, sizeof c)).kind, Response::Kind::Ack);
        // The expected line is built from the written struct with the default '\n' ending, so any
        // field the device altered or dropped would show here.
        QCOMPARE(d.handle("82").bytes, "82" + hexOf(&c, sizeof c) + '\n');

        TExpert e = decode<TExpert>(d.handle("85").bytes);
        e.Bias = 120;
        e.Step = 0x1035;
        QCOMPARE(d.handle("05" + hexOf(&e, sizeof e)).kind, Response::Kind::Ack);
        QCOMPARE(d.handle("85").bytes, "85" + hexOf(&e, sizeof e) + '\n');

        TExpertWeather w = decode<TExpertWeather>(d.handle("86").bytes);
        w.WeatherDelay[11] = 255;
        w.MoonColor16[0] = 4096;
        QCOMPARE(d.handle("06" + hexOf(&w, sizeof w)).kind, Response::Kind::Ack);
        QCOMPARE(d.handle("86").bytes, "86" + hexOf(&w, sizeof w) + '\n');

        // The row is compared in the device's records directly, without a read, because "83"
        // returns rows in turn rather than by index.
        TScheduleWire row{};
        row.Index = 5;
        row.Row.Hour = 23;
        row.Row.Minute = 59;
        row.Row.Color16[3] = 1234;
        row.Row.Switch = 0x1F;
        QCOMPARE(d.handle("03" + hexOf(&row, sizeof row)).kind, Response::Kind::Ack);
        QCOMPARE(std::memcmp(&d.records().schedule[5], &row.Row, sizeof row.Row), 0);
        // The default schedule has 24 rows, indices 0 to 23, so index 24 must be refused rather
        // than stored.
        row.Index = 24; // beyond the schedule
        QCOMPARE(d.handle("03" + hexOf(&row, sizeof row)).kind, Response::Kind::Rejected);
    }

    // SetInfo: 0xFF/0xFFFF fields stay untouched, the others apply.
    void setInfoHonoursMasks() {
        // The manual clock is never advanced here, so the device clock stays exactly at 10:00
        // until SetInfo moves it.
        ManualClock clk;
        SimDevice d(at(QDateTime(QDate(2026, 3, 1), QTime(10, 0))), clk.fn());
        // Mode 0 is set first, and the written channel levels are then read back unchanged.
        d.update([](Records& r) { r.config.Mode = 0; });
        TInfo in = maskedInfo();
        in.Channel[0] = 2048;
        // 5000 exceeds the 4096 maximum and comes back as 4096, while channel 0 keeps 2048
        // exactly.
        in.Channel[11] = 5000; // clamped
        QCOMPARE(d.handle(setInfoLine(in)).kind, Response::Kind::Ack);
        TInfo got = infoOf(d);
        QCOMPARE(int(got.Channel[0]), 2048);
        QCOMPARE(int(got.Channel[11]), 4096);
        QCOMPARE(int(got.Hour), 10); // clock untouched
        // Kept to show that the later clock-only write leaves unmasked channels alone.
        const int before1 = got.Channel[1];

        in = maskedInfo();
        // A single statement joined by commas. Year 26 becomes 2026, and Minute now carries a
        // value, so the clock is set.
        in.Year = 26, in.Month = 12, in.Day = 6, in.Hour = 21, in.Minute = 30, in.Second = 15,
        in.Centisecond = 0;
        QCOMPARE(d.handle(setInfoLine(in)).kind, Response::Kind::Ack);
        got = infoOf(d);
        QCOMPARE(d.clock(), QDateTime(QDate(2026, 12, 6), QTime(21, 30, 15)));
        QCOMPARE(int(got.Channel[0]), 2048);
        QCOMPARE(int(got.Channel[1]), before1);

        in = maskedInfo();
        // Only CurrentRow is unmasked, so the row moves to 7 while the clock and channels stay
        // put.
        in.CurrentRow = 7;
        d.handle(setInfoLine(in));
        QCOMPARE(int(infoOf(d).CurrentRow), 7);

        in = maskedInfo();
        // 30 February does not exist, so the whole clock write is dropped and the date stays at 6
        // December.
        in.Year = 26, in.Month = 2, in.Day = 30, in.Hour = 1, in.Minute = 2; // no such date
        d.handle(setInfoLine(in));
        QCOMPARE(d.clock().date(), QDate(2026, 12, 6));
    }

    // The clock runs with real time times the time-lapse factor.
    void clockRunsWithTimeLapse() {
        // At the default factor, 2.5 s of real time gives 2.5 device seconds. 23:59:58 plus 2.5 s
        // crosses into the new year at 00:00:00.500, read back as Year 26 and Centisecond 50.
        ManualClock clk;
        SimDevice d(at(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58))), clk.fn());
        clk.advance(2500);
        QCOMPARE(d.clock(), QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 500)));
        const TInfo in = infoOf(d);
        QCOMPARE(int(in.Year), 26);
        QCOMPARE(int(in.Centisecond), 50);
        // With a factor of 60, one more real second is 60 device seconds: 00:00:00.500 becomes
        // 00:01:00.500.
        d.update([](Records& r) { r.config.TimeLapse = 60; });
        clk.advance(1000);
        QCOMPARE(d.clock(), QDateTime(QDate(2026, 1, 1), QTime(0, 1, 0, 500)));
    }

    // Mode Auto: linear between rows; a cloud dims, Manual ignores toggles.
    void autoLevelsFollowTheSchedule() {
        // Rows at 06:00 and 08:00 with the device at 07:00, halfway between them. Channel 0 runs
        // from 0 to 4096, giving 2048, and channel 1 from 0 to 1000, giving 500.
        ManualClock clk;
        SimDevice d(at(QDateTime(QDate(2026, 6, 1), QTime(7, 0))), clk.fn());
        d.update([](Records& r) {
            r.schedule.assign(2, TScheduleRow{});
            r.schedule[0].Hour = 6;
            r.schedule[1].Hour = 8;
            r.schedule[1].Color16[0] = 4096;
            r.schedule[1].Color16[1] = 1000;
            r.config.Mode = 1;
            // Nothing starts by chance; a cloud lasts until stopped, a storm a few seconds.
            r.config.CloudP = r.config.StormP = 0;
            r.config.CloudD = 0;
            r.config.StormD = 0xFFFF;
        });
        TInfo in = infoOf(d);
        QCOMPARE(int(in.RowCount), 2);
        QCOMPARE(int(in.CurrentRow), 0);
        QCOMPARE(int(in.Channel[0]), 2048);
        QCOMPARE(int(in.Channel[1]), 500);
        // 90 minutes after 07:00 is 08:30, past row 1, so channel 0 holds that row's 4096.
        clk.advance(90 * 60000); // 08:30: after the last row its level holds until midnight
        in = infoOf(d);
        QCOMPARE(int(in.CurrentRow), 1);
        QCOMPARE(int(in.Channel[0]), 4096);

        // Special 02 toggles the cloud, bit 0 of ActiveFlags, and special 03 toggles the storm,
        // bit 1.
        QCOMPARE(d.handle("7F02").kind, Response::Kind::Ack);
        in = infoOf(d);
        QCOMPARE(in.ActiveFlags & 0x01, 1);
        clk.advance(20000); // the light dims at the cloud's dimming speed
        in = infoOf(d);
        // 70 % of 4096 is about 2867. After 20 s under the cloud the level must be below that.
        QVERIFY(in.Channel[0] < 4096 * 0.7); // cloud alpha 60 %
        d.handle("7F03");
        QCOMPARE(infoOf(d).ActiveFlags & 0x03, 3);
        // A second 02 clears the cloud again while the storm bit stays, leaving flags at 2.
        d.handle("7F02");
        QCOMPARE(infoOf(d).ActiveFlags & 0x03, 2);
        clk.advance(11 * 60000); // the storm blows over
        QCOMPARE(infoOf(d).ActiveFlags & 0x03, 0);

        // After switching to mode 0, the cloud toggle leaves bit 0 clear.
        d.update([](Records& r) { r.config.Mode = 0; });
        d.handle("7F02");
        QCOMPARE(infoOf(d).ActiveFlags & 0x01, 0);
    }

    // Clouds and thunderstorms come and go by the chances of the configuration: the
    // long-run share under each and the number per day follow them, the same for
    // the same seed.
    void weatherFollowsTheChances() {
        // The flag string is compared across seeds. The counts and shares are compared with the
        // configured chances.
        struct Run {
            QByteArray flags; // one sample every 20 s
            int clouds = 0, storms = 0;
            double cloudShare = 0, stormShare = 0;
        };
        // 180 samples an hour at 20 s each, over 8 days: 34560 samples.
        constexpr int kDays = 8, kSamples = kDays * 24 * 180;
        auto run = [](uint64_t seed) {
            ManualClock clk;
            DeviceOptions o = at(QDateTime(QDate(2026, 6, 1), QTime(0, 0)));
            o.weatherSeed = seed;
            SimDevice d(o, clk.fn());
            d.update([](Records& r) {
                r.config.Mode = 2;
                r.config.CloudP = 60; // 100 a day of 300 s
                r.config.CloudD = 174;
                r.config.StormP = 97; // 70 a week of 60 min
                r.config.StormD = 233;
                for (TScheduleRow& row : r.schedule)
                    row.Switch |= 0xC0; // every line allows both
            });
            Run out;
            uint8_t before = 0;
            for (int i = 0; i < kSamples; ++i) {
                clk.advance(20000);
                const uint8_t f = d.records().info.ActiveFlags & 0x03;
                out.flags.append(char(f));
                // A start is counted only on a rising edge of the bit, so a cloud spanning many
                // samples counts once.
                out.clouds += (f & 1) && !(before & 1);
                out.storms += (f & 2) && !(before & 2);
                out.cloudShare += (f & 1) / double(kSamples);
                // Bit 1 is 0 or 2, so it is halved to count each stormy sample once in the share.
                out.stormShare += (f & 2) / 2.0 / double(kSamples);
                before = f;
            }
            return out;
        };
        const Run a = run(1);
        // Share: start / (start + end), 25.6 % and 29.4 %; count: one per mean gap plus
        // mean length, 73 clouds and 7 storms a day. The bounds allow the draws' spread.
        QVERIFY2(a.cloudShare > 0.22 && a.cloudShare < 0.30, qPrintable(QString::number(a.cloudShare)));
        QVERIFY2(a.stormShare > 0.18 && a.stormShare < 0.45, qPrintable(QString::number(a.stormShare)));
        // Against the expected 73 clouds and 7 storms a day, the bounds are 60 to 85 and 4 to 10
        // per day over the 8 days.
        QVERIFY2(a.clouds > kDays * 60 && a.clouds < kDays * 85, qPrintable(QString::number(a.clouds)));
        QVERIFY2(a.storms > kDays * 4 && a.storms < kDays * 10, qPrintable(QString::number(a.storms)));
        // A rerun with seed 1 must repeat every sample exactly, while seed 2 must produce a
        // different sequence.
        QCOMPARE(run(1).flags, a.flags);
        QVERIFY(run(2).flags != a.flags);
    }

    // With TimeLapse 10, each real 6 s is one device minute. The chart is cleared first, so
    // untouched samples stay at kNoMeasurement.
    void chartAndHealthAreRecorded() {
        ManualClock clk;
        SimDevice d(at(QDateTime(QDate(2026, 6, 1), QTime(12, 0))), clk.fn());
        d.update([](Records& r) {
            r.expert.ChartInterval = 1;
            r.expert.ChartMode = 2; // voltage
            r.config.TimeLapse = 10;
            for (size_t k = 0; k < std::size(r.chart.Sample); ++k)
                r.chart.Sample[k] = kNoMeasurement;
        });
        const uint32_t healthBefore =
            healthCounter(d.records().health, 7) + healthCounter(d.records().health, 8);
        // 18.1 real seconds make 181 device seconds: three one-minute samples, with the fourth not
        // yet due.
        clk.advance(6000 * 3 + 100); // three device minutes
        const Records r = d.records();
        for (int i = 0; i < 3; ++i)
            QVERIFY2(r.chart.Sample[i] > 1150 && r.chart.Sample[i] < 1250, qPrintable(QString::number(i)));
        QCOMPARE(r.chart.Sample[3], kNoMeasurement);
        // 180 device seconds are 12 periods of 15 s, in one voltage band.
        QCOMPARE(healthCounter(r.health, 7) + healthCounter(r.health, 8), healthBefore + 12);
        // The "87" read must report the same chart the records hold.
        QCOMPARE(decode<TChart>(d.handle("87").bytes).Sample[0], r.chart.Sample[0]);
    }

    // The inner block ends the first device before a second one loads the same file.
    void saveSetsStatusBrieflyAndPersists() {
        QTemporaryDir dir;
        const QString path = dir.filePath("state.txt");
        ManualClock clk;
        DeviceOptions o;
        o.statePath = path;
        o.rows = 16;
        {
            SimDevice d(o, clk.fn());
            d.update([](Records& r) {
                r.config.Lat = 123;
                r.schedule[3].Color16[2] = 777;
                r.weather.Balance[4] = 50;
            });
            QCOMPARE(d.handle("7F01").kind, Response::Kind::Ack);
            // Special 01 saves the state and sets status bit 0x10. After 2 s of real time the bit
            // is clear again, and one save has been counted.
            QCOMPARE(infoOf(d).StatusFlags & 0x10, 0x10);
            clk.advance(2000);
            QCOMPARE(infoOf(d).StatusFlags & 0x10, 0);
            QCOMPARE(d.saves(), 1);
        }
        // The new row count of 30 is ignored because the file's 16-row schedule is loaded instead.
        o.rows = 30; // the saved schedule wins
        SimDevice again(o, clk.fn());
        const Records r = again.records();
        QCOMPARE(int(r.config.Lat), 123);
        QCOMPARE(int(r.schedule.size()), 16);
        QCOMPARE(int(r.schedule[3].Color16[2]), 777);
        QCOMPARE(int(r.weather.Balance[4]), 50);
    }

    // Every line in the file is unusable: a short Config, a non-hex Row, an empty key, an Expert
    // of Gs, a binary line and a full-length Config with one G. The device must therefore start
    // exactly from its defaults.
    void damagedStateFileIsIgnored() {
        QTemporaryDir dir;
        const QString path = dir.filePath("state.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        DeviceOptions o;
        // A line of the right length with one digit that is not hexadecimal.
        const TConfig fresh = SimDevice::defaults(o).config;
        QByteArray config = QByteArray(reinterpret_cast<const char*>(&fresh), sizeof fresh).toHex().toUpper();
        // Index 5 lies inside the hex text, keeping the length right but making one digit invalid.
        config[5] = 'G';
        f.write("Config=00\nRow=zz\n=\nExpert=" + QByteArray(112, 'G') +
                "\n\x01\x02garbage\nConfig=" + config + "\n");
        f.close();
        o.statePath = path;
        SimDevice d(o);
        const Records r = d.records();
        QCOMPARE(int(r.schedule.size()), 24);
        QVERIFY(std::memcmp(&r.config, &fresh, sizeof fresh) == 0);
    }

    // Special 04 keeps the number of rows but must change both the twelve colour names and the
    // schedule's contents.
    void loadReefChangesThePreset() {
        SimDevice d;
        const Records before = d.records();
        QCOMPARE(d.handle("7F04").kind, Response::Kind::Ack);
        const Records after = d.records();
        QCOMPARE(after.schedule.size(), before.schedule.size());
        QVERIFY(std::memcmp(after.config.ColorName, before.config.ColorName, 12) != 0);
        QVERIFY(std::memcmp(after.schedule.data(), before.schedule.data(),
                            before.schedule.size() * sizeof(TScheduleRow)) != 0);
    }

    // Special 00 enters the bootloader without any reply. There, the identity reads "800405"
    // instead of "800505", "81" returns boot info and other reads are refused.
    void bootloaderTakesBlocksAndResets() {
        SimDevice d;
        d.update([](Records& r) { r.config.Lat = 1; });
        const Response start = d.handle("7F00");
        QCOMPARE(start.kind, Response::Kind::None);
        QVERIFY(start.bytes.isEmpty());
        QVERIFY(d.inBootloader());
        QCOMPARE(d.handle("80").bytes, QByteArray("800405\n"));
        const TBootInfo b = decode<TBootInfo>(d.handle("81").bytes);
        QCOMPARE(int(b.PageSize), 128);
        QCOMPARE(b.FlashSize, 65536u);
        QCOMPARE(d.handle("82").kind, Response::Kind::Rejected);

        uint32_t sum = 0;
        // Four 64-byte blocks at 0x00, 0x40, 0x80 and 0xC0. Each byte is a + 3i truncated to 8
        // bits, and sum adds up exactly the stored bytes.
        for (int a = 0; a < 0x100; a += 64) {
            TFirmwareBlock blk{};
            blk.Address = uint16_t(a);
            for (int i = 0; i < 64; ++i)
                sum += (blk.Data[i] = uint8_t(a + i * 3));
            QCOMPARE(d.handle("02" + hexOf(&blk, sizeof blk)).kind, Response::Kind::Ack);
        }
        TFirmwareBlock high{};
        // 65536 - 1024 = 64512, the first address of the last kilobyte. That block is refused and
        // not counted.
        high.Address = uint16_t(65536 - 1024); // the bootloader's own kilobyte
        QCOMPARE(d.handle("02" + hexOf(&high, sizeof high)).kind, Response::Kind::Rejected);
        QCOMPARE(d.blocksWritten(), 4);
        QCOMPARE(d.imageSum(), sum);
        // Address 0x41 is byte 1 of the block at 0x40: 64 + 3 = 67.
        QCOMPARE(int(d.flash()[0x41]), (64 + 3) & 0xFF);

        // A SetInfo-coded line of six zero bytes resets the bootloader. Its event reports 4
        // blocks, with the last address 0xC0 + 63 = 0xff.
        const Response reset = d.handle("01000000000000");
        QCOMPARE(reset.kind, Response::Kind::Ack);
        QCOMPARE(reset.events,
                 QStringList{QString("reset blocks=4 first=0x0000 last=0x00ff sum=%1").arg(sum)});
        QVERIFY(!d.inBootloader());
        QCOMPARE(d.handle("80").bytes, QByteArray("800505\n"));
        // Because blocks were written, the settings return to defaults, and Lat falls from 1 to
        // 501.
        QCOMPARE(int(d.records().config.Lat), 501); // new firmware, default settings
    }

    // Boot info reflects the configured 64-byte pages and 32 KiB flash. A reset with no blocks
    // written leaves the settings, so Lat stays 1.
    void resetWithoutBlocksKeepsSettings() {
        DeviceOptions o;
        o.startInBootloader = true;
        o.pageSize = 64;
        o.flashSize = 32768;
        SimDevice d(o);
        d.update([](Records& r) { r.config.Lat = 1; });
        const TBootInfo b = decode<TBootInfo>(d.handle("81").bytes);
        QCOMPARE(int(b.PageSize), 64);
        QCOMPARE(b.FlashSize, 32768u);
        QCOMPARE(d.handle("01000000000000").events, QStringList{"reset blocks=0"});
        QCOMPARE(int(d.records().config.Lat), 1);
        QCOMPARE(d.resets(), 1);
    }

    // Nothing the line carries may crash the device; useless lines get the reject byte.
    void survivesAnyLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("kind");
        const int rej = int(Response::Kind::Rejected);
        // Each malformed or unknown line must get the reject byte. A read with a trailing payload
        // is still answered, and lower-case codes are accepted.
        QTest::newRow("empty") << QByteArray() << rej;
        QTest::newRow("one digit") << QByteArray("8") << rej;
        QTest::newRow("odd length") << QByteArray("811") << rej;
        QTest::newRow("not hex") << QByteArray("8G") << rej;
        QTest::newRow("binary") << QByteArray("\x00\xFF\x80\x7F", 4) << rej;
        QTest::newRow("unknown read") << QByteArray("89") << rej;
        QTest::newRow("unknown write") << QByteArray("04") << rej;
        QTest::newRow("short SetInfo") << QByteArray("0100") << rej;
        QTest::newRow("special without byte") << QByteArray("7F") << rej;
        QTest::newRow("special 05") << QByteArray("7F05") << rej;
        QTest::newRow("overlong") << QByteArray(2000, 'A') << rej;
        // Two plus 264 characters. Even a line this long ends rejected, and the device still
        // answers afterwards.
        QTest::newRow("longest accepted length") << ("02" + QByteArray(264, '0')) << rej;
        QTest::newRow("read with payload") << QByteArray("80FF") << int(Response::Kind::Record);
        QTest::newRow("lower-case code") << QByteArray("7f01") << int(Response::Kind::Ack);
    }
    void survivesAnyLine() {
        QFETCH(QByteArray, line);
        QFETCH(int, kind);
        SimDevice d;
        const Response r = d.handle(line);
        QCOMPARE(int(r.kind), kind);
        if (r.kind == Response::Kind::Rejected) QCOMPARE(r.bytes, QByteArray("?"));
        // After any line, the default identity must still come back, so no input left the device
        // in the bootloader or broken.
        QCOMPARE(d.handle("80").bytes, QByteArray("800505\n"));
    }

    // Each fault shapes a reply as documented, the same way for the same seed.
    void faultShapes() {
        // The shaping lambda calls hears once before shaping each reply, and no fault options are
        // set for the first check, so it must pass the bytes through unchanged.
        const Response record{Response::Kind::Record, "810102030405\n", {}};
        const Response ack{Response::Kind::Ack, "K", {}};
        auto shaped = [](FaultOptions o, const Response& r) {
            FaultInjector f(o);
            f.hears();
            return f.shape(r, nullptr);
        };
        FaultOptions o;
        QCOMPARE(shaped(o, record), record.bytes);
        o.wrongEcho = true;
        // Only records get a changed echo, here 81 to 82. Acks keep their "K".
        QCOMPARE(shaped(o, record), QByteArray("820102030405\n"));
        QCOMPARE(shaped(o, ack), QByteArray("K"));
        o = {};
        o.truncate = true;
        // The 13-character record is cut to its first six characters.
        QCOMPARE(shaped(o, record), QByteArray("810102"));
        o = {};
        o.noAck = true;
        // noAck empties only acks, so records pass through whole.
        QCOMPARE(shaped(o, ack), QByteArray());
        QCOMPARE(shaped(o, record), record.bytes);
        o = {};
        o.garbage = true;
        // Garbage keeps the length, echo and line end but puts a non-hex character at position 2.
        // It repeats for the same seed and changes with seed 2.
        const QByteArray g = shaped(o, record);
        QCOMPARE(g.size(), record.bytes.size());
        QVERIFY(g.startsWith("81") && g.endsWith('\n'));
        QVERIFY(!QByteArray("0123456789ABCDEFabcdef").contains(g[2]));
        QCOMPARE(shaped(o, record), g);
        o.seed = 2;
        QVERIFY(shaped(o, record) != g);
    }

    void faultCountsAndRate() {
        FaultOptions o;
        o.answerAfter = 2;
        FaultInjector f(o);
        // With answerAfter 2, the first two lines go unheard and the third is heard.
        QCOMPARE(QList<bool>({f.hears(), f.hears(), f.hears()}), QList<bool>({false, false, true}));
        o = {};
        o.closeAfter = 1;
        // reset reuses the same injector with new options. After one heard line it does not close
        // yet, and after the second it does.
        f.reset(o);
        f.hears();
        QVERIFY(!f.closesNow());
        f.hears();
        QVERIFY(f.closesNow());

        // Half the replies hit, the same ones for the same seed, none while skipped.
        o = {};
        o.noAck = true;
        o.rate = 0.5;
        o.skip = 3;
        o.seed = 42;
        auto pattern = [](const FaultOptions& o) {
            FaultInjector f(o);
            QString s;
            for (int i = 0; i < 200; ++i) {
                f.hears();
                s += f.shape({Response::Kind::Ack, "K", {}}, nullptr).isEmpty() ? 'x' : '.';
            }
            return s;
        };
        const QString a = pattern(o);
        QCOMPARE(pattern(o), a);
        QVERIFY(a.startsWith("..."));
        // Skip leaves the first three replies whole. At a rate of 0.5 over 200 replies, between 60
        // and 140 must be emptied.
        QVERIFY(a.count('x') > 60 && a.count('x') < 140);
        o.seed = 43;
        QVERIFY(pattern(o) != a);
        o.silent = true;
        f.reset(o);
        // When silent, nothing is heard at all.
        QVERIFY(!f.hears());
    }

    void commandLine() {
        SimConfig c;
        QString msg;
        QVERIFY(parseArguments({"quenda-sim", "--rows", "12", "--hardware", "7", "--no-slave", "--line-speed",
                                "--garbage", "--fault-rate", "0.25", "--seed", "9", "--close-after", "4",
                                "--link", "/tmp/x", "--log-file", "/tmp/l", "--cr"},
                               c, &msg));
        // --no-slave clears only the slave flag, so waterSensor stays on. --log-file turns logging
        // on, and --cr picks '\r' as the line end.
        QCOMPARE(c.device.rows, 12);
        QCOMPARE(int(c.device.hardwareType), 7);
        QVERIFY(!c.device.slave && c.device.waterSensor);
        QVERIFY(c.server.lineSpeed && c.server.faults.garbage);
        QCOMPARE(c.server.faults.rate, 0.25);
        QCOMPARE(c.server.faults.seed, 9u);
        QCOMPARE(c.server.faults.closeAfter, 4);
        QCOMPARE(c.server.linkPath, QString("/tmp/x"));
        QVERIFY(c.log);
        QCOMPARE(c.device.lineEnd, '\r');
        SimConfig bad;
        // 300 fails with a message naming the rows. 128 is refused with the limit 127 named, while
        // 127 itself is accepted.
        QVERIFY(!parseArguments({"quenda-sim", "--rows", "300"}, bad, &msg));
        QVERIFY(msg.contains("rows"));
        // The row index on the line is a signed byte.
        QVERIFY(!parseArguments({"quenda-sim", "--rows", "128"}, bad, &msg));
        QVERIFY(msg.contains("--rows") && msg.contains("127"));
        QVERIFY(parseArguments({"quenda-sim", "--rows", "127"}, c, &msg));
        QCOMPARE(c.device.rows, 127);
        // A fault rate of 2 and an unknown option are both refused.
        QVERIFY(!parseArguments({"quenda-sim", "--fault-rate", "2"}, bad, &msg));
        QVERIFY(!parseArguments({"quenda-sim", "--nonsense"}, bad, &msg));
    }
};

QTEST_GUILESS_MAIN(TestSimDevice)
#include "test_sim_device.moc"
