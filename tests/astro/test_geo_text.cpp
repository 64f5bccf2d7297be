// The place-and-clock figures and their two text lines.
#include "astro/geo_text.h"

#include <QTest>
#include <cmath>

using namespace quenda;

namespace {

// Turns the library's std::string results into QString, so every check below compares against
// QStringLiteral expectations.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Figures chosen to give the page's sample lines.
GeoFigures SampleFigures() {
    GeoFigures f;
    // Angles are stored in radians. Radians() turns the degree figures into radians, and the lines
    // print them back in degrees with one decimal (231.4 gives "231.4°").
    f.sun.Azimuth = Radians(231.4);
    f.sun.Altitude = Radians(12.8);
    // Event times are decimal hours: 7 + 52/60 ≈ 7.8667 prints as 07:52. With the set at 16:31 the
    // day length becomes 16:31 − 07:52 = 08:39.
    f.sunEvents.Rise = 7 + 52.0 / 60;
    f.sunEvents.Set = 16 + 31.0 / 60;
    f.moon.Azimuth = Radians(75.2);
    f.moon.Altitude = Radians(-3.1);
    // The phase is a fraction of one, and 0.873 prints as "87.3%" in the moon line.
    f.moon.Phase = 0.873;
    f.moonEvents.Rise = 15 + 10.0 / 60;
    // This moon sets (06:02) earlier in the day than it rises (15:10), and the moon line still
    // prints Rise before Set.
    f.moonEvents.Set = 6 + 2.0 / 60;
    return f;
}

// This lookup changes only the Altitude key's text and passes every other key to GeoEnglishText.
// The sample lines therefore show the long word where the English table has a short one.
GeoTextStyle LongAltitude() {
    GeoTextStyle s;
    s.text = [](std::string_view key) {
        return key == "Altitude" ? std::string("Altitude") : std::string(GeoEnglishText(key));
    };
    return s;
}

} // namespace

class TestGeoText : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a value, a separator and the expected text. Values are rounded to one decimal
    // and a trailing ".0" is dropped, so 17.0 gives "17" and 99.96 rounds to 100.0, which gives
    // "100".
    void formatDecimal1_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::newRow("one decimal") << 231.44 << "."
                                     << "231.4";
        QTest::newRow("trailing zero dropped") << 17.0 << "."
                                               << "17";
        QTest::newRow("rounds up to whole") << 99.96 << "."
                                            << "100";
        QTest::newRow("negative") << -3.14 << "."
                                  << "-3.1";
        // −0.04 rounds to −0.0, and the expected text carries no minus sign.
        QTest::newRow("negative zero shows 0") << -0.04 << "."
                                               << "0";
        QTest::newRow("comma") << 12.84 << ","
                               << "12,8";
        // A NaN input must still give text; "NaN" is expected rather than a crash or an empty
        // string.
        QTest::newRow("NaN does not crash") << std::nan("") << "."
                                            << "NaN";
    }
    void formatDecimal1() {
        QFETCH(double, value);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(Q(FormatDecimal1(value, separator.toStdString())), text);
    }

    // This compares the full sun and moon lines for SampleFigures. Only the sun line carries the
    // derived day length, 16:31 − 07:52 = 08:39 hours.
    void sampleLines() {
        const GeoFigures f = SampleFigures();
        const GeoTextStyle style = LongAltitude();
        QCOMPARE(Q(GeoSunLine(f, style)),
                 QStringLiteral("Sun: Azimuth: 231.4\u00b0, Altitude: 12.8\u00b0, Rise: 07:52, "
                                "Set: 16:31, Length of day: 08:39 hours"));
        QCOMPARE(Q(GeoMoonLine(f, style)),
                 QStringLiteral("Moon: Azimuth: 75.2\u00b0, Altitude: -3.1\u00b0, Rise: "
                                "15:10, Set: 06:02, Phase: 87.3%"));
        // GeoText is the sun line and then the moon line, each ending in a newline.
        QCOMPARE(Q(GeoText(f, style)), Q(GeoSunLine(f, style) + "\n" + GeoMoonLine(f, style) + "\n"));
    }

    // Without a lookup the English table's texts are used ("Alt" for the altitude).
    void englishFallback() {
        const GeoFigures f = SampleFigures();
        // Only the start of the line is compared, so the rest of the sun line may change without
        // affecting this check.
        QVERIFY(Q(GeoSunLine(f))
                    .startsWith(QStringLiteral("Sun: Azimuth: 231.4\u00b0, Alt: 12.8\u00b0, Rise: 07:52")));
        QVERIFY(Q(GeoMoonLine(f)).endsWith(QStringLiteral("Phase: 87.3%")));
    }

    // This lookup answers every key it does not translate with the key itself. That is why
    // Azimuth, Set, DayLength and Hours appear as raw key names: an injected lookup replaces the
    // English table instead of falling back to it.
    void injectedTextsAndSeparator() {
        GeoTextStyle style;
        style.decimalSeparator = ",";
        style.text = [](std::string_view key) {
            if (key == "Sun") return std::string("Sonne");
            if (key == "Altitude") return std::string("H\u00f6he");
            if (key == "Rise") return std::string("Aufgang");
            return std::string(key);
        };
        // The comma separator changes only the decimals (231,4). The times keep their colon.
        QCOMPARE(
            Q(GeoSunLine(SampleFigures(), style)),
            QStringLiteral("Sonne: Azimuth: 231,4\u00b0, H\u00f6he: 12,8\u00b0, Aufgang: 07:52, Set: 16:31, "
                           "DayLength: 08:39 Hours"));
    }

    // Rise and set are hidden when they lie too close together. At 29 s apart they are hidden and
    // at 31 s apart they are shown, so the cut lies between the two.
    void riseAndSetOnlyWhenApart_data() {
        QTest::addColumn<double>("rise");
        QTest::addColumn<double>("set");
        QTest::addColumn<bool>("shown");
        QTest::newRow("equal") << 12.0 << 12.0 << false;
        QTest::newRow("29 s apart") << 12.0 << 12.0 + 29.0 / 3600 << false;
        QTest::newRow("31 s apart") << 12.0 << 12.0 + 31.0 / 3600 << true;
        QTest::newRow("normal day") << 8.0 << 16.0 << true;
    }
    void riseAndSetOnlyWhenApart() {
        QFETCH(double, rise);
        QFETCH(double, set);
        QFETCH(bool, shown);
        GeoFigures f = SampleFigures();
        // The same times go to both sun and moon, so one row tests both lines. The day length
        // follows the sun's pair, and Phase stays in the moon line in every case.
        f.sunEvents.Rise = f.moonEvents.Rise = rise;
        f.sunEvents.Set = f.moonEvents.Set = set;
        QCOMPARE(Q(GeoSunLine(f)).contains(QStringLiteral("Rise")), shown);
        QCOMPARE(Q(GeoSunLine(f)).contains(QStringLiteral("Length of day")), shown);
        QCOMPARE(Q(GeoMoonLine(f)).contains(QStringLiteral("Rise")), shown);
        QVERIFY(Q(GeoMoonLine(f)).contains(QStringLiteral("Phase")));
    }

    void missingMoonSetAndOvernightDay() {
        GeoFigures f = SampleFigures();
        // A missing set time prints as "--:--", while the rise on the same line still prints
        // normally.
        f.moonEvents.Set = astro::MissingTime;
        QVERIFY(Q(GeoMoonLine(f)).contains(QStringLiteral("Rise: 15:10, Set: --:--,")));
        // A rise at 22:00 and a set at 02:30 cross midnight. DayLength wraps to 24 − 22 + 2.5 =
        // 4.5 h, which prints as 04:30.
        f.sunEvents.Rise = 22;
        f.sunEvents.Set = 2.5;
        QCOMPARE(DayLength(f.sunEvents), 4.5);
        QVERIFY(Q(GeoSunLine(f)).contains(QStringLiteral("Length of day: 04:30 hours")));
    }

    // The device clock is local time: 12:00 at zone +1 is 11:00 UT.
    void momentFromLocalClock() {
        GeoMoment m;
        m.latDeg = 50.1;
        m.lonDeg = 8.5;
        m.day = 8;
        m.month = 12;
        m.year = 2026;
        m.hour = 12;
        m.minute = 30;
        m.zoneHours = 1;
        const GeoFigures f = ComputeGeo(m);
        // jd0 is expected at the start of the given date. Julian dates at 0h UT end in .5.
        QCOMPARE(f.jd0, 2461382.5);
        // Local 12:30 at zone +1 is 11:30 UT, so jd is jd0 + 11.5/24.
        QVERIFY(std::fabs(f.jd - (2461382.5 + 11.5 / 24)) < 1e-9);
        // jdT is expected to lie exactly 65 seconds (65/86400 days) after jd.
        QVERIFY(std::fabs(f.jdT - f.jd - 65.0 / 86400) < 1e-9);
        // Early December near 50 N: the sun is low in the south around noon.
        QVERIFY(std::fabs(Degrees(f.sun.Azimuth) - 180) < 10);
        QVERIFY(Degrees(f.sun.Altitude) > 14 && Degrees(f.sun.Altitude) < 19);
        QVERIFY(f.sunEvents.Rise > 8 && f.sunEvents.Rise < 8.5);
        QVERIFY(f.sunEvents.Set > 16.2 && f.sunEvents.Set < 16.6);
        // The observer's EclLat holds the given latitude in radians and is compared exactly.
        QCOMPARE(f.observer.EclLat, Radians(50.1));
    }

    // At 78 N in June the sun neither rises nor sets: no rise, set or day length.
    void midnightSunHasNoRiseSetPart() {
        GeoMoment m;
        m.latDeg = 78.2;
        m.lonDeg = 15.6;
        m.day = 21;
        m.month = 6;
        m.year = 2026;
        m.hour = 12;
        m.zoneHours = 2;
        const QString sun = Q(GeoSunLine(ComputeGeo(m)));
        // QVERIFY2 prints the whole sun line when the check fails.
        QVERIFY2(!sun.contains(QStringLiteral("Rise")), qPrintable(sun));
        QVERIFY(!sun.contains(QStringLiteral("Length")));
    }

    // Reykjavik, 28 January 2026: the waxing moon stays above the horizon all day; the
    // next evening it sets again.
    void moonUpAllDay() {
        GeoMoment m;
        m.latDeg = 64.15;
        m.lonDeg = -21.94;
        m.day = 28;
        m.month = 1;
        m.year = 2026;
        m.hour = 12;
        const QString line = Q(GeoMoonLine(ComputeGeo(m)));
        // When the moon neither rises nor sets on the day, both times print as "--:--", and the
        // phase still follows.
        QVERIFY2(line.contains(QStringLiteral(", Rise: --:--, Set: --:--, Phase: ")), qPrintable(line));
        m.day = 31;
        // Three days later the same place must show a real two-digit set time, matched by the
        // pattern.
        const QString later = Q(GeoMoonLine(ComputeGeo(m)));
        QVERIFY2(later.contains(QRegularExpression(QStringLiteral(", Set: \\d\\d:\\d\\d,"))),
                 qPrintable(later));
    }

    // A device clock full of garbage must not crash the page.
    void garbageClockDoesNotCrash() {
        // Every field is out of range: the latitude is far beyond ±90, the day and minute are
        // negative, and the month and hour are far too large.
        GeoMoment m;
        m.latDeg = 3276.7;
        m.lonDeg = -3276.8;
        m.day = -128;
        m.month = 127;
        m.year = 2127;
        m.hour = 127;
        m.minute = -128;
        m.zoneHours = 14;
        const GeoFigures f = ComputeGeo(m);
        QVERIFY(!GeoText(f).empty());
        // Besides giving text, the computed altitudes must be finite numbers, neither NaN nor
        // infinity.
        QVERIFY(std::isfinite(f.sun.Altitude) && std::isfinite(f.moon.Altitude));
    }
};

// No QApplication object is created, since these tests use only strings and computation.
QTEST_APPLESS_MAIN(TestGeoText)
#include "test_geo_text.moc"
