/*
 * Turns a place and local moment into sun and moon figures, then formats them as two text lines.
 * ComputeGeo converts the local clock to UT with the zone offset, derives sidereal time, and fills
 * the observer, sun, moon and both event sets. The text functions only read the resulting
 * GeoFigures. Every label goes through Text, which uses the injected lookup or else the English
 * table, and every number goes through FormatDecimal1 or FormatHours.
 */
#include "astro/geo_text.h"

#include <cmath>
#include <cstdio>

namespace quenda {

namespace {

constexpr double HalfMinute = 0.008333333333333333; // hours
constexpr std::string_view DegreeSign = "\u00B0";

std::string Text(const GeoTextStyle& style, std::string_view key) {
    if (style.text) return style.text(key);
    return std::string(GeoEnglishText(key));
}

std::string Angle(double rad, const GeoTextStyle& style) {
    std::string s = FormatDecimal1(Degrees(rad), style.decimalSeparator);
    s += DegreeSign;
    return s;
}

// Appends "<sep><Key>: <value>".
void AppendField(std::string& s, std::string_view sep, const GeoTextStyle& style, std::string_view key,
                 const std::string& value) {
    s += sep;
    s += Text(style, key);
    s += ": ";
    s += value;
}

// "<Body>: Azimuth: a°, Altitude: h°"
std::string PositionPart(std::string_view bodyKey, const TBodyPosition& body, const GeoTextStyle& style) {
    std::string s = Text(style, bodyKey);
    AppendField(s, ": ", style, "Azimuth", Angle(body.Azimuth, style));
    AppendField(s, ", ", style, "Altitude", Angle(body.Altitude, style));
    return s;
}

void AppendRiseSet(std::string& s, const TRiseSet& events, const GeoTextStyle& style) {
    AppendField(s, ", ", style, "Rise", FormatHours(events.Rise));
    AppendField(s, ", ", style, "Set", FormatHours(events.Set));
}

} // namespace

GeoFigures ComputeGeo(const GeoMoment& m) {
    GeoFigures f;
    const double lat = Radians(m.latDeg);
    const double lon = Radians(m.lonDeg);
    f.jd0 = JulianDay(m.day, m.month, m.year);
    // Clock minus zone offset gives UT hours. For example, 14:30 at zone 5.5 gives (14 - 5.5 +
    // 0.5) / 24 = 0.375 days after jd0. A sum below 0 or above 24 simply lands on the neighbouring
    // UT day.
    f.jd = f.jd0 + (m.hour - m.zoneHours + m.minute / 60.0) / 24;
    f.jdT = f.jd + astro::DeltaTDays;
    f.gst = SiderealTime(f.jd);
    f.lst = LocalSidereal(lon, f.gst);
    ObserverPosition(f.observer, f.gst, 0, lat, lon);
    // Positions use dynamical time jdT while sidereal time uses UT jd; local sidereal hours become
    // radians at 15 degrees per hour. The observer must be filled before MoonPosition reads it.
    SunPosition(f.sun, Radians(f.lst * 15), lat, f.jdT);
    MoonPosition(f.sun, f.observer, f.moon, Radians(f.lst * 15), f.jdT);
    // Events start from jd0, the date's 0h UT, and come back in zone hours for the local day.
    SunRiseSet(f.sunEvents, m.zoneHours, lat, lon, astro::DeltaT, f.jd0);
    MoonRiseSet(f.moonEvents, m.zoneHours, lat, lon, astro::DeltaT, f.jd0);
    return f;
}

std::string_view GeoEnglishText(std::string_view key) {
    struct Entry {
        std::string_view key, text;
    };
    // not translated: the English texts where no table is at hand
    static constexpr Entry table[] = {
        {"Sun", "Sun"},     {"Moon", "Moon"}, {"Azimuth", "Azimuth"},         {"Altitude", "Alt"},
        {"Rise", "Rise"},   {"Set", "Set"},   {"DayLength", "Length of day"}, {"Hours", "hours"},
        {"Phase", "Phase"},
    };
    for (const Entry& e : table)
        if (e.key == key) return e.text;
    return key;
}

std::string FormatDecimal1(double value, std::string_view decimalSeparator) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "INF" : "-INF");
    // %.1f of the largest double has about 310 digits, so 400 bytes hold any finite value.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    std::string s = buf;
    // "12.0" becomes "12". A value such as -0.04 prints "-0.0", which becomes "-0" here and then
    // "0" below.
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    if (s == "-0") s = "0";
    const auto dot = s.find('.');
    // The separator is swapped only after the checks above, which look for ".".
    if (dot != std::string::npos) s.replace(dot, 1, decimalSeparator);
    return s;
}

bool RiseAndSetDiffer(const TRiseSet& events) {
    // HalfMinute is 1/120 hour. Two moon times that are both -1 differ by zero, so this alone
    // returns false for them.
    return std::fabs(events.Rise - events.Set) > HalfMinute;
}

double DayLength(const TRiseSet& sunEvents) {
    double len = sunEvents.Set - sunEvents.Rise;
    // A set before the rise wraps past midnight: rise 20.0 and set 4.0 give -16 + 24 = 8 hours.
    if (len < 0) len += 24;
    return len;
}

std::string GeoSunLine(const GeoFigures& f, const GeoTextStyle& style) {
    std::string s = PositionPart("Sun", f.sun, style);
    // When rise and set nearly coincide, rise, set and day length are all left out.
    if (RiseAndSetDiffer(f.sunEvents)) {
        AppendRiseSet(s, f.sunEvents, style);
        AppendField(s, ", ", style, "DayLength", FormatHours(DayLength(f.sunEvents)));
        s += " ";
        s += Text(style, "Hours");
    }
    return s;
}

std::string GeoMoonLine(const GeoFigures& f, const GeoTextStyle& style) {
    std::string s = PositionPart("Moon", f.moon, style);
    // A moon that stays up, or down, all day shows both as "--:--".
    const bool neither = f.moonEvents.Rise == astro::MissingTime && f.moonEvents.Set == astro::MissingTime;
    // Both times being MissingTime would fail RiseAndSetDiffer, so that case is let through
    // separately.
    if (neither || RiseAndSetDiffer(f.moonEvents)) AppendRiseSet(s, f.moonEvents, style);
    AppendField(s, ", ", style, "Phase", FormatDecimal1(f.moon.Phase * 100, style.decimalSeparator));
    s += "%";
    return s;
}

std::string GeoText(const GeoFigures& f, const GeoTextStyle& style) {
    return GeoSunLine(f, style) + "\n" + GeoMoonLine(f, style) + "\n";
}

} // namespace quenda
