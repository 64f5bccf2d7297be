// The computer's zone turned into the device's rules, checked against the zone's own
// changes by a model of how the device keeps its clock.
#include "values/time_zone_rules.h"

#include <QTest>

#include <set>

using namespace quenda;

Q_DECLARE_METATYPE(quenda::ZoneTransition)

namespace {

// The device's offset (seconds east of UTC) at a moment, from its rules alone: daylight
// time from the daylight rule's change to the standard rule's, each on the rule's
// weekday on or before the rule's day, at the rule's hour of the time then in force.
int deviceOffset(const ZoneRules& r, qint64 utc) {
    const int standard = r.bias * 60, daylight = standard + 3600;
    if (r.daylight.month == 0) return standard;
    const int year = QDateTime::fromSecsSinceEpoch(utc + standard, Qt::UTC).date().year();
    auto change = [year](const ZoneTransition& rule, int before) {
        QDate d(year, rule.month, rule.day);
        while (d.dayOfWeek() % 7 != rule.dayOfWeek)
            d = d.addDays(-1);
        return QDateTime(d, QTime(rule.hour, 0), Qt::UTC).toSecsSinceEpoch() - before;
    };
    const qint64 toDaylight = change(r.daylight, standard), toStandard = change(r.standard, daylight);
    const bool inDaylight = toDaylight < toStandard ? utc >= toDaylight && utc < toStandard
                                                    : utc >= toDaylight || utc < toStandard;
    return inDaylight ? daylight : standard;
}

bool same(const ZoneTransition& a, const ZoneTransition& b) {
    return a.month == b.month && a.day == b.day && a.hour == b.hour && a.dayOfWeek == b.dayOfWeek;
}

const ZoneTransition none{};

} // namespace

class TestTimeZoneRules : public QObject {
    Q_OBJECT
private slots:
    // Zones of every kind, for two years each. What the rules say is compared with the
    // zone's own offsets everywhere they could differ: at the start and around every
    // change of the zone and of the device.
    void rulesKeepTheZonesTime_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("expressed");
        QTest::addColumn<int>("bias"); // at the start of the year when not expressed
        for (int year : {2026, 2027}) {
            auto row = [year](const char* zone, bool expressed, int bias) {
                QTest::addRow("%s %d", zone, year) << QByteArray(zone) << expressed << bias;
            };
            row("Europe/Berlin", true, 60);
            row("Europe/London", true, 0);
            // Irish winter time is the zone's "daylight" time, an hour behind summer.
            row("Europe/Dublin", true, 0);
            // Daylight time leaves for the weeks of Ramadan, which move with the moon.
            row("Africa/Casablanca", false, 60);
            row("America/New_York", true, -300);
            row("America/Santiago", true, -240);
            row("Australia/Sydney", true, 600);
            row("Pacific/Auckland", true, 720);
            row("Asia/Kolkata", true, 330);
            row("Asia/Tehran", true, 210);
            row("America/St_Johns", true, -210);
            row("Asia/Kathmandu", true, 345);
            row("Australia/Adelaide", true, 570);
            // A daylight shift of half an hour; January is summer there.
            row("Australia/Lord_Howe", false, 660);
            row("UTC", true, 0);
        }
    }
    void rulesKeepTheZonesTime() {
        QFETCH(QByteArray, zone);
        QFETCH(bool, expressed);
        QFETCH(int, bias);
        const int year = QByteArray(QTest::currentDataTag()).right(4).toInt();
        const QTimeZone tz(zone);
        if (!tz.isValid()) QSKIP("the system has no data for this zone");
        const std::optional<ZoneRules> r = zoneRules(tz, year);
        QVERIFY(r);
        QCOMPARE(r->expressed, expressed);
        QCOMPARE(r->bias, bias);

        const QDateTime from(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime to(QDate(year + 2, 1, 1), QTime(0, 0), Qt::UTC);
        std::set<qint64> moments{from.toSecsSinceEpoch()};
        for (const QTimeZone::OffsetData& t : tz.transitions(from, to))
            moments.insert(t.atUtc.toSecsSinceEpoch());
        if (r->daylight.month)
            for (qint64 t = from.toSecsSinceEpoch(); t < to.toSecsSinceEpoch(); t += 3600)
                if (deviceOffset(*r, t) != deviceOffset(*r, t + 3600)) moments.insert(t + 3600);
        QVERIFY(expressed || r->setAgainAt.isValid());
        const qint64 until = expressed ? to.toSecsSinceEpoch() : r->setAgainAt.toSecsSinceEpoch();
        // Before it is due to be set again the device keeps the zone's time; then it does not.
        for (qint64 m : moments)
            for (qint64 t : {m - 1, m})
                if (t >= from.toSecsSinceEpoch() && t < until)
                    QVERIFY2(deviceOffset(*r, t) ==
                                 tz.offsetFromUtc(QDateTime::fromSecsSinceEpoch(t, Qt::UTC)),
                             qPrintable(QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate)));
        if (!expressed) {
            QVERIFY(same(r->daylight, none) && same(r->standard, none));
            QVERIFY(deviceOffset(*r, until) != tz.offsetFromUtc(r->setAgainAt));
        }
    }

    // The device's fields for zones with daylight saving, northern and southern.
    void rulesOfZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("year");
        QTest::addColumn<ZoneTransition>("daylight");
        QTest::addColumn<ZoneTransition>("standard");
        // Last Sundays of March and October.
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << 2024 << ZoneTransition{3, 31, 2, 0}
                                << ZoneTransition{10, 31, 3, 0};
        // Dublin changes as London does (an hour earlier than Berlin), whatever its tables
        // call daylight time.
        QTest::newRow("Dublin") << QByteArray("Europe/Dublin") << 2026 << ZoneTransition{3, 31, 1, 0}
                                << ZoneTransition{10, 31, 2, 0};
        // Second Sunday of March, first of November.
        QTest::newRow("New York") << QByteArray("America/New_York") << 2024 << ZoneTransition{3, 14, 2, 0}
                                  << ZoneTransition{11, 7, 2, 0};
        // Southern hemisphere: daylight time begins late in the year.
        QTest::newRow("Sydney") << QByteArray("Australia/Sydney") << 2024 << ZoneTransition{10, 7, 2, 0}
                                << ZoneTransition{4, 7, 3, 0};
        // Midnight changes, on the first Sundays of September and April.
        QTest::newRow("Santiago") << QByteArray("America/Santiago") << 2027 << ZoneTransition{9, 7, 0, 0}
                                  << ZoneTransition{4, 7, 0, 0};
    }
    void rulesOfZone() {
        QFETCH(QByteArray, zone);
        QFETCH(int, year);
        QFETCH(ZoneTransition, daylight);
        QFETCH(ZoneTransition, standard);
        const QTimeZone tz(zone);
        if (!tz.isValid()) QSKIP("the system has no data for this zone");
        const auto r = zoneRules(tz, year);
        QVERIFY(r && r->expressed);
        QVERIFY(same(r->daylight, daylight));
        QVERIFY(same(r->standard, standard));
    }

    // A zone the form cannot express gets the offset in force at the moment it is set,
    // and the zone's next change.
    void offsetInForceNow() {
        const QTimeZone tz("Africa/Casablanca");
        if (!tz.isValid()) QSKIP("the system has no data for this zone");
        const QDateTime summer(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
        const auto r = zoneRules(tz, summer);
        QVERIFY(r && !r->expressed);
        QCOMPARE(r->bias * 60, tz.offsetFromUtc(summer));
        const QTimeZone::OffsetData next = tz.nextTransition(summer);
        QCOMPARE(r->setAgainAt, next.atUtc);
        QVERIFY(next.offsetFromUtc != tz.offsetFromUtc(summer));
    }

    void invalidZoneGivesNothing() {
        QVERIFY(!zoneRules(QTimeZone("No/Such_Zone"), 2024));
        QVERIFY(!zoneRules(QTimeZone::utc(), QDateTime()));
    }

    // The last occurrence is the month's last day, short months included.
    void dayOfOccurrence_data() {
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("day");
        QTest::newRow("second") << 3 << 2 << 14;
        QTest::newRow("last of 31") << 1 << 5 << 31;
        QTest::newRow("last of 30") << 9 << 5 << 30;
        QTest::newRow("last of February") << 2 << 5 << 28;
        QTest::newRow("fourth of February") << 2 << 4 << 28;
    }
    void dayOfOccurrence() {
        QFETCH(int, month);
        QFETCH(int, occurrence);
        QFETCH(int, day);
        QCOMPARE(ruleDay(month, occurrence), day);
    }
};

QTEST_APPLESS_MAIN(TestTimeZoneRules)
#include "test_time_zone_rules.moc"
