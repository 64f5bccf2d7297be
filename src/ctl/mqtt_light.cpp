#include "ctl/mqtt_light.h"
#include "values/number_text.h"

#include "ctl/light_commands.h"
#include "device/device_codes.h"
#include "lang/texts.h"
#include "light/light_model.h"
#include "values/device_text.h"

#include <QDateTime>

namespace quenda::ctl {

namespace {

constexpr int kMinutesADay = 1440;
constexpr int kRampDaysMax = 400; // a ramp of one point a day crosses 0..100 well within

double hundredths(double v) {
    return std::round(v * 100) / 100;
}

// A moment on the device's clock as a timestamp with the offset of its own zone rules.
QString stamp(const light::Setup& setup, QDate date, double minute) {
    const QDateTime local(date, QTime(0, 0).addSecs(int(std::lround(minute * 60))), Qt::UTC);
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC,
                     light::deviceOffsetMinutes(setup.expert, date, minute) * 60)
        .toString(Qt::ISODate);
}

QJsonObject levelsOf(const TScheduleRow& row) {
    QJsonObject o;
    for (int c = 0; c < kChannels; ++c)
        o.insert(channelObject(c), levelPercent(row.Color16[c]));
    return o;
}

} // namespace

QString channelObject(int c) {
    return QStringLiteral("channel_") + ChannelLetter(c).toLower();
}

QJsonObject lightObject(const DeviceState& st) {
    const light::Setup setup = deviceSetup(st);
    const QDate today = setup.sumDate;
    const light::PerChannel dose = light::dailyDose(light::dayCurve(setup, today));
    QJsonObject perChannel;
    double total = 0;
    for (int c = 0; c < kChannels; ++c) {
        perChannel.insert(channelObject(c), hundredths(dose[size_t(c)]));
        total += dose[size_t(c)];
    }
    QJsonObject o{
        {"date", today.toString(Qt::ISODate)}, {"dose_today", hundredths(total)}, {"dose", perChannel}};

    const QTime now = DeviceTime(st.Info);
    const double minuteNow = now.isValid() ? now.msecsSinceStartOfDay() / 60000.0 : 0;
    // The next line by time: Auto follows its lines' times (Geo their altitudes).
    QJsonValue next, nextLevels;
    if (isMode(setup.config.Mode, Mode::Auto)) {
        const TScheduleRow* best = nullptr;
        int bestMinute = 2 * kMinutesADay;
        for (const TScheduleRow& row : setup.schedule) {
            const int m = row.Hour * 60 + row.Minute;
            if (row.Hour < 0 || m >= kMinutesADay) continue;
            const int ahead = m > minuteNow ? m : m + kMinutesADay; // else tomorrow's
            if (ahead < bestMinute) bestMinute = ahead, best = &row;
        }
        if (best) {
            const QDate day = bestMinute >= kMinutesADay ? today.addDays(1) : today;
            next = stamp(setup, day, bestMinute % kMinutesADay);
            nextLevels = levelsOf(*best);
        }
    }
    o.insert("next_line", next);
    o.insert("next_line_levels", nextLevels);

    // Geo: where the sun crosses the horizon on the device's clock today, to the minute.
    QJsonValue sunrise, sunset;
    if (isMode(setup.config.Mode, Mode::Geo)) {
        double before = light::sunAt(setup, {today, 0}).altitudeDeg;
        for (int m = 1; m < kMinutesADay; ++m) {
            const double alt = light::sunAt(setup, {today, double(m)}).altitudeDeg;
            if (before < 0 && alt >= 0 && sunrise.isNull()) sunrise = stamp(setup, today, m);
            if (before >= 0 && alt < 0 && sunset.isNull()) sunset = stamp(setup, today, m);
            before = alt;
        }
    }
    o.insert("sunrise", sunrise);
    o.insert("sunset", sunset);

    // A ramp moves the sum at each midnight until it stops at 0 or 100.
    QJsonValue tomorrow, ends;
    if (setup.expert.BalanceSumRamp != 0) {
        tomorrow = light::balanceSumOn(setup, today.addDays(1));
        const int stop = setup.expert.BalanceSumRamp > 0 ? 100 : 0;
        for (int d = 0; d <= kRampDaysMax; ++d)
            if (light::balanceSumOn(setup, today.addDays(d)) == stop) {
                ends = today.addDays(d).toString(Qt::ISODate);
                break;
            }
    }
    o.insert("balance_sum_tomorrow", tomorrow);
    o.insert("ramp_ends", ends);
    return o;
}

} // namespace quenda::ctl
