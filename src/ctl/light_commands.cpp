#include "ctl/light_commands.h"

#include "device/device_codes.h"
#include "files/settings_file.h"
#include "lang/texts.h"
#include "light/light_model.h"
#include "values/device_text.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quenda::ctl {

namespace {

QString isoDate(QDate d) {
    return d.toString(Qt::ISODate);
}

double hundredths(double v) {
    return std::round(v * 100) / 100;
}

QJsonArray doseJson(const light::PerChannel& dose) {
    QJsonArray a;
    for (double d : dose)
        a.append(hundredths(d));
    return a;
}

// The records the model needs, from the device.
struct Source {
    light::Setup setup;
    QDate today; // the device's date, or the computer's for a file
    // What a file left out and the preview assumed in its place, as "Key=value".
    QStringList assumed;
};

Source fromDevice(Session& s) {
    s.connect();
    s.read(rqGetInfo | rqGetConfig | rqGetSchedule | rqGetExpert | rqGetExpertWeather);
    Source src;
    s.withState([&](DeviceState& st) { src.setup = deviceSetup(st); });
    src.today = src.setup.sumDate;
    return src;
}

// A settings file: its records and the schedule lines it has sections for.
Source fromFile(const QString& path) {
    DeviceState probe; // with every line a device could hold
    probe.Info.RowCount = 0xFF;
    probe.resizeSchedule(0xFF);
    const FileResult config = ImportConfiguration(probe, path);
    if (!config.ok) throw Failure{kExitUsage, config.error};
    const FileResult schedule = ImportSchedule(probe, path);
    if (!schedule.ok) throw Failure{kExitUsage, schedule.error};
    if (!config.sectionFound && !schedule.sectionFound)
        throw Failure{kExitUsage, text("CtlNothingToImport", {path})};
    // The line sections the file holds, in their order.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Failure{kExitUsage, MsgFmt(QStringLiteral("CannotRead"), {path, f.errorString()})};
    std::vector<bool> held(0xFF, false);
    static const QRegularExpression section(QStringLiteral("^\\s*\\[(\\d{1,3})\\]"),
                                            QRegularExpression::MultilineOption);
    const QString all = QString::fromUtf8(f.read(kMaxSettingsFileBytes));
    for (auto it = section.globalMatch(all); it.hasNext();) {
        const int i = it.next().captured(1).toInt();
        if (i < 0xFF) held[size_t(i)] = true;
    }
    Source src;
    src.setup.config = probe.Config;
    src.setup.expert = probe.Expert;
    src.setup.weather = probe.ExpertWeather;
    for (size_t i = 0; i < held.size(); ++i)
        if (held[i]) src.setup.schedule.push_back(probe.Schedule[i]);
    src.today = QDate::currentDate();
    // Without its [Weather] section every balance would read 0 %, the lamp dark: the
    // lamp at full balance and sum, without moon and weather (the records read so already).
    static const QRegularExpression weather(QStringLiteral("^\\s*\\[Weather\\]"),
                                            QRegularExpression::MultilineOption |
                                                QRegularExpression::CaseInsensitiveOption);
    if (!weather.match(all).hasMatch()) {
        for (uint8_t& b : src.setup.weather.Balance)
            b = 100;
        src.setup.weather.BalanceSum = 100;
        src.assumed = QStringList{QStringLiteral("Balance=100"), QStringLiteral("BalanceSum=100"),
                                  QStringLiteral("MoonColor16=0"), QStringLiteral("CloudP=0"),
                                  QStringLiteral("StormP=0")};
    }
    return src;
}

// The text for a number of points: its own for one point.
const char* points(const char* key, int n) {
    if (std::abs(n) != 1) return key;
    if (std::strcmp(key, "CtlAcclimateRamp") == 0) return "CtlAcclimateRampOne";
    if (std::strcmp(key, "CtlAcclimateGentler") == 0) return "CtlAcclimateGentlerOne";
    return "CtlBalanceOne";
}

// One day as CSV rows: the time on the device's clock and each level in percent.
void csvDay(const light::DayCurve& day, QByteArray& buf) {
    char line[32];
    const QByteArray date = day.date.toString(Qt::ISODate).toLatin1();
    for (size_t r = 0; r < day.rows.size(); ++r) {
        const int minute = int(r) * day.stepMinutes;
        buf += date;
        std::snprintf(line, sizeof line, "T%02d:%02d", minute / 60, minute % 60);
        buf += line;
        for (double level : day.rows[r]) {
            // Hundredths of a percent, rounded as printf's "%.2f" does for these values.
            const long h = std::lround(level * 10000.0 / kLevelMax);
            std::snprintf(line, sizeof line, ",%ld.%02ld", h / 100, h % 100);
            buf += line;
        }
        buf += '\n';
    }
}

// Sets the sum and the ramp (those given) and checks that the device holds them.
void sendBalance(Session& s, std::optional<int> sum, std::optional<int> ramp) {
    s.run([&](DeviceState& st) { return actions::setBalance(st, sum, ramp); });
}

} // namespace

light::Setup deviceSetup(const DeviceState& st) {
    light::Setup setup;
    setup.config = st.Config;
    setup.expert = st.Expert;
    setup.weather = st.ExpertWeather;
    const size_t lines = std::min<size_t>(st.Info.RowCount, st.Schedule.size());
    setup.schedule.assign(st.Schedule.begin(), st.Schedule.begin() + std::ptrdiff_t(lines));
    std::memcpy(setup.manual.data(), st.Info.Channel, sizeof st.Info.Channel); // packed: no references
    setup.sumDate = DeviceDate(st.Info);
    if (!setup.sumDate.isValid()) setup.sumDate = QDate::currentDate();
    return setup;
}

int preview(Session& s, const Request& r, Output& out) {
    const LightArgs& a = r.light;
    Source src = a.file.isEmpty() ? fromDevice(s) : fromFile(a.file);
    const QDate first = a.date.isValid() ? a.date : src.today;
    // From a file the stored sum is that of the first day; from a device, of its date.
    if (!a.file.isEmpty()) src.setup.sumDate = first;
    if (!src.assumed.isEmpty()) {
        out.message(text("CtlPreviewAssumed", {a.file, src.assumed.join(QStringLiteral(", "))}));
        out.json(QJsonObject{{"assumed", QJsonArray::fromStringList(src.assumed)}});
    }
    const light::DayOptions options{.stepMinutes = a.step,
                                    .weather = a.seeded ? light::Weather::Seeded : light::Weather::None,
                                    .seed = a.seed};
    if (a.csv) {
        QByteArray buf = "time,A,B,C,D,E,F,G,H,I,J,K,L\n";
        for (int d = 0; d < a.days; ++d) {
            csvDay(light::dayCurve(src.setup, first.addDays(d), options), buf);
            buf.chop(1);
            out.line(QString::fromLatin1(buf));
            buf.clear();
        }
        return kExitDone;
    }
    QJsonArray days;
    for (int d = 0; d < a.days; ++d) {
        const light::DayCurve day = light::dayCurve(src.setup, first.addDays(d), options);
        days.append(QJsonObject{{"date", isoDate(day.date)},
                                {"balanceSum", day.balanceSum},
                                {"dose", doseJson(light::dailyDose(day))},
                                {"clouds", day.clouds},
                                {"storms", day.storms}});
    }
    out.json(QJsonObject{{"days", days}});
    return kExitDone;
}

int acclimate(Session& s, const Request& r, Output& out) {
    const LightArgs& a = r.light;
    // The doses need the schedule: from the device when one is asked for or applied to;
    // the plan then starts on the device's date, as the dialog's does.
    std::optional<Source> src;
    if (a.apply || r.session.demo || !r.session.port.isEmpty()) src = fromDevice(s);
    const QDate today = src ? src->today : QDate::currentDate();
    const int days = a.until.isValid() ? int(today.daysTo(a.until)) : a.days;
    if (days < 1) throw Failure{kExitUsage, text("CtlUntilNotAfter", {isoDate(a.until), isoDate(today)})};
    const auto plan = light::planAcclimation(*a.from, *a.to, days, today, src ? &src->setup : nullptr);
    Q_ASSERT(plan); // the options' ranges
    const QString warning = plan->tooSteep
                                ? text("CtlAcclimateTooSteep", {QString::number(light::kMaxPointsPerWeek)})
                                : QString();
    // not translated: a command line to type, the same in every language
    const QString stopCommand = QStringLiteral("quenda-ctl balance --sum %1 --ramp 0").arg(plan->to);

    if (a.apply) sendBalance(s, plan->from, plan->ramp);

    if (r.json) {
        QJsonArray list;
        for (const auto& d : plan->plan) {
            QJsonObject o{{"date", isoDate(d.date)}, {"balanceSum", d.balanceSum}};
            if (src) o.insert(QStringLiteral("dose"), doseJson(d.dose));
            list.append(o);
        }
        QJsonObject o{{"ramp", plan->ramp},
                      {"arrives", isoDate(plan->arrives)},
                      {"gentler", QJsonObject{{"ramp", plan->gentlerRamp},
                                              {"reaches", plan->gentlerReaches},
                                              {"on", isoDate(plan->gentlerOn)}}},
                      {"days", list}};
        if (!warning.isEmpty()) o.insert(QStringLiteral("warning"), warning);
        if (plan->stopRampOn.isValid()) o.insert(QStringLiteral("stopRampOn"), isoDate(plan->stopRampOn));
        out.json(o);
        return kExitDone;
    }
    out.line(text(points("CtlAcclimateRamp", plan->ramp),
                  {QString::number(plan->ramp), QString::number(plan->to), isoDate(plan->arrives)}));
    if (plan->gentlerRamp != 0)
        out.line(text(points("CtlAcclimateGentler", plan->gentlerRamp),
                      {QString::number(plan->gentlerRamp), QString::number(plan->gentlerReaches),
                       isoDate(plan->gentlerOn)}));
    if (!warning.isEmpty()) out.line(warning);
    if (plan->stopRampOn.isValid())
        out.line(text("CtlAcclimateStop", {isoDate(plan->stopRampOn), stopCommand}));
    for (const auto& d : plan->plan) {
        double dose = 0;
        for (double c : d.dose)
            dose += c;
        QString row = QStringLiteral("%1  %2 %").arg(isoDate(d.date)).arg(d.balanceSum, 3);
        if (src) row += QStringLiteral("  %1 % x h").arg(dose, 8, 'f', 1);
        out.line(row);
    }
    if (a.apply)
        out.line(text(points("CtlBalance", plan->ramp),
                      {QString::number(plan->from), QString::number(plan->ramp)}));
    return kExitDone;
}

int balance(Session& s, const Request& r, Output& out) {
    s.connect();
    s.read(rqGetExpert | rqGetExpertWeather);
    if (r.light.sum || r.light.ramp) sendBalance(s, r.light.sum, r.light.ramp);
    int sum = 0, ramp = 0;
    s.withState([&](DeviceState& st) {
        sum = st.ExpertWeather.BalanceSum;
        ramp = st.Expert.BalanceSumRamp;
    });
    out.line(text("CtlBalance", {QString::number(sum), QString::number(ramp)}));
    out.json(QJsonObject{{"balanceSum", sum}, {"ramp", ramp}});
    return kExitDone;
}

} // namespace quenda::ctl
