/*
 * Checks the status texts built from a device info record and a configuration, and how the main
 * window shows them: the status panels, the caption, the board label, the weather ratio labels,
 * the trigger buttons, the sensor-dependent controls and the health picture. The text functions
 * are called directly with a TInfo from quietInfo and a zeroed TConfig. The window tests fill the
 * window's state and then call RecordStored with a record kind so the window redraws from that
 * state. EnableControls(true) and EnableControls(false) stand for the link coming up and going
 * down. English texts and the C desktop locale are in force for each test, so numbers use a point,
 * while dates follow the German default locale.
 */
#include "app/main_window.h"
#include "common/page_test_util.h"
#include "lang/texts.h"
#include "pages/page.h"
#include "status/health_view.h"
#include "status/status_display.h"
#include "values/device_text.h"
#include "values/number_text.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace quenda;
using quenda::testing::ctl;

namespace {
// Joins the parts of every status text and caption; expected strings are built with it so they
// match exactly.
const QString kSep = QStringLiteral(" \u2022 ");

// All four measurements are set to kNoMeasurement, so no value part appears unless a test sets
// one. The clock reads 25-3-7 14:05:09, which formats as "07.03.25 14:05:09". Error, active and
// status flags stay zero from the value-initialisation.
TInfo quietInfo() {
    TInfo i{};
    i.TempWater = i.TempBoard = i.Voltage = i.TempSlave = kNoMeasurement;
    i.Year = 25;
    i.Month = 3;
    i.Day = 7;
    i.Hour = 14;
    i.Minute = 5;
    i.Second = 9;
    return i;
}

// Returns null when the window never gets exposed; each caller checks it with QVERIFY, so the test
// fails instead of dereferencing null.
std::unique_ptr<TfrmQuenda> shownWindow() {
    auto w = std::make_unique<TfrmQuenda>(testing::quietWindowOptions());
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
    return w;
}

// The colour the board tests compare is the label's own WindowText role, the one a red error
// display changes.
QColor textColor(QLabel* l) {
    return l->palette().color(QPalette::WindowText);
}
} // namespace

class TestStatusDisplay : public QObject {
    Q_OBJECT
private slots:
    // The language is loaded once for all tests; the German default locale shapes only the dates,
    // as the statusText rows with points show.
    void initTestCase() {
        LoadLanguage(LanguageChoice::English);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // dates: dd.MM.yy HH:mm:ss
    }
    // Runs before every test because some tests switch the desktop locale to de_DE and must not
    // leak it.
    void init() { setDesktopLocaleName(QStringLiteral("C")); }

    // ---- texts ----

    void statusText_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("board");
        QTest::addColumn<int>("water");
        QTest::addColumn<int>("slave");
        QTest::addColumn<int>("volt");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("text");
        // A sensor holding kNoMeasurement measured nothing, and its part is left out of the text.
        const int none = kNoMeasurement;
        QTest::newRow("port only") << "COM3" << 0 << none << none << none << none << 0 << "COM3";
        QTest::newRow("nothing at all") << "" << 0 << none << none << none << none << 0 << "";
        // With 0xFF every error bit is set; the parts follow the port in this fixed order.
        QTest::newRow("every error, in device order")
            << "COM3" << 0xFF << none << none << none << none << 0
            << "COM3 \u2022 Overtemperature \u2022 Undervoltage \u2022 Quarz error \u2022 CRC error \u2022 "
               "RAM full "
               "\u2022 RTC error \u2022 TempBoard error \u2022 PWM error";
        // 0x60 joins the sensor error bit 0x20 and the clock error bit 0x40, as boardColour and
        // impossibleDateStillShowsTheErrors use them; the clock error still comes first, so the
        // order is not ascending bit order.
        QTest::newRow("clock error before sensor error")
            << "COM3" << 0x60 << none << none << none << none << 0
            << "COM3 \u2022 RTC error \u2022 TempBoard error";
        // With an empty port the text starts at the first error, with no separator in front.
        QTest::newRow("no port, no leading separator")
            << "" << 0x01 << none << none << none << none << 0 << "Overtemperature";
        // Raw values are tenths of a degree and hundredths of a volt: 253 gives 25.3, -15 gives
        // -1.5, 1205 gives 12.05.
        QTest::newRow("all values, Celsius") << "COM3" << 0 << 253 << 241 << -15 << 1205 << 0
                                             << "COM3 \u2022 Board temperature: 25.3\u00B0C \u2022 "
                                                "Tempravik: 24.1\u00B0C \u2022 Slave: -1.5\u00B0C "
                                                "\u2022 Input voltage: 12.05 Volt";
        // Flag 4 selects Fahrenheit: 25.3 °C × 9/5 + 32 = 77.54, shown with one decimal as 77.5.
        QTest::newRow("Fahrenheit") << "COM3" << 0 << 253 << none << none << none << 4
                                    << "COM3 \u2022 Board temperature: 77.5\u00B0F";
        // Voltage always keeps two decimals, even when whole: 2400 gives 24.00.
        QTest::newRow("voltage alone, two decimals")
            << "" << 0 << none << none << none << 2400 << 0 << "Input voltage: 24.00 Volt";
        // Only kNoMeasurement hides a value; a reading of 0 still prints, with its usual decimals.
        QTest::newRow("zero is a measurement")
            << "" << 0 << 0 << none << none << 0 << 0
            << "Board temperature: 0.0\u00B0C \u2022 Input voltage: 0.00 Volt";
    }
    void statusText() {
        QFETCH(QString, port);
        QFETCH(int, errors);
        QFETCH(int, board);
        QFETCH(int, water);
        QFETCH(int, slave);
        QFETCH(int, volt);
        QFETCH(int, flag);
        QFETCH(QString, text);
        TInfo i = quietInfo();
        // The casts narrow the int columns to the record's field widths.
        i.ErrorFlags = uint8_t(errors);
        i.TempBoard = int16_t(board);
        i.TempWater = int16_t(water);
        i.TempSlave = int16_t(slave);
        i.Voltage = int16_t(volt);
        TConfig c{};
        c.Flag = uint8_t(flag);
        QCOMPARE(StatusText(i, c, port), text);
    }

    // Both the desktop locale and the language switch, giving a decimal comma and German labels;
    // 0x10 is the RAM full bit. English is restored before the comparison, so a failing QCOMPARE
    // cannot leave German texts for later tests.
    void statusTextInGerman() {
        setDesktopLocaleName(QStringLiteral("de_DE"));
        LoadLanguage(LanguageChoice::German);
        TInfo i = quietInfo();
        i.TempBoard = 253;
        i.Voltage = 1205;
        i.ErrorFlags = 0x10;
        const QString s = StatusText(i, TConfig{}, QString());
        LoadLanguage(LanguageChoice::English);
        QCOMPARE(s,
                 QStringLiteral(
                     "RAM voll \u2022 Platinentemperatur: 25,3\u00B0C \u2022 Eingangsspannung: 12,05 Volt"));
    }

    // The mode name is followed by one letter per active bit: 0x01 O, 0x02 S, 0x04 C, 0x08 H, 0x20
    // T, as the geo row with 0x2F shows. O and S appear only in modes 1 and 2; manual and RGB demo
    // drop them. Status bit 0x10 replaces the whole text with Saving, and other status bits change
    // nothing.
    void modeText_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("manual, cooler") << 0 << 0x04 << 0 << "ManualC";
        QTest::newRow("manual ignores weather") << 0 << 0x03 << 0 << "Manual";
        QTest::newRow("auto, cloud and cooler") << 1 << 0x05 << 0 << "AutoOC";
        QTest::newRow("geo, everything") << 2 << 0x2F << 0 << "GeoOSCHT";
        QTest::newRow("bit 4 is no letter") << 2 << 0x10 << 0 << "Geo";
        QTest::newRow("rgb demo, heater") << 3 << 0x0B << 0 << "RGB demoH";
        QTest::newRow("flash, timer") << 4 << 0x20 << 0 << "FlashT";
        QTest::newRow("saving wins") << 1 << 0x05 << 0x10 << "Saving";
        QTest::newRow("other status bits") << 1 << 0 << 0xEF << "Auto";
        // A mode number without a name is printed as digits, and the letters still follow.
        QTest::newRow("unknown mode") << 9 << 0x04 << 0 << "9C";
    }
    void modeText() {
        QFETCH(int, mode);
        QFETCH(int, active);
        QFETCH(int, status);
        QFETCH(QString, text);
        TInfo i = quietInfo();
        i.ActiveFlags = uint8_t(active);
        i.StatusFlags = uint8_t(status);
        TConfig c{};
        c.Mode = uint8_t(mode);
        QCOMPARE(ModeText(i, c), text);
    }

    // Each ratio is P/(P+D) in percent with at most one decimal: 100/(100+100) gives 50%,
    // 1820/(1820+58) gives 96.9%, 1/(1+2) gives 33.3%. A zero total leaves that part out, and an
    // empty result clears the label.
    void weatherRatios_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("cloudP");
        QTest::addColumn<int>("cloudD");
        QTest::addColumn<int>("stormP");
        QTest::addColumn<int>("stormD");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("storm");
        QTest::newRow("even split") << 0 << 0 << 100 << 100 << 0 << 0 << "Cloud ratio: 50%"
                                    << "";
        QTest::newRow("one decimal") << 0 << 0 << 1820 << 58 << 1 << 2 << "Cloud ratio: 96.9%"
                                     << "Thunderstorm ratio: 33.3%";
        // 65535 + 65535 does not fit in 16 bits, yet 50% is expected, so the sum must be formed
        // without wrapping.
        QTest::newRow("never ends") << 0 << 0 << 0 << 5 << 65535 << 65535 << "Cloud ratio: 0%"
                                    << "Thunderstorm ratio: 50%";
        // In auto mode an active cloud or storm is named before its ratio, joined by the
        // separator.
        QTest::newRow("active in auto")
            << 1 << 0x03 << 100 << 100 << 1 << 3 << "Cloud currently active \u2022 Cloud ratio: 50%"
            << "Thunderstorm currently active \u2022 Thunderstorm ratio: 25%";
        QTest::newRow("active in geo, storm only")
            << 2 << 0x02 << 100 << 100 << 1 << 3 << "Cloud ratio: 50%"
            << "Thunderstorm currently active \u2022 Thunderstorm ratio: 25%";
        QTest::newRow("active ignored in manual") << 0 << 0x03 << 100 << 100 << 1 << 3 << "Cloud ratio: 50%"
                                                  << "Thunderstorm ratio: 25%";
        // An active flag with no rates still shows the active part alone.
        QTest::newRow("active without rates") << 1 << 0x01 << 0 << 0 << 0 << 0 << "Cloud currently active"
                                              << "";
    }
    void weatherRatios() {
        QFETCH(int, mode);
        QFETCH(int, active);
        QFETCH(int, cloudP);
        QFETCH(int, cloudD);
        QFETCH(int, stormP);
        QFETCH(int, stormD);
        QFETCH(QString, cloud);
        QFETCH(QString, storm);
        TInfo i = quietInfo();
        i.ActiveFlags = uint8_t(active);
        TConfig c{};
        c.Mode = uint8_t(mode);
        c.CloudP = uint16_t(cloudP);
        c.CloudD = uint16_t(cloudD);
        c.StormP = uint16_t(stormP);
        c.StormD = uint16_t(stormD);
        // Both labels start with "old", so each row proves the call overwrites them, including
        // with empty text.
        QLabel lc(QStringLiteral("old")), ls(QStringLiteral("old"));
        ShowWeatherRatios(&lc, &ls, i, c);
        QCOMPARE(lc.text(), cloud);
        QCOMPARE(ls.text(), storm);
        ShowWeatherRatios(nullptr, nullptr, i, c); // pages without the labels
    }

    // An impossible date or time gives empty text. Feb 29 is accepted for year 24 but not for 25,
    // so the year takes part in the check.
    void deviceClockText_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 25 << 3 << 7 << 14 << "07.03.25 14:05:09";
        QTest::newRow("leap day") << 24 << 2 << 29 << 0 << "29.02.24 00:05:09";
        QTest::newRow("no leap day") << 25 << 2 << 29 << 0 << "";
        QTest::newRow("month 13") << 25 << 13 << 1 << 0 << "";
        QTest::newRow("day 0") << 25 << 1 << 0 << 0 << "";
        QTest::newRow("hour 24") << 25 << 1 << 1 << 24 << "";
        // A signed year byte of -1 still yields a date, shown with the two digits 99.
        QTest::newRow("negative year byte") << -1 << 12 << 31 << 23 << "31.12.99 23:05:09";
    }
    void deviceClockText() {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(int, hour);
        QFETCH(QString, text);
        TInfo i = quietInfo();
        i.Year = int8_t(year);
        i.Month = int8_t(month);
        i.Day = int8_t(day);
        i.Hour = int8_t(hour);
        QCOMPARE(DeviceClockText(i), text);
    }

    // ---- the window ----

    void deviceInfoFillsPanelCaptionAndBoard() {
        // Panel 1 holds the device clock. The caption joins the vendor label, the device name and
        // the port. The board label shows the status text, which is only the port here, since
        // quietInfo has no errors or values.
        auto w = shownWindow();
        QVERIFY(w);
        w->links().setPort(QStringLiteral("COM3"));
        // The port is set before the link comes up so that both caption and board can include it.
        w->EnableControls(true);
        w->state().Info = quietInfo();
        w->RecordStored(RecordKind::Info);
        QCOMPARE(w->statusPanel(1)->text(), QStringLiteral("07.03.25 14:05:09"));
        QCOMPARE(w->windowTitle(), QStringLiteral("quenda-led.org") + kSep +
                                       QStringLiteral("Drevanilux 2.x.5") + kSep + QStringLiteral("COM3"));
        auto* board = w->findChild<QLabel*>(QStringLiteral("lblBoard"));
        QVERIFY(board);
        QCOMPARE(board->text(), QStringLiteral("COM3"));
        // Losing the link clears what came from the device and keeps the vendor label.
        w->EnableControls(false);
        // The clock panel and the board label come from the device and are emptied when the link
        // goes down.
        QVERIFY(w->statusPanel(1)->text().isEmpty());
        QVERIFY(board->text().isEmpty());
        QCOMPARE(w->windowTitle(),
                 QStringLiteral("quenda-led.org") + kSep + QStringLiteral("Drevanilux 2.x.5"));
    }

    // Any error bit but RAM full turns the board red; in 0x90 the PWM bit keeps it red though RAM
    // full is also set.
    void boardColour_data() {
        QTest::addColumn<int>("errors");
        QTest::addColumn<bool>("red");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("RAM full alone") << 0x10 << false;
        QTest::newRow("overtemperature") << 0x01 << true;
        QTest::newRow("sensor error") << 0x20 << true;
        QTest::newRow("PWM error with RAM full") << 0x90 << true;
    }
    void boardColour() {
        QFETCH(int, errors);
        QFETCH(bool, red);
        auto w = shownWindow();
        QVERIFY(w);
        auto* board = w->findChild<QLabel*>(QStringLiteral("lblBoard"));
        QVERIFY(board);
        // The expected normal colour is read from the parent, whose palette the label falls back
        // to when no error colour is set.
        const QColor normal = board->parentWidget()->palette().color(QPalette::WindowText);
        QVERIFY(normal != QColor(Qt::red));
        w->state().Info = quietInfo();
        w->state().Info.ErrorFlags = 0x01; // start red, so a return to normal is seen
        w->RecordStored(RecordKind::Info);
        QCOMPARE(textColor(board), QColor(Qt::red));
        w->state().Info.ErrorFlags = uint8_t(errors);
        w->RecordStored(RecordKind::Info);
        QCOMPARE(textColor(board), red ? QColor(Qt::red) : normal);
        // RAM full is still listed on the board even where it does not colour it.
        QCOMPARE(board->text().contains(QStringLiteral("RAM full")), bool(errors & 0x10));
    }

    // Month 0 makes the clock invalid, so panel 1 empties, while the clock error bit 0x40 still
    // reaches the caption and the board.
    void impossibleDateStillShowsTheErrors() {
        auto w = shownWindow();
        QVERIFY(w);
        w->state().Info = quietInfo();
        w->RecordStored(RecordKind::Info);
        // A first valid record fills the panel, so that its clearing can be seen.
        QVERIFY(!w->statusPanel(1)->text().isEmpty());
        w->state().Info.Month = 0;
        w->state().Info.ErrorFlags = 0x40;
        w->RecordStored(RecordKind::Info);
        QVERIFY(w->statusPanel(1)->text().isEmpty());
        QVERIFY(w->windowTitle().endsWith(kSep + QStringLiteral("RTC error")));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("lblBoard"))->text(), QStringLiteral("RTC error"));
    }

    // Setting bit 0x04 and storing Info again must redraw in the new unit: 250 tenths is 25.0 °C,
    // then 77.0 °F. The OR leaves the other flag bits as they were.
    void temperatureUnitChangeReshows() {
        auto w = shownWindow();
        QVERIFY(w);
        w->state().Info = quietInfo();
        w->state().Info.TempWater = 250;
        w->RecordStored(RecordKind::Info);
        QVERIFY(w->windowTitle().endsWith(QStringLiteral("Tempravik: 25.0\u00B0C")));
        w->state().Config.Flag |= 0x04;
        w->RecordStored(RecordKind::Info);
        QVERIFY(w->windowTitle().endsWith(QStringLiteral("Tempravik: 77.0\u00B0F")));
    }

    // The window is never shown; storing Info and Config must leave both panels empty and the
    // caption as it was before the records arrived.
    void hiddenWindowIsLeftAlone() {
        TfrmQuenda w(testing::quietWindowOptions());
        const QString caption = w.windowTitle();
        w.state().Info = quietInfo();
        w.state().Config.Mode = 1;
        w.RecordStored(RecordKind::Info);
        w.RecordStored(RecordKind::Config);
        QVERIFY(w.statusPanel(1)->text().isEmpty());
        QVERIFY(w.statusPanel(2)->text().isEmpty());
        QCOMPARE(w.windowTitle(), caption);
    }

    // Panel 2 shows the mode text, centred. CloudP = CloudD = 7 gives 50%. The cloud button is
    // enabled only while auto mode is set and the link is up.
    void modeAndSettings() {
        auto w = shownWindow();
        QVERIFY(w);
        auto* btnCloud = ctl<QPushButton>(*w, QStringLiteral("btnCloud"));
        QVERIFY(btnCloud);
        auto& s = w->state();
        s.Info = quietInfo();
        s.Info.ActiveFlags = 0x05;
        s.Config.Mode = 1;
        s.Config.CloudP = s.Config.CloudD = 7;
        w->EnableControls(true);
        w->RecordStored(RecordKind::Config);
        QCOMPARE(w->statusPanel(2)->text(), QStringLiteral("AutoOC"));
        QCOMPARE(w->statusPanel(2)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QVERIFY(btnCloud->isEnabled());
        // The ratio labels sit on the Weather page.
        auto* lbl = w->page(PageId::Weather)->findChild<QLabel*>(QStringLiteral("lblCloudRatio"));
        QVERIFY(lbl);
        QCOMPARE(lbl->text(), QStringLiteral("Cloud currently active \u2022 Cloud ratio: 50%"));
        QVERIFY(w->page(PageId::Weather)->findChild<QLabel*>(QStringLiteral("lblStormRatio")));

        // Switching to manual disables the cloud button and drops the "currently active" part from
        // the ratio label.
        s.Config.Mode = 0;
        w->RecordStored(RecordKind::Config);
        QCOMPARE(w->statusPanel(2)->text(), QStringLiteral("ManualC"));
        QVERIFY(!btnCloud->isEnabled());
        QCOMPARE(lbl->text(), QStringLiteral("Cloud ratio: 50%"));

        // Saving comes from the Info status flags even though only a Config record is stored, so
        // the panel reads both records.
        s.Info.StatusFlags = 0x10;
        w->RecordStored(RecordKind::Config);
        QCOMPARE(w->statusPanel(2)->text(), QStringLiteral("Saving"));

        // No trigger buttons without a device, whatever the mode.
        w->EnableControls(false);
        // Geo mode with the link down still leaves the button disabled.
        s.Config.Mode = 2;
        w->RecordStored(RecordKind::Config);
        QVERIFY(!btnCloud->isEnabled());
    }

    // The temperature offset follows the water sensor, the slave choice follows the slave sensor,
    // and the low water value also needs the fan to follow water.
    void sensorDependentControls() {
        auto w = shownWindow();
        QVERIFY(w);
        auto* offset = ctl<QLineEdit>(*w, QStringLiteral("edtTempOffset"));
        auto* slave = ctl<QRadioButton>(*w, QStringLiteral("rbtCHMTempSlave"));
        auto* low = ctl<QLineEdit>(*w, QStringLiteral("edtTempWaterLow"));
        auto* led = ctl<QRadioButton>(*w, QStringLiteral("rbtFMOLED"));
        auto* water = ctl<QRadioButton>(*w, QStringLiteral("rbtFMOWater"));
        QVERIFY(offset && slave && low && led && water);
        w->EnableControls(true);
        auto& i = w->state().Info;
        i = quietInfo();
        i.TempWater = 240;
        // A radio button is unchecked by choosing another of its group.
        water->setChecked(true);
        QVERIFY(!led->isChecked());
        // With water chosen as the fan source, the low field's state depends only on the water
        // sensor.
        w->RecordStored(RecordKind::Info);
        QVERIFY(offset->isEnabled());
        QVERIFY(low->isEnabled());
        QVERIFY(!slave->isEnabled());

        // Water missing and slave present flip all three controls.
        i.TempWater = kNoMeasurement;
        i.TempSlave = 230;
        w->RecordStored(RecordKind::Info);
        QVERIFY(!offset->isEnabled());
        QVERIFY(!low->isEnabled());
        QVERIFY(slave->isEnabled());

        i.TempWater = 240;
        led->setChecked(true); // the fan follows the LEDs: no water hysteresis
        w->RecordStored(RecordKind::Info);
        QVERIFY(offset->isEnabled());
        QVERIFY(!low->isEnabled());
    }

    // Triggering the health menu item must switch to the page named tsConfig and raise
    // rqGetHealth.
    void healthMenuShowsThePicture() {
        auto w = shownWindow();
        QVERIFY(w);
        w->EnableControls(true);
        // Every request bit is cleared first, so isRaised afterwards proves the menu item raised
        // it.
        w->state().clearRequests(0xFFFFFFFF);
        auto* item = w->findChild<QAction*>(QStringLiteral("mnuHealth"));
        QVERIFY(item && item->isEnabled());
        item->trigger();
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsConfig"));
        QVERIFY(w->state().isRaised(rqGetHealth));

        auto* view = w->page(PageId::Config)->findChild<HealthView*>(QStringLiteral("imgHealth"));
        QVERIFY(view && view->isVisible());
        THealth& h = w->state().Health;
        h.PowerCycles = 5;
        h.Counter[hbVBelow26][0] = 0xE8; // 1000 periods
        h.Counter[hbVBelow26][1] = 0x03;
        w->RecordStored(RecordKind::Health);
        // The picture is drawn at the view's own size.
        QCOMPARE(view->image().size(), view->size());
        // The bars are computed with the same function and width as the view, so the test knows
        // where the first voltage bar ends; x1 > 100 keeps the probe column inside the bar area.
        // The alpha bits are forced on so only the RGB value is compared with green.
        const auto bars = computeHealthBars(h, view->width());
        QVERIFY(bars.voltage[0].x1 > 100);
        QCOMPARE(view->image().pixel(bars.voltage[0].x1 - 1, 100) | 0xFF000000, QRgb(0xFF00FF00));
        // The width follows the window.
        w->resize(w->width() + 120, w->height());
        // QTRY_COMPARE keeps processing events until the redraw after the resize has reached the
        // view.
        QTRY_COMPARE(view->image().width(), view->width());
    }

    // Writes a picture of a populated window when QUENDA_SCREENSHOT names a file.
    void screenshot() {
        // Without the variable the test is skipped, so ordinary runs write no files.
        const QString file = qEnvironmentVariable("QUENDA_SCREENSHOT");
        if (file.isEmpty()) QSKIP("QUENDA_SCREENSHOT not set");
        auto w = shownWindow();
        QVERIFY(w);
        w->links().setPort(QStringLiteral("/dev/rfcomm0"));
        w->EnableControls(true);
        auto& s = w->state();
        s.Info = quietInfo();
        s.Info.ErrorFlags = 0x10;
        s.Info.ActiveFlags = 0x05;
        s.Info.TempBoard = 412;
        s.Info.TempWater = 254;
        s.Info.Voltage = 2396;
        // Channel levels run from 0 to 3740 in steps of 340, all below 4096.
        for (int c = 0; c < 12; ++c)
            s.Info.Channel[c] = int16_t(c * 340);
        s.Config.Mode = 1;
        s.Config.CloudP = 1820;
        s.Config.CloudD = 58;
        s.Config.StormP = 12;
        s.Config.StormD = 40;
        THealth& h = s.Health;
        h.PowerCycles = 37;
        // Each band's counter is written through the record table's field description, with the
        // band as index, so the test does not depend on how the counter bytes are laid out.
        const FieldDesc& counter = *findField(RecordKind::Health, "Counter");
        auto set = [&](int band, uint32_t v) { writeField(&h, counter, band, v); };
        set(hbVBelow26, 3000);
        set(hbV260, 520000);
        set(hbV290, 14000);
        set(hbV305, 350);
        set(hbTBelow45, 480000);
        set(hbT45, 52000);
        set(hbT50, 4500);
        set(hbT55, 800);
        set(hbT60, 50);
        // Config and Info are stored first to fill panels and labels; Health is stored after the
        // Config page is shown, so its picture is drawn in the visible view.
        w->RecordStored(RecordKind::Config);
        w->RecordStored(RecordKind::Info);
        w->ShowPage(PageId::Config);
        w->RecordStored(RecordKind::Health);
        QVERIFY(w->grab().save(file));
        w->ShowPage(PageId::Weather);
        // The second picture's name is the first one with ".png" replaced by "-weather.png".
        QVERIFY(
            w->grab().save(QString(file).replace(QStringLiteral(".png"), QStringLiteral("-weather.png"))));
    }
};

// QTEST_MAIN creates a full application object, which the window tests need.
QTEST_MAIN(TestStatusDisplay)
#include "test_status_display.moc"
