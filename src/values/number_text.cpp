/*
 * Parses typed numbers with either decimal mark and rounds them ties-to-even to integer steps.
 * Formats numbers with the desktop locale's decimal separator, which is read from a static QLocale
 * that tests may replace. The level helpers map 0..4096 to percent.
 */
#include "values/number_text.h"

#include <QLocale>
#include <cfenv>
#include <cmath>

namespace quenda {

namespace {
QLocale& desktopLocale() {
    // The locale is taken from the system on first use; setDesktopLocaleName replaces it later.
    static QLocale loc = QLocale::system();
    return loc;
}
} // namespace

std::optional<double> parseDecimal(const QString& text) {
    QString t = text.trimmed();
    int marks = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == ',' || c == '.') {
            ++marks;
            t[i] = '.';
        } else if (!(c.isDigit() && c.unicode() < 128) && !((c == '-' || c == '+') && i == 0)) {
            return std::nullopt;
        }
    }
    if (marks > 1) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

void setDesktopLocaleName(const QString& name) {
    desktopLocale() = QLocale(name);
}

QChar desktopDecimalSeparator() {
    const QString s = desktopLocale().decimalPoint();
    // An empty decimal point falls back to '.'.
    return s.isEmpty() ? QChar('.') : s.front();
}

int64_t roundHalfEven(double v) {
    if (!std::isfinite(v)) return 0;
    // Beyond this no field can hold the value anyway; keep the conversion defined.
    v = std::clamp(v, -9.0e15, 9.0e15);
    const int old = std::fegetround();
    // Nearest rounding gives ties to even (2.5 becomes 2, 3.5 becomes 4). The caller's rounding
    // mode is restored afterwards.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(old);
    return static_cast<int64_t>(r);
}

std::optional<int64_t> parseRounded(const QString& text, int64_t num, int64_t den) {
    const auto v = parseDecimal(text);
    if (!v) return std::nullopt;
    // 50 with num 255 and den 100 gives exactly 127.5, so the tie rounds to 128.
    return roundHalfEven(*v * double(num) / double(den));
}

std::optional<int64_t> parseWhole(const QString& text) {
    bool ok = false;
    // toLongLong rejects any decimal mark, so "12.5" is not a whole number.
    const qlonglong v = text.trimmed().toLongLong(&ok, 10); // digits with a sign, nothing else
    if (!ok) return std::nullopt;
    return v;
}

QString formatNumber(double v, const char* pattern) {
    const std::string_view p(pattern);
    const QChar sep = desktopDecimalSeparator();
    auto withSep = [&](QString s) {
        if (sep != '.') s.replace('.', sep);
        return s;
    };
    if (p == "00") {
        const auto n = roundHalfEven(v);
        // "00" pads to two digits after the sign: 5 becomes "05" and -5 becomes "-05".
        return (n < 0 ? QStringLiteral("-") : QString()) +
               QString::number(std::llabs(n)).rightJustified(2, '0');
    }
    if (p == "0") return QString::number(roundHalfEven(v));
    const auto dot = p.find('.');
    // The decimals are the characters after the dot: "0.##" gives 2.
    const int decimals = dot == std::string_view::npos ? 0 : int(p.size() - dot - 1);
    const bool optional = p.find('#') != std::string_view::npos;
    QString s = QString::number(v, 'f', decimals);
    if (optional && s.contains('.')) {
        // With '#', trailing zeros and then a bare dot go: "12.50" becomes "12.5" and "12.00"
        // becomes "12".
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.')) s.chop(1);
    }
    // -0.04 with "0.#" gives "-0.0", which trims to "-0" and is shown as "0".
    if (s == "-0") s = "0";
    return withSep(s);
}

QString levelPercentText(int level) {
    // 4096 is 100 %, so level 2048 shows "50".
    return formatNumber(level / 40.96, "0.##");
}

double levelPercent(int level) {
    // Level 1 gives 2.44…, which rounds to 0.02.
    return std::round(level * 10000.0 / 4096) / 100.0;
}

} // namespace quenda
