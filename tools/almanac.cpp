// almanac: sun and moon figures for a place, day by day, as the place-and-clock page
// shows them, plus twilight, sidereal time and the moon's phase name. Text or JSON.

#include "astro/astro.h"
#include "astro/geo_text.h"
#include "astro/utc_offset.h"

#include <quenda_version.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace quenda;

namespace {

// The day formula is exact only in this span.
const QDate FirstDate(1900, 3, 1);
// These are inclusive bounds checked by ParseDate; a date given on the command line outside them
// is rejected with a usage error.
const QDate LastDate(2100, 2, 28);
// ParseOptions rejects a range once daysTo reaches this value, so at most 3660 days are printed
// counting both ends; MaxEntries is then 87840.
constexpr qint64 MaxDays = 3660;
// Days times times of day: one entry an hour over the longest range.
constexpr qint64 MaxEntries = MaxDays * 24;

// Settings filled once by ParseOptions and afterwards only read by main's loop.
struct Options {
    double lat = 0, lon = 0;
    std::optional<int> zoneMinutes; // east of UTC; empty: the system's rules at each moment
    QDate from, to;
    // Holds distinct times of day in the order first given; ParseOptions puts 12:00 here when none
    // is given.
    std::vector<QTime> times;
    bool json = false;
};

// Thrown by the parsers with the text meant for the user; main catches it, prints it with a hint
// to --help and exits with status 2.
class UsageError {
public:
    explicit UsageError(QString m) : message(std::move(m)) {}
    QString message;
};

// Degrees with an optional hemisphere letter: "50.1", "-33.9", "33.9S", "8.5e" (east).
double ParseAngle(const QString& text, const char* what, double limit, char pos, char neg) {
    // The hemisphere letter is matched case-insensitively and removed before the number is read:
    // "33.9S" gives sign -1 and "33.9", so -33.9; "8.5e" gives 8.5 east.
    QString s = text.trimmed();
    double sign = 1;
    if (!s.isEmpty()) {
        const QChar last = s.back().toUpper();
        if (last == QLatin1Char(pos) || last == QLatin1Char(neg)) {
            if (last == QLatin1Char(neg)) sign = -1;
            s.chop(1);
            // A sign still present after the letter is removed, as in "-33.9S", would be
            // ambiguous, so it is refused.
            if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+')))
                throw UsageError(QStringLiteral("%1 \"%2\": use either a sign or a hemisphere letter")
                                     .arg(QLatin1String(what), text));
        }
    }
    bool ok = false;
    const double v = s.toDouble(&ok) * sign;
    if (!ok || !std::isfinite(v))
        throw UsageError(QStringLiteral("%1 \"%2\" is not a number").arg(QLatin1String(what), text));
    // The limit itself is allowed, so latitude 90 and longitude -180 pass.
    if (std::fabs(v) > limit)
        throw UsageError(QStringLiteral("%1 %2 is out of range (-%3 .. %3 degrees)")
                             .arg(QLatin1String(what), text)
                             .arg(limit));
    return v;
}

QDate ParseDate(const QString& text) {
    // Exactly four, two and two digits are required, so "2026-1-5" is refused before any range
    // check.
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        throw UsageError(QStringLiteral("date \"%1\" is not of the form YYYY-MM-DD").arg(text));
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern lets impossible days through, such as 2026-02-30; QDate rejects those here.
    if (!d.isValid()) throw UsageError(QStringLiteral("date %1 does not exist").arg(text));
    if (d < FirstDate || d > LastDate)
        throw UsageError(QStringLiteral("date %1 is outside %2 .. %3")
                             .arg(text, FirstDate.toString(Qt::ISODate), LastDate.toString(Qt::ISODate)));
    return d;
}

QTime ParseTime(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch()) throw UsageError(QStringLiteral("time \"%1\" is not of the form HH:MM").arg(text));
    // The pattern allows hours and minutes up to 99; QTime rejects 24:00, 7:60 and the like.
    const QTime t(m.captured(1).toInt(), m.captured(2).toInt());
    if (!t.isValid()) throw UsageError(QStringLiteral("time %1 does not exist").arg(text));
    return t;
}

// Whole hours or hours and minutes east of UTC ("1", "-5", "+5:30", "-3:30"), in minutes.
std::optional<int> ParseZone(const QString& text) {
    const QString s = text.trimmed();
    // An empty optional tells main to ask the system's rules for each date and time.
    if (s.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0) return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^([+-]?)(\\d{1,2})(?::([0-5]\\d))?$"));
    const auto m = form.match(s);
    if (!m.hasMatch())
        throw UsageError(
            QStringLiteral("zone \"%1\" is not whole hours or hours:minutes east of UTC, or \"system\"")
                .arg(text));
    // The sign applies to hours and minutes together: "-3:30" gives 210, then -210. Without a
    // minutes part the capture is empty and counts as 0.
    const int magnitude = m.captured(2).toInt() * 60 + m.captured(3).toInt();
    const int z = m.captured(1) == QLatin1String("-") ? -magnitude : magnitude;
    // The accepted span is -12:00 to +14:00 inclusive, that is -720 to 840 minutes.
    if (z < -12 * 60 || z > 14 * 60)
        throw UsageError(QStringLiteral("zone %1 is out of range (-12 .. +14)").arg(text));
    return z;
}

QString ClockText(double hours, bool seconds) {
    // Negative or non-finite hours show as dashes instead of a clock time.
    if (!std::isfinite(hours) || hours < 0) return QStringLiteral("--:--");
    // The value is rounded to whole seconds first and the hour wraps at 24, so 23.9999 hours
    // (86399.64 s) becomes 86400 s and shows as 00:00:00.
    const qint64 total = std::llround(hours * 3600);
    const int h = int(total / 3600 % 24), m = int(total / 60 % 60), s = int(total % 60);
    return seconds ? QStringLiteral("%1:%2:%3")
                         .arg(h, 2, 10, QLatin1Char('0'))
                         .arg(m, 2, 10, QLatin1Char('0'))
                         .arg(s, 2, 10, QLatin1Char('0'))
                   : QString::fromStdString(FormatHours(hours));
}

// "UTC+1", "UTC-3:30".
QString ZoneText(int zoneMinutes) {
    // Sign and absolute value are split so that -210 reads "UTC-3:30" rather than carrying a
    // negative minute; zero shows as "UTC+0".
    const int m = std::abs(zoneMinutes);
    QString text = QStringLiteral("UTC%1%2").arg(zoneMinutes < 0 ? '-' : '+').arg(m / 60);
    if (m % 60) text += QStringLiteral(":%1").arg(m % 60, 2, 10, QLatin1Char('0'));
    return text;
}

QString Utf8(std::string_view text) {
    // The view's length is passed explicitly, so the text need not end in a NUL.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QJsonValue EventValue(double hours) {
    // Only moon events go through this, so a missing one is written as JSON null instead of a
    // number.
    if (hours == astro::MissingTime || !std::isfinite(hours)) return QJsonValue(QJsonValue::Null);
    return hours;
}

// What sun and moon have alike: the position and whether rise and set are shown.
QJsonObject BodyJson(const TBodyPosition& b, const TRiseSet& e) {
    QJsonObject o;
    o[QStringLiteral("azimuthDeg")] = Degrees(b.Azimuth);
    o[QStringLiteral("altitudeDeg")] = Degrees(b.Altitude);
    o[QStringLiteral("rightAscensionDeg")] = Degrees(b.RA);
    o[QStringLiteral("declinationDeg")] = Degrees(b.Dec);
    o[QStringLiteral("eclipticLongitudeDeg")] = Degrees(b.EclLon);
    o[QStringLiteral("distanceKm")] = b.Distance;
    o[QStringLiteral("angularDiameterDeg")] = Degrees(b.AngularDiameter);
    o[QStringLiteral("sign")] = Utf8(b.SignName);
    o[QStringLiteral("riseAndSet")] = RiseAndSetDiffer(e);
    return o;
}

QJsonObject SunJson(const GeoFigures& f) {
    const TRiseSet& e = f.sunEvents;
    QJsonObject o = BodyJson(f.sun, e);
    // Sun events are written as plain numbers, not through EventValue; dayLength is derived from
    // the same events.
    o[QStringLiteral("rise")] = e.Rise;
    o[QStringLiteral("set")] = e.Set;
    o[QStringLiteral("dayLength")] = DayLength(e);
    o[QStringLiteral("transit")] = e.Transit;
    o[QStringLiteral("lowerTransit")] = e.LowerTransit;
    o[QStringLiteral("civilDawn")] = e.CivilDawn;
    o[QStringLiteral("civilDusk")] = e.CivilDusk;
    o[QStringLiteral("nauticalDawn")] = e.NauticalDawn;
    o[QStringLiteral("nauticalDusk")] = e.NauticalDusk;
    o[QStringLiteral("astronomicalDawn")] = e.AstroDawn;
    o[QStringLiteral("astronomicalDusk")] = e.AstroDusk;
    return o;
}

QJsonObject MoonJson(const GeoFigures& f) {
    const TBodyPosition& m = f.moon;
    const TRiseSet& e = f.moonEvents;
    QJsonObject o = BodyJson(m, e);
    o[QStringLiteral("geocentricRightAscensionDeg")] = Degrees(m.GeoRA);
    o[QStringLiteral("geocentricDeclinationDeg")] = Degrees(m.GeoDec);
    o[QStringLiteral("eclipticLatitudeDeg")] = Degrees(m.EclLat);
    o[QStringLiteral("topocentricDistanceKm")] = m.TopoDistance;
    o[QStringLiteral("ageDeg")] = Degrees(m.Age);
    o[QStringLiteral("illuminated")] = m.Phase;
    o[QStringLiteral("phaseIndex")] = MoonPhaseIndex(m.Age);
    o[QStringLiteral("phaseName")] = Utf8(m.PhaseName);
    o[QStringLiteral("rise")] = EventValue(e.Rise);
    o[QStringLiteral("set")] = EventValue(e.Set);
    o[QStringLiteral("transit")] = EventValue(e.Transit);
    o[QStringLiteral("lowerTransit")] = EventValue(e.LowerTransit);
    return o;
}

void PrintText(const Options& opt, const QDate& date, const QTime& time, int zoneMinutes,
               const GeoFigures& f) {
    const TRiseSet& s = f.sunEvents;
    const TRiseSet& m = f.moonEvents;
    auto hm = [](double h) { return ClockText(h, false); };
    // Builds one block per entry in a QString and writes its UTF-8 bytes in a single call, so the
    // degree sign and sign names always come out as UTF-8. The block ends in a blank line that
    // separates entries.
    QString out;
    out += QStringLiteral("%1 %2 %3, latitude %4, longitude %5\n")
               .arg(date.toString(Qt::ISODate), time.toString(QStringLiteral("HH:mm")), ZoneText(zoneMinutes),
                    QString::fromStdString(FormatDecimal1(opt.lat)),
                    QString::fromStdString(FormatDecimal1(opt.lon)));
    out += QString::fromStdString(GeoText(f));
    out += QStringLiteral("Sun transit: %1, lower transit: %2, sign: %3\n")
               .arg(hm(s.Transit), hm(s.LowerTransit), Utf8(f.sun.SignName));
    out += QStringLiteral("Twilight: civil %1 - %2, nautical %3 - %4, astronomical %5 - %6\n")
               .arg(hm(s.CivilDawn), hm(s.CivilDusk), hm(s.NauticalDawn), hm(s.NauticalDusk), hm(s.AstroDawn),
                    hm(s.AstroDusk));
    out += QStringLiteral("Moon transit: %1, lower transit: %2, sign: %3\n")
               .arg(hm(m.Transit), hm(m.LowerTransit), Utf8(f.moon.SignName));
    out += QStringLiteral("Moon phase: %1, age %2\u00B0\n")
               .arg(Utf8(f.moon.PhaseName), QString::fromStdString(FormatDecimal1(Degrees(f.moon.Age))));
    // Sidereal times are shown with seconds; the event times above go through hm, which uses
    // FormatHours.
    out += QStringLiteral("Sidereal time: Greenwich %1, local %2\n\n")
               .arg(ClockText(f.gst, true), ClockText(f.lst, true));
    const QByteArray bytes = out.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QJsonObject EntryJson(const Options& opt, const QDate& date, const QTime& time, int zoneMinutes,
                      const GeoFigures& f) {
    QJsonObject o;
    o[QStringLiteral("date")] = date.toString(Qt::ISODate);
    o[QStringLiteral("time")] = time.toString(QStringLiteral("HH:mm"));
    // Minutes become fractional hours: 330 gives 5.5 and -210 gives -3.5.
    o[QStringLiteral("zoneHours")] = zoneMinutes / 60.0;
    o[QStringLiteral("latitudeDeg")] = opt.lat;
    o[QStringLiteral("longitudeDeg")] = opt.lon;
    o[QStringLiteral("julianDay0h")] = f.jd0;
    o[QStringLiteral("julianDay")] = f.jd;
    o[QStringLiteral("greenwichSiderealHours")] = f.gst;
    o[QStringLiteral("localSiderealHours")] = f.lst;
    o[QStringLiteral("sun")] = SunJson(f);
    o[QStringLiteral("moon")] = MoonJson(f);
    o[QStringLiteral("sunLine")] = QString::fromStdString(GeoSunLine(f));
    o[QStringLiteral("moonLine")] = QString::fromStdString(GeoMoonLine(f));
    return o;
}

// Registers the options on p, parses args and validates them into Options. main reads p afterwards
// for help and version, so the same parser must be passed in.
Options ParseOptions(QCommandLineParser& p, const QStringList& args) {
    const QCommandLineOption lat(QStringLiteral("lat"),
                                 QStringLiteral("Latitude in degrees, north positive (or 50.1N, 33.9S)."),
                                 QStringLiteral("deg"));
    const QCommandLineOption lon(QStringLiteral("lon"),
                                 QStringLiteral("Longitude in degrees, east positive (or 8.5E, 118.2W)."),
                                 QStringLiteral("deg"));
    const QCommandLineOption zone(
        QStringLiteral("zone"),
        QStringLiteral("Zone east of UTC in whole hours or hours:minutes (-12..14, 5:30, -3:30), or "
                       "\"system\" for the "
                       "system's time-zone rules at each moment (default: system)."),
        QStringLiteral("zone"), QStringLiteral("system"));
    const QCommandLineOption date(QStringLiteral("date"),
                                  QStringLiteral("Local date YYYY-MM-DD (default: today)."),
                                  QStringLiteral("date"));
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("Last date of a range, YYYY-MM-DD (at most 3660 days)."),
                                QStringLiteral("date"));
    const QCommandLineOption time(QStringLiteral("time"),
                                  QStringLiteral("Local time of day HH:MM for the positions; may be repeated "
                                                 "(default: 12:00)."),
                                  QStringLiteral("HH:MM"));
    const QCommandLineOption json(
        QStringLiteral("json"), QStringLiteral("Print JSON: one object per day and time, numbers unrounded, "
                                               "times in hours, a missing moon event as null."));
    p.setApplicationDescription(
        QStringLiteral("Sun and moon for a place: azimuth, altitude, rise, set, day length, twilight, "
                       "sidereal time and the moon's phase.\nExample: almanac --lat 50.1 --lon 8.5 --zone 1 "
                       "--date 2026-12-08"));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({lat, lon, zone, date, to, time, json});
    if (!p.parse(args)) throw UsageError(p.errorText());
    // Default Options are returned before the required-options check, so --help and --version work
    // without --lat and --lon; main then prints from p.
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("version"))) return {};
    if (!p.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));
    // The parser keeps every repetition, but value() returns only the last one, which would
    // silently hide an earlier value; so repeats of single-valued options are refused. Only --time
    // may repeat.
    for (const auto* single : {&lat, &lon, &zone, &date, &to})
        if (p.values(*single).size() > 1)
            throw UsageError(QStringLiteral("--%1 given more than once").arg(single->names().first()));
    if (!p.isSet(lat) || !p.isSet(lon)) throw UsageError(QStringLiteral("--lat and --lon are required"));

    Options o;
    o.lat = ParseAngle(p.value(lat), "latitude", 90, 'N', 'S');
    o.lon = ParseAngle(p.value(lon), "longitude", 180, 'E', 'W');
    o.zoneMinutes = ParseZone(p.value(zone));
    // Without --date the range starts today; without --to it is that start day alone.
    o.from = p.isSet(date) ? ParseDate(p.value(date)) : QDate::currentDate();
    o.to = p.isSet(to) ? ParseDate(p.value(to)) : o.from;
    if (o.to < o.from) throw UsageError(QStringLiteral("--to lies before --date"));
    // daysTo counts the gaps between days, so this allows daysTo up to 3659, which is 3660 days
    // counting both ends.
    if (o.from.daysTo(o.to) >= MaxDays)
        throw UsageError(QStringLiteral("date range longer than %1 days").arg(MaxDays));
    for (const QString& t : p.values(time)) {
        const QTime parsed = ParseTime(t);
        // Duplicate times are dropped and the first occurrence keeps its place, so "--time 6:00
        // --time 06:00" yields one entry.
        if (std::find(o.times.begin(), o.times.end(), parsed) == o.times.end()) o.times.push_back(parsed);
    }
    if (o.times.empty()) o.times.emplace_back(12, 0);
    // Days times distinct times: 3660 days with 24 times gives exactly 87840 and passes, but with
    // 25 times it is refused.
    const qint64 entries = (o.from.daysTo(o.to) + 1) * qint64(o.times.size());
    if (entries > MaxEntries)
        throw UsageError(QStringLiteral("%1 days times %2 times of day is more than %3 entries")
                             .arg(QString::number(o.from.daysTo(o.to) + 1), QString::number(o.times.size()),
                                  QString::number(MaxEntries)));
    o.json = p.isSet(json);
    return o;
}

} // namespace

int main(int argc, char* argv[]) {
    // The QCoreApplication instance must exist before arguments() and the parser's help and
    // version texts are read.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("almanac"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENDA_VERSION));
    QCommandLineParser parser;
    Options opt;
    try {
        opt = ParseOptions(parser, QCoreApplication::arguments());
    } catch (const UsageError& e) {
        std::fprintf(stderr, "almanac: %s\nTry 'almanac --help'.\n", qPrintable(e.message));
        return 2;
    }
    // ParseOptions returned default Options for these two flags, so they are handled before any
    // output.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("almanac %s\n", QUENDA_VERSION);
        return 0;
    }

    // Written as it goes: a long range must not be held in memory.
    bool first = true;
    // The array is opened once, and ",\n" is written before every object but the first, so the
    // output stays valid JSON with no trailing comma.
    if (opt.json) std::fputs("[\n", stdout);
    for (QDate d = opt.from; d <= opt.to; d = d.addDays(1)) {
        for (const QTime& t : opt.times) {
            // A fixed zone applies to every entry, including "0": the optional is engaged, so 0 is
            // used rather than the system offset. Otherwise the offset is looked up for each date
            // and time, so a range crossing a daylight change gets both offsets.
            const int zone = opt.zoneMinutes ? *opt.zoneMinutes : UtcOffsetAt(d, t);
            GeoMoment m;
            m.latDeg = opt.lat;
            m.lonDeg = opt.lon;
            m.day = d.day();
            m.month = d.month();
            m.year = d.year();
            m.hour = t.hour();
            m.minute = t.minute();
            m.zoneHours = zone / 60.0;
            const GeoFigures f = ComputeGeo(m);
            if (opt.json) {
                QByteArray bytes =
                    QJsonDocument(EntryJson(opt, d, t, zone, f)).toJson(QJsonDocument::Indented);
                // toJson ends the object with a newline; it is removed so the comma or the closing
                // bracket follows the brace directly.
                if (bytes.endsWith('\n')) bytes.chop(1);
                if (!first) std::fputs(",\n", stdout);
                first = false;
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            } else
                PrintText(opt, d, t, zone, f);
        }
    }
    if (opt.json) std::fputs("\n]\n", stdout);
    // The exit status is 1 when the buffered output cannot be flushed, for example to a full disk
    // or a closed pipe.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
