// Relabelling a window: a small stand-in window carries the control kinds and
// names that the main window uses.
#include "pages/apply_language.h"

#include <QtTest>
#include <QtWidgets>

using namespace quenda;

namespace {

// TestWindow builds a QMainWindow with the object names and widget kinds that ApplyLanguage looks
// up. The typed pointers keep handles on the controls the tests read back directly; the rest are
// reached by name through find.
struct TestWindow {
    QMainWindow window;
    QTabWidget* pc = nullptr;
    QLineEdit* edtLat = nullptr;
    QLabel* edtLatLabel = nullptr;
    QLineEdit* edtCloudTempWater = nullptr;
    QLineEdit* edtCloudTempBoard = nullptr;
    QComboBox* cmbLanguage = nullptr;
    QPlainTextEdit* mem = nullptr;
    QMenu* mnuFile = nullptr;
    QSlider* trbTimeLapse = nullptr;

    // Creates a W under parent, names it, and adds it to the parent's layout when there is one.
    // Every page made by page() has a QVBoxLayout, so its children are laid out; a parent without
    // a layout just owns the widget.
    template <class W> W* add(QWidget* parent, const QString& name) {
        auto* w = new W(parent);
        w->setObjectName(name);
        if (parent->layout()) parent->layout()->addWidget(w);
        return w;
    }
    // Each page is a parentless QWidget that addTab hands to the tab widget. Its "?" caption
    // matches no language text, so a correct caption after ApplyLanguage can only have been
    // written by the relabelling.
    QWidget* page(const QString& name) {
        auto* p = new QWidget;
        p->setObjectName(name);
        new QVBoxLayout(p);
        pc->addTab(p, QStringLiteral("?"));
        return p;
    }
    // The label gets an empty object name, so the only way to reach it is the AttachLabel link.
    // The tests use that link to check that an edit's caption lands on its label while the edit
    // keeps its text "value".
    QLineEdit* labelledEdit(QWidget* parent, const QString& name) {
        auto* label = add<QLabel>(parent, QString());
        auto* edit = add<QLineEdit>(parent, name);
        edit->setText(QStringLiteral("value"));
        AttachLabel(edit, label);
        return edit;
    }

    // Pages are added in the order tsChannels, tsChannelsGL, tsGeo, tsConfig, tsExpert,
    // tsMessages; tabText looks them up by name, so the order only affects tab indexes.
    TestWindow() {
        window.setObjectName(QStringLiteral("frmQuenda"));
        pc = new QTabWidget(&window);
        pc->setObjectName(QStringLiteral("pc"));
        window.setCentralWidget(pc);

        QWidget* af = page(QStringLiteral("tsChannels"));
        QWidget* gl = page(QStringLiteral("tsChannelsGL"));
        // Channels 0 to 5 sit on the first page and 6 to 11 on the second, matching the "A-F" and
        // "G-L" tab captions that relabels expects.
        for (int n = 0; n < 12; ++n) {
            QWidget* p = n < 6 ? af : gl;
            add<QLabel>(p, QStringLiteral("lblName%1").arg(n));
            add<QPushButton>(p, QStringLiteral("btnOff%1").arg(n));
            add<QPushButton>(p, QStringLiteral("btnOn%1").arg(n));
        }
        QWidget* geo = page(QStringLiteral("tsGeo"));
        edtLat = labelledEdit(geo, QStringLiteral("edtLat"));
        edtLatLabel = AttachedLabel(edtLat);
        add<QPushButton>(geo, QStringLiteral("btnNow"));

        QWidget* config = page(QStringLiteral("tsConfig"));
        // A slider under an edit-style name checks that ApplyLanguage goes by the control's kind
        // rather than its name; controlKinds expects no caption and no hint on it.
        trbTimeLapse = add<QSlider>(config, QStringLiteral("edtTimeLapse")); // a slider under an edit's name
        add<QGroupBox>(config, QStringLiteral("gbxFan"));

        QWidget* expert = page(QStringLiteral("tsExpert"));
        // These four radio buttons supply the captions that relabels expects on the chart-menu
        // actions and on the cloud-trigger labels.
        for (const char* n : {"rbtCHMTempWater", "rbtCHMTempBoard", "rbtCHMVoltage", "rbtCHMTempSlave"})
            add<QRadioButton>(expert, QLatin1String(n));
        edtCloudTempWater = labelledEdit(expert, QStringLiteral("edtCloudTempWater"));
        edtCloudTempBoard = labelledEdit(expert, QStringLiteral("edtCloudTempBoard"));
        cmbLanguage = add<QComboBox>(expert, QStringLiteral("cmbLanguage"));
        cmbLanguage->addItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
        // The Expert tab is hidden before any relabelling, so relabels can check that a hidden tab
        // still gets its caption and that its page's windowTitle is set too.
        pc->setTabVisible(pc->indexOf(expert), false);

        QWidget* messages = page(QStringLiteral("tsMessages"));
        mem = add<QPlainTextEdit>(messages, QStringLiteral("mem"));
        // This text must vanish entirely; controlKinds checks that the new content does not
        // contain "design-time".
        mem->setPlainText(QStringLiteral("design-time text"));

        // The menu title and the action text start as "?", so only a relabelled value can match
        // the expected "&Datei" and "Beenden".
        mnuFile = window.menuBar()->addMenu(QStringLiteral("?"));
        mnuFile->setObjectName(QStringLiteral("mnuFile"));
        mnuFile->addAction(QStringLiteral("?"))->setObjectName(QStringLiteral("mnuExit"));
        // pumChart is parented to the window but never added to the menu bar. Its actions are
        // reached only by findChild on the window, and relabels expects them to copy the radio
        // buttons' texts.
        auto* chart = new QMenu(&window);
        chart->setObjectName(QStringLiteral("pumChart"));
        for (const char* n : {"mnuCHMTempWater", "mnuCHMTempBoard", "mnuCHMVoltage", "mnuCHMTempSlave"})
            chart->addAction(QStringLiteral("?"))->setObjectName(QLatin1String(n));
    }

    // findChild searches recursively and returns the first match. tabText turns a page name into
    // its tab index first, so it works for hidden tabs as well.
    template <class T> T* find(const QString& name) { return window.findChild<T*>(name); }
    QString tabText(const QString& name) { return pc->tabText(pc->indexOf(find<QWidget>(name))); }
};

// Searches FormTexts(language) linearly for an entry with this name. It returns an empty string
// when the name is absent, so the tests compare widget texts against the table itself rather than
// against literals.
QString form(int language, const QString& name) {
    for (const FormText& t : FormTexts(language))
        if (t.name == name) return t.text;
    return {};
}

} // namespace

class TestApplyLanguage : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test so that a system-language list set by one relabels row does not carry
    // over into later tests.
    void cleanup() { SetUiLanguageSource({}); }

    // For choices 0 and 1, the system list always names the other language, which shows that an
    // explicit choice wins. For choice -1 the system list decides: "de-AT" leads to German, and
    // "nl-NL" falls back to English.
    void relabels_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("labelTemplate");
        QTest::addColumn<QString>("tabTemplate");
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("off");
        QTest::newRow("English") << 0 << QStringList{"de-DE"} << kEnglish << "Label for channel %1"
                                 << "Channels %1"
                                 << "ON"
                                 << "OFF";
        QTest::newRow("German") << 1 << QStringList{"en-US"} << kGerman << "Beschriftung Kanal %1"
                                << QString::fromUtf16(u"Kan\u00e4le %1") << "EIN"
                                << "AUS";
        QTest::newRow("German system")
            << -1 << QStringList{"de-AT", "en"} << kGerman << "Beschriftung Kanal %1"
            << QString::fromUtf16(u"Kan\u00e4le %1") << "EIN"
            << "AUS";
        QTest::newRow("other system") << -1 << QStringList{"nl-NL"} << kEnglish << "Label for channel %1"
                                      << "Channels %1"
                                      << "ON"
                                      << "OFF";
    }
    void relabels() {
        QFETCH(int, choice);
        QFETCH(QStringList, system);
        QFETCH(int, language);
        QFETCH(QString, labelTemplate);
        QFETCH(QString, tabTemplate);
        QFETCH(QString, on);
        QFETCH(QString, off);
        // The lambda captures the row's list by value, so it stays valid after this test function
        // returns, until cleanup replaces it.
        SetUiLanguageSource([system] { return system; });
        TestWindow w;
        // The spy is attached before ApplyLanguage, so any index change caused while the list is
        // refilled would be counted; the test expects none.
        QSignalSpy languageChanged(w.cmbLanguage, &QComboBox::currentIndexChanged);

        // ApplyLanguage returns the language it actually loaded, which for choice -1 is decided by
        // the system list.
        QCOMPARE(ApplyLanguage(&w.window, static_cast<LanguageChoice>(choice)), language);

        // Channel n takes the nth letter; for example n = 7 gives "H", as in "Label for channel
        // H".
        const QString letters = QStringLiteral("ABCDEFGHIJKL");
        for (int n = 0; n < 12; ++n) {
            QCOMPARE(w.find<QLabel>(QStringLiteral("lblName%1").arg(n))->text(),
                     labelTemplate.arg(letters.at(n)));
            QCOMPARE(w.find<QPushButton>(QStringLiteral("btnOn%1").arg(n))->text(), on);
            QCOMPARE(w.find<QPushButton>(QStringLiteral("btnOff%1").arg(n))->text(), off);
        }
        QCOMPARE(w.tabText(QStringLiteral("tsChannels")), tabTemplate.arg(QStringLiteral("A-F")));
        QCOMPARE(w.tabText(QStringLiteral("tsChannelsGL")), tabTemplate.arg(QStringLiteral("G-L")));
        // "Geo" is expected in both languages, so this caption has the same text in each table.
        QCOMPARE(w.tabText(QStringLiteral("tsGeo")), QStringLiteral("Geo"));
        // A hidden tab is relabelled too, and its page remembers the caption.
        QCOMPARE(w.tabText(QStringLiteral("tsExpert")), form(language, QStringLiteral("tsExpert.Caption")));
        QCOMPARE(w.find<QWidget>(QStringLiteral("tsExpert"))->windowTitle(),
                 form(language, QStringLiteral("tsExpert.Caption")));

        // Language list: interface-language names, loaded language selected, no change handler run.
        QCOMPARE(w.cmbLanguage->count(), 2);
        // Item names are written in the interface language: under German, English is listed as
        // "Englisch".
        QCOMPARE(w.cmbLanguage->itemText(0),
                 language == kGerman ? QStringLiteral("Englisch") : QStringLiteral("English"));
        QCOMPARE(w.cmbLanguage->itemText(1),
                 language == kGerman ? QStringLiteral("Deutsch") : QStringLiteral("German"));
        // The selected index must equal the language number, so the list order follows kEnglish
        // and kGerman.
        QCOMPARE(w.cmbLanguage->currentIndex(), language);
        QCOMPARE(languageChanged.count(), 0);

        // Chart-source menu items and cloud-trigger labels follow the radio buttons.
        for (const char* s : {"TempWater", "TempBoard", "Voltage", "TempSlave"}) {
            const QString radio = w.find<QRadioButton>(QStringLiteral("rbtCHM") + QLatin1String(s))->text();
            QCOMPARE(radio, form(language, QStringLiteral("rbtCHM%1.Caption").arg(QLatin1String(s))));
            QCOMPARE(w.find<QAction>(QStringLiteral("mnuCHM") + QLatin1String(s))->text(), radio);
        }
        QCOMPARE(AttachedLabel(w.edtCloudTempWater)->text(),
                 form(language, QStringLiteral("rbtCHMTempWater.Caption")));
        QCOMPARE(AttachedLabel(w.edtCloudTempBoard)->text(),
                 form(language, QStringLiteral("rbtCHMTempBoard.Caption")));
        // The caption went to the attached label; the edit's value must not be overwritten.
        QCOMPARE(w.edtCloudTempWater->text(), QStringLiteral("value"));
    }

    void controlKinds() {
        TestWindow w;
        ApplyLanguage(&w.window, LanguageChoice::German);
        // Labelled edit: caption to the label, hint to the edit, value untouched.
        QCOMPARE(w.edtLatLabel->text(), QStringLiteral("Breitengrad"));
        QCOMPARE(w.edtLat->text(), QStringLiteral("value"));
        QCOMPARE(w.edtLat->toolTip(), QString::fromUtf16(u"positiv: Nord, negativ: S\u00fcd"));
        QVERIFY(w.edtLatLabel->toolTip().isEmpty());
        // Button caption and hint.
        QCOMPARE(w.find<QPushButton>(QStringLiteral("btnNow"))->text(), QStringLiteral("Jetzt"));
        QCOMPARE(w.find<QPushButton>(QStringLiteral("btnNow"))->toolTip(),
                 QStringLiteral("Aktuelle Uhrzeit und aktuelles Datum setzen"));
        // Group box, menu, menu item with its accelerator.
        QCOMPARE(w.find<QGroupBox>(QStringLiteral("gbxFan"))->title(),
                 QString::fromUtf16(u"L\u00fcfterdrehzahl"));
        // The menu's title and its menuAction text are both checked, since a menu bar entry shows
        // the action's text.
        QCOMPARE(w.mnuFile->title(), QStringLiteral("&Datei"));
        QCOMPARE(w.mnuFile->menuAction()->text(), QStringLiteral("&Datei"));
        QCOMPARE(w.find<QAction>(QStringLiteral("mnuExit"))->text(), QStringLiteral("Beenden"));
        // Multi-line text: whole content replaced, line breaks real.
        const QString intro = w.mem->toPlainText();
        QVERIFY(intro.startsWith(QLatin1String("WICHTIG:")));
        QVERIFY(!intro.contains(QLatin1String("design-time")));
        QVERIFY(intro.contains(u'\n'));
        QVERIFY(!intro.contains(QLatin1String("\\n")));
        // A slider takes no caption.
        QCOMPARE(w.trbTimeLapse->accessibleName(), QString());
        QVERIFY(w.trbTimeLapse->toolTip().isEmpty());
    }

    // The second and third calls must still produce captions with the letter filled in. That holds
    // only if each call starts from the template in the table, not from the text that the previous
    // call wrote into the widget.
    void secondApplyKeepsTemplates() {
        TestWindow w;
        ApplyLanguage(&w.window, LanguageChoice::English);
        ApplyLanguage(&w.window, LanguageChoice::German);
        QCOMPARE(w.find<QLabel>(QStringLiteral("lblName7"))->text(), QStringLiteral("Beschriftung Kanal H"));
        QCOMPARE(w.tabText(QStringLiteral("tsChannels")), QString::fromUtf16(u"Kan\u00e4le A-F"));
        ApplyLanguage(&w.window, LanguageChoice::English);
        QCOMPARE(w.find<QLabel>(QStringLiteral("lblName0"))->text(), QStringLiteral("Label for channel A"));
        QCOMPARE(w.tabText(QStringLiteral("tsChannelsGL")), QStringLiteral("Channels G-L"));
    }

    // Qt's own buttons follow the interface language.
    void qtTextsFollowTheLanguage() {
        // With a null window, ApplyLanguage still switches the loaded language; Qt's own "&Yes" in
        // the QPlatformTheme context shows the matching translator is installed.
        ApplyLanguage(nullptr, LanguageChoice::German);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
        ApplyLanguage(nullptr, LanguageChoice::English);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    }

    // The QObject named btnNow is not a widget and must be passed over without harm. The lone
    // label is still relabelled, and a later call with a null window switches Msg to German.
    void sparseWindow() {
        // A window lacking most controls, with a stranger of a matching name.
        QWidget window;
        auto* stray = new QObject(&window);
        stray->setObjectName(QStringLiteral("btnNow"));
        auto* lonely = new QLabel(&window);
        lonely->setObjectName(QStringLiteral("lblName3"));
        QCOMPARE(ApplyLanguage(&window, LanguageChoice::English), kEnglish);
        QCOMPARE(lonely->text(), QStringLiteral("Label for channel D"));
        QCOMPARE(ApplyLanguage(nullptr, LanguageChoice::German), kGerman);
        QCOMPARE(Msg(QStringLiteral("ON")), QStringLiteral("EIN"));
    }

    // After the label is deleted, AttachedLabel must return nullptr, so the link has to notice
    // that the label was destroyed before ApplyLanguage runs.
    void detachedLabel() {
        QWidget window;
        auto* edit = new QLineEdit(&window);
        edit->setObjectName(QStringLiteral("edtLon"));
        auto* label = new QLabel(&window);
        AttachLabel(edit, label);
        QCOMPARE(AttachedLabel(edit), label);
        delete label;
        QCOMPARE(AttachedLabel(edit), nullptr);
        ApplyLanguage(&window, LanguageChoice::English); // must not touch the deleted label
        QCOMPARE(edit->toolTip(), QStringLiteral("positive: east, negative: west"));
        // Without a label the caption goes to the edit itself, as for a plain edit.
        QCOMPARE(edit->text(), QStringLiteral("Longitude"));
    }
};

// QTEST_MAIN creates a QApplication here, because the tests build real widgets.
QTEST_MAIN(TestApplyLanguage)
#include "test_apply_language.moc"
