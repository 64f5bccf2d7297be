// Count and duration to the device's start and end chances and back.
#include "values/weather_rates.h"

#include <QTest>

using namespace quenda;

namespace {
struct Setting {
    const char* name;
    RateRange range;
    uint16_t (*forward)(int64_t);
    std::optional<int64_t> (*back)(uint16_t, std::optional<int64_t>);
};
const Setting kSettings[] = {
    {"clouds per day", kCloudsPerDay, CloudStart,
     [](uint16_t c, std::optional<int64_t> s) { return std::optional(CloudsPerDay(c, s)); }},
    {"cloud seconds", kCloudSeconds, CloudEnd, CloudSeconds},
    {"storms per week", kStormsPerWeek, StormStart,
     [](uint16_t c, std::optional<int64_t> s) { return std::optional(StormsPerWeek(c, s)); }},
    {"storm minutes", kStormMinutes, StormEnd, StormMinutes},
};
} // namespace

class TestWeatherRates : public QObject {
    Q_OBJECT
private slots:
    // The chances the device is sent, and what a received chance shows when the bar
    // holds nothing that gives it: the count nearest the chance's mean that gives it.
    void chancesAndReadBack_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("chance");
        QTest::addColumn<int>("back");
        QTest::newRow("3000 clouds") << 0 << 3000 << 1820 << 3000;
        QTest::newRow("24 clouds") << 0 << 24 << 14 << 24;
        QTest::newRow("1 cloud, below resolution") << 0 << 1 << 0 << 0;
        QTest::newRow("900 s") << 1 << 900 << 58 << 903;
        QTest::newRow("300 s") << 1 << 300 << 174 << 301;
        QTest::newRow("0 s") << 1 << 0 << 0xFFFF << 0;
        QTest::newRow("1000 storms") << 2 << 1000 << 1387 << 1000;
        // 256 * 2^23 is 2^31: the count term must not overflow 32 bits.
        QTest::newRow("256 storms") << 2 << 256 << 355 << 256;
        QTest::newRow("1 storm a week") << 2 << 1 << 1 << 1;
        QTest::newRow("200 min") << 3 << 200 << 69 << 202;
        QTest::newRow("1 min") << 3 << 1 << 13981 << 1;
        // Beyond any track bar: the chance saturates instead of wrapping to a small one.
        QTest::newRow("clouds beyond the field") << 0 << 200000 << 0xFFFF << 107999;
    }
    void chancesAndReadBack() {
        QFETCH(int, setting);
        QFETCH(int, value);
        const Setting& s = kSettings[setting];
        const uint16_t chance = s.forward(value);
        QTEST(int(chance), "chance");
        QTEST(int(s.back(chance, std::nullopt).value()), "back");
    }

    // Over every position of every bar: what the user set reads back unchanged, so no
    // round trip through the device moves it; any chance reads back as a setting that
    // gives that chance again; a count below the device's resolution never stands for
    // the chance 0 it gives.
    void noDriftOverEveryBar() {
        for (const Setting& s : kSettings) {
            for (int v = s.range.lo; v <= s.range.hi; ++v) {
                const uint16_t chance = s.forward(v);
                const bool belowResolution = v > 0 && chance == 0;
                const auto kept = s.back(chance, v);
                QVERIFY2(kept.has_value(), s.name);
                if (belowResolution)
                    QVERIFY2(*kept == 0, s.name);
                else
                    QVERIFY2(*kept == v, qPrintable(QStringLiteral("%1 %2").arg(s.name).arg(v)));
                // Another position on the bar: the chance's own setting.
                const auto fresh = s.back(chance, v == s.range.lo ? s.range.hi : s.range.lo);
                QVERIFY2(fresh && s.forward(*fresh) == chance,
                         qPrintable(QStringLiteral("%1 %2").arg(s.name).arg(v)));
            }
        }
        // An end chance of 0 (never sent by the page) tells no duration.
        QVERIFY(!CloudSeconds(0).has_value());
        QVERIFY(!StormMinutes(0, 5).has_value());
    }
};

QTEST_APPLESS_MAIN(TestWeatherRates)
#include "test_weather_rates.moc"
