// The weather, delay, moon and white-balance pages driven as a user does.
#include "app/application.h"
#include "common/page_test_util.h"
#include "lang/texts.h"
#include "pages/apply_language.h"
#include "pages/channel_names.h"
#include "pages/channel_rows_page.h"
#include "pages/entry_check.h"
#include "values/number_text.h"
#include "values/weather_rates.h"

#include <QLabel>
#include <QPushButton>

using namespace quenda;
using namespace quenda::testing;

class TestWeatherPages : public QObject {
    Q_OBJECT
private slots:
    void init() {
        setDesktopLocaleName(QStringLiteral("C"));
        LoadLanguage(LanguageChoice::English);
    }

    // Count and duration each set their own chance, through the track bar or the edit; a
    // count beyond the bar, or one the device cannot tell from none, is marked and sent
    // nowhere.
    void countAndDurationSetTheChances() {
        auto w = makeShownWindow();
        connectInMode(*w, 1, PageId::Weather);
        TConfig& c = w->state().Config;
        auto* count = ctl<QSlider>(*w, "trbCloudCount");
        count->setFocus();
        QTest::keyClick(count, Qt::Key_End);
        QCOMPARE(ctl<QLineEdit>(*w, "edtCloudCount")->text(), QStringLiteral("3000"));
        QCOMPARE(int(c.CloudP), 1820);
        QVERIFY(w->state().isRaised(rqSetConfig));

        w->state().assignRequests(0);
        auto* seconds = ctl<QLineEdit>(*w, "edtCloudSeconds");
        typeInto(seconds, QStringLiteral("900"));
        QCOMPARE(ctl<QSlider>(*w, "trbCloudSeconds")->value(), 900);
        QCOMPARE(int(c.CloudP), 1820);
        QCOMPARE(int(c.CloudD), 58);
        QVERIFY(w->state().isRaised(rqSetConfig));
        QCOMPARE(ctl<QLabel>(*w, "lblCloudRatio")->text(), QStringLiteral("Cloud ratio: 96.9%"));

        auto* typed = ctl<QLineEdit>(*w, "edtCloudCount");
        typeInto(typed, QStringLiteral("24"));
        QCOMPARE(int(c.CloudP), 14);
        QCOMPARE(count->value(), 24);
        w->state().assignRequests(0);
        for (const char* refused : {"5000", "1", "12.5", "x9"}) {
            pasteInto(typed, QString::fromLatin1(refused));
            QVERIFY2(isMarkedUnparsed(typed), refused);
            QCOMPARE(count->value(), 24);
            QCOMPARE(int(c.CloudP), 14);
            QCOMPARE(w->state().requests(), 0u);
        }
        // The bar's step below the device's resolution sends nothing either.
        count->setFocus();
        count->setValue(1);
        QVERIFY(isMarkedUnparsed(typed));
        QCOMPARE(int(c.CloudP), 14);
        QCOMPARE(w->state().requests(), 0u);

        typeInto(ctl<QLineEdit>(*w, "edtStormCount"), QStringLiteral("256"));
        typeInto(ctl<QLineEdit>(*w, "edtStormMinutes"), QStringLiteral("1"));
        QCOMPARE(int(c.StormP), 355);
        QCOMPARE(int(c.StormD), 13981);
        QCOMPARE(int(c.CloudP), 14); // the other group is left alone
    }

    // A count the user set never changes by itself: the poll's record shows it again, and
    // editing the group's other setting sends the other chance only.
    void ratesDoNotDrift() {
        auto w = makeShownWindow();
        connectInMode(*w, 1, PageId::Weather);
        TConfig& c = w->state().Config;
        c.StormP = 1; // one thunderstorm a week, set elsewhere
        c.StormD = 233;
        w->RecordStored(RecordKind::Config);
        QCOMPARE(ctl<QLineEdit>(*w, "edtStormCount")->text(), QStringLiteral("1"));
        typeInto(ctl<QLineEdit>(*w, "edtStormMinutes"), QStringLiteral("30"));
        QCOMPARE(int(c.StormP), 1);
        QCOMPARE(int(c.StormD), int(StormEnd(30)));
        c.StormP = 3; // a chance no count per week gives: shown as the nearest, still kept
        w->RecordStored(RecordKind::Config);
        typeInto(ctl<QLineEdit>(*w, "edtStormMinutes"), QStringLiteral("45"));
        QCOMPARE(int(c.StormP), 3);

        auto* count = ctl<QLineEdit>(*w, "edtCloudCount");
        auto* seconds = ctl<QLineEdit>(*w, "edtCloudSeconds");
        typeInto(count, QStringLiteral("3000"));
        for (int round = 0; round < 4; ++round) {
            seconds->setFocus(); // the poll comes while the user is on the page
            w->RecordStored(RecordKind::Config);
            QCOMPARE(count->text(), QStringLiteral("3000"));
            QCOMPARE(ctl<QSlider>(*w, "trbCloudCount")->value(), 3000);
            pasteInto(seconds, QString::number(600 + round));
            QCOMPARE(int(c.CloudP), 1820);
        }
    }

    // A configuration record moves bars and edits by the inverse, except what the user holds;
    // an end chance of 0 leaves the duration where it was.
    void configurationRecordShowsCountAndDuration() {
        auto w = makeShownWindow();
        connectInMode(*w, 1, PageId::Weather);
        TConfig& c = w->state().Config;
        c.CloudP = 1820;
        c.CloudD = 58;
        c.StormP = 1;
        c.StormD = 0;
        w->RecordStored(RecordKind::Config);
        QCOMPARE(ctl<QSlider>(*w, "trbCloudCount")->value(), 3000);
        QCOMPARE(ctl<QLineEdit>(*w, "edtCloudSeconds")->text(),
                 QStringLiteral("900")); // 903, held to the bar
        QCOMPARE(ctl<QLineEdit>(*w, "edtStormCount")->text(), QStringLiteral("1"));
        const int minutes = ctl<QSlider>(*w, "trbStormMinutes")->value();

        typeInto(ctl<QLineEdit>(*w, "edtCloudCount"), QStringLiteral("12"));
        c.CloudP = 14;
        c.CloudD = 0;
        c.StormP = 1387;
        w->RecordStored(RecordKind::Config);
        QCOMPARE(ctl<QLineEdit>(*w, "edtCloudCount")->text(), QStringLiteral("12"));
        QCOMPARE(ctl<QSlider>(*w, "trbCloudCount")->value(), 24);
        QCOMPARE(ctl<QSlider>(*w, "trbCloudSeconds")->value(), 900);
        QCOMPARE(ctl<QLineEdit>(*w, "edtStormCount")->text(), QStringLiteral("1000"));
        QCOMPARE(ctl<QSlider>(*w, "trbStormMinutes")->value(), minutes);
    }

    // Each button raises its own toggle, nothing else.
    void triggerButtonsToggle() {
        auto w = makeShownWindow();
        connectInMode(*w, 2, PageId::Weather);
        QTest::mouseClick(ctl<QPushButton>(*w, "btnStorm"), Qt::LeftButton);
        QCOMPARE(w->state().requests(), uint32_t(rqToggleStorm));
        QTest::mouseClick(ctl<QPushButton>(*w, "btnCloud"), Qt::LeftButton);
        QCOMPARE(w->state().requests(), uint32_t(rqToggleStorm | rqToggleCloud));
    }

    // Typed entries of the per-channel rows and the balance sum and ramp, as stored and as
    // the track bar shows them.
    void rowEntries_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("bar"); // -1: no bar
        QTest::addColumn<uint>("request");
        const int weather = int(RecordKind::ExpertWeather);
        QTest::newRow("delay off") << "tsWeatherDelay"
                                   << "edtWeatherDelay4"
                                   << "25.5" << weather << "WeatherDelay" << 4 << 255 << 255
                                   << uint(rqSetExpertWeather);
        QTest::newRow("delay, comma")
            << "tsWeatherDelay"
            << "edtWeatherDelay11"
            << "2,5" << weather << "WeatherDelay" << 11 << 25 << 25 << uint(rqSetExpertWeather);
        QTest::newRow("moon half") << "tsMoon"
                                   << "edtMoon2"
                                   << "50" << weather << "MoonColor16" << 2 << 2048 << 2048
                                   << uint(rqSetExpertWeather);
        QTest::newRow("balance") << "tsBalance"
                                 << "edtBalance7"
                                 << "80" << weather << "Balance" << 7 << 80 << 80 << uint(rqSetExpertWeather);
        QTest::newRow("balance sum") << "tsBalance"
                                     << "edtBalanceSum"
                                     << "64" << weather << "BalanceSum" << 0 << 64 << 64
                                     << uint(rqSetExpertWeather);
        QTest::newRow("sum ramp") << "tsBalance"
                                  << "edtBalanceSumRamp"
                                  << "-20" << int(RecordKind::Expert) << "BalanceSumRamp" << 0 << -20 << -1
                                  << uint(rqSetExpert);
        QTest::newRow("no number") << "tsMoon"
                                   << "edtMoon0"
                                   << "o5" << weather << "MoonColor16" << 0 << 0 << 0 << 0u;
    }
    void rowEntries() {
        QFETCH(QString, page);
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(QString, field);
        QFETCH(int, index);
        QFETCH(int, bar);
        QFETCH(uint, request);
        auto w = makeShownWindow({QStringLiteral("expert")});
        connectInMode(*w, 1, pageNamed(page));
        auto* e = ctl<QLineEdit>(*w, edit);
        typeInto(e, typed);
        QTEST(int(fieldOf(*w, RecordKind(kind), qPrintable(field), index)), "stored");
        QCOMPARE(w->state().requests(), request);
        if (bar >= 0) {
            auto* s = ctl<QSlider>(*w, QString(edit).replace(QStringLiteral("edt"), QStringLiteral("trb")));
            QCOMPARE(s->value(), bar);
        }
    }

    // A weather record fills the pages without touching what the user types, except the
    // balance sum (the device ramps it); from the log it moves on to the mode's page.
    void weatherRecordShowsPages() {
        auto w = makeShownWindow({QStringLiteral("expert")});
        connectInMode(*w, 2, PageId::Messages);
        TExpertWeather& x = w->state().ExpertWeather;
        x.MoonColor16[1] = 1;
        x.WeatherDelay[0] = 255;
        x.CloudAlpha = 40;
        w->RecordStored(RecordKind::ExpertWeather);
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsGeo"));
        QCOMPARE(ctl<QLineEdit>(*w, "edtMoon1")->text(), QStringLiteral("0.02"));
        QCOMPARE(ctl<QSlider>(*w, "trbMoon1")->value(), 1);
        QCOMPARE(ctl<QLineEdit>(*w, "edtWeatherDelay0")->text(), QStringLiteral("25.5"));
        QCOMPARE(ctl<QSlider>(*w, "trbCloudAlpha")->value(), 40);

        w->ShowPage(PageId::Balance);
        auto* sum = ctl<QLineEdit>(*w, "edtBalanceSum");
        typeInto(sum, QStringLiteral("7"));
        x.BalanceSum = 90;
        x.MoonColor16[1] = 4096;
        w->RecordStored(RecordKind::ExpertWeather);
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsBalance"));
        QVERIFY(sum->hasFocus());
        QCOMPARE(sum->text(), QStringLiteral("90"));
        QCOMPARE(ctl<QSlider>(*w, "trbBalanceSum")->value(), 90);
        QCOMPARE(ctl<QLineEdit>(*w, "edtMoon1")->text(), QStringLiteral("100"));

        auto* moon = ctl<QLineEdit>(*w, "edtMoon3");
        typeInto(moon, QStringLiteral("1"));
        x.MoonColor16[3] = 0;
        w->RecordStored(RecordKind::ExpertWeather);
        QCOMPARE(moon->text(), QStringLiteral("1"));
    }

    // After the colour names are spread, every row names its channel and wears its colour.
    void rowsNameAndColourTheirChannel() {
        auto w = makeShownWindow({QStringLiteral("expert")});
        connectInMode(*w, 1, PageId::Moon);
        w->state().Config.ColorName[5] = 2;
        ShowChannelNames(w.get(), w->state());
        for (const char* prefix : {"WeatherDelay", "Moon", "Balance"}) {
            const QString n = QString::fromLatin1(prefix) + QLatin1Char('5');
            QCOMPARE(ctl<QLabel>(*w, "lbl" + n)->text(), QStringLiteral("F: ") + ColorName(2));
            QCOMPARE(ctl(*w, "edt" + n)->palette().color(QPalette::Base).rgba(), ChannelPalette(2));
        }
    }
};

QTEST_MAIN(TestWeatherPages)
#include "test_weather_pages.moc"
