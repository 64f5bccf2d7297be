// The simulated controller (the demo device and quenda-sim) reports the levels the light
// model gives, at any moment without weather, in Auto and in Geo.
#include "light/light_model.h"
#include "sim/sim_device.h"

#include <QTest>
#include <atomic>
#include <cstring>
#include <memory>

using namespace quenda;
using namespace quenda::sim;

namespace {

struct ManualClock {
    std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(1000);
    SimDevice::Clock fn() const {
        auto p = ms;
        return [p] { return p->load(); };
    }
    void advance(int64_t d) { *ms += d; }
};

template <class R> R decode(const QByteArray& reply) {
    R r;
    const QByteArray bytes = QByteArray::fromHex(reply.mid(2, 2 * int(sizeof(R))));
    std::memcpy(&r, bytes.constData(), sizeof(R));
    return r;
}

light::Setup setupOf(const Records& r, QDate date) {
    light::Setup s;
    s.config = r.config;
    s.expert = r.expert;
    s.weather = r.weather;
    s.schedule = r.schedule;
    s.sumDate = date;
    return s;
}

} // namespace

class TestSimLight : public QObject {
    Q_OBJECT
private slots:
    void reportsTheModelsLevels_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("sum");
        QTest::newRow("Auto") << 1 << 100;
        QTest::newRow("Geo") << 2 << 100;
        QTest::newRow("Auto, sum 63") << 1 << 63;
        QTest::newRow("Geo, sum 37") << 2 << 37;
    }
    // Every 7 device minutes over two days: the info record on the wire against the
    // model for the records and the moment the device reports. The default device has
    // moon levels on three channels and Central European zone rules.
    void reportsTheModelsLevels() {
        QFETCH(int, mode);
        QFETCH(int, sum);
        ManualClock clk;
        DeviceOptions o;
        o.clock = QDateTime(QDate(2026, 5, 30), QTime(0, 0));
        SimDevice d(o, clk.fn());
        d.update([&](Records& r) {
            r.config.Mode = uint8_t(mode);
            r.config.CloudP = r.config.StormP = 0;
            r.weather.BalanceSum = uint8_t(sum);
            r.weather.Balance[2] = 70;
        });
        int compared = 0, lit = 0;
        for (int i = 0; i < 2 * 1440 / 7; ++i) {
            clk.advance(7 * 60000);
            const TInfo in = decode<TInfo>(d.handle("81").bytes);
            const Records r = d.records();
            const QDate date(2000 + in.Year, in.Month, in.Day);
            const double minute = in.Hour * 60 + in.Minute + in.Second / 60.0 + in.Centisecond / 6000.0;
            const light::Levels want = light::levelsAt(setupOf(r, date), {date, minute});
            for (int c = 0; c < kChannels; ++c) {
                QVERIFY2(std::abs(in.Channel[c] - want[size_t(c)]) <= 1,
                         qPrintable(QStringLiteral("%1 %2 channel %3: %4 against %5")
                                        .arg(date.toString(Qt::ISODate))
                                        .arg(minute)
                                        .arg(c)
                                        .arg(in.Channel[c])
                                        .arg(want[size_t(c)])));
                lit += in.Channel[c] > 0;
            }
            QCOMPARE(int(in.CurrentRow), light::currentLine(setupOf(r, date), {date, minute}));
            ++compared;
        }
        QVERIFY(compared > 400 && lit > compared);
    }

    // The ramp moves the sum at each midnight of the device's clock, and the levels with it.
    void sumRampsAtMidnight() {
        ManualClock clk;
        DeviceOptions o;
        o.clock = QDateTime(QDate(2026, 6, 1), QTime(23, 0));
        SimDevice d(o, clk.fn());
        d.update([](Records& r) {
            r.config.CloudP = r.config.StormP = 0;
            r.weather.BalanceSum = 60;
            r.expert.BalanceSumRamp = -7;
        });
        clk.advance(59 * 60000);
        QCOMPARE(int(decode<TExpertWeather>(d.handle("86").bytes).BalanceSum), 60);
        clk.advance(2 * 60000);
        QCOMPARE(int(decode<TExpertWeather>(d.handle("86").bytes).BalanceSum), 53);
        clk.advance(3 * 1440 * 60000);
        QCOMPARE(int(decode<TExpertWeather>(d.handle("86").bytes).BalanceSum), 32);
        d.update([](Records& r) { r.schedule.assign(1, TScheduleRow{}), r.schedule[0].Color16[0] = 4096; });
        QCOMPARE(int(decode<TInfo>(d.handle("81").bytes).Channel[0]), std::lround(4096 * 0.32));
    }

    // A thunderstorm that never ends with lightning most ticks: the channel whose weather
    // is off (delay 255) keeps its level through every flash; the one beside it flashes.
    void weatherOffKeepsTheLevelLive() {
        ManualClock clk;
        DeviceOptions o;
        o.clock = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
        SimDevice d(o, clk.fn());
        d.update([](Records& r) {
            r.config.Mode = 1;
            r.config.CloudP = 0;
            r.config.StormP = 65535;
            r.config.StormD = 1;
            r.weather.LightningP = 60000;
            r.weather.StormAlpha = 30;
            r.weather.BalanceSum = 100;
            r.weather.Balance[0] = r.weather.Balance[1] = 100;
            r.weather.MoonColor16[0] = r.weather.MoonColor16[1] = 0;
            r.weather.WeatherDelay[0] = 255;
            r.weather.WeatherDelay[1] = 0;
            r.weather.LightningMask[0] = r.weather.LightningMask[1] = 255;
            r.schedule.assign(1, TScheduleRow{});
            r.schedule[0].Color16[0] = r.schedule[0].Color16[1] = 2048;
            r.schedule[0].Switch = 0xC0;
        });
        int flashed = 0;
        for (int i = 0; i < 200; ++i) {
            clk.advance(1300);
            const TInfo in = decode<TInfo>(d.handle("81").bytes);
            QCOMPARE(int(in.Channel[0]), 2048);
            flashed += in.Channel[1] == 4096;
        }
        QVERIFY(flashed > 20);
    }

    // The demo device keeps Central European time in its own encoding: daylight saving
    // from the last Sunday of March to the last Sunday of October, an hour ahead of UTC+1.
    void demoZoneIsCentralEuropean() {
        const TExpert e = SimDevice::defaults(DeviceOptions{}).expert;
        QCOMPARE(int(e.Bias), 60);
        const struct {
            QDate date;
            int minute, offset;
        } days[] = {{{2027, 2, 28}, 720, 60},  {{2027, 3, 27}, 720, 60},   {{2027, 3, 28}, 119, 60},
                    {{2027, 3, 28}, 180, 120}, {{2027, 10, 30}, 720, 120}, {{2027, 10, 31}, 179, 120},
                    {{2027, 10, 31}, 180, 60}, {{2026, 3, 29}, 720, 120}};
        for (const auto& d : days)
            QVERIFY2(light::deviceOffsetMinutes(e, d.date, d.minute) == d.offset,
                     qPrintable(d.date.toString(Qt::ISODate)));
    }
};

QTEST_GUILESS_MAIN(TestSimLight)
#include "test_sim_light.moc"
