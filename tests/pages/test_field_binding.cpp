#include "device/record_table.h"
#include "pages/entry_check.h"
#include "pages/field_binding.h"
#include "pages/services.h"
#include "pages/window_services.h"
#include "values/field_value.h"
#include "values/number_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

using namespace quenda;

namespace {
// A window that only holds the device state.
class FakeWindow : public WindowServices {
public:
    DeviceState& state() override { return state_; }
    void AddLog(const QString&) override {}
    void ShowResult(const QString& text) override { results << text; }
    void ShowPage(PageId) override {}
    void SetMode(int) override {}
    void ShowChannelsPage() override {}
    RecordChanges& changes() override { return changes_; }
    void ShowWeatherRatios() override {}
    void BackToRealTime() override {}
    void SetClockFromComputer(const QDateTime&) override {}
    void SetZoneFromComputer(const ZoneRules&) override {}
    bool isConnected() const override { return true; }
    Dialogs& dialogs() override { return dialogs_; }
    Clock& clock() override { return clock_; }
    QWidget* mainWidget() override { return nullptr; }
    QLabel* statusPanel(int) const override { return nullptr; }
    const QString& portName() const override { return port_; }
    void applyEnableRules(std::initializer_list<EnableWhen>) override {}
    QStringList results;

private:
    DeviceState state_;
    RecordChanges changes_;
    Dialogs dialogs_;
    Clock clock_;
    QString port_;
};

// One edit with its track bar, a check box and a radio button, bound as a page binds them.
struct Bench {
    FakeWindow win;
    QWidget page;
    QLineEdit* edit = new QLineEdit(&page);
    QSlider* bar = new QSlider(Qt::Horizontal, &page);
    QCheckBox* check = new QCheckBox(&page);
    QRadioButton* radio = new QRadioButton(&page);
    QRadioButton* radio1 = new QRadioButton(&page);
    QLineEdit* other = new QLineEdit(&page);
    FieldBinding binding{win, &page};
    int hookRuns = 0;

    // `index`: the element of an array field (0 for a scalar).
    Bench(RecordKind record, const char* field, uint32_t request, int index = 3) {
        edit->setObjectName(QStringLiteral("edtValue"));
        bar->setObjectName(QStringLiteral("trbValue"));
        check->setObjectName(QStringLiteral("chkFlag"));
        radio->setObjectName(QStringLiteral("rbtMode2"));
        radio1->setObjectName(QStringLiteral("rbtMode1"));
        auto* l = new QVBoxLayout(&page);
        for (QWidget* w : std::initializer_list<QWidget*>{edit, bar, check, radio, radio1, other})
            l->addWidget(w);
        binding.add({"edtValue", record, field, Conv::Value, request, 0, "trbValue", 20, 50}, index, 1,
                    [this, index](int i) { hookRuns += i == index; });
        binding.add({"chkFlag", RecordKind::Config, "Flag", Conv::FlagBit, rqSetConfig, 0x04});
        binding.add({"rbtMode1", RecordKind::Config, "Mode", Conv::Radio, rqSetConfig, 1});
        binding.add({"rbtMode2", RecordKind::Config, "Mode", Conv::Radio, rqSetConfig, 2});
        page.show();
        QApplication::setActiveWindow(&page);
        if (!QTest::qWaitForWindowActive(&page)) qWarning("bench did not become active");
        win.state().assignRequests(0);
    }
    // Pastes over the edit's text: one change, as the user makes it.
    void type(const QString& text) {
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        edit->insert(text);
    }
    void* record(RecordKind kind) { return recordRow(kind).copy.at(win.state()); }
};
} // namespace

class TestFieldBinding : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setDesktopLocaleName(QStringLiteral("C")); }

    // Typed text goes through the field's conversion (its units are test_field_value's):
    // the record keeps the value, the track bar (spanning the field's range) shows it, the
    // request and the hook run; a refresh leaves the focused edit as typed, then shows
    // the kept value in the field's unit once the focus moved.
    void typedValue() {
        const FieldDesc* f = findField(RecordKind::Info, "Channel");
        Bench b(RecordKind::Info, "Channel", rqSetExpert, 3);
        b.type(QStringLiteral("1.5"));
        QCOMPARE(readField(b.record(RecordKind::Info), *f, 3), 61);
        QCOMPARE(b.bar->value(), 61);
        QVERIFY(b.win.state().isRaised(rqSetExpert));
        QVERIFY(b.hookRuns > 0);
        QVERIFY(!isMarkedUnparsed(b.edit));
        b.binding.refresh();
        QCOMPARE(b.edit->text(), QStringLiteral("1.5"));
        b.other->setFocus();
        b.binding.refresh();
        QCOMPARE(b.edit->text(), QStringLiteral("1.49"));
    }

    // Text that is no number, no whole number where the field takes one, or a value outside
    // the field's range is marked and changes neither the record, the bar nor the requests;
    // the range's own ends are taken and clear the mark.
    void refusedEntries_data() {
        QTest::addColumn<int>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        const int info = int(RecordKind::Info), config = int(RecordKind::Config),
                  expert = int(RecordKind::Expert), weather = int(RecordKind::ExpertWeather);
        for (const char* text : {"abc", "1..5", "1e3", "-"})
            QTest::newRow(text) << info << "Channel" << text;
        QTest::newRow("percent above 100") << info << "Channel"
                                           << "101";
        QTest::newRow("percent below 0") << info << "Channel"
                                         << "-0.1";
        QTest::newRow("level byte above 100 %") << expert << "LCDBLNight"
                                                << "120";
        QTest::newRow("byte beyond 8 bits") << expert << "RandomInit"
                                            << "300";
        QTest::newRow("delay beyond 25.5 s") << weather << "WeatherDelay"
                                             << "30";
        QTest::newRow("balance above 100") << weather << "Balance"
                                           << "300";
        QTest::newRow("latitude beyond the pole") << config << "Lat"
                                                  << "901";
        QTest::newRow("beyond 16 bits") << config << "Lat"
                                        << "40000";
        QTest::newRow("prescaler below 3") << expert << "PWMPrescaler"
                                           << "2";
        QTest::newRow("ramp below -100") << expert << "BalanceSumRamp"
                                         << "-101";
        QTest::newRow("decimal in a whole number") << weather << "CloudAlpha"
                                                   << "12.5";
        QTest::newRow("decimal mark alone") << weather << "CloudAlpha"
                                            << "12.";
    }
    void refusedEntries() {
        QFETCH(int, record);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        const QByteArray name = field.toLatin1();
        const auto kind = RecordKind(record);
        const FieldDesc* f = findField(kind, name.constData());
        const int index = f->count > 1 ? 3 : 0;
        Bench b(kind, name.constData(), rqSetExpert, index);
        writeField(b.record(kind), *f, index, f->lo + 1);
        b.binding.refresh();
        b.type(typed);
        QVERIFY(isMarkedUnparsed(b.edit));
        QCOMPARE(readField(b.record(kind), *f, index), f->lo + 1);
        QCOMPARE(b.bar->value(), f->lo + 1);
        QCOMPARE(b.win.state().requests(), 0u);
        QCOMPARE(b.hookRuns, 0);
        // What was typed on the way went out; leaving the refused text takes the field and
        // the record back to the value before the edit and says which values it takes.
        const TConfig& units = b.win.state().Config;
        const QString range = fieldLowText(*f, units) + QStringLiteral(" to ") + fieldHighText(*f, units);
        b.type(fieldHighText(*f, units));
        QCOMPARE(readField(b.record(kind), *f, index), f->hi);
        b.type(typed);
        QVERIFY(b.edit->toolTip().contains(range));
        b.win.state().assignRequests(0);
        b.other->setFocus();
        QCOMPARE(readField(b.record(kind), *f, index), f->lo + 1);
        QCOMPARE(b.bar->value(), f->lo + 1);
        QCOMPARE(b.edit->text(), fieldText(*f, f->lo + 1, units));
        QVERIFY(!isMarkedUnparsed(b.edit));
        QVERIFY(b.win.state().isRaised(rqSetExpert));
        QCOMPARE(b.win.results.size(), 1);
        QVERIFY2(b.win.results.last().contains(range), qPrintable(b.win.results.last()));
        for (const int64_t end : {f->hi, f->lo}) {
            b.type(fieldText(*f, end, b.win.state().Config));
            QVERIFY(!isMarkedUnparsed(b.edit));
            QCOMPARE(readField(b.record(kind), *f, index), end);
            QCOMPARE(b.bar->value(), end);
        }
    }

    // The track bar held by the user stores its position and rewrites the edit;
    // an unchanged position raises nothing, and a refresh does not move a held bar.
    void trackBar() {
        Bench b(RecordKind::Info, "Channel", rqSetChannels);
        QCOMPARE(b.bar->maximum(), kLevelMax);
        QCOMPARE(b.bar->pageStep(), 20);
        QCOMPARE(b.bar->tickInterval(), 50);
        b.bar->setFocus();
        b.bar->setValue(150);
        QCOMPARE(int16_t(b.win.state().Info.Channel[3]), int16_t(150));
        QCOMPARE(b.edit->text(), QStringLiteral("3.66"));
        QVERIFY(b.win.state().isRaised(rqSetChannels));
        b.win.state().assignRequests(0);
        b.win.state().Info.Channel[3] = 20;
        b.binding.refresh(RecordKind::Info);
        QCOMPARE(b.bar->value(), 150);
        QCOMPARE(b.edit->text(), QStringLiteral("0.49"));
        b.bar->setValue(20);
        QVERIFY(!b.win.state().isRaised(rqSetChannels));
        // A change made by the program (no focus) is not the user's.
        b.other->setFocus();
        b.bar->setValue(90);
        QCOMPARE(int16_t(b.win.state().Info.Channel[3]), int16_t(20));
    }

    // Check box on one bit and radio button with a value: the other bits stay, the
    // refresh follows the record.
    void buttons() {
        Bench b(RecordKind::Info, "Channel", rqSetChannels);
        b.win.state().Config.Flag = 0x81;
        b.check->click();
        QCOMPARE(b.win.state().Config.Flag, uint8_t(0x85));
        b.check->click();
        QCOMPARE(b.win.state().Config.Flag, uint8_t(0x81));
        QVERIFY(b.win.state().isRaised(rqSetConfig));
        b.radio->click();
        QCOMPARE(b.win.state().Config.Mode, uint8_t(2));
        b.win.state().Config.Mode = 1;
        b.win.state().Config.Flag = 0x04;
        b.binding.refresh(RecordKind::Config);
        QVERIFY(b.radio1->isChecked());
        QVERIFY(!b.radio->isChecked());
        QVERIFY(b.check->isChecked());
    }

    // The poll refreshes twice a second: an edit that already shows the record keeps its
    // cursor and selection; one that shows something else is rewritten.
    void refreshKeepsWhatIsShown() {
        Bench b(RecordKind::Info, "Channel", rqSetChannels);
        b.other->setFocus();
        b.win.state().Info.Channel[3] = 2048;
        b.binding.refresh(RecordKind::Info);
        QCOMPARE(b.edit->text(), QStringLiteral("50"));
        b.type(QStringLiteral("25"));
        b.other->setFocus();
        QCOMPARE(b.edit->text(), QStringLiteral("25"));
        b.edit->setSelection(0, 1);
        b.binding.refresh(RecordKind::Info);
        QCOMPARE(b.edit->selectedText(), QStringLiteral("2"));
        QCOMPARE(b.edit->cursorPosition(), 1);
        QCOMPARE(b.bar->value(), 1024);

        b.win.state().Info.Channel[3] = 40;
        b.binding.refresh(RecordKind::Info);
        QCOMPARE(b.edit->text(), QStringLiteral("0.98"));
        QVERIFY(!b.edit->hasSelectedText());
        QCOMPARE(b.bar->value(), 40);
    }
};

QTEST_MAIN(TestFieldBinding)
#include "test_field_binding.moc"
