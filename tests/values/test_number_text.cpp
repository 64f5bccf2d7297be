/*
 * Checks the number helpers: reading decimal and whole numbers from typed text under the desktop
 * locale, rounding half to even, the percent text for levels of 4096, pattern formatting, and
 * cutting values to 8 or 16 bits. Each test starts from the en_US desktop locale; rows that need
 * German set de_DE themselves.
 */
#include "values/number_text.h"

#include <QTest>

using namespace quenda;

class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    // Tests and rows switch the locale, so each test starts again from en_US.
    void init() { setDesktopLocaleName(QStringLiteral("en_US")); }

    // Decimal numbers take either mark; a whole number takes none ("12." is no whole number).
    void parse_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("whole");
        // Every row is run through both parsers; parseWhole must give the value as a whole number
        // only where whole is true, and nothing otherwise.
        QTest::newRow("int") << "en_US"
                             << "42" << true << 42.0 << true;
        QTest::newRow("decimal dot") << "en_US"
                                     << "12.5" << true << 12.5 << false;
        // A mark without decimals still makes a decimal, 12.0, but not a whole number.
        QTest::newRow("mark without decimals") << "en_US"
                                               << "12." << true << 12.0 << false;
        QTest::newRow("german comma") << "de_DE"
                                      << "12,5" << true << 12.5 << false;
        QTest::newRow("negative") << "en_US"
                                  << "-3" << true << -3.0 << true;
        QTest::newRow("plus") << "en_US"
                              << "+3" << true << 3.0 << true;
        QTest::newRow("blank padded") << "en_US"
                                      << " 7 " << true << 7.0 << true;
        QTest::newRow("empty") << "en_US"
                               << "" << false << 0.0 << false;
        QTest::newRow("sign alone") << "en_US"
                                    << "-" << false << 0.0 << false;
        QTest::newRow("letters") << "en_US"
                                 << "abc" << false << 0.0 << false;
        QTest::newRow("trailing junk") << "en_US"
                                       << "12x" << false << 0.0 << false;
        // Exponent notation is not accepted.
        QTest::newRow("exponent") << "en_US"
                                  << "1e400" << false << 0.0 << false;
        QTest::newRow("two signs") << "en_US"
                                   << "1-2" << false << 0.0 << false;
    }
    void parse() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        QFETCH(bool, whole);
        setDesktopLocaleName(locale);
        const auto v = parseDecimal(text);
        QCOMPARE(v.has_value(), ok);
        if (ok) QCOMPARE(*v, value);
        QCOMPARE(parseWhole(text), whole ? std::optional<int64_t>(int64_t(value)) : std::nullopt);
    }

    void roundsHalfToEven_data() {
        QTest::addColumn<double>("in");
        QTest::addColumn<qint64>("out");
        // Ties go to the even neighbour: 0.5 gives 0, 2.5 gives 2, -2.5 gives -2, while 2.51 is no
        // tie and gives 3.
        QTest::newRow("0.5") << 0.5 << qint64(0);
        QTest::newRow("1.5") << 1.5 << qint64(2);
        QTest::newRow("2.5") << 2.5 << qint64(2);
        QTest::newRow("-2.5") << -2.5 << qint64(-2);
        QTest::newRow("2.51") << 2.51 << qint64(3);
        // 1e300 comes back as 9000000000000000 instead of overflowing qint64.
        QTest::newRow("huge") << 1e300 << qint64(9000000000000000LL);
    }
    void roundsHalfToEven() {
        QFETCH(double, in);
        QFETCH(qint64, out);
        QCOMPARE(qint64(roundHalfEven(in)), out);
    }

    void percentLevels() {
        QCOMPARE(levelPercentText(2048), QStringLiteral("50"));
        QCOMPARE(levelPercentText(4096), QStringLiteral("100"));
        // 1/4096 is 0.0244%, shown as 0.02: two decimals at most, with trailing zeros dropped, as
        // 2048 giving 50 shows.
        QCOMPARE(levelPercentText(1), QStringLiteral("0.02"));
        QCOMPARE(levelPercentText(0), QStringLiteral("0"));
        setDesktopLocaleName(QStringLiteral("de_DE"));
        QCOMPARE(levelPercentText(512), QStringLiteral("12,5"));
    }

    void patterns_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        // A '#' digit is dropped when zero and a '0' digit always printed; "00" pads 7 to 07 but
        // does not cut 123.
        QTest::newRow("0.# whole") << 3.0 << "0.#"
                                   << "3";
        QTest::newRow("0.# tenth") << 3.24 << "0.#"
                                   << "3.2";
        QTest::newRow("0.# up") << 3.26 << "0.#"
                                << "3.3";
        QTest::newRow("0.0") << 3.0 << "0.0"
                             << "3.0";
        QTest::newRow("0.00") << 1.5 << "0.00"
                              << "1.50";
        QTest::newRow("00") << 7.0 << "00"
                            << "07";
        QTest::newRow("00 wide") << 123.0 << "00"
                                 << "123";
        // A value that rounds to zero is shown without a minus sign.
        QTest::newRow("negative zero") << -0.001 << "0.##"
                                       << "0";
    }
    void patterns() {
        QFETCH(double, v);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(formatNumber(v, pattern.toLatin1().constData()), text);
    }

    void cutToWidth() {
        // Only the low bits are kept: 257 gives 1, -1 gives 255, 70000 gives 4464.
        QCOMPARE(int(cut8(257)), 1);
        QCOMPARE(int(cut8(-1)), 255);
        QCOMPARE(int(cut16(70000)), 70000 - 65536);
    }
};

QTEST_MAIN(TestNumberText)
#include "test_number_text.moc"
