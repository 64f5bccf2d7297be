// quenda-ctl preview, acclimate and balance as the program runs them, against the
// simulated device on a pseudo-terminal and a settings file exported from it.
#include "common/ctl_run.h"
#include "device/records.h"
#include "sim/simulator.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quenda;
using namespace quenda::testing;

namespace {

// Parses a run's standard output as JSON; output that is not a JSON object gives an empty object,
// so later lookups return undefined values and the comparisons fail instead of crashing.
QJsonObject jsonOf(const Run& r) {
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// Only the hour and channel A's level are set; value-initialisation leaves every other channel at
// 0. The test's heading reads 4096 as 100 % on A.
TScheduleRow line(int hour, int level) {
    TScheduleRow r{};
    r.Hour = int8_t(hour);
    r.Color16[0] = int16_t(level);
    return r;
}

// The hand-worked day: Auto, 06:00 at 0 % and 18:00 at 100 % on A, balance 50 %, sum 80 %,
// ramp 5 points a day; Central European zone rules.
sim::SimConfig handWorked() {
    // The row count of 2 matches the two schedule lines that setHandWorked writes.
    sim::SimConfig c;
    c.device.rows = 2;
    return c;
}
void setHandWorked(sim::Records& r) {
    r.config.Mode = 1;
    r.config.CloudP = r.config.StormP = 0;
    r.schedule = {line(6, 0), line(18, 4096)};
    // Every channel first gets full balance and no moon light, so after the next lines only A's
    // balance differs.
    for (int c = 0; c < kChannels; ++c) {
        r.weather.Balance[c] = 100;
        r.weather.MoonColor16[c] = 0;
    }
    r.weather.Balance[0] = 50;
    r.weather.BalanceSum = 80;
    r.expert.BalanceSumRamp = 5;
}

// The hand-worked day exported by quenda-ctl from the simulator into `file`.
bool exportHandWorked(const QString& file, QString* why) {
    // On success, `why` still gets the run's dump, but callers only print it when this returns
    // false.
    sim::Simulator sim(handWorked());
    if (!sim.start(why)) return false;
    sim.device().update(setHandWorked);
    const Run exported = ctl({QStringLiteral("export"), file, QStringLiteral("--port"), sim.portPath()});
    *why = dump(exported);
    return exported.code == 0;
}

} // namespace

// Each slot builds its own simulator or temporary directory, so no device or file state carries
// from one test to the next.
class TestCtlLight : public QObject {
    Q_OBJECT
private slots:
    // From an exported file: 1,440 rows on the day the clock changes for daylight
    // saving too, the levels and doses of the hand-worked day, the ramp day by day.
    void previewFromAFile() {
        // The directory and the exported file are deleted when `dir` goes out of scope at the end
        // of the test.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.ini"));
        QString why;
        QVERIFY2(exportHandWorked(file, &why), qPrintable(why));

        // The heading picks this date because the zone's clock changes on it. The preview must
        // still give one row per minute rather than follow the shortened wall-clock day.
        const Run csv =
            ctl({QStringLiteral("preview"), QStringLiteral("--file"), file, QStringLiteral("--date"),
                 QStringLiteral("2026-03-29"), QStringLiteral("--csv")});
        QVERIFY2(csv.code == 0, qPrintable(dump(csv)));
        const QStringList rows = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // 1,441 is the CSV header plus 24 × 60 = 1,440 minute rows.
        QCOMPARE(rows.size(), 1441);
        QCOMPARE(rows[0], QStringLiteral("time,A,B,C,D,E,F,G,H,I,J,K,L"));
        // 00:00 at the 18:00 line's 100 %, 12:00 halfway up: times 0.5 x 0.8.
        QCOMPARE(rows[1].section(QLatin1Char(','), 0, 1), QStringLiteral("2026-03-29T00:00,40.00"));
        // Row 1 is 00:00, so row 721 is 12:00. There A is halfway between 0 % at 06:00 and 100 %
        // at 18:00, so 50 × 0.5 × 0.8 = 20.00. B has no scheduled level, so it shows 0.00.
        QCOMPARE(rows[1 + 720].section(QLatin1Char(','), 0, 2),
                 QStringLiteral("2026-03-29T12:00,20.00,0.00"));
        // A last row at 23:59 confirms that the minutes run through the whole day with no gap or
        // repeat at the clock change.
        QVERIFY(rows.last().startsWith(QLatin1String("2026-03-29T23:59,")));

        // The preview covers six days from the first of June at one sample per 15 minutes, so the
        // ramp shows day by day.
        const Run json =
            ctl({QStringLiteral("preview"), QStringLiteral("--file"), file, QStringLiteral("--date"),
                 QStringLiteral("2026-06-01"), QStringLiteral("--days"), QStringLiteral("6"),
                 QStringLiteral("--step"), QStringLiteral("15"), QStringLiteral("--json")});
        QVERIFY2(json.code == 0, qPrintable(dump(json)));
        const QJsonArray days = jsonOf(json).value(QStringLiteral("days")).toArray();
        QCOMPARE(days.size(), 6);
        for (int d = 0; d < 6; ++d) {
            const QJsonObject day = days[d].toObject();
            // The sum climbs 5 points a day from 80 and stops at 100. Day 0 gives 80, day 4 gives
            // 100, and day 5 gives min(105, 100) = 100.
            const int sum = std::min(80 + 5 * d, 100);
            QCOMPARE(day.value(QStringLiteral("date")).toString(),
                     QDate(2026, 6, 1 + d).toString(Qt::ISODate));
            QCOMPARE(day.value(QStringLiteral("balanceSum")).toInt(), sum);
            // A's dose scales with the sum, 600 at sum 80. 750 is the dose at full sum with A's
            // balance at 50, half the 1500 that the no-weather test expects at full balance.
            QCOMPARE(day.value(QStringLiteral("dose")).toArray()[0].toDouble(), 750 * sum / 100.0);
            QCOMPARE(day.value(QStringLiteral("clouds")).toInt(), 0);
        }
    }

    // The plan is the model's (test_light_model::acclimationPlan has its arithmetic): here it
    // starts today and all of it reaches the JSON; --until names the day the ramp must stop.
    void acclimatePlansFromToday() {
        // The plan's dates are all relative to the host's current date, because no device is
        // given.
        const QDate today = QDate::currentDate();
        const Run up = ctl({QStringLiteral("acclimate"), QStringLiteral("--from"), QStringLiteral("50"),
                            QStringLiteral("--to"), QStringLiteral("100"), QStringLiteral("--days"),
                            QStringLiteral("30"), QStringLiteral("--json")});
        QVERIFY2(up.code == 0, qPrintable(dump(up)));
        const QJsonObject o = jsonOf(up);
        // The checked values imply 25 daily steps from today: 50 points at 2 points a day. The
        // gentler alternative lands on day 30, and the days array holds today plus 25 more, which
        // makes 26 entries.
        QCOMPARE(o.value(QStringLiteral("arrives")).toString(), today.addDays(25).toString(Qt::ISODate));
        QCOMPARE(o.value(QStringLiteral("gentler")).toObject().value(QStringLiteral("on")).toString(),
                 today.addDays(30).toString(Qt::ISODate));
        QVERIFY(
            o.value(QStringLiteral("warning")).toString().contains(QLatin1String("10 percentage points")));
        QCOMPARE(o.value(QStringLiteral("days")).toArray().size(), 26);

        // Here --until takes the place of --days. Going from 50 to 75 arrives 25 days from today,
        // and the output must tell the user to zero the ramp with the exact balance command. No
        // warning is expected at this pace.
        const Run part = ctl({QStringLiteral("acclimate"), QStringLiteral("--from"), QStringLiteral("50"),
                              QStringLiteral("--to"), QStringLiteral("75"), QStringLiteral("--until"),
                              today.addDays(30).toString(Qt::ISODate)});
        QVERIFY2(part.code == 0, qPrintable(dump(part)));
        QVERIFY2(part.out.contains(today.addDays(25).toString(Qt::ISODate) +
                                   QStringLiteral(" set it to 0 with: quenda-ctl balance --sum 75 --ramp 0")),
                 qPrintable(part.out));
        QVERIFY(!part.out.contains(QLatin1String("Warning")));
    }

    // balance sets the sum and the ramp on the device; acclimate --apply sends the plan's
    // start; bad usage changes nothing.
    void balanceAndApplyLand() {
        // The device starts in the hand-worked state so that later checks can see balance and
        // acclimate overwrite its sum of 80 and ramp of 5.
        sim::Simulator sim(handWorked());
        QVERIFY(sim.start());
        sim.device().update(setHandWorked);
        const QString port = sim.portPath();
        // A negative ramp is accepted and stored as given.
        const Run set =
            ctl({QStringLiteral("balance"), QStringLiteral("--port"), port, QStringLiteral("--sum"),
                 QStringLiteral("40"), QStringLiteral("--ramp"), QStringLiteral("-3")});
        QVERIFY2(set.code == 0, qPrintable(dump(set)));
        QCOMPARE(int(sim.device().records().weather.BalanceSum), 40);
        QCOMPARE(int(sim.device().records().expert.BalanceSumRamp), -3);
        QVERIFY(set.out.contains(QLatin1String("40 %")));
        // --json carries what the device holds: the sum and the ramp.
        const Run shown =
            ctl({QStringLiteral("balance"), QStringLiteral("--port"), port, QStringLiteral("--json")});
        QVERIFY2(shown.code == 0, qPrintable(dump(shown)));
        // The defaults of -1 and 0 make a missing key fail the comparison instead of matching by
        // accident.
        QCOMPARE(jsonOf(shown).value(QStringLiteral("balanceSum")).toInt(-1), 40);
        QCOMPARE(jsonOf(shown).value(QStringLiteral("ramp")).toInt(0), -3);

        // With --apply, the plan's first day is written: the sum becomes 60, and the ramp becomes
        // (90 − 60) / 10 days = 3.
        const Run apply =
            ctl({QStringLiteral("acclimate"), QStringLiteral("--port"), port, QStringLiteral("--from"),
                 QStringLiteral("60"), QStringLiteral("--to"), QStringLiteral("90"), QStringLiteral("--days"),
                 QStringLiteral("10"), QStringLiteral("--apply"), QStringLiteral("--json")});
        QVERIFY2(apply.code == 0, qPrintable(dump(apply)));
        QCOMPARE(int(sim.device().records().weather.BalanceSum), 60);
        QCOMPARE(int(sim.device().records().expert.BalanceSumRamp), 3);
        // With a device the days carry their doses.
        QCOMPARE(jsonOf(apply)
                     .value(QStringLiteral("days"))
                     .toArray()[0]
                     .toObject()
                     .value(QStringLiteral("dose"))
                     .toArray()
                     .size(),
                 kChannels);

        // Each invocation must exit with code 2. The last three combine --file with --demo, --days
        // with --until, and a sum above 100.
        for (const QStringList& bad :
             {QStringList{QStringLiteral("preview"), QStringLiteral("--port"), port},
              QStringList{QStringLiteral("preview"), QStringLiteral("--file"), QStringLiteral("x.ini"),
                          QStringLiteral("--demo"), QStringLiteral("--csv")},
              QStringList{QStringLiteral("acclimate"), QStringLiteral("--from"), QStringLiteral("50"),
                          QStringLiteral("--to"), QStringLiteral("60"), QStringLiteral("--days"),
                          QStringLiteral("5"), QStringLiteral("--until"), QStringLiteral("2030-01-01")},
              QStringList{QStringLiteral("balance"), QStringLiteral("--port"), port, QStringLiteral("--sum"),
                          QStringLiteral("101")}}) {
            const Run r = ctl(bad);
            QVERIFY2(r.code == 2, qPrintable(bad.join(QLatin1Char(' ')) + QLatin1Char('\n') + dump(r)));
        }
        // The sum is still the 60 written by --apply, so the rejected balance --sum 101 reached
        // nothing on the device.
        QCOMPARE(int(sim.device().records().weather.BalanceSum), 60);
    }

    // A file without its [Weather] section previews the lamp at full balance and sum, and
    // says so on standard error and in the JSON, never as silent darkness.
    void previewWithoutWeatherSection() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.ini"));
        QString why;
        QVERIFY2(exportHandWorked(file, &why), qPrintable(why));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QString all = QString::fromUtf8(f.readAll());
        f.close();
        // Cuts the [Weather] header and its body up to the next section header, then rewrites the
        // file in place.
        const qsizetype from = all.indexOf(QLatin1String("[Weather]"));
        QVERIFY(from >= 0);
        all.remove(from, all.indexOf(QLatin1Char('['), from + 1) - from);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(all.toUtf8());
        f.close();

        const Run json =
            ctl({QStringLiteral("preview"), QStringLiteral("--file"), file, QStringLiteral("--date"),
                 QStringLiteral("2026-06-01"), QStringLiteral("--json")});
        QVERIFY2(json.code == 0, qPrintable(dump(json)));
        const QJsonObject o = jsonOf(json);
        // With the section gone, balance and sum default to 100, so A's dose is 1500. That is
        // twice the 750 of the hand-worked balance of 50.
        QCOMPARE(o.value(QStringLiteral("days"))
                     .toArray()[0]
                     .toObject()
                     .value(QStringLiteral("dose"))
                     .toArray()[0]
                     .toDouble(),
                 1500.0);
        // The defaults must be named both in the JSON "assumed" list and on standard error, not
        // applied silently.
        QVERIFY(o.value(QStringLiteral("assumed")).toArray().contains(QStringLiteral("BalanceSum=100")));
        QVERIFY2(json.err.contains(QLatin1String("[Weather]")), qPrintable(dump(json)));
    }

    // Values out of range name their limits, and so does the command's own help.
    void limitsAreNamed() {
        // Yesterday is used so that --until fails the "after today" rule whatever day the test
        // runs.
        const QDate yesterday = QDate::currentDate().addDays(-1);
        const struct {
            QStringList args;
            const char* says;
        } cases[] = {
            {{QStringLiteral("preview"), QStringLiteral("--days"), QStringLiteral("3661"),
              QStringLiteral("--csv")},
             "(1 to 3660)"},
            {{QStringLiteral("preview"), QStringLiteral("--date"), QStringLiteral("1999-12-31"),
              QStringLiteral("--csv")},
             "2000 to 2099"},
            {{QStringLiteral("acclimate"), QStringLiteral("--from"), QStringLiteral("50"),
              QStringLiteral("--to"), QStringLiteral("60"), QStringLiteral("--until"),
              yesterday.toString(Qt::ISODate)},
             "is not after today"},
        };
        // Each case must fail as bad usage, with code 2, and name its limit on standard error.
        for (const auto& c : cases) {
            const Run r = ctl(c.args);
            QVERIFY2(r.code == 2 && r.err.contains(QLatin1String(c.says)), qPrintable(dump(r)));
        }
        // The help must print on standard output with code 0. It has to list the --days range and
        // --step, and it must not list --ramp, an option of balance.
        const Run help = ctl({QStringLiteral("preview"), QStringLiteral("--help")});
        QVERIFY2(help.code == 0, qPrintable(dump(help)));
        QVERIFY2(help.out.startsWith(QLatin1String("Usage: quenda-ctl preview")) &&
                     help.out.contains(QLatin1String("1 to 3660")) &&
                     help.out.contains(QLatin1String("--step")) &&
                     !help.out.contains(QLatin1String("--ramp")),
                 qPrintable(help.out));
    }

    // With a device the plan starts on the device's date; one point is one point; info
    // labels the device's clock with the offset of the device's own zone.
    void deviceDateAndZone() {
        // The device clock is set to noon on the first of July, so the plan's start date comes
        // from the device rather than the host.
        sim::SimConfig cfg = handWorked();
        cfg.device.clock = QDateTime(QDate(2026, 7, 1), QTime(12, 0));
        sim::Simulator sim(cfg);
        QVERIFY(sim.start());
        sim.device().update(setHandWorked);
        const Run plan = ctl({QStringLiteral("acclimate"), QStringLiteral("--port"), sim.portPath(),
                              QStringLiteral("--from"), QStringLiteral("50"), QStringLiteral("--to"),
                              QStringLiteral("60"), QStringLiteral("--days"), QStringLiteral("10")});
        QVERIFY2(plan.code == 0, qPrintable(dump(plan)));
        // From 50 to 60 over 10 days is 1 point a day, so the output must use the singular
        // "point".
        QVERIFY2(plan.out.contains(QLatin1String("Daily ramp: 1 point;")) &&
                     plan.out.contains(QLatin1String("\n2026-07-01   50 %")),
                 qPrintable(plan.out));

        // The ctl process gets a host zone of +05:30. The expected +02:00 label therefore cannot
        // come from the host and must come from the device's zone in summer.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Kolkata"));
        const Run info =
            ctl({QStringLiteral("info"), QStringLiteral("--port"), sim.portPath(), QStringLiteral("--json")},
                installed(), env);
        QVERIFY2(info.code == 0, qPrintable(dump(info)));
        const QString clock = jsonOf(info).value(QStringLiteral("clock")).toString();
        QVERIFY2(clock.startsWith(QLatin1String("2026-07-01T12:")) && clock.endsWith(QLatin1String("+02:00")),
                 qPrintable(clock));
    }
};

// Runs the slots under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestCtlLight)
#include "test_ctl_light.moc"
