#include "values/time_zone_rules.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace quenda {

int ruleDay(int month, int occurrence) {
    int last = 31;
    if (month == 4 || month == 6 || month == 9 || month == 11)
        last = 30;
    else if (month == 2)
        last = 28;
    return std::min(7 * occurrence, last);
}

bool rulePossible(const ZoneTransition& rule) {
    return rule.month >= 1 && rule.month <= 12 && rule.dayOfWeek >= 0 && rule.dayOfWeek <= 6 &&
           rule.hour >= 0 && rule.hour <= 23;
}

bool keepsDaylightSaving(const ZoneRules& rules) {
    return rulePossible(rules.standard) && rulePossible(rules.daylight);
}

bool impossibleRules(const ZoneRules& rules) {
    return !keepsDaylightSaving(rules) && (rules.standard.month != 0 || rules.daylight.month != 0);
}

std::optional<QDate> ruleDate(int year, const ZoneTransition& rule) {
    if (!rulePossible(rule)) return std::nullopt;
    const QDate first(year, rule.month, 1);
    if (!first.isValid()) return std::nullopt;
    QDate d(year, rule.month, std::clamp(rule.day, 1, first.daysInMonth()));
    while (d.dayOfWeek() % 7 != rule.dayOfWeek)
        d = d.addDays(-1);
    return d;
}

int zoneOffsetMinutes(const ZoneRules& rules, QDate date, double minute) {
    if (!keepsDaylightSaving(rules) || !date.isValid()) return rules.bias;
    const auto on = ruleDate(date.year(), rules.daylight);
    const auto off = ruleDate(date.year(), rules.standard);
    if (!on || !off) return rules.bias;
    constexpr double kDay = 24 * 60;
    // Wall times as minutes of the year.
    const QDate jan1(date.year(), 1, 1);
    const double now = double(jan1.daysTo(date)) * kDay + minute;
    const double start = double(jan1.daysTo(*on)) * kDay + rules.daylight.hour * 60;
    const double end = double(jan1.daysTo(*off)) * kDay + rules.standard.hour * 60;
    const bool daylight = start < end ? (now >= start && now < end) : (now >= start || now < end);
    return rules.bias + (daylight ? 60 : 0);
}

namespace {

constexpr int kDaylightShift = 3600; // seconds; the device knows no other

// A change of the offset from UTC: when (UTC seconds) and the offset after it (seconds).
struct Change {
    qint64 at = 0;
    int offset = 0;
    bool operator==(const Change&) const = default;
};

QDateTime yearStart(int year) {
    return QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
}

// The zone's changes of its offset after `from` and before `to`; the zone's tables also
// list changes of name or of the daylight flag alone.
std::vector<Change> zoneChanges(const QTimeZone& zone, const QDateTime& from, const QDateTime& to) {
    std::vector<Change> out;
    int offset = zone.offsetFromUtc(from);
    for (const QTimeZone::OffsetData& t : zone.transitions(from, to)) {
        if (!t.atUtc.isValid() || t.atUtc <= from || t.atUtc >= to || t.offsetFromUtc == offset) continue;
        offset = t.offsetFromUtc;
        out.push_back({t.atUtc.toSecsSinceEpoch(), offset});
    }
    return out;
}

// A change in the device's terms. The hour counts in the time that the change ends, as
// the rules state it.
ZoneTransition transitionAt(const Change& c, int offsetBefore) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(c.at + offsetBefore, Qt::UTC);
    const QDate d = local.date();
    const int occurrence = d.day() + 7 > d.daysInMonth() ? 5 : (d.day() - 1) / 7 + 1;
    return {d.month(), ruleDay(d.month(), occurrence), local.time().hour(), d.dayOfWeek() % 7};
}

// The device's form of one year's changes: none, or one to a time an hour ahead of
// standard time and one back (whichever the zone's tables call daylight time).
std::optional<ZoneRules> yearForm(const std::vector<Change>& year, int startOffset) {
    ZoneRules r;
    if (year.empty()) {
        r.bias = startOffset / 60;
        return r;
    }
    if (year.size() != 2 || year[1].offset != startOffset ||
        std::abs(year[0].offset - startOffset) != kDaylightShift)
        return std::nullopt;
    const int standard = std::min(startOffset, year[0].offset);
    r.bias = standard / 60;
    int before = startOffset;
    for (const Change& c : year) {
        (c.offset > standard ? r.daylight : r.standard) = transitionAt(c, before);
        before = c.offset;
    }
    return r;
}

// When a device that reads `rule` changes in `year`, the offset before the change being
// `before`: at the rule's hour of the rule's weekday on or before the rule's day.
qint64 deviceChange(const ZoneTransition& rule, int year, int before) {
    const std::optional<QDate> d = ruleDate(year, rule);
    if (!d) return 0;
    return QDateTime(*d, QTime(rule.hour, 0), Qt::UTC).toSecsSinceEpoch() - before;
}

// Whether a device set to `r` keeps the zone's time over [from, to): the zone's offset
// at `from` and the same changes after it.
bool keepsTime(const ZoneRules& r, const QDateTime& from, const QDateTime& to, int startOffset,
               const std::vector<Change>& changes) {
    const int standard = r.bias * 60;
    if (r.daylight.month == 0) return standard == startOffset && changes.empty();
    const int daylight = standard + kDaylightShift;
    std::vector<Change> device;
    for (int y = from.date().year() - 1; y <= to.date().year(); ++y) {
        device.push_back({deviceChange(r.daylight, y, standard), daylight});
        device.push_back({deviceChange(r.standard, y, daylight), standard});
    }
    std::sort(device.begin(), device.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
    const qint64 begin = from.toSecsSinceEpoch(), end = to.toSecsSinceEpoch();
    int deviceStart = device.front().offset == daylight ? standard : daylight;
    std::vector<Change> inSpan;
    for (const Change& c : device) {
        if (c.at <= begin)
            deviceStart = c.offset;
        else if (c.at < end)
            inSpan.push_back(c);
    }
    return deviceStart == startOffset && inSpan == changes;
}

// The zone's first change of its offset after `now`.
QDateTime nextChange(const QTimeZone& zone, const QDateTime& now) {
    const int offset = zone.offsetFromUtc(now);
    QDateTime after = now;
    // Name-only changes come at most a few in a row.
    for (int i = 0; i < 8; ++i) {
        const QTimeZone::OffsetData t = zone.nextTransition(after);
        if (!t.atUtc.isValid() || t.atUtc <= after) return {};
        if (t.offsetFromUtc != offset) return t.atUtc;
        after = t.atUtc;
    }
    return {};
}

} // namespace

std::optional<ZoneRules> zoneRules(const QTimeZone& zone, const QDateTime& now) {
    if (!zone.isValid() || !now.isValid()) return std::nullopt;
    const int year = now.toUTC().date().year();
    const QDateTime from = yearStart(year), yearEnd = yearStart(year + 1), to = yearStart(year + 2);
    const int startOffset = zone.offsetFromUtc(from);
    const std::vector<Change> changes = zoneChanges(zone, from, to);
    std::vector<Change> thisYear;
    for (const Change& c : changes)
        if (c.at < yearEnd.toSecsSinceEpoch()) thisYear.push_back(c);

    if (const std::optional<ZoneRules> r = yearForm(thisYear, startOffset);
        r && keepsTime(*r, from, to, startOffset, changes))
        return r;

    ZoneRules fixed;
    fixed.expressed = false;
    fixed.bias = zone.offsetFromUtc(now) / 60;
    fixed.setAgainAt = nextChange(zone, now);
    return fixed;
}

std::optional<ZoneRules> zoneRules(const QTimeZone& zone, int year) {
    return zoneRules(zone, yearStart(year));
}

namespace {
// The fields of the standard and the daylight rule, in the order month, day, hour, weekday.
template <class Expert> auto ruleFields(Expert& x) {
    using Field = decltype(&x.StandardMonth);
    return std::array<std::array<Field, 4>, 2>{{
        {&x.StandardMonth, &x.StandardDay, &x.StandardHour, &x.StandardDayOfWeek},
        {&x.DaylightMonth, &x.DaylightDay, &x.DaylightHour, &x.DaylightDayOfWeek},
    }};
}
} // namespace

void storeZoneRules(TExpert& expert, const ZoneRules& rules) {
    expert.Bias = int16_t(rules.bias);
    const ZoneTransition* parts[] = {&rules.standard, &rules.daylight};
    const auto fields = ruleFields(expert);
    for (std::size_t k = 0; k < 2; ++k) {
        *fields[k][0] = int8_t(parts[k]->month);
        *fields[k][1] = int8_t(parts[k]->day);
        *fields[k][2] = int8_t(parts[k]->hour);
        *fields[k][3] = int8_t(parts[k]->dayOfWeek);
    }
}

ZoneRules zoneRulesOf(const TExpert& expert) {
    ZoneRules r;
    r.bias = expert.Bias;
    ZoneTransition* parts[] = {&r.standard, &r.daylight};
    const auto fields = ruleFields(expert);
    for (std::size_t k = 0; k < 2; ++k)
        *parts[k] = {*fields[k][0], *fields[k][1], *fields[k][2], *fields[k][3]};
    return r;
}

} // namespace quenda
