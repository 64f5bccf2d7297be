// A computer's time-zone rules in the device's terms: the bias (minutes east of UTC
// in standard time) and, for the starts of standard and daylight time, month, day,
// local hour and weekday. The day is the last one of the month on which that
// occurrence of the weekday can fall (the last occurrence gives the month's last day);
// the device changes on the rule's weekday on or before that day, at the rule's hour
// of the time in force before the change, and its daylight time is one hour ahead.
//
// Many zones fit that form; some do not: a change that follows the moon's calendar, a
// half-hour daylight shift, a weekday counted from another day, a change of the
// standard offset. For those the device gets the offset in force now and no daylight
// time, and must be set again at the zone's next change.
#pragma once

#include "device/records.h"

#include <QDateTime>
#include <QTimeZone>
#include <optional>

namespace quenda {

struct ZoneTransition {
    int month = 0; // 0: the zone has no daylight saving
    int day = 0;
    int hour = 0;      // local time before the change
    int dayOfWeek = 0; // 0 = Sunday
    bool operator==(const ZoneTransition&) const = default;
};

struct ZoneRules {
    int bias = 0; // minutes east of UTC in standard time
    ZoneTransition standard;
    ZoneTransition daylight;
    // The rules keep the zone's time through the year asked for and the next one.
    bool expressed = true;
    // Not expressed: the bias is the offset in force at the moment asked for, and this
    // is the zone's next change, when the device must be set again (invalid when the
    // zone's offset never changes again).
    QDateTime setAgainAt;
};

// The rules for a device set at `now`: the zone's changes of now's year in the
// device's form when that form keeps the zone's time through this year and the next,
// else the offset in force at `now`. Nothing for an invalid zone or moment.
std::optional<ZoneRules> zoneRules(const QTimeZone& zone, const QDateTime& now);
// The same for a device set at the start of `year` (UTC).
std::optional<ZoneRules> zoneRules(const QTimeZone& zone, int year);

// The device's day for the occurrence (1..5, 5 = last) of a weekday in `month`.
int ruleDay(int month, int occurrence);

// The device's reading of its rules. A rule it can follow has a month of 1..12, a
// weekday of 0..6 and an hour of 0..23; with either rule outside that the device keeps
// no daylight saving time, the bias alone.
bool rulePossible(const ZoneTransition& rule);
bool keepsDaylightSaving(const ZoneRules& rules);
// Rules that mean no daylight saving time without saying so plainly (both months 0): the
// window marks them.
bool impossibleRules(const ZoneRules& rules);
// The day a rule names in `year`: its weekday on or before its day (kept within the
// month); nothing for a rule the device cannot follow.
std::optional<QDate> ruleDate(int year, const ZoneTransition& rule);
// Minutes east of UTC that the rules put in force at the device's wall time: `minute`
// (0..1440) of `date`. Daylight time starts at its hour of standard time (the skipped
// hour counts as daylight) and ends at its hour of daylight time (the repeated hour
// counts as daylight, its first occurrence); southern rules span the turn of the year.
int zoneOffsetMinutes(const ZoneRules& rules, QDate date, double minute);

// The rules into the expert record's nine time-zone fields, and back out of them.
void storeZoneRules(TExpert& expert, const ZoneRules& rules);
ZoneRules zoneRulesOf(const TExpert& expert);

} // namespace quenda
