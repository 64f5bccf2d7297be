// zone_rules: which of the system's time zones the device's two yearly rules (bias, a
// change to daylight time one hour ahead and one back, each on a weekday of a month)
// keep exactly through a year and the next, and the changes of those they cannot.

#include "values/time_zone_rules.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <cstdio>

using namespace quenda;

namespace {

QString offsetText(int seconds) {
    const int m = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? '-' : '+')
        .arg(m / 60, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}

// "2027-02-07 03:00 +01:00>+00:00" for each change of the offset in [from, to).
QString changesText(const QTimeZone& zone, const QDateTime& from, const QDateTime& to) {
    QStringList parts;
    int offset = zone.offsetFromUtc(from);
    for (const QTimeZone::OffsetData& t : zone.transitions(from, to)) {
        if (!t.atUtc.isValid() || t.offsetFromUtc == offset) continue;
        const QDateTime local = t.atUtc.toOffsetFromUtc(offset);
        parts << QStringLiteral("%1 %2>%3")
                     .arg(local.toString(QStringLiteral("yyyy-MM-dd HH:mm")), offsetText(offset),
                          offsetText(t.offsetFromUtc));
        offset = t.offsetFromUtc;
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    int year = 2027;
    if (args.size() > 2 || (args.size() == 2 && (year = args[1].toInt()) < 1971)) {
        std::fprintf(stderr, "usage: zone_rules [year]  (default 2027)\n");
        return 2;
    }
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    const QDateTime from(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(year + 2, 1, 1), QTime(0, 0), Qt::UTC);
    QStringList missed;
    for (const QByteArray& id : ids) {
        const QTimeZone zone(id);
        const std::optional<ZoneRules> r = zoneRules(zone, year);
        if (r && r->expressed) continue;
        missed << QStringLiteral("  %1: %2").arg(QString::fromLatin1(id), changesText(zone, from, to));
    }
    const qsizetype expressed = ids.size() - missed.size();
    std::printf("%lld zones; the device's rules for %d keep %lld of them (%.1f %%) exactly through %d.\n",
                static_cast<long long>(ids.size()), year, static_cast<long long>(expressed),
                ids.isEmpty() ? 0.0 : 100.0 * double(expressed) / double(ids.size()), year + 1);
    std::printf("Not kept (%lld), with their changes of %d and %d:\n", static_cast<long long>(missed.size()),
                year, year + 1);
    for (const QString& line : missed)
        std::printf("%s\n", qPrintable(line));
    return 0;
}
