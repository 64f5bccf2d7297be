// The command-line almanac: output for good arguments, a clear refusal of bad ones.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// The defaults read as a crash with exit code -1 and no output, which is what a run that timed out
// returns, so any check on crashed or exitCode then fails.
struct Run {
    int exitCode = -1;
    bool crashed = true;
    QString out, err;
};

// Runs the almanac binary from the directory named by QUENDA_BIN with TZ set to tz, so that
// "--zone system" resolves the same way on every machine, and waits up to 20 seconds for it to
// finish.
Run Almanac(const QStringList& args, const QString& tz = QStringLiteral("UTC")) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TZ is changed only in this copy of the environment; every other variable of the test process
    // is passed through unchanged.
    env.insert(QStringLiteral("TZ"), tz);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("QUENDA_BIN") + QStringLiteral("/almanac"), args);
    Run r;
    // On a timeout the child is killed and waited for again, so the QProcess is not destroyed
    // while the child still runs; the returned Run keeps its defaults.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // exitCode is only meaningful after a normal exit, so the crash flag is recorded beside it.
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Each option is followed by its value, which the with() helper in badArguments_data relies on to
// replace a value by its position.
const QStringList Frankfurt = {"--lat", "50.1", "--lon", "8.5", "--zone", "1", "--date", "2026-12-08"};

} // namespace

class TestAlmanac : public QObject {
    Q_OBJECT
private slots:
    // Every test builds the binary path from QUENDA_BIN, so the whole class is skipped when it is
    // unset.
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QUENDA_BIN")) QSKIP("QUENDA_BIN is not set");
    }

    // The help text must name every option that the other tests pass.
    void help() {
        const Run r = Almanac({"--help"});
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 0);
        for (const char* opt : {"--lat", "--lon", "--zone", "--date", "--to", "--time", "--json"})
            QVERIFY2(r.out.contains(QLatin1String(opt)), opt);
    }

    void textForOneDay() {
        const Run r = Almanac(Frankfurt);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        // With no --time the header line shows noon, and "--zone 1" prints as UTC+1.
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("2026-12-08 12:00 UTC+1")));
        // Frankfurt in early December: sunrise about 08:12, sunset about 16:23 CET.
        QVERIFY2(lines[1].contains(
                     QRegularExpression(QStringLiteral("^Sun: Azimuth: [0-9.]+\u00b0, Alt: [0-9.]+\u00b0, "
                                                       "Rise: 08:1[0-4], Set: 16:2[1-5], Length of day: "
                                                       "08:[01][0-9] hours$"))),
                 qPrintable(lines[1]));
        // The moon line must end with an illuminated percentage.
        QVERIFY2(lines[2].contains(QRegularExpression(QStringLiteral("^Moon: Azimuth: .*Phase: [0-9.]+%$"))),
                 qPrintable(lines[2]));
        QVERIFY(r.out.contains(QStringLiteral("Twilight: civil ")));
        QVERIFY(r.out.contains(QStringLiteral("Sidereal time: Greenwich ")));
        QVERIFY(r.out.contains(QStringLiteral("Moon phase: ")));
    }

    // Three days (8 to 10 December) times two --time values give six entries, ordered by date and
    // then by time: a[1] is 8 December at 18:30 and a[5] is 10 December.
    void jsonForARange() {
        QStringList args = Frankfurt;
        args << "--to"
             << "2026-12-10"
             << "--time"
             << "06:00"
             << "--time"
             << "18:30"
             << "--json";
        const Run r = Almanac(args);
        QCOMPARE(r.exitCode, 0);
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &e);
        QCOMPARE(e.error, QJsonParseError::NoError);
        const QJsonArray a = doc.array();
        QCOMPARE(a.size(), 6);
        QCOMPARE(a[0][QStringLiteral("date")].toString(), QStringLiteral("2026-12-08"));
        QCOMPARE(a[1][QStringLiteral("time")].toString(), QStringLiteral("18:30"));
        QCOMPARE(a[5][QStringLiteral("date")].toString(), QStringLiteral("2026-12-10"));
        for (const QJsonValue& v : a) {
            const QJsonObject sun = v[QStringLiteral("sun")].toObject();
            const QJsonObject moon = v[QStringLiteral("moon")].toObject();
            QVERIFY(sun[QStringLiteral("rise")].isDouble());
            // Event times are doubles in hours, as the ephemeris test shows by multiplying them by
            // 60; civil dawn must come before sunrise.
            QVERIFY(sun[QStringLiteral("civilDawn")].toDouble() < sun[QStringLiteral("rise")].toDouble());
            QVERIFY(moon[QStringLiteral("illuminated")].toDouble() < 0.1); // new moon on 9 December
            // A moon event may be null on a day when it does not happen.
            for (const char* k : {"rise", "set", "transit", "lowerTransit"})
                QVERIFY(moon[QLatin1String(k)].isDouble() || moon[QLatin1String(k)].isNull());
            QVERIFY(v[QStringLiteral("sunLine")].toString().startsWith(QStringLiteral("Sun: ")));
        }
        // Numbers are not rounded to the text's precision.
        const double alt = a[0][QStringLiteral("sun")][QStringLiteral("altitudeDeg")].toDouble();
        // The altitude must differ from its value rounded to one decimal, showing that the JSON
        // carries more than the text's precision.
        QVERIFY(alt != std::round(alt * 10) / 10);
    }

    // The duplicated 06:00 collapses into one entry, so a one-day range yields two entries.
    void repeatedTimesOnceAndLongRequestsRefused() {
        QStringList args = Frankfurt;
        args << "--time"
             << "06:00"
             << "--time"
             << "06:00"
             << "--time"
             << "07:00"
             << "--json";
        const Run r = Almanac(args);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).array().size(), 2);

        QStringList many = Frankfurt;
        many << "--to"
             << "2036-12-01";
        // The 24 half-hour times plus 12:00 give 25 distinct times; over about 3,650 days that is
        // roughly 91,000 entries, which is refused with exit code 2, nothing on stdout and a
        // message mentioning entries.
        for (int h = 0; h < 24; ++h)
            many << "--time" << QStringLiteral("%1:30").arg(h, 2, 10, QLatin1Char('0'));
        many << "--time"
             << "12:00";
        const Run refused = Almanac(many);
        QCOMPARE(refused.exitCode, 2);
        QVERIFY(refused.out.isEmpty());
        QVERIFY(refused.err.contains(QStringLiteral("entries")));
    }

    // "33.9S" must equal "--lat=-33.9", a lowercase "e" must equal plain east, and "+11" must
    // equal "11". The "=" form keeps a negative value from being read as an option. Both outputs
    // must match exactly.
    void hemisphereLettersAndNegativeValues() {
        const Run a =
            Almanac({"--lat", "33.9S", "--lon", "151.2e", "--zone", "+11", "--date", "2026-01-15", "--json"});
        const Run b =
            Almanac({"--lat=-33.9", "--lon", "151.2", "--zone", "11", "--date", "2026-01-15", "--json"});
        QCOMPARE(a.exitCode, 0);
        QCOMPARE(b.exitCode, 0);
        QCOMPARE(a.out, b.out);
        // A west longitude and a negative zone are given as signed numbers, and the header shows
        // UTC-5.
        const Run w = Almanac({"--lat", "40.7", "--lon", "-74", "--zone", "-5", "--date", "2026-07-04"});
        QCOMPARE(w.exitCode, 0);
        QVERIFY(w.out.contains(QStringLiteral("UTC-5")));
    }

    void systemZoneFollowsRules_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("zone");
        QTest::newRow("winter") << "2026-12-08" << 1;
        QTest::newRow("summer") << "2026-07-01" << 2;
    }
    // With TZ set to Europe/Berlin, "--zone system" must report the offset in force on the given
    // date: 1 in winter and 2 in daylight time.
    void systemZoneFollowsRules() {
        QFETCH(QString, date);
        QFETCH(int, zone);
        const Run r = Almanac({"--lat", "50.1", "--lon", "8.5", "--zone", "system", "--date", date, "--json"},
                              QStringLiteral("Europe/Berlin"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).array()[0][QStringLiteral("zoneHours")].toInt(),
                 zone);
    }

    // Zones half or three quarters of an hour off whole hours, in standard and in
    // daylight time, against a standard ephemeris (upper limb, 34' of refraction) for the
    // local day of the system's zone: the sun within a minute, the moon, whose short
    // series is good to a minute or two, within two.
    void fractionalZonesAgreeWithEphemeris_data() {
        // Each "where" string holds the TZ name, latitude, longitude and date separated by spaces,
        // and is split into four fields.
        QTest::addColumn<QStringList>("where"); // zone, latitude, longitude, date
        QTest::addColumn<double>("zone");
        QTest::addColumn<QList<double>>("minutes"); // sunrise, sunset, moonrise, moonset
        // The lambda turns HHMM.mm into minutes: 607.43 becomes 6*60 + 7.43 = 367.43. Negative
        // entries stay as markers for an event that does not happen that day.
        auto row = [](const char* tag, const char* where, double zone, QList<double> hhmm) {
            for (double& t : hhmm)
                t = t < 0 ? t : std::floor(t / 100) * 60 + std::fmod(t, 100);
            QTest::newRow(tag) << QString::fromLatin1(where).split(' ') << zone << hhmm;
        };
        row("Kolkata", "Asia/Kolkata 22.57 88.36 2026-12-13", 5.5, {607.43, 1653.73, 918.86, 2031.36});
        row("St John's", "America/St_Johns 47.56 -52.71 2026-12-13", -3.5,
            {740.52, 1609.50, 1052.66, 2026.37});
        // The moonset 35.05 means 00:35 on the local day, that is 35.05 minutes.
        row("St John's summer", "America/St_Johns 47.56 -52.71 2026-06-21", -2.5,
            {503.30, 2102.07, 1251.33, 35.05});
        row("Adelaide summer", "Australia/Adelaide -34.93 138.60 2026-12-13", 10.5,
            {555.40, 2023.91, 910.95, 2333.05});
        // The -1 requires that the moonset be null in the JSON.
        row("Adelaide", "Australia/Adelaide -34.93 138.60 2026-06-21", 9.5, {723.18, 1711.48, 1146.63, -1});
        row("Tehran", "Asia/Tehran 35.69 51.39 2026-12-13", 3.5, {705.27, 1651.71, 1016.71, 2040.90});
        // A zone of 5.75 hours is +5:45.
        row("Kathmandu", "Asia/Kathmandu 27.71 85.32 2026-12-13", 5.75, {645.34, 1710.13, 955.97, 2050.23});
    }
    void fractionalZonesAgreeWithEphemeris() {
        QFETCH(QStringList, where);
        QFETCH(double, zone);
        const QString &tz = where[0], &lat = where[1], &lon = where[2], &date = where[3];
        QFETCH(QList<double>, minutes);
        const Run r = Almanac({"--lat", lat, "--lon", lon, "--zone", "system", "--date", date, "--json"}, tz);
        QCOMPARE(r.exitCode, 0);
        // The same offset given as hours and minutes.
        const int m = int(std::lround(std::fabs(zone) * 60));
        const QString given = QStringLiteral("%1%2:%3")
                                  .arg(zone < 0 ? "-" : "+")
                                  .arg(m / 60)
                                  .arg(m % 60, 2, 10, QLatin1Char('0'));
        // The explicit offset, run under the default UTC TZ, must produce the same JSON as the
        // system zone did.
        QCOMPARE(Almanac({"--lat", lat, "--lon", lon, "--zone", given, "--date", date, "--json"}).out, r.out);
        const QJsonObject day = QJsonDocument::fromJson(r.out.toUtf8()).array()[0].toObject();
        // zoneHours carries fractional hours, so it is compared as a double.
        QCOMPARE(day[QStringLiteral("zoneHours")].toDouble(), zone);
        const QJsonObject sun = day[QStringLiteral("sun")].toObject();
        const QJsonObject moon = day[QStringLiteral("moon")].toObject();
        const QJsonValue shown[4] = {sun[QStringLiteral("rise")], sun[QStringLiteral("set")],
                                     moon[QStringLiteral("rise")], moon[QStringLiteral("set")]};
        for (int i = 0; i < 4; ++i) {
            if (minutes[i] < 0) {
                QVERIFY2(shown[i].isNull(), qPrintable(QString::number(i)));
                continue;
            }
            const double off = shown[i].toDouble(-99) * 60 - minutes[i];
            // The sun events (i 0 and 1) must be within one minute and the moon events within two.
            QVERIFY2(std::fabs(off) < (i < 2 ? 1 : 2),
                     qPrintable(QStringLiteral("event %1 off by %2 min").arg(i).arg(off)));
        }
    }

    void badArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Replaces the value after an option already in Frankfurt, or appends the option with its
        // value when absent (as for --time, --to and unknown options).
        auto with = [](const QString& opt, const QString& value) {
            QStringList a = Frankfurt;
            const int i = int(a.indexOf(opt));
            if (i >= 0)
                a[i + 1] = value;
            else
                a << opt << value;
            return a;
        };
        QTest::newRow("30 February") << with("--date", "2026-02-30") << "does not exist";
        QTest::newRow("month 13") << with("--date", "2026-13-01") << "does not exist";
        QTest::newRow("date garbage") << with("--date", "tomorrow") << "YYYY-MM-DD";
        QTest::newRow("date with trailing text") << with("--date", "2026-12-08x") << "YYYY-MM-DD";
        // Dates are accepted only from 1900-03-01 to 2100-02-28.
        QTest::newRow("before 1900-03-01") << with("--date", "1900-02-28") << "outside";
        QTest::newRow("after 2100-02-28") << with("--date", "2100-03-01") << "outside";
        QTest::newRow("latitude 91") << with("--lat", "91") << "out of range";
        QTest::newRow("latitude -90.5") << with("--lat", "-90.5") << "out of range";
        QTest::newRow("latitude NaN") << with("--lat", "nan") << "not a number";
        QTest::newRow("latitude inf") << with("--lat", "inf") << "not a number";
        QTest::newRow("latitude garbage") << with("--lat", "fifty") << "not a number";
        QTest::newRow("latitude empty") << with("--lat", "") << "not a number";
        // A minus sign together with a hemisphere letter is refused.
        QTest::newRow("sign and letter") << with("--lat", "-50S") << "either a sign";
        QTest::newRow("latitude letter on longitude") << with("--lon", "8.5N") << "not a number";
        QTest::newRow("longitude 181") << with("--lon", "181") << "out of range";
        // A decimal zone is refused; a fractional offset can only be given as hours:minutes.
        QTest::newRow("zone 1.5") << with("--zone", "1.5") << "whole hours";
        QTest::newRow("zone 5:60") << with("--zone", "5:60") << "hours:minutes";
        QTest::newRow("zone 14:30") << with("--zone", "14:30") << "out of range";
        QTest::newRow("zone 15") << with("--zone", "15") << "out of range";
        QTest::newRow("zone garbage") << with("--zone", "CET") << "whole hours";
        QTest::newRow("time 24:00") << with("--time", "24:00") << "does not exist";
        QTest::newRow("time 7:60") << with("--time", "7:60") << "does not exist";
        QTest::newRow("time garbage") << with("--time", "noon") << "HH:MM";
        QTest::newRow("range backwards") << with("--to", "2026-12-01") << "before";
        QTest::newRow("range too long") << with("--to", "2040-01-01") << "longer than";
        // This list has no latitude and no date.
        QTest::newRow("missing latitude") << QStringList{"--lon", "8.5"} << "required";
        // A trailing option with nothing after it is refused.
        QTest::newRow("missing value") << QStringList{"--lat"} << "Missing value";
        QTest::newRow("unknown option") << with("--frobnicate", "1") << "Unknown option";
        QTest::newRow("stray argument") << (QStringList(Frankfurt) << "extra") << "unexpected";
        // Giving an option a second time is an error; the later value does not replace the first.
        QTest::newRow("latitude twice") << (QStringList(Frankfurt) << "--lat"
                                                                   << "10")
                                        << "more than once";
    }
    // Every refusal must exit normally with code 2, print nothing on stdout and put a message
    // starting with "almanac: " on stderr.
    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = Almanac(args);
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(QStringLiteral("almanac: ")), qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
};

// Runs without a GUI application, since all the work happens in the child process.
QTEST_GUILESS_MAIN(TestAlmanac)
#include "test_almanac.moc"
