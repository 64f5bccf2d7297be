// The configuration, expert, JMP pin and 433 MHz pages worked by object name in a
// shown window whose link the test plays.
#include "app/application.h"
#include "app/page_table.h"
#include "common/ctl_run.h"
#include "common/page_test_util.h"
#include "device/device_codes.h"
#include "device/record_table.h"
#include "files/settings_file.h"
#include "pages/apply_language.h"
#include "pages/entry_check.h"
#include "pages/expert_page.h"
#include "pages/field_binding.h"
#include "values/field_value.h"
#include "values/number_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include <QPushButton>
#include <QRadioButton>
#include <cstring>

using namespace quenda;
using namespace quenda::testing;

namespace {
// Connected, sensor present, on the page that holds `control`, nothing pending.
std::unique_ptr<TfrmQuenda> windowOn(const QString& control, bool fahrenheit = false, QStringList args = {}) {
    auto w = makeShownWindow(args << QStringLiteral("-expert"));
    w->state().Info.TempWater = 250;
    w->state().Expert.FanMode = 2; // hysteresis and off level both usable
    w->state().Config.Flag = fahrenheit ? Flag::Fahrenheit : 0;
    QWidget* c = ctl(*w, control);
    QWidget* page = c;
    while (page && !qobject_cast<Page*>(page))
        page = page->parentWidget();
    connectInMode(*w, 0, pageNamed(page->objectName()));
    w->RecordStored(RecordKind::Info);
    w->RecordStored(RecordKind::Expert);
    w->state().assignRequests(0);
    return w;
}
// On the indicator: a radio button takes clicks on its circle and caption only.
void clickButton(QWidget* b) {
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, b->height() / 2));
}
} // namespace

namespace {
// quenda-ctl's exit code for arguments it refuses.
constexpr int kUsageExit = 2;

void sweepEdit(TfrmQuenda& w, QLineEdit* e, const FieldBinding::BoundRow& row) {
    const QByteArray name = e->objectName().toUtf8();
    const void* record = recordIn(w.state(), row.record);
    QVERIFY2(record, name);
    const FieldDesc& f = *row.field;
    for (const bool fahrenheit : {false, true}) {
        w.state().Config.Flag = fahrenheit ? Flag::Fahrenheit : 0;
        const TConfig units = w.state().Config;
        for (const int64_t end : {f.hi, f.lo}) {
            w.state().assignRequests(0);
            pasteInto(e, fieldText(f, end, units));
            QVERIFY2(e->hasFocus(), name);
            QVERIFY2(!isMarkedUnparsed(e), name);
            QCOMPARE(readField(record, f, row.index), end);
            if (row.partner) QCOMPARE(row.partner->value(), end);
            const uint32_t sent = w.state().requests();
            QVERIFY2(sent != 0 && (sent & ~recordRow(row.record).writeBits) == 0, name);
        }
        const QStringList refused{QStringLiteral("x1"), QStringLiteral("-"), fieldText(f, f.hi + 1, units),
                                  fieldText(f, f.lo - 1, units)};
        for (const QString& text : refused) {
            w.state().assignRequests(0);
            pasteInto(e, text);
            QVERIFY2(isMarkedUnparsed(e), name + ' ' + text.toUtf8());
            QCOMPARE(readField(record, f, row.index), f.lo);
            QCOMPARE(w.state().requests(), 0u);
        }
        pasteInto(e, fieldText(f, f.lo, units)); // left as taken: the next edit's focus puts nothing back
    }
    w.state().Config.Flag = 0;
}
} // namespace

class TestSettingsPages : public QObject {
    Q_OBJECT
private slots:
    void init() { setDesktopLocaleName(QStringLiteral("C")); }

    // Every bound edit of every page in the page table, in either temperature unit, as a
    // user types into it (how each unit converts is test_field_value's): the range's ends
    // are stored, shown on the paired track bar and sent with a write of the edit's own
    // record, the focus staying; one step beyond either end, and text that is no number,
    // are marked and change and send nothing.
    void everyBoundEdit() {
        QStringList swept, disabled;
        for (const PageEntry& entry : pageTable()) {
            auto w = makeShownWindow({QStringLiteral("-expert"), QStringLiteral("-rc433")});
            w->state().Info.TempWater = 250;
            w->state().Expert.FanMode = 2; // hysteresis and off level both usable
            connectInMode(*w, 0, entry.id);
            w->RecordStored(RecordKind::Info);
            w->RecordStored(RecordKind::Expert);
            QWidget* page = ctl(*w, QString::fromLatin1(entry.name));
            for (const FieldBinding* binding : page->findChildren<FieldBinding*>()) {
                for (const FieldBinding::BoundRow& row : binding->bound()) {
                    auto* e = qobject_cast<QLineEdit*>(row.control);
                    if (!e) continue;
                    if (!e->isEnabled()) {
                        disabled << e->objectName();
                        continue;
                    }
                    swept << e->objectName();
                    sweepEdit(*w, e, row);
                    if (QTest::currentTestFailed()) return;
                }
            }
        }
        qInfo("%d edits swept; disabled on their page: %s", int(swept.size()),
              qPrintable(disabled.join(' ')));
        // Each kind of edit the pages hold is among them.
        for (const char* name :
             {"edt3", "edtLCDBLNight", "edtTimeLapse", "edtChartScale", "edtTempOffset", "edtTempCoolHigh",
              "edtTempWaterLow", "edtLightningMask7", "edtRandomInit", "edtTimeZoneStandardMonth",
              "edtTimeZoneBias", "edtBalanceSum", "edtMoon3", "edtWeatherDelay3"})
            QVERIFY2(swept.contains(QLatin1String(name)), name);
    }

    // A value one front-end refuses every other refuses too, and one each takes every
    // other takes: typed into the page's edit, given to quenda-ctl (refused as a usage
    // error before it looks for the device), and for the sum in a settings file. The
    // bridge refuses the same texts in test_mqtt.
    void sameRefusalEverywhere_data() {
        QTest::addColumn<bool>("sum"); // the balance sum, else a channel's level
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("level a step above 100") << false << "100.02" << false;
        QTest::newRow("level below 0") << false << "-0.1" << false;
        QTest::newRow("level exponent") << false << "1e3" << false;
        QTest::newRow("level 100") << false << "100" << true;
        QTest::newRow("level with a comma") << false << "0,5" << true;
        QTest::newRow("sum 101") << true << "101" << false;
        QTest::newRow("sum -1") << true << "-1" << false;
        QTest::newRow("sum 50.0") << true << "50.0" << false;
        QTest::newRow("sum 2.5") << true << "2.5" << false;
        QTest::newRow("sum 100") << true << "100" << true;
    }
    void sameRefusalEverywhere() {
        QFETCH(bool, sum);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        const QString edit = sum ? QStringLiteral("edtBalanceSum") : QStringLiteral("edt3");
        auto w = windowOn(edit);
        pasteInto(ctl<QLineEdit>(*w, edit), text);
        QCOMPARE(!isMarkedUnparsed(ctl<QLineEdit>(*w, edit)), taken);

        const Run r = ctl(sum ? QStringList{QStringLiteral("--demo"), QStringLiteral("balance"),
                                            QStringLiteral("--sum"), text}
                              : QStringList{QStringLiteral("--demo"), QStringLiteral("channels"),
                                            QStringLiteral("--manual"), QStringLiteral("A=") + text});
        QVERIFY2((r.code != kUsageExit) == taken, qPrintable(dump(r)));

        if (sum) {
            DeviceState state;
            const ImportCount n =
                applyConfigurationText(state, "[Weather]\nBalanceSum=" + text.toStdString());
            QCOMPARE(n.taken == 1, taken);
        }
    }

    // A change in one zone edit reads all nine in order; one that does not parse stops
    // the reading there, the ones before it keep their new values, and nothing is sent.
    void timeZoneEditsReadInOrder() {
        auto w = windowOn(QStringLiteral("edtTimeZoneBias"));
        auto* hour = ctl<QLineEdit>(*w, QStringLiteral("edtTimeZoneStandardHour"));
        auto* month = ctl<QLineEdit>(*w, QStringLiteral("edtTimeZoneStandardMonth"));
        auto* dstDay = ctl<QLineEdit>(*w, QStringLiteral("edtTimeZoneDaylightDay"));
        month->setText(QStringLiteral("10")); // set by a program, not typed: nothing reads it yet
        dstDay->setText(QStringLiteral("x"));
        QCOMPARE(int(w->state().Expert.StandardMonth), 0);
        typeInto(hour, QStringLiteral("3"));
        QCOMPARE(int(w->state().Expert.StandardMonth), 10);
        QCOMPARE(int(w->state().Expert.StandardHour), 3);
        QCOMPARE(w->state().requests(), 0u);
        dstDay->setText(QStringLiteral("31"));
        typeInto(ctl<QLineEdit>(*w, QStringLiteral("edtTimeZoneBias")), QStringLiteral("60"));
        QCOMPARE(int(w->state().Expert.Bias), 60);
        QCOMPARE(int(w->state().Expert.DaylightDay), 31);
        QCOMPARE(w->state().requests(), uint(rqSetExpert));
    }

    // "Get from Windows" takes the rules of the computer's zone; a zone that cannot be
    // read changes nothing and sends nothing.
    void zoneFromComputer() {
        auto w = windowOn(QStringLiteral("btnApplyTZI"));
        auto* page = qobject_cast<ExpertPage*>(w->page(PageId::Expert));
        page->setSystemZone([] { return QTimeZone("No/Such_Zone"); });
        w->state().Expert.Bias = 7;
        ctl<QPushButton>(*w, QStringLiteral("btnApplyTZI"))->click();
        QCOMPARE(int(w->state().Expert.Bias), 7);
        QCOMPARE(w->state().requests(), 0u);

        const QTimeZone berlin("Europe/Berlin");
        if (!berlin.isValid()) QSKIP("the system has no zone data");
        page->setSystemZone([berlin] { return berlin; });
        ctl<QPushButton>(*w, QStringLiteral("btnApplyTZI"))->click();
        const TExpert& x = w->state().Expert;
        QCOMPARE(int(x.Bias), 60);
        QCOMPARE((QList<int>{x.DaylightMonth, x.DaylightDay, x.DaylightHour, x.DaylightDayOfWeek}),
                 (QList<int>{3, 31, 2, 0}));
        QCOMPARE((QList<int>{x.StandardMonth, x.StandardDay, x.StandardHour, x.StandardDayOfWeek}),
                 (QList<int>{10, 31, 3, 0}));
        QCOMPARE(ctl<QLineEdit>(*w, QStringLiteral("edtTimeZoneBias"))->text(), QStringLiteral("60"));
        QCOMPARE(ctl<QLineEdit>(*w, QStringLiteral("edtTimeZoneStandardHour"))->text(), QStringLiteral("3"));
        QCOMPARE(w->state().requests(), uint(rqSetExpert));
    }

    // A zone whose changes the device's rules cannot follow: the offset in force now, no
    // daylight time, and the date to set it again, in the log and on the page, until
    // rules that fit come or the user types rules of his own.
    void zoneTheDeviceCannotFollow() {
        const QTimeZone casablanca("Africa/Casablanca"), berlin("Europe/Berlin");
        if (!casablanca.isValid() || !berlin.isValid()) QSKIP("the system has no zone data");
        auto clock = std::make_shared<FixedClock>();
        clock->t = QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
        auto window = makeShownWindow({QStringLiteral("-expert")}, clock);
        TfrmQuenda& w = *window;
        connectInMode(w, 0, PageId::Expert);
        auto* page = qobject_cast<ExpertPage*>(w.page(PageId::Expert));
        auto* note = ctl<QLabel>(w, QStringLiteral("lblTimeZoneNote"));
        QVERIFY(note && !note->isVisible());

        page->setSystemZone([casablanca] { return casablanca; });
        ctl<QPushButton>(w, QStringLiteral("btnApplyTZI"))->click();
        const TExpert& x = w.state().Expert;
        QCOMPARE(int(x.Bias), 60);
        QCOMPARE((QList<int>{x.DaylightMonth, x.DaylightDay, x.StandardMonth, x.StandardDay}),
                 (QList<int>{0, 0, 0, 0}));
        QCOMPARE(w.state().requests(), uint(rqSetExpert));
        const QString expected = MsgFmt(QStringLiteral("TimeZoneSetAgain"), {QStringLiteral("2027-02-07")});
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), expected);
        QVERIFY(w.messageLog()->toPlainText().contains(expected));

        page->setSystemZone([berlin] { return berlin; });
        ctl<QPushButton>(w, QStringLiteral("btnApplyTZI"))->click();
        QVERIFY(!note->isVisible());
        QCOMPARE(int(x.DaylightMonth), 3);

        page->setSystemZone([casablanca] { return casablanca; });
        ctl<QPushButton>(w, QStringLiteral("btnApplyTZI"))->click();
        QVERIFY(note->isVisible());
        typeInto(ctl<QLineEdit>(w, QStringLiteral("edtTimeZoneBias")), QStringLiteral("0"));
        QVERIFY(!note->isVisible());
    }

    // Rules the device cannot follow (a month, weekday or hour out of range) mean no
    // daylight saving time: the page says so beside them until the rules are possible.
    void impossibleZoneRulesMarked() {
        auto w = windowOn(QStringLiteral("edtTimeZoneDaylightHour"));
        auto* mark = ctl<QLabel>(*w, QStringLiteral("lblTimeZoneImpossible"));
        QVERIFY(mark && !mark->isVisible());
        auto* hour = ctl<QLineEdit>(*w, QStringLiteral("edtTimeZoneDaylightHour"));
        w->state().Expert.DaylightMonth = 3, w->state().Expert.StandardMonth = 10;
        w->state().Expert.DaylightDayOfWeek = 9;
        w->RecordStored(RecordKind::Expert);
        QVERIFY(mark->isVisible());
        QCOMPARE(mark->text(), Msg(QStringLiteral("TimeZoneImpossible")));
        QCOMPARE(hour->toolTip(), mark->text());
        typeInto(ctl<QLineEdit>(*w, QStringLiteral("edtTimeZoneDaylightDayOfWeek")), QStringLiteral("0"));
        QVERIFY(!mark->isVisible());
        QVERIFY(hour->toolTip().isEmpty());
        // The edits refuse such values; the device and a file can hold them.
        w->state().Expert.DaylightHour = 24;
        w->RecordStored(RecordKind::Expert);
        QVERIFY(mark->isVisible());
        // Both months 0 is the plain "none": nothing to mark.
        w->state().Expert = TExpert{};
        w->RecordStored(RecordKind::Expert);
        QVERIFY(!mark->isVisible());
    }

    // The bars of a group stay in order when dragged; the edits do not enforce it.
    void barsKeepTheirOrder_data() {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("stored");
        QTest::newRow("dim above bright") << "trbLCDBLMin" << true << 100;
        QTest::newRow("dim below night") << "trbLCDBLMin" << false << 20;
        QTest::newRow("bright below dim") << "trbLCDBLMax" << false << 60;
        QTest::newRow("night above dim") << "trbLCDBLNight" << true << 60;
        QTest::newRow("slow above fast") << "trbFanLow" << true << 100;
        QTest::newRow("off above slow") << "trbFanOff" << true << 60;
    }
    void barsKeepTheirOrder() {
        QFETCH(QString, bar);
        QFETCH(bool, up);
        QFETCH(int, stored);
        auto w = makeShownWindow();
        TConfig& c = w->state().Config;
        TExpert& x = w->state().Expert;
        c.LCDBLMax = c.FanHigh = 100;
        c.LCDBLMin = c.FanLow = 60;
        x.LCDBLNight = x.FanOff = 20;
        connectInMode(*w, 0, PageId::Config);
        w->RecordStored(RecordKind::Expert);
        auto* s = ctl<QSlider>(*w, bar);
        QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, sliderHandle(s).center());
        QVERIFY(s->isSliderDown());
        QTest::mouseMove(s, QPoint(up ? s->width() - 1 : 0, sliderHandle(s).center().y()));
        release(s);
        QCOMPARE(s->value(), stored);
        const QString edit = QString(bar).replace(0, 3, QStringLiteral("edt"));
        const bool expert = bar.endsWith(QLatin1String("Night")) || bar.endsWith(QLatin1String("Off"));
        QCOMPARE(fieldOf(*w, expert ? RecordKind::Expert : RecordKind::Config, qPrintable(edit.mid(3))),
                 stored);
        QCOMPARE(ctl<QLineEdit>(*w, edit)->text(), formatNumber(stored / 2.55, "0.#"));
        QCOMPARE(w->state().requests(), uint(expert ? rqSetExpert : rqSetConfig));
        // Typed, the dim level may pass the bright one.
        typeInto(ctl<QLineEdit>(*w, QStringLiteral("edtLCDBLMin")), QStringLiteral("100"));
        QCOMPARE(int(c.LCDBLMin), 255);
    }

    // A fan mode chosen by the device's record sets the enabling and sends nothing;
    // one that no button stands for selects none.
    void fanModeFromDevice_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("hysteresis");
        QTest::addColumn<bool>("offLevel");
        QTest::newRow("brightness") << 0 << "rbtFMOLED" << false << true;
        QTest::newRow("sensor") << 1 << "rbtFMOWater" << true << false;
        QTest::newRow("master by sensor") << 2 << "rbtFMOWaterMaster" << true << true;
        QTest::newRow("unknown") << 7 << "" << true << true;
    }
    void fanModeFromDevice() {
        QFETCH(int, mode);
        QFETCH(QString, selected);
        QFETCH(bool, hysteresis);
        QFETCH(bool, offLevel);
        auto w = windowOn(QStringLiteral("rbtFMOLED"));
        w->state().Expert.FanMode = 1 - qMin(mode, 1); // another mode before
        w->RecordStored(RecordKind::Expert);
        w->state().Expert.FanMode = uint8_t(mode);
        w->RecordStored(RecordKind::Expert);
        for (const char* name : {"rbtFMOLED", "rbtFMOWater", "rbtFMOWaterMaster"})
            QCOMPARE(ctl<QRadioButton>(*w, QLatin1String(name))->isChecked(),
                     selected == QLatin1String(name));
        QCOMPARE(ctl(*w, QStringLiteral("edtTempWaterHigh"))->isEnabled(), hysteresis);
        QCOMPARE(ctl(*w, QStringLiteral("trbFanOff"))->isEnabled(), offLevel);
        QCOMPARE(int(w->state().Expert.FanMode), mode);
        QCOMPARE(w->state().requests(), 0u);
        // Chosen by mouse, it is sent.
        auto* water = ctl(*w, QStringLiteral("rbtFMOWater"));
        clickButton(water);
        QCOMPARE(int(w->state().Expert.FanMode), 1);
        QCOMPARE(w->state().requests(), uint(rqSetExpert));
        QVERIFY(!ctl(*w, QStringLiteral("edtFanOff"))->isEnabled());
    }

    // The JMP pin function as the device reports it, also where the user may not choose it.
    void pinFunctionFromDevice_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("selected");
        QTest::newRow("cooler without sensor") << 3 << "rbtJMPCooler";
        QTest::newRow("servo") << 7 << "rbtJMPServo";
        QTest::newRow("beyond the list") << 9 << "";
    }
    void pinFunctionFromDevice() {
        QFETCH(int, mode);
        QFETCH(QString, selected);
        auto w = windowOn(QStringLiteral("rbtJMPPWM"));
        w->state().Info.TempWater = kNoMeasurement;
        w->RecordStored(RecordKind::Info);
        w->state().Expert.JMPMode = uint8_t(mode);
        w->RecordStored(RecordKind::Expert);
        QStringList checked;
        for (QRadioButton* r : w->page(PageId::Jmp)->findChildren<QRadioButton*>())
            if (r->isChecked()) checked << r->objectName();
        QCOMPARE(checked, selected.isEmpty() ? QStringList() : QStringList{selected});
        QVERIFY(!ctl(*w, QStringLiteral("rbtJMPCooler"))->isEnabled());
        QVERIFY(!ctl(*w, QStringLiteral("edtTempCoolHigh"))->isEnabled());
        QVERIFY(ctl(*w, QStringLiteral("rbtJMPServo"))->isEnabled());
        QVERIFY(!ctl(*w, QStringLiteral("rbtJMPHighTide"))->isVisible());
        QCOMPARE(w->state().requests(), 0u);
        // Set by the program rather than the user: stored, not sent.
        ctl<QRadioButton>(*w, QStringLiteral("rbtJMPTimer"))->click();
        QCOMPARE(int(w->state().Expert.JMPMode), 6);
        QCOMPARE(w->state().requests(), 0u);
    }

    // Switching the unit re-shows every temperature but the one being typed.
    void unitSwitchKeepsTheEditedTemperature() {
        auto w = windowOn(QStringLiteral("edtTempWaterLow"));
        TExpert& x = w->state().Expert;
        x.TempWaterHigh = 300;
        x.TempCoolLow = 200;
        x.TempOffset = -5;
        x.CloudTempWater = 305;
        w->RecordStored(RecordKind::Expert);
        auto* low = ctl<QLineEdit>(*w, QStringLiteral("edtTempWaterLow"));
        typeInto(low, QStringLiteral("23"));
        w->state().assignRequests(0);
        ctl<QRadioButton>(*w, QStringLiteral("rbtFahrenheit"))->click();
        QVERIFY(low->hasFocus());
        QCOMPARE(low->text(), QStringLiteral("23"));
        QCOMPARE(int(x.TempWaterLow), 230);
        QCOMPARE(ctl<QLineEdit>(*w, QStringLiteral("edtTempWaterHigh"))->text(), QStringLiteral("86.0"));
        QCOMPARE(ctl<QLineEdit>(*w, QStringLiteral("edtTempCoolLow"))->text(), QStringLiteral("68.0"));
        // Offsets and cloud triggers stay in degrees Celsius.
        QCOMPARE(ctl<QLineEdit>(*w, QStringLiteral("edtTempOffset"))->text(), QStringLiteral("-0.5"));
        QCOMPARE(ctl<QLineEdit>(*w, QStringLiteral("edtCloudTempWater"))->text(), QStringLiteral("30.5"));
        QCOMPARE(w->state().Config.Flag & Flag::Fahrenheit, Flag::Fahrenheit);
        QCOMPARE(w->state().requests(), uint(rqSetConfig));
        ctl<QRadioButton>(*w, QStringLiteral("rbtCelsius"))->click();
        QCOMPARE(w->state().Config.Flag & Flag::Fahrenheit, 0);
        QCOMPARE(ctl<QLineEdit>(*w, QStringLiteral("edtTempWaterHigh"))->text(), QStringLiteral("30.0"));
    }

    // Flag bits from the configuration select their radio buttons; "Realtime" sets 1.
    void configurationRecordShown() {
        auto w = windowOn(QStringLiteral("btnRealtime"));
        w->state().Config.Flag = Flag::Display20x4 | Flag::Clock12h;
        w->state().Config.TimeLapse = 60;
        w->RecordStored(RecordKind::Config);
        for (const char* on : {"rbt20x4", "rbt12h", "rbtCelsius"})
            QVERIFY2(ctl<QRadioButton>(*w, QLatin1String(on))->isChecked(), on);
        QCOMPARE(ctl<QSlider>(*w, QStringLiteral("trbTimeLapse"))->value(), 60);
        QTest::mouseClick(ctl(*w, QStringLiteral("btnRealtime")), Qt::LeftButton);
        QCOMPARE(int(w->state().Config.TimeLapse), 1);
        QCOMPARE(ctl<QSlider>(*w, QStringLiteral("trbTimeLapse"))->value(), 1);
        QCOMPARE(ctl<QLineEdit>(*w, QStringLiteral("edtTimeLapse"))->text(), QStringLiteral("1"));
        QCOMPARE(w->state().requests(), uint(rqSetConfig));
    }

    // The display's language list speaks the program's language and shows the device's choice.
    void displayLanguageList() {
        auto w = windowOn(QStringLiteral("cmbLanguage"), false, {QStringLiteral("-german")});
        auto* cmb = ctl<QComboBox>(*w, QStringLiteral("cmbLanguage"));
        QCOMPARE(cmb->itemText(0), QStringLiteral("Englisch"));
        QCOMPARE(cmb->currentIndex(), 0); // the device's, not the program's
        w->state().Expert.Language = 1;
        w->RecordStored(RecordKind::Expert);
        QCOMPARE(cmb->currentText(), QStringLiteral("Deutsch"));
        QCOMPARE(w->state().requests(), 0u);
        ApplyLanguage(w.get(), LanguageChoice::English);
        for (Page* p : w->findChildren<Page*>())
            p->languageApplied();
        QCOMPARE(cmb->currentText(), QStringLiteral("German"));
        QVERIFY(!ctl<QPlainTextEdit>(*w, QStringLiteral("memRC433"))->toPlainText().isEmpty());
    }

    // The 433 MHz sheet takes no input.
    void radioSocketSheetIsInert() {
        auto w = makeShownWindow({QStringLiteral("-rc433")});
        connectInMode(*w, 0, PageId::Rc433);
        auto* box = ctl<QCheckBox>(*w, QStringLiteral("cbxRC433System3"));
        clickButton(box);
        QVERIFY(!box->isChecked());
        QCOMPARE(w->state().requests(), 0u);
    }
};

int main(int argc, char** argv) {
    QuendaApplication app(argc, argv);
    TestSettingsPages t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_settings_pages.moc"
