// The one conversion every front-end parses a field's value through: typed text in the
// field's unit, rounded to the device's step, held to its range; and the text shown back.
#include "device/record_table.h"
#include "values/field_value.h"
#include "values/number_text.h"

#include <QTest>

using namespace quenda;

namespace {
// One-letter aliases keep the rows short; entries() turns the int back into a RecordKind.
constexpr int I = int(RecordKind::Info), C = int(RecordKind::Config), S = int(RecordKind::ScheduleRow),
              X = int(RecordKind::Expert), W = int(RecordKind::ExpertWeather);
// Outcomes other than a stored value.
constexpr qint64 kNoNumber = -100000, kOutside = -100001;
} // namespace

class TestFieldValue : public QObject {
    Q_OBJECT
private slots:
    // Rows set their own desktop locale, so each one is followed by a reset to C.
    void cleanup() { setDesktopLocaleName(QStringLiteral("C")); }

    // Typed text per unit: the raw value kept, or why none is, and the text shown for
    // what was kept.
    void entries_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("fahrenheit");
        QTest::addColumn<int>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("kept");
        QTest::addColumn<QString>("shown");
        // shown defaults to empty for rows that keep no value, whose text is never compared.
        const auto row = [](const char* name, const char* locale, bool f, int record, const char* field,
                            const char* typed, qint64 kept, const char* shown = "") {
            QTest::newRow(name) << locale << f << record << field << typed << kept << shown;
        };
        // Percent of 4096: either decimal mark, ties to even, the step's rounding shown.
        row("percent 1.5", "C", false, I, "Channel", "1.5", 61, "1.49");
        row("percent 12.5", "C", false, I, "Channel", "12.5", 512, "12.5");
        row("percent comma", "de_DE", false, I, "Channel", "12,5", 512, "12,5");
        // 50.5% of 4096 is 2068.48, kept as 2068, shown as 50.488, so 50.49. A comma is accepted
        // even on a point desktop.
        row("percent comma on a point desktop", "C", false, I, "Channel", "50,5", 2068, "50.49");
        row("percent 20", "C", false, I, "Channel", "20", 819, "20");
        // 0.0122% of 4096 is about 0.4997, which rounds to 0.
        row("percent tie to even", "C", false, I, "Channel", "0.0122", 0, "0");
        row("schedule level", "C", false, S, "Color16", "100", 4096, "100");
        row("moon level", "C", false, W, "MoonColor16", "50", 2048, "50");
        // Percent of 255.
        row("byte level 50", "C", false, X, "LCDBLNight", "50", 128, "50.2");
        row("byte level 100", "C", false, C, "LCDBLMax", "100", 255, "100");
        // Tenths.
        row("tenths, decimal comma", "de_DE", false, X, "TempOffset", "-1,5", -15, "-1,5");
        // TempOffset and CloudTempWater stay plain tenths in Fahrenheit; only the temperature
        // fields below are converted.
        row("tenths in F are plain tenths", "C", true, X, "TempOffset", "-0,5", -5, "-0.5");
        row("cloud water 30.5", "C", true, X, "CloudTempWater", "30.5", 305, "30.5");
        // A point still parses on a German desktop; 120 tenths is shown as "12", without the zero
        // that temperature fields keep.
        row("short tenths, point on a comma desktop", "de_DE", false, I, "Voltage", "12.0", 120, "12");
        // 2.54 is 25.4 tenths, kept as 25, shown as 2.5.
        row("chart scale 2.54", "C", false, X, "ChartScale", "2.54", 25, "2.5");
        // Temperatures in the user's unit.
        row("Celsius 24.5", "C", false, X, "TempWaterLow", "24.5", 245, "24.5");
        row("Celsius 25", "C", false, X, "TempWaterLow", "25", 250, "25.0");
        // 86 °F is (86 − 32) × 5/9 = 30 °C, kept as 300 tenths and shown back as 86.0.
        row("Fahrenheit 86", "C", true, X, "TempCoolHigh", "86", 300, "86.0");
        // Whole numbers.
        row("whole, signed, blanks", "C", false, C, "Lat", " -900 ", -900, "-900");
        row("time lapse 250", "C", false, C, "TimeLapse", "250", 250, "250");
        row("prescaler 19", "C", false, X, "PWMPrescaler", "19", 19, "19");
        row("mask 165", "C", false, W, "LightningMask", "165", 165, "165");
        row("seed 200", "C", false, X, "RandomInit", "200", 200, "200");
        row("ramp -100", "C", false, X, "BalanceSumRamp", "-100", -100, "-100");
        row("schedule hour 24", "C", false, S, "Hour", "24", 24, "24");
        // No number in the field's unit.
        for (const char* text : {"abc", "1..5", "1e3", "-", "", "x1", "5x"})
            row(text, "C", false, I, "Channel", text, kNoNumber);
        row("percent word", "C", false, C, "FanLow", "x1", kNoNumber);
        row("temperature word", "C", false, X, "TempHeatLow", "warm", kNoNumber);
        row("zone day", "C", false, X, "StandardDay", "x5", kNoNumber);
        row("zone bias", "C", false, X, "Bias", "-", kNoNumber);
        // Whole-number fields take no decimal mark at all, not even in a whole-valued 50.0.
        row("decimal in a whole number", "C", false, W, "CloudAlpha", "12.5", kNoNumber);
        row("decimal mark alone", "C", false, W, "CloudAlpha", "12.", kNoNumber);
        row("whole-valued decimal in a whole number", "C", false, W, "BalanceSum", "50.0", kNoNumber);
        row("interval 12.5", "C", false, X, "ChartInterval", "12.5", kNoNumber);
        row("seed 12.", "C", false, X, "RandomInit", "12.", kNoNumber);
        // Outside the field's range, after rounding to the step.
        row("percent above 100", "C", false, I, "Channel", "101", kOutside);
        // 100.02% of 4096 is 4096.8, rounded to 4097, one step above the top: the range is checked
        // after rounding.
        row("percent a step above 100", "C", false, I, "Channel", "100.02", kOutside);
        // -0.1% of 4096 is -4.1, rounded to -4, still below 0.
        row("percent below 0", "C", false, I, "Channel", "-0.1", kOutside);
        row("percent -5", "C", false, I, "Channel", "-5", kOutside);
        row("byte level above 100 %", "C", false, X, "LCDBLNight", "120", kOutside);
        row("bright 120 %", "C", false, C, "LCDBLMax", "120", kOutside);
        row("byte beyond 8 bits", "C", false, X, "RandomInit", "300", kOutside);
        // 30 is outside because the delay reaches 25.5 seconds at most.
        row("delay beyond 25.5 s", "C", false, W, "WeatherDelay", "30", kOutside);
        row("balance above 100", "C", false, W, "Balance", "300", kOutside);
        row("sum above 100", "C", false, W, "BalanceSum", "101", kOutside);
        row("latitude beyond the pole", "C", false, C, "Lat", "901", kOutside);
        row("beyond 16 bits", "C", false, C, "Lat", "40000", kOutside);
        row("prescaler below 3", "C", false, X, "PWMPrescaler", "2", kOutside);
        row("prescaler 300", "C", false, X, "PWMPrescaler", "300", kOutside);
        row("ramp below -100", "C", false, X, "BalanceSumRamp", "-101", kOutside);
        row("time lapse 300", "C", false, C, "TimeLapse", "300", kOutside);
        row("zone month 13", "C", false, X, "StandardMonth", "13", kOutside);
        row("schedule minute 60", "C", false, S, "Minute", "60", kOutside);
    }
    // number is false only when no number was read; an outside value has a number but no value.
    // Only a kept value has its shown text checked.
    void entries() {
        QFETCH(QString, locale);
        QFETCH(bool, fahrenheit);
        QFETCH(int, record);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(qint64, kept);
        QFETCH(QString, shown);
        setDesktopLocaleName(locale);
        TConfig units{};
        units.Flag = fahrenheit ? Flag::Fahrenheit : 0;
        const FieldDesc* f = findField(RecordKind(record), field.toStdString());
        QVERIFY(f);
        const FieldEntry e = parseField(*f, typed, units);
        QCOMPARE(e.number, kept != kNoNumber);
        if (kept != kNoNumber && kept != kOutside) {
            QCOMPARE(e.value, std::optional<int64_t>(kept));
            QCOMPARE(fieldText(*f, kept, units), shown);
        } else {
            QVERIFY(!e.value);
        }
    }

    // Every field of every record, in either temperature unit: the range's ends as shown
    // parse back to themselves, and one step beyond them does not; a raw value is held to
    // the same range.
    void rangeEndsRoundTrip() {
        // Both temperature units, every record and every field: the ends as shown parse back to
        // the same raw value, and checkRaw accepts the ends and rejects one beyond each. One below
        // lo still counts as a number, while nullopt counts as none.
        for (const bool fahrenheit : {false, true}) {
            TConfig units{};
            units.Flag = fahrenheit ? Flag::Fahrenheit : 0;
            for (const RecordRow& r : kRecordTable) {
                for (const FieldDesc& f : r.fields) {
                    // The record and field name label any failing check.
                    const QByteArray name = QByteArray(r.name.data(), qsizetype(r.name.size())) + '.' +
                                            QByteArray(f.key.data(), qsizetype(f.key.size()));
                    for (const int64_t end : {f.lo, f.hi}) {
                        const QString text = fieldText(f, end, units);
                        QVERIFY2(parseField(f, text, units).value == end,
                                 (name + " " + text.toUtf8()).data());
                    }
                    QVERIFY2(checkRaw(f, f.lo).value == f.lo && checkRaw(f, f.hi).value == f.hi, name.data());
                    QVERIFY2(!checkRaw(f, f.lo - 1).value && checkRaw(f, f.lo - 1).number, name.data());
                    QVERIFY2(!checkRaw(f, f.hi + 1).value, name.data());
                    QVERIFY(!checkRaw(f, std::nullopt).number);
                }
            }
        }
    }
};

// No widgets are created, so the application object needs no GUI.
QTEST_GUILESS_MAIN(TestFieldValue)
#include "test_field_value.moc"
