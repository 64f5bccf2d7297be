// Sun and moon computations: fixed cases, published reference values, and the
// consistency of event times with the positions at those times.
#include "astro/astro.h"

#include <QTest>
#include <cmath>
#include <vector>

using namespace quenda;

namespace {

constexpr double Pi = astro::Pi;

// Angle difference reduced to [-pi, pi).
double Wrapped(double a) {
    a = std::fmod(a + Pi, 2 * Pi);
    if (a < 0) a += 2 * Pi;
    return a - Pi;
}

double Hms(double h, double m, double s) {
    return h + m / 60 + s / 3600;
}

// Universal-time moment of a zone time on the local day that starts at jd0's date.
double MomentJd(double jd0, int zone, double zoneHours) {
    return jd0 + (zoneHours - zone) / 24;
}

double LstRad(double jd, double lonDeg) {
    return Radians(LocalSidereal(Radians(lonDeg), SiderealTime(jd)) * 15);
}

TBodyPosition SunAt(double jd, double latDeg, double lonDeg) {
    TBodyPosition s;
    SunPosition(s, LstRad(jd, lonDeg), Radians(latDeg), jd + astro::DeltaTDays);
    return s;
}

// Geocentric moon with horizon coordinates, the frame the event times refer to.
TBodyPosition MoonAt(double jd, double latDeg, double lonDeg) {
    const TBodyPosition noPlace;
    TBodyPosition s, m;
    SunPosition(s, 0, 0, jd + astro::DeltaTDays);
    MoonPosition(s, noPlace, m, 0, jd + astro::DeltaTDays);
    EquatorialToHorizon(m, LstRad(jd, lonDeg), Radians(latDeg));
    return m;
}

// Altitude of the centre at a visible rise or set: refraction, semi-diameter, parallax.
double RiseAltitude(const TBodyPosition& b) {
    return -(b.AngularDiameter / 2 - b.Parallax + astro::Refraction);
}

bool AllFinite(const TRiseSet& r) {
    for (double v : {r.Rise, r.Set, r.Transit, r.LowerTransit, r.AstroDawn, r.AstroDusk, r.NauticalDawn,
                     r.NauticalDusk, r.CivilDawn, r.CivilDusk})
        if (!std::isfinite(v)) return false;
    return true;
}

// Places on both sides of Greenwich and of the equator, zones east and west.
void Places() {
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zone");
    QTest::newRow("Frankfurt +1") << 50.1 << 8.5 << 1;
    QTest::newRow("Frankfurt summer time +2") << 50.1 << 8.5 << 2;
    QTest::newRow("Sydney +11") << -33.87 << 151.21 << 11;
    QTest::newRow("Tokyo +9") << 35.68 << 139.69 << 9;
    QTest::newRow("New York -5") << 40.71 << -74.01 << -5;
    QTest::newRow("Los Angeles -8") << 34.05 << -118.24 << -8;
    QTest::newRow("Quito -5") << -0.18 << -78.47 << -5;
    QTest::newRow("Auckland +13") << -36.85 << 174.76 << 13;
    QTest::newRow("Honolulu -10") << 21.31 << -157.86 << -10;
    QTest::newRow("Madrid +2") << 40.42 << -3.70 << 2;
}

} // namespace

class TestAstro : public QObject {
    Q_OBJECT
private slots:
    void julianDay_data() {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("year");
        QTest::addColumn<double>("jd");
        QTest::newRow("2000-01-01") << 1 << 1 << 2000 << 2451544.5;
        QTest::newRow("1989-12-31 = 1990 January 0") << 31 << 12 << 1989 << 2447891.5;
        // Meeus, Astronomical Algorithms, example 7.a: 1957 October 4.81 = JD 2436116.31.
        QTest::newRow("1957-10-04") << 4 << 10 << 1957 << 2436115.5;
        QTest::newRow("1987-04-10") << 10 << 4 << 1987 << 2446895.5;
        QTest::newRow("first valid day 1900-03-01") << 1 << 3 << 1900 << 2415079.5;
        QTest::newRow("last valid day 2100-02-28") << 28 << 2 << 2100 << 2488127.5;
        QTest::newRow("leap day 2024-02-29") << 29 << 2 << 2024 << 2460369.5;
    }
    void julianDay() {
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(int, year);
        QFETCH(double, jd);
        QCOMPARE(JulianDay(day, month, year), jd);
    }

    // Meeus, Astronomical Algorithms, examples 12.a and 12.b (mean sidereal time at Greenwich).
    void siderealTime_data() {
        QTest::addColumn<double>("jd");
        QTest::addColumn<double>("gst");
        QTest::newRow("1987-04-10 0h UT (12.a)") << 2446895.5 << Hms(13, 10, 46.3668);
        QTest::newRow("1987-04-10 19:21 UT (12.b)") << 2446896.30625 << Hms(8, 34, 57.0896);
    }
    void siderealTime() {
        QFETCH(double, jd);
        QFETCH(double, gst);
        QVERIFY2(std::fabs(SiderealTime(jd) - gst) < 1e-5,
                 qPrintable(QString::number(SiderealTime(jd), 'f', 7)));
    }

    void siderealToUTInverts_data() {
        QTest::addColumn<double>("ut");
        for (double h : {0.0, 0.5, 6.25, 12.0, 17.9, 23.9})
            QTest::newRow(qPrintable(QString::number(h))) << h;
    }
    void siderealToUTInverts() {
        QFETCH(double, ut);
        for (double jd0 : {2446895.5, 2451544.5, 2461382.5}) {
            double gst = SiderealTime(jd0 + ut / 24);
            // The caller keeps sidereal times ahead of the day's start.
            if (gst < SiderealTime(jd0)) gst += 24;
            QVERIFY(std::fabs(SiderealToUT(gst, jd0) - ut) < 1e-5);
        }
    }

    void localSidereal_data() {
        QTest::addColumn<double>("lonDeg");
        QTest::addColumn<double>("gst");
        QTest::addColumn<double>("lst");
        QTest::newRow("Greenwich") << 0.0 << 5.5 << 5.5;
        QTest::newRow("west wraps below 0") << -90.0 << 3.0 << 21.0;
        QTest::newRow("east wraps past 24") << 90.0 << 23.0 << 5.0;
        QTest::newRow("date line") << 180.0 << 12.0 << 0.0;
    }
    void localSidereal() {
        QFETCH(double, lonDeg);
        QFETCH(double, gst);
        QFETCH(double, lst);
        const double got = LocalSidereal(Radians(lonDeg), gst);
        QVERIFY(got >= 0 && got < 24);
        QVERIFY(std::fabs(got - lst) < 1e-12);
    }

    void formatHours_data() {
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing moon event") << -1.0 << "--:--";
        QTest::newRow("just negative") << -1e-9 << "--:--";
        QTest::newRow("NaN") << std::nan("") << "--:--";
        QTest::newRow("infinite") << HUGE_VAL << "--:--";
        QTest::newRow("midnight") << 0.0 << "00:00";
        QTest::newRow("7.25") << 7.25 << "07:15";
        QTest::newRow("9.9999 carries") << 9.9999 << "10:00";
        QTest::newRow("23.995 carries to 24") << 23.995 << "24:00";
        QTest::newRow("23.999") << 23.999 << "24:00";
        QTest::newRow("12:59 stays") << Hms(12, 59, 0) << "12:59";
        QTest::newRow("seconds round to nearest") << Hms(8, 38, 31) << "08:39";
        QTest::newRow("day length over 10 h") << 15.5 << "15:30";
    }
    void formatHours() {
        QFETCH(double, hours);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FormatHours(hours)), text);
    }

    void zodiacName_data() {
        QTest::addColumn<double>("lonDeg");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0.0 << "Widder";
        QTest::newRow("29.99") << 29.99 << "Widder";
        QTest::newRow("30.01") << 30.01 << "Stier";
        QTest::newRow("125") << 125.0 << QStringLiteral("L\u00f6we");
        QTest::newRow("245") << 245.0 << QStringLiteral("Sch\u00fctze");
        QTest::newRow("359.99") << 359.99 << "Fische";
        // Unreduced longitudes still name the sign of that direction.
        QTest::newRow("-10") << -10.0 << "Fische";
        QTest::newRow("765") << 765.0 << "Stier";
    }
    void zodiacName() {
        QFETCH(double, lonDeg);
        QFETCH(QString, name);
        const std::string_view got = ZodiacName(Radians(lonDeg));
        QCOMPARE(QString::fromUtf8(got.data(), qsizetype(got.size())), name);
    }

    void moonPhaseIndex_data() {
        QTest::addColumn<double>("age");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("new") << 0.0 << 0 << "Neumond";
        QTest::newRow("waxing crescent") << Pi / 4 << 1 << "Zunehmende Sichel";
        QTest::newRow("exactly pi/2") << Pi / 2 << 2 << "Erstes Viertel";
        QTest::newRow("pi/2 + 0.3") << Pi / 2 + 0.3 << 3 << "Zunehmender Mond";
        QTest::newRow("full") << Pi << 4 << "Vollmond";
        QTest::newRow("waning gibbous") << 5 * Pi / 4 << 5 << "Abnehmender Mond";
        QTest::newRow("last quarter") << 3 * Pi / 2 << 6 << "Letztes Viertel";
        QTest::newRow("waning crescent") << 7 * Pi / 4 << 7 << "Abnehmende Sichel";
        QTest::newRow("2pi - 0.1") << 2 * Pi - 0.1 << 8 << "Neumond";
        // Edges of the window around the first quarter.
        QTest::newRow("inside crescent window") << Pi / 2 - 0.2128 << 1 << "Zunehmende Sichel";
        QTest::newRow("outside crescent window") << Pi / 2 - 0.2127 << 2 << "Erstes Viertel";
        QTest::newRow("just past quarter window") << Pi / 2 + 0.2128 << 3 << "Zunehmender Mond";
    }
    void moonPhaseIndex() {
        QFETCH(double, age);
        QFETCH(int, index);
        QFETCH(QString, name);
        QCOMPARE(MoonPhaseIndex(age), index);
        const std::string_view got = MoonPhaseName(MoonPhaseIndex(age));
        QCOMPARE(QString::fromUtf8(got.data(), qsizetype(got.size())), name);
    }

    void moonPhaseIndexRejectsNonsense() {
        QCOMPARE(MoonPhaseIndex(std::nan("")), -1);
        QVERIFY(MoonPhaseName(-1).empty());
        QVERIFY(MoonPhaseName(9).empty());
        QCOMPARE(MoonPhaseIndex(-Pi / 2), 6); // same direction as 3pi/2
        QCOMPARE(MoonPhaseIndex(1e300) >= 0, true);
    }

    // Meeus, Astronomical Algorithms, example 25.a: the sun on 1992 October 13.0 TD,
    // apparent longitude 199.90606 deg, RA 198.38083 deg, Dec -7.78507 deg.
    void sunPositionMeeus() {
        TBodyPosition sun;
        SunPosition(sun, 0, 0, 2448908.5);
        QVERIFY(std::fabs(Degrees(sun.EclLon) - 199.90606) < 0.02);
        QVERIFY(std::fabs(Degrees(sun.RA) - 198.38083) < 0.02);
        QVERIFY(std::fabs(Degrees(sun.Dec) - -7.78507) < 0.02);
        QCOMPARE(sun.EclLat, 0.0);
        QVERIFY(sun.SignName == "Waage");
        // October: a little nearer than one astronomical unit.
        QVERIFY(sun.Distance > 1.490e8 && sun.Distance < 1.496e8);
    }

    // Meeus, Astronomical Algorithms, example 47.a: the moon on 1992 April 12.0 TD,
    // longitude 133.162655, latitude -3.229126, RA 134.688470, Dec 13.768368 degrees,
    // distance 368409.7 km. The short series here gets the distance to a few percent only.
    void moonPositionMeeus() {
        const TBodyPosition noPlace;
        TBodyPosition sun, moon;
        SunPosition(sun, 0, 0, 2448724.5);
        MoonPosition(sun, noPlace, moon, 0, 2448724.5);
        QVERIFY(std::fabs(Degrees(moon.EclLon) - 133.162655) < 0.05);
        QVERIFY(std::fabs(Degrees(moon.EclLat) - -3.229126) < 0.05);
        QVERIFY(std::fabs(Degrees(moon.RA) - 134.688470) < 0.05);
        QVERIFY(std::fabs(Degrees(moon.Dec) - 13.768368) < 0.05);
        QVERIFY(std::fabs(moon.Distance - 368409.7) / 368409.7 < 0.02);
        QVERIFY(moon.SignName == "L\u00f6we");
        // Five days before full moon: waxing gibbous.
        QVERIFY(moon.PhaseName == "Zunehmender Mond");
    }

    // Well-known syzygies: the total lunar eclipse of 2019 January 21 (full moon 05:16 UT),
    // the total solar eclipses of 2017 August 21 (new moon 18:30 UT) and 2024 April 8
    // (new moon 18:21 UT).
    void moonPhaseAtEclipses_data() {
        QTest::addColumn<double>("jd");
        QTest::addColumn<double>("ageDeg");
        QTest::addColumn<QString>("name");
        QTest::newRow("full 2019-01-21")
            << JulianDay(21, 1, 2019) + Hms(5, 16, 0) / 24 << 180.0 << "Vollmond";
        QTest::newRow("new 2017-08-21") << JulianDay(21, 8, 2017) + Hms(18, 30, 0) / 24 << 0.0 << "Neumond";
        QTest::newRow("new 2024-04-08") << JulianDay(8, 4, 2024) + Hms(18, 21, 0) / 24 << 0.0 << "Neumond";
    }
    void moonPhaseAtEclipses() {
        QFETCH(double, jd);
        QFETCH(double, ageDeg);
        QFETCH(QString, name);
        const TBodyPosition noPlace;
        TBodyPosition sun, moon;
        SunPosition(sun, 0, 0, jd + astro::DeltaTDays);
        MoonPosition(sun, noPlace, moon, 0, jd + astro::DeltaTDays);
        QVERIFY2(std::fabs(Degrees(Wrapped(moon.Age - Radians(ageDeg)))) < 1,
                 qPrintable(QString::number(Degrees(moon.Age))));
        QVERIFY(std::fabs(moon.Phase - (1 - std::cos(Radians(ageDeg))) / 2) < 1e-3);
        QCOMPARE(QString::fromUtf8(moon.PhaseName.data(), qsizetype(moon.PhaseName.size())), name);
    }

    void moonWithoutPlaceLeavesHorizonUntouched() {
        TBodyPosition observer, sun;
        const double jd = 2461382.5;
        ObserverPosition(observer, SiderealTime(jd), 0, Radians(50.1), Radians(8.5));
        SunPosition(sun, 0, 0, jd);
        TBodyPosition moon;
        moon.Azimuth = 1.25;
        moon.Altitude = -0.5;
        moon.GeoRA = 2.5;
        moon.GeoDec = 0.125;
        MoonPosition(sun, observer, moon, 0, jd);
        QCOMPARE(moon.Azimuth, 1.25);
        QCOMPARE(moon.Altitude, -0.5);
        QCOMPARE(moon.GeoRA, 2.5);
        QCOMPARE(moon.GeoDec, 0.125);
        QVERIFY(moon.Distance > 350000 && moon.Distance < 410000);
    }

    // With a place the moon is seen from the Earth's surface: displaced by up to its
    // parallax (about 1 degree) and, above the horizon, always lower than from the centre.
    void moonTopocentricShift_data() {
        QTest::addColumn<double>("hour");
        for (int h = 0; h < 24; h += 3)
            QTest::newRow(qPrintable(QString::number(h))) << double(h);
    }
    void moonTopocentricShift() {
        QFETCH(double, hour);
        const double lat = 50.1, lon = 8.5;
        const double jd = JulianDay(20, 3, 2026) + hour / 24;
        const double gst = SiderealTime(jd);
        const double lst = LstRad(jd, lon);
        TBodyPosition observer, sun, moon;
        ObserverPosition(observer, gst, 0, Radians(lat), Radians(lon));
        SunPosition(sun, lst, Radians(lat), jd);
        MoonPosition(sun, observer, moon, lst, jd);
        QCOMPARE(moon.RA, moon.TopoRA);
        QCOMPARE(moon.Dec, moon.TopoDec);
        TBodyPosition geo = moon;
        geo.RA = moon.GeoRA;
        geo.Dec = moon.GeoDec;
        EquatorialToHorizon(geo, lst, Radians(lat));
        const double drop = Degrees(geo.Altitude - moon.Altitude);
        QVERIFY2(drop > 0 && drop < 1.05, qPrintable(QString::number(drop)));
        QVERIFY(moon.TopoDistance < moon.Distance + 6400 && moon.TopoDistance > moon.Distance - 6400);
        if (moon.Altitude > 0) QVERIFY(moon.TopoDistance < moon.Distance);
    }

    // The reference ellipsoid: equatorial radius 6378.137 km, polar radius 6356.752 km,
    // geocentric latitude 11.5 arc minutes below the geodetic one at 45 degrees.
    void observerPosition() {
        TBodyPosition o;
        ObserverPosition(o, 0, 0, 0, 0);
        QVERIFY(std::fabs(o.ObserverRadius - 6378.137) < 1e-6);
        QVERIFY(std::fabs(o.X - 6378.137) < 1e-6 && std::fabs(o.Y) < 1e-6 && std::fabs(o.Z) < 1e-6);
        ObserverPosition(o, 6, 0, 0, 0); // a quarter turn
        QVERIFY(std::fabs(o.X) < 1e-6 && std::fabs(o.Y - 6378.137) < 1e-6);
        ObserverPosition(o, 0, 0, Radians(90), 0);
        QVERIFY(std::fabs(o.ObserverRadius - 6356.752) < 1e-3);
        QVERIFY(std::fabs(o.Z - 6356.752) < 1e-3);
        ObserverPosition(o, 0, 0, Radians(-45), Radians(100));
        const double geocentric = std::asin(o.Z / o.ObserverRadius);
        QVERIFY(std::fabs(Degrees(geocentric) - -(45 - 11.5 / 60)) < 0.01);
        QCOMPARE(o.EclLat, Radians(-45));
        QCOMPARE(o.EclLon, Radians(100));
        ObserverPosition(o, 0, 0, Radians(45), 0);
        const double sea = o.ObserverRadius;
        ObserverPosition(o, 0, 0.5, Radians(45), 0);
        QVERIFY(std::fabs(o.ObserverRadius - sea - 0.5) < 1e-3);
    }

    // London sunrise and sunset at the solstices as printed in UK almanac tables and the
    // Royal Observatory Greenwich solstice notes: 21 June 04:43 and 21:21 BST,
    // 21 December 08:04 and 15:53 GMT.
    void londonSolstices_data() {
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("zone");
        QTest::addColumn<double>("rise");
        QTest::addColumn<double>("set");
        QTest::newRow("June") << 6 << 1 << Hms(4, 43, 0) << Hms(21, 21, 0);
        QTest::newRow("December") << 12 << 0 << Hms(8, 4, 0) << Hms(15, 53, 0);
    }
    void londonSolstices() {
        QFETCH(int, month);
        QFETCH(int, zone);
        QFETCH(double, rise);
        QFETCH(double, set);
        for (int year : {2024, 2025, 2026}) {
            TRiseSet r;
            SunRiseSet(r, zone, Radians(51.5074), Radians(-0.1278), astro::DeltaT,
                       JulianDay(21, month, year));
            QVERIFY2(std::fabs(r.Rise - rise) < 2.0 / 60,
                     qPrintable(QString::fromStdString(FormatHours(r.Rise))));
            QVERIFY2(std::fabs(r.Set - set) < 2.0 / 60,
                     qPrintable(QString::fromStdString(FormatHours(r.Set))));
        }
    }

    // Meeus, Astronomical Algorithms, example 28.a: equation of time 13m42.6s on
    // 1992 October 13, so the sun crosses the Greenwich meridian at 11:46:17 UT.
    void greenwichTransitFromEquationOfTime() {
        TRiseSet r;
        SunRiseSet(r, 0, Radians(51.4769), 0, astro::DeltaT, JulianDay(13, 10, 1992));
        QVERIFY2(std::fabs(r.Transit - Hms(11, 46, 17.4)) < 1.0 / 60, qPrintable(QString::number(r.Transit)));
        QVERIFY(std::fabs(r.LowerTransit - (r.Transit + 12 - 24 * (r.Transit > 12))) < 1.0 / 60);
    }

    // Each event time, put back into the position formulas, must show the body where
    // the event says it is: on the meridian at a transit, at the rise altitude at rise
    // and set, at -6/-12/-18 degrees at twilight. Places on both sides of Greenwich and
    // both hemispheres, zones east and west, the local-day boundaries included.
    void sunEventsMatchPositions_data() {
        Places();
        QTest::newRow("Reykjavik 0") << 64.15 << -21.94 << 0;
    }
    void sunEventsMatchPositions() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zone);
        struct Check {
            double TRiseSet::*field;
            double altDeg; // NaN: a meridian crossing
            double hourAngle;
        };
        const double meridian = std::nan("");
        const Check checks[] = {
            {&TRiseSet::Transit, meridian, 0}, {&TRiseSet::LowerTransit, meridian, Pi},
            {&TRiseSet::CivilDawn, -6, 0},     {&TRiseSet::CivilDusk, -6, 0},
            {&TRiseSet::NauticalDawn, -12, 0}, {&TRiseSet::NauticalDusk, -12, 0},
            {&TRiseSet::AstroDawn, -18, 0},    {&TRiseSet::AstroDusk, -18, 0},
        };
        for (int day = 0; day < 365; day += 4) {
            const double jd0 = JulianDay(1, 1, 2026) + day;
            TRiseSet r;
            SunRiseSet(r, zone, Radians(lat), Radians(lon), astro::DeltaT, jd0);
            QVERIFY(AllFinite(r));
            const TBodyPosition low = SunAt(MomentJd(jd0, zone, r.LowerTransit), lat, lon);
            for (const Check& c : checks) {
                const double t = r.*c.field;
                QVERIFY(t >= 0 && t < 24);
                const TBodyPosition s = SunAt(MomentJd(jd0, zone, t), lat, lon);
                double err;
                if (std::isnan(c.altDeg)) {
                    err =
                        Degrees(std::fabs(Wrapped(LstRad(MomentJd(jd0, zone, t), lon) - s.RA - c.hourAngle)));
                } else {
                    if (Degrees(low.Altitude) > c.altDeg - 0.5) continue; // that twilight never ends
                    err = std::fabs(Degrees(s.Altitude) - c.altDeg);
                }
                QVERIFY2(
                    err < 0.2,
                    qPrintable(
                        QStringLiteral("day %1 event %2 error %3 deg").arg(day).arg(&c - checks).arg(err)));
            }
            if (std::fabs(r.Rise - r.Set) > 0.01) {
                for (double t : {r.Rise, r.Set}) {
                    const TBodyPosition s = SunAt(MomentJd(jd0, zone, t), lat, lon);
                    const double err = std::fabs(Degrees(s.Altitude - RiseAltitude(s)));
                    QVERIFY2(err < 0.1,
                             qPrintable(QStringLiteral("day %1 rise/set error %2 deg").arg(day).arg(err)));
                }
            }
        }
    }

    // Below 60 degrees the moon rises and sets every day it is not skipped.
    void moonEventsMatchPositions_data() { Places(); }
    void moonEventsMatchPositions() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zone);
        int missing = 0, present = 0;
        for (int day = 0; day < 365; ++day) {
            const double jd0 = JulianDay(1, 1, 2026) + day;
            TRiseSet r;
            MoonRiseSet(r, zone, Radians(lat), Radians(lon), astro::DeltaT, jd0);
            const double times[4] = {r.Transit, r.LowerTransit, r.Rise, r.Set};
            for (int i = 0; i < 4; ++i) {
                const double t = times[i];
                if (t == astro::MissingTime) {
                    ++missing;
                    continue;
                }
                ++present;
                QVERIFY(t >= 0 && t < 24);
                const double jd = MomentJd(jd0, zone, t);
                const TBodyPosition m = MoonAt(jd, lat, lon);
                const double err =
                    i < 2 ? Degrees(std::fabs(Wrapped(LstRad(jd, lon) - m.RA - (i == 1 ? Pi : 0))))
                          : std::fabs(Degrees(m.Altitude - RiseAltitude(m)));
                // The moon's events come from a half-day interpolation: a couple of
                // minutes of time; an event of the wrong day would be 10 degrees off.
                QVERIFY2(err < 0.6,
                         qPrintable(QStringLiteral("day %1 event %2 error %3 deg").arg(day).arg(i).arg(err)));
            }
        }
        // The moon skips each event about once a lunation: 12 or 13 times a year.
        QVERIFY2(missing >= 4 * 11 && missing <= 4 * 14, qPrintable(QString::number(missing)));
        QCOMPARE(present + missing, 4 * 365);
    }

    // From about 62 degrees on the moon stays up, or down, for whole days. A local day's
    // rise and set are what its altitude does that day, sampled every three minutes: a
    // crossing is shown within a few minutes of it, a day without one shows none.
    void highLatitudeMoonCrossings_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zone");
        QTest::newRow("Reykjavik 0") << 64.15 << -21.94 << 0;
        QTest::newRow("Tromso +1") << 69.65 << 18.96 << 1;
        QTest::newRow("Nuuk -2") << 64.18 << -51.69 << -2;
        QTest::newRow("Antarctic coast +8") << -66.28 << 110.53 << 8;
    }
    void highLatitudeMoonCrossings() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zone);
        constexpr int Steps = 480;
        int daysWithout = 0;
        for (int day = 0; day < 365; day += 2) {
            const double jd0 = JulianDay(1, 1, 2026) + day;
            TRiseSet r;
            MoonRiseSet(r, zone, Radians(lat), Radians(lon), astro::DeltaT, jd0);
            std::vector<double> rises, sets;
            auto above = [&](int k) {
                const TBodyPosition m = MoonAt(MomentJd(jd0, zone, k * 24.0 / Steps), lat, lon);
                return m.Altitude >= RiseAltitude(m);
            };
            bool was = above(0);
            for (int k = 1; k <= Steps; ++k) {
                const bool is = above(k);
                if (is != was) (is ? rises : sets).push_back((k - 0.5) * 24.0 / Steps);
                was = is;
            }
            if (rises.empty() && sets.empty()) ++daysWithout;
            for (auto [shown, sampled] : {std::pair{r.Rise, &rises}, std::pair{r.Set, &sets}}) {
                const QString where = QStringLiteral("day %1 %2 shown %3")
                                          .arg(day)
                                          .arg(sampled == &rises ? "rise" : "set")
                                          .arg(shown);
                if (sampled->empty()) {
                    QVERIFY2(shown == astro::MissingTime, qPrintable(where));
                    continue;
                }
                QVERIFY2(shown != astro::MissingTime, qPrintable(where));
                double off = 24;
                for (double t : *sampled)
                    off = std::min(off, std::fabs(t - shown));
                QVERIFY2(off < 7.0 / 60, qPrintable(where + QStringLiteral(" off %1 min").arg(off * 60)));
            }
        }
        QVERIFY2(daysWithout > 10, qPrintable(QString::number(daysWithout)));
    }

    // Zone +1 at a longitude where the sun crosses the meridian at about 23.5 UT: that
    // transit falls at 00:30 of the next local day, so the local day's own transit is
    // the previous UT day's. In late December the transit moves by half a minute a day,
    // so taking the following day's instead would be visibly wrong.
    void transitAcrossLocalMidnight_data() {
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zone");
        QTest::addColumn<int>("adjacentDay");
        QTest::newRow("zone +1") << -172.0 << 1 << -1;
        QTest::newRow("zone -1") << 172.0 << -1 << 1;
    }
    void transitAcrossLocalMidnight() {
        QFETCH(double, lon);
        QFETCH(int, zone);
        QFETCH(int, adjacentDay);
        const double jd0 = JulianDay(22, 12, 2026);
        TRiseSet ut, other, local;
        SunRiseSetUT(ut, Radians(40), Radians(lon), astro::DeltaT, jd0);
        if (zone > 0)
            QVERIFY2(ut.Transit >= 24 - zone, qPrintable(QString::number(ut.Transit)));
        else
            QVERIFY2(ut.Transit < -zone, qPrintable(QString::number(ut.Transit)));
        SunRiseSetUT(other, Radians(40), Radians(lon), astro::DeltaT, jd0 + adjacentDay);
        SunRiseSet(local, zone, Radians(40), Radians(lon), astro::DeltaT, jd0);
        QCOMPARE(local.Transit, ModPos(24, zone + other.Transit));
        QVERIFY(std::fabs(local.Transit - ModPos(24, zone + ut.Transit)) > 0.5 / 3600);
        const double jd = MomentJd(jd0, zone, local.Transit);
        const TBodyPosition s = SunAt(jd, 40, lon);
        QVERIFY(std::fabs(Degrees(Wrapped(LstRad(jd, lon) - s.RA))) < 0.1);
    }

    // 65 degrees north at midsummer: the sun dips below the horizon but never to -6
    // degrees, so civil dawn and dusk fall onto the lower transit instead of failing.
    void civilTwilightAtMidsummer65North() {
        TRiseSet r;
        SunRiseSet(r, 2, Radians(65), Radians(25.5), astro::DeltaT, JulianDay(21, 6, 2026));
        QVERIFY(AllFinite(r));
        QVERIFY(std::fabs(r.CivilDawn - r.LowerTransit) < 3.0 / 60);
        QVERIFY(std::fabs(r.CivilDusk - r.LowerTransit) < 3.0 / 60);
        QCOMPARE(QString::fromStdString(FormatHours(r.CivilDawn)).size(), 5);
        QVERIFY(FormatHours(r.CivilDawn) != "--:--");
        QVERIFY(RiseSetDifferBy(r, 20)); // the sun still sets for a short night
    }

    // Where the sun does not rise or set at all, rise and set collapse onto a transit
    // (the refraction shift cannot be computed there and is dropped) and no NaN appears.
    void polarDayAndNight_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("up");
        QTest::newRow("78 N midsummer") << 78.0 << 6 << true;
        QTest::newRow("78 N midwinter") << 78.0 << 12 << false;
        QTest::newRow("78 S midwinter") << -78.0 << 6 << false;
        QTest::newRow("north pole midsummer") << 90.0 << 6 << true;
        QTest::newRow("south pole midsummer") << -90.0 << 12 << true;
    }
    void polarDayAndNight() {
        QFETCH(double, lat);
        QFETCH(int, month);
        QFETCH(bool, up);
        TRiseSet r;
        SunRiseSet(r, 1, Radians(lat), Radians(15), astro::DeltaT, JulianDay(21, month, 2026));
        QVERIFY(AllFinite(r));
        QVERIFY(std::fabs(r.Rise - r.Set) < 0.5 / 60);
        const double anchor = up ? r.LowerTransit : r.Transit;
        QVERIFY(std::fabs(Wrapped((r.Rise - anchor) * Pi / 12)) < Radians(1));
        TRiseSet m;
        MoonRiseSet(m, 1, Radians(lat), Radians(15), astro::DeltaT, JulianDay(21, month, 2026));
        for (double v : {m.Rise, m.Set, m.Transit, m.LowerTransit})
            QVERIFY(v == -1 || (v >= 0 && v < 24));
    }

    // Nothing non-finite for any latitude, including the poles, any zone, any date.
    void noNonFiniteResults() {
        for (double lat : {-90.0, -89.99, -66.6, -10.0, 0.0, 45.0, 89.99, 90.0})
            for (int zone : {-12, -1, 0, 5, 14})
                for (int month : {1, 3, 6, 9, 12}) {
                    const double jd0 = JulianDay(15, month, 2030);
                    TRiseSet s, m;
                    SunRiseSet(s, zone, Radians(lat), Radians(-120), astro::DeltaT, jd0);
                    MoonRiseSet(m, zone, Radians(lat), Radians(-120), astro::DeltaT, jd0);
                    QVERIFY(AllFinite(s));
                    for (double v : {m.Rise, m.Set, m.Transit, m.LowerTransit})
                        QVERIFY(v == -1 || (v >= 0 && v < 24));
                    TBodyPosition o, sun, moon;
                    ObserverPosition(o, 3, 0, Radians(lat), Radians(-120));
                    SunPosition(sun, 1, Radians(lat), jd0);
                    MoonPosition(sun, o, moon, 1, jd0);
                    for (double v : {o.X, o.Y, o.Z, sun.Azimuth, sun.Altitude, moon.Azimuth, moon.Altitude,
                                     moon.TopoDistance})
                        QVERIFY(std::isfinite(v));
                }
    }

    void interpolateCrossing() {
        // A body that does not move crosses when the clock reaches it.
        QCOMPARE(InterpolateCrossing(1, 10, 10, 3), 10.0);
        // A body drifting one hour a day is met later by the fraction 1/24.07 per hour.
        const double t = InterpolateCrossing(1, 11, 10, 0);
        QVERIFY(std::fabs(t - 10 * 24.07 / 23.07) < 1e-12);
    }

    void crossingTimesClampForCircumpolar() {
        TBodyPosition b;
        b.RA = Radians(90);
        b.Dec = Radians(60);
        const TSiderealCrossings c = CrossingTimes(b, 0, Radians(50), 0);
        QVERIFY(std::fabs(c.Transit - 6) < 1e-12);
        QVERIFY(std::fabs(c.LowerTransit - 18) < 1e-12);
        QVERIFY(std::fabs(c.Rise - 18) < 1e-9 && std::fabs(c.Set - 18) < 1e-9);
        b.Dec = Radians(-60);
        const TSiderealCrossings d = CrossingTimes(b, 0, Radians(50), 0);
        QVERIFY(std::fabs(d.Rise - 6) < 1e-9 && std::fabs(d.Set - 6) < 1e-9);
    }

private:
    static bool RiseSetDifferBy(const TRiseSet& r, double minutes) {
        return std::fabs(r.Rise - r.Set) > minutes / 60;
    }
};

QTEST_APPLESS_MAIN(TestAstro)
#include "test_astro.moc"
