#include "app/application.h"
#include "app/connection.h"
#include "app/file_menu.h"
#include "app/firmware_control.h"
#include "app/main_window.h"
#include "app/page_menu.h"
#include "common/chart_labels.h"
#include "common/firmware_file.h"
#include "common/page_test_util.h"
#include "common/port_records.h"
#include "connection/link_manager.h"
#include "lang/texts.h"
#include "pages/apply_language.h"
#include "pages/channel_names.h"
#include "pages/field_binding.h"
#include "pages/page.h"
#include "schedule/chart_page.h"
#include "status/status_display.h"
#include "values/temp_text.h"

#include <quenda_version.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

using namespace quenda;

namespace {
struct ScriptedDialogs : Dialogs {
    int asked = 0;
    bool answer = true;
    QList<bool> answers;    // taken first, one per question
    QString chosen;         // what the open-file dialog returns
    QStringList fileDialog; // title, initial path and filter of its last use
    bool askYesNo(QWidget*, const QString&, const QString&) override {
        ++asked;
        return answers.isEmpty() ? answer : answers.takeFirst();
    }
    bool askYesNoOnce(QWidget* parent, const QString& caption, const QString& text, const QString&,
                      bool&) override {
        return askYesNo(parent, caption, text);
    }
    QStringList choices; // taken first, one per file dialog
    int opened = 0;
    QString openFileName(QWidget*, const QString& title, const QString& dir, const QString& filter) override {
        fileDialog = {title, dir, filter};
        ++opened;
        return choices.isEmpty() ? chosen : choices.takeFirst();
    }
    QStringList shown; // caption, text of each About box
    void about(QWidget*, const QString& caption, const QString& text) override { shown << caption << text; }
    int aboutQtShown = 0;
    void aboutQt(QWidget*, const QString& caption) override {
        aboutQtCaption = caption;
        ++aboutQtShown;
    }
    QString aboutQtCaption;
};

struct Started {
    QStringList ports;
};

std::unique_ptr<TfrmQuenda> makeWindow(QStringList args, Started* started = nullptr,
                                       std::shared_ptr<Dialogs> dialogs = nullptr, QString programDir = {}) {
    WindowOptions o;
    o.args = std::move(args);
    o.useTaskbar = false;
    o.dialogs = std::move(dialogs);
    o.programDir = std::move(programDir);
    if (started) o.startLink = [started](const QString& p, bool) { started->ports << p; };
    return std::make_unique<TfrmQuenda>(std::move(o));
}

// Names the language tables carry that no page builds.
QStringList pendingControls() {
    return QString::fromLatin1("btnUpload btnDownload").split(' ');
}

QAction* action(QWidget* w, const char* name) {
    return w->findChild<QAction*>(QString::fromLatin1(name));
}
} // namespace

class TestWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<TfrmQuenda> menuWindow_;
private slots:
    void initTestCase() {
        // No remembered port from an earlier run.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Drevanilux2")).clear();
    }
    void cleanupTestCase() { menuWindow_.reset(); }

    void startsDisconnectedOnMessages() {
        Started started;
        auto w = makeWindow({}, &started);
        QCOMPARE(w->objectName(), QStringLiteral("frmQuenda"));
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsMessages"));
        QVERIFY(started.ports.isEmpty());
        QVERIFY(!w->isConnected());
        QVERIFY(!action(w.get(), "mnuModeManual")->isEnabled());
        QVERIFY(!action(w.get(), "mnuRefresh")->isEnabled());
        QVERIFY(w->windowTitle().endsWith(QStringLiteral(" \u2022 Drevanilux 2.x.5")));
        // Start-up presets.
        QCOMPARE(int(w->state().Config.Lat), 501);
        QCOMPARE(int(w->state().Config.Lon), 85);
        for (auto s : w->state().Chart.Sample)
            QCOMPARE(int(s), 0x7FFF);
        QVERIFY(w->state().Info.Year >= 26);
        const QString log = w->messageLog()->toPlainText();
        QVERIFY(log.contains(QStringLiteral("Drevanilux 2.x.5")));
    }

    void sixteenTabsInOrder() {
        auto w = makeWindow({});
        const QStringList names = {"tsChannels", "tsChannelsGL",   "tsSchedule", "tsVisualize",
                                   "tsPreview",  "tsGeo",          "tsConfig",   "tsTemp",
                                   "tsWeather",  "tsWeatherDelay", "tsMoon",     "tsExpert",
                                   "tsBalance",  "tsJMP",          "tsRC433",    "tsMessages"};
        QCOMPARE(w->pages()->count(), 16);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(w->pages()->widget(i)->objectName(), names[i]);
        // Expert, balance, JMP and 433 MHz start hidden; the others are shown.
        QVERIFY(!w->pages()->isTabVisible(11));
        QVERIFY(!w->pages()->isTabVisible(14));
        QVERIFY(w->pages()->isTabVisible(1));
        QVERIFY(w->pages()->isTabVisible(15));
    }

    void commandLinePortStartsLink() {
        Started started;
        auto w = makeWindow({"com3"}, &started);
        QCOMPARE(started.ports, QStringList{"COM3"});
        QCOMPARE(w->portName(), QStringLiteral("COM3"));
        QVERIFY(w->messageLog()->toPlainText().contains(QStringLiteral("Parameter: com3")));
    }

    void switchesShowTabs() {
        auto w = makeWindow({"-EXPERT", "/rc433", "-x"});
        QVERIFY(w->pages()->isTabVisible(11));
        QVERIFY(w->pages()->isTabVisible(12));
        QVERIFY(w->pages()->isTabVisible(13));
        QVERIFY(w->pages()->isTabVisible(14));
        QVERIFY(w->portName().isEmpty());
        auto d = makeWindow({"-debug"});
        QVERIFY(d->links().debug());
    }

    void hostileArgumentsStillStart() {
        Started started;
        auto w = makeWindow({QString(70000, QChar(0x263A)), "-", "/", "--", QString()}, &started);
        QVERIFY(w->pages()->count() == 16);
        // The last port-like argument is empty: no port, no link.
        QVERIFY(started.ports.isEmpty());
        auto v = makeWindow({"--", "-"}, &started);
        QCOMPARE(started.ports, QStringList{"-"});
    }

    // The two demo modes raise the configuration write like the others: the user's pending
    // edits and reads stay, so a marked schedule line keeps its upload and a refresh completes.
    void demoModesKeepPendingRequests() {
        auto w = makeWindow({});
        DeviceState& s = w->state();
        s.resizeSchedule(4);
        s.raise(rqSetChannels | rqGetInfo | rqGetSchedule);
        s.markRowsForUpload(2, 2);
        const uint32_t pending = rqSetChannels | rqGetInfo | rqGetSchedule | rqSetSchedule;
        w->mnuModeRGBDemoClick();
        QCOMPARE(s.requests(), pending | rqSetConfig);
        QVERIFY(s.isMarked(2));
        QCOMPARE(int(s.Config.Mode), 3);
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsChannelsGL"));
        s.clearRequests(rqSetConfig);
        s.raise(rqSetExpert);
        w->mnuModeFlashClick();
        QCOMPARE(s.requests(), pending | rqSetExpert | rqSetConfig);
        QCOMPARE(int(s.Config.Mode), 4);
        // Flash from "Channels G-L" stays there.
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsChannelsGL"));
    }

    void modeAutoTwiceRaisesAgain() {
        auto w = makeWindow({});
        w->mnuModeAutoClick();
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsSchedule"));
        w->state().clearRequests(rqSetConfig);
        w->mnuModeAutoClick();
        QCOMPARE(int(w->state().Config.Mode), 1);
        QVERIFY(w->state().isRaised(rqSetConfig));
        w->mnuModeGeoClick();
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsGeo"));
        w->mnuModeManualClick();
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsChannels"));
    }

    // The menu's check marks and the status bar's mode text follow the record: a mode
    // chosen from the menu at once, before the device has it, and a mode the device took
    // by itself (its own keys) with the configuration that brings it.
    void modeViewsFollowTheRecord() {
        auto w = makeWindow({});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto item = [&](const char* name) { return w->findChild<QAction*>(QLatin1String(name)); };
        const DeviceState& s = w->state();
        w->mnuModeGeoClick();
        QVERIFY(item("mnuModeGeo")->isChecked() && !item("mnuModeManual")->isChecked());
        QCOMPARE(w->statusPanel(2)->text(), ModeText(s.Info, s.Config));
        const QString geoText = w->statusPanel(2)->text();
        w->state().Config.Mode = uint8_t(Mode::Auto);
        w->state().Config.Flag |= Flag::StepBig;
        w->RecordStored(RecordKind::Config);
        QVERIFY(item("mnuModeAuto")->isChecked() && !item("mnuModeGeo")->isChecked());
        QVERIFY(item("mnuStepBig")->isChecked());
        QCOMPARE(w->statusPanel(2)->text(), ModeText(s.Info, s.Config));
        QVERIFY(w->statusPanel(2)->text() != geoText);
    }

    void irPairingTogglesTwice() {
        auto dlg = std::make_shared<ScriptedDialogs>();
        auto w = makeWindow({}, nullptr, dlg);
        auto& e = w->state().Expert;
        e.Up = 0x0010;
        e.Step = 0x1234;
        auto* item = action(w.get(), "mnuIRLearn");
        w->mnuIRLearnClick();
        QCOMPARE(int(e.Up), 0x1010);
        QCOMPARE(int(e.Step), 0x0234);
        QCOMPARE(int(e.Down), 0x1000);
        QVERIFY(w->state().isRaised(rqSetExpert));
        // While it runs the item is ticked and the status bar says how it ends.
        QVERIFY(item->isChecked());
        QVERIFY2(w->statusPanel(0)->text().contains(QStringLiteral("Ctrl+R")),
                 qPrintable(w->statusPanel(0)->text()));
        w->state().clearRequests(rqSetExpert);
        w->mnuIRLearnClick();
        QVERIFY(!item->isChecked());
        QVERIFY(w->statusPanel(0)->text().contains(QStringLiteral("ended")));
        QCOMPARE(int(e.Up), 0x0010);
        QCOMPARE(int(e.Step), 0x1234);
        QCOMPARE(int(e.Down), 0);
        QVERIFY(w->state().isRaised(rqSetExpert));
        QCOMPARE(dlg->asked, 2);
        dlg->answer = false;
        w->state().clearRequests(rqSetExpert);
        w->mnuIRLearnClick();
        QCOMPARE(int(e.Up), 0x0010);
        QVERIFY(!w->state().isRaised(rqSetExpert));
    }

    void optionsItems() {
        auto dialogs = std::make_shared<ScriptedDialogs>();
        auto w = makeWindow({}, nullptr, dialogs);
        w->mnuRefreshClick();
        QCOMPARE(w->state().requests(), uint32_t(rqRefreshAll));
        w->state().assignRequests(0);
        w->mnuSaveEEPROMClick();
        QCOMPARE(w->state().requests(), uint32_t(rqSaveEEPROM));
        w->state().assignRequests(0);
        w->mnuLoadReefClick();
        QCOMPARE(w->state().requests(), uint32_t(rqLoadReef));
        QCOMPARE(dialogs->asked, 1);
        w->state().assignRequests(0);
        w->mnuHealthClick();
        QCOMPARE(w->state().requests(), uint32_t(rqGetHealth));
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsConfig"));
        QVERIFY(w->pages()->isTabVisible(11));
        w->state().assignRequests(0);
        w->mnuSetTimeDateClick();
        QCOMPARE(w->state().requests(), uint32_t(rqSetTime));
        w->state().assignRequests(0);
        // "Big step size" toggles the device's flag as it stands, menu opened or not.
        w->state().Config.Flag = Flag::StepBig | Flag::Fahrenheit;
        action(w.get(), "mnuStepBig")->trigger(); // disabled while disconnected
        QCOMPARE(w->state().Config.Flag, uint8_t(Flag::StepBig | Flag::Fahrenheit));
        w->EnableControls(true);
        action(w.get(), "mnuStepBig")->trigger();
        QCOMPARE(w->state().Config.Flag, uint8_t(Flag::Fahrenheit));
        QVERIFY(w->state().isRaised(rqSetConfig));
        action(w.get(), "mnuStepBig")->trigger();
        QCOMPARE(w->state().Config.Flag, uint8_t(Flag::StepBig | Flag::Fahrenheit));
        QVERIFY(action(w.get(), "mnuStepBig")->isChecked());
        // Show Expert toggles three tabs together.
        w->mnuShowExpertClick();
        QVERIFY(!w->pages()->isTabVisible(11) && !w->pages()->isTabVisible(12) &&
                !w->pages()->isTabVisible(13));
        w->mnuShowExpertClick();
        QVERIFY(w->pages()->isTabVisible(13));
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsExpert"));
        // The chart page asks for the chart.
        w->state().assignRequests(0);
        w->ShowPage(PageId::Chart);
        QVERIFY(w->state().isRaised(rqGetChart));
    }

    // A configuration that arrives while another page is in front reaches the chart
    // when its page is shown: the value labels take the new unit.
    void hiddenChartTakesTheUnitWhenShown() {
        auto w = makeWindow({});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        DeviceState& s = w->state();
        s.Expert.ChartInterval = 10;
        for (int i = 0; i < 40; ++i)
            s.Chart.Sample[i] = 250;
        auto* page = qobject_cast<ChartPage*>(w->page(PageId::Chart));
        QVERIFY(page);
        auto current = [&] { return testing::currentChartLabel(page->view()->picture()); };
        w->ShowPage(PageId::Chart);
        page->DrawChart();
        QVERIFY2(current().endsWith(QStringLiteral("\u00B0C")), qPrintable(current()));
        w->ShowPage(PageId::Messages);
        s.Config.Flag |= Flag::Fahrenheit;
        w->RecordStored(RecordKind::Config);
        w->ShowPage(PageId::Chart);
        QVERIFY2(current().endsWith(QStringLiteral("\u00B0F")), qPrintable(current()));
    }

    // A dark desktop palette chosen while the program runs darkens the chart, and a
    // light one brings its white ground back.
    void chartFollowsThePalette() {
        auto w = makeWindow({});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->state().Expert.ChartInterval = 10;
        for (auto& sample : w->state().Chart.Sample)
            sample = 250;
        auto* page = qobject_cast<ChartPage*>(w->page(PageId::Chart));
        w->ShowPage(PageId::Chart);
        page->DrawChart();
        auto ground = [page] { return QColor(page->view()->picture().image.pixel(5, 5)).lightness(); };
        QVERIFY(ground() > 200);
        const QPalette before = QApplication::palette();
        QPalette dark = before;
        dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
        dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
        QApplication::setPalette(dark);
        QTRY_VERIFY(ground() < 60);
        QApplication::setPalette(before);
        QTRY_VERIFY(ground() > 200);
    }

    void debugTogglesAndLogs() {
        auto w = makeWindow({});
        w->mnuDebugClick();
        QVERIFY(w->links().debug());
        w->mnuDebugClick();
        QVERIFY(!w->links().debug());
    }

    void menusAndShortcuts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("manual") << "mnuModeManual"
                                << "Ctrl+F1";
        QTest::newRow("flash") << "mnuModeFlash"
                               << "Ctrl+F5";
        QTest::newRow("all off") << "mnuAllOff"
                                 << "Ctrl+0";
        QTest::newRow("all 20") << "mnuAll20"
                                << "Ctrl+2";
        QTest::newRow("all on") << "mnuAllOn"
                                << "Ctrl+1";
        QTest::newRow("time") << "mnuSetTimeDate"
                              << "Ctrl+C";
        QTest::newRow("step") << "mnuStepBig"
                              << "F4";
        QTest::newRow("expert") << "mnuShowExpert"
                                << "F6";
        QTest::newRow("refresh") << "mnuRefresh"
                                 << "F5";
        QTest::newRow("eeprom") << "mnuSaveEEPROM"
                                << "Ctrl+S";
        QTest::newRow("ir") << "mnuIRLearn"
                            << "Ctrl+R";
        QTest::newRow("health") << "mnuHealth"
                                << "Ctrl+Alt+Shift+X";
        QTest::newRow("debug") << "mnuDebug"
                               << "Ctrl+Alt+D";
        QTest::newRow("discover") << "mnuDiscover"
                                  << "Ctrl+I";
        QTest::newRow("remove") << "mnuRemove"
                                << "Ctrl+U";
        QTest::newRow("disconnect") << "mnuDisconnect"
                                    << "Ctrl+D";
        QTest::newRow("export") << "mnuScheduleConfigExport"
                                << "Ctrl+E";
        QTest::newRow("import config") << "mnuConfigImport"
                                       << "Ctrl+K";
        QTest::newRow("import schedule") << "mnuScheduleImport"
                                         << "Ctrl+T";
        QTest::newRow("faq") << "mnuFAQ"
                             << "F1";
        QTest::newRow("exit") << "mnuExit"
                              << "Alt+F4";
    }
    void menusAndShortcuts() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        if (!menuWindow_) menuWindow_ = makeWindow({});
        auto* a = menuWindow_->findChild<QAction*>(name);
        QVERIFY2(a, qPrintable(name));
        QCOMPARE(a->shortcut(), QKeySequence(key));
    }

    // Disconnect and the firmware item follow the link whenever it starts or stops, not
    // only as their menu opens: after a stop, a look into the menu and a reconnect from
    // the log, Ctrl+D disconnects.
    void linkItemsFollowTheLink() {
        Started started;
        WindowOptions o;
        o.useTaskbar = false;
        o.startLink = [&started](const QString& p, bool) { started.ports << p; };
        o.enumeratePorts = [] { return PortRecords{testing::listedPort(QStringLiteral("/dev/ttyUSB0"))}; };
        TfrmQuenda w(std::move(o));
        QAction* disconnect = action(&w, "mnuDisconnect");
        QVERIFY(!disconnect->isEnabled() && !action(&w, "mnuFirmwareUpdate")->isEnabled());
        w.links().connectTo(QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(disconnect->isEnabled() && action(&w, "mnuFirmwareUpdate")->isEnabled());
        action(&w, "mnuDebug")->trigger(); // stops the link
        QVERIFY(!disconnect->isEnabled());
        w.connection()->mnuConnectionClick();
        w.memDblClick();
        QCOMPARE(started.ports.size(), 2);
        disconnect->trigger();
        QVERIFY(!w.links().running());
        QVERIFY(!disconnect->isEnabled() && !action(&w, "mnuFirmwareUpdate")->isEnabled());
    }

    // The update from the menu: No does nothing; Yes while connected asks for the file,
    // then writes the backup; after a failed backup the user decides whether to go on. The link's file
    // dialog, the status-bar progress of the transfer, and one restore offer afterwards (its Yes is tried
    // against the simulator).
    void firmwareUpdateFromTheMenu() {
        auto dialogs = std::make_shared<ScriptedDialogs>();
        QTemporaryDir dir;
        Started started;
        auto w = makeWindow({}, &started, dialogs, dir.path());
        w->links().connectTo(QStringLiteral("ttyUSB0")); // the item needs a link
        const QString backup = dir.filePath(QStringLiteral("backup.ini"));
        QStringList calls;
        QString backupError;
        w->firmware()->setBackup(
            [&] {
                calls << QStringLiteral("backup");
                return backupError.isEmpty() ? FirmwareControl::Backup{backup, {}}
                                             : FirmwareControl::Backup{{}, backupError};
            },
            [&](const QString& path) {
                calls << QStringLiteral("restore ") + path;
                return QString();
            });
        w->EnableControls(true);
        QAction* item = action(w.get(), "mnuFirmwareUpdate");
        // A file that is no firmware: said in the keeper's words, the figures after them
        // for support; the dialog does not open again by itself.
        const QString junk = dir.filePath(QStringLiteral("notes.qfw"));
        QVERIFY(testing::writeFile(junk, "These are my notes, not firmware."));
        dialogs->choices = {junk, QString()};
        item->trigger();
        QCOMPARE(dialogs->opened, 1);
        QVERIFY(!w->state().isRaised(rqFirmwareUpdate));
        const QString said = w->statusPanel(0)->text();
        QVERIFY2(said.startsWith(QStringLiteral("notes.qfw is not a firmware file")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral(" != ")), qPrintable(said));
        QVERIFY(w->messageLog()->toPlainText().contains(said));
        dialogs->choices.clear();
        // The file is chosen before the backup and the bootloader.
        const QString image = dir.filePath(QStringLiteral("fw.qfw"));
        QVERIFY(testing::writeFile(image, testing::firmwareFile(0, 0x7FF)));
        dialogs->chosen = image;
        dialogs->answer = false;
        item->trigger();
        QVERIFY(!w->state().isRaised(rqFirmwareUpdate));
        dialogs->answer = true;
        backupError = QStringLiteral("disk full");
        dialogs->answers = {true, false}; // the update, but not without a backup
        item->trigger();
        QVERIFY(dialogs->answers.isEmpty());
        QVERIFY(!w->state().isRaised(rqFirmwareUpdate));
        QVERIFY(w->messageLog()->toPlainText().contains(
            QStringLiteral("could not be saved before the firmware update (disk full)")));
        dialogs->answers = {true, true}; // now without one
        item->trigger();
        QVERIFY(dialogs->answers.isEmpty());
        QVERIFY(w->state().isRaised(rqFirmwareUpdate));
        w->state().clearRequests(rqFirmwareUpdate);
        backupError.clear();
        item->trigger();
        QVERIFY(w->state().isRaised(rqFirmwareUpdate));
        QCOMPARE(calls, QStringList({"backup", "backup", "backup"}));
        QVERIFY(w->messageLog()->toPlainText().contains(backup));
        QCOMPARE(w->ChooseFirmwareFile(), image); // handed to the link when it asks, once

        // The firmware dialog opens where the file dialogs start, and the next one where
        // the last file was chosen.
        const QString start = FileMenu::startFolder();
        dialogs->chosen = dir.filePath(QStringLiteral("typed"));
        QCOMPARE(w->ChooseFirmwareFile(), dialogs->chosen + QStringLiteral(".qfw"));
        QCOMPARE(dialogs->fileDialog, QStringList({"Choose Drevanilux 2.x firmware file",
                                                   QDir(start).filePath("Drevanilux2x5.qfw"),
                                                   "Drevanilux 2.x firmware (Drevanilux2x*.qfw)"}));
        QCOMPARE(w->ChooseFirmwareFile(), dialogs->chosen + QStringLiteral(".qfw"));
        QCOMPARE(dialogs->fileDialog.value(1), dir.filePath(QStringLiteral("Drevanilux2x5.qfw")));
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsMessages"));

        auto* bar = w->findChild<QProgressBar*>(QStringLiteral("pbFirmware"));
        QVERIFY(bar && bar->isHidden());
        w->SetTaskbarProgress(512, 1024);
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->value(), (bar->minimum() + bar->maximum()) / 2);
        w->EnableControls(false); // the device restarts
        w->FirmwareTransferEnded(true);
        QVERIFY(bar->isHidden());

        const int asked = dialogs->asked;
        dialogs->answer = false;
        w->EnableControls(true);
        QTRY_COMPARE(dialogs->asked, asked + 1);
        w->EnableControls(true);
        QTest::qWait(20);
        QCOMPARE(dialogs->asked, asked + 1); // offered once
        QCOMPARE(calls.size(), 3);           // and No keeps the file only
    }

    void unwritableProgramFolderFallsBack() {
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        auto w = makeWindow({}, nullptr, nullptr, dir.path());
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Root may write anywhere; then the folder is simply used.
        if (w->programDir() != dir.path() + '/')
            QVERIFY(w->messageLog()->toPlainText().contains(QStringLiteral("backups go to")));
        QVERIFY(w->programDir().endsWith('/'));
    }

    // Backups live in the user's data folder; those an older version left beside the
    // program move there once, a newer one of the same name there staying as it is.
    void backupsGoToTheUserDataFolder() {
        QTemporaryDir program;
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(data));
        const auto write = [](const QString& path, const QByteArray& text) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        const auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
        };
        QVERIFY(write(program.filePath("Backup_ttyUSB0.ini"), "old"));
        QVERIFY(write(program.filePath("backups/Backup_ttyUSB0_20250101-120000.ini"), "old dated"));
        QVERIFY(write(program.filePath("Backup_COM3.ini"), "older"));
        QVERIFY(write(data + "/Backup_COM3.ini", "newer"));

        const auto open = [&] {
            WindowOptions o = testing::quietWindowOptions();
            o.programFile = program.filePath("quenda");
            return std::make_unique<TfrmQuenda>(std::move(o));
        };
        auto w = open();
        QCOMPARE(QDir(w->programDir()).absolutePath(), QDir(data).absolutePath());
        QCOMPARE(read(data + "/Backup_ttyUSB0.ini"), QByteArray("old"));
        QCOMPARE(read(data + "/backups/Backup_ttyUSB0_20250101-120000.ini"), QByteArray("old dated"));
        QVERIFY(!QFile::exists(program.filePath("Backup_ttyUSB0.ini")));
        QVERIFY(!QFile::exists(program.filePath("backups/Backup_ttyUSB0_20250101-120000.ini")));
        QCOMPARE(read(data + "/Backup_COM3.ini"), QByteArray("newer"));
        QCOMPARE(read(program.filePath("Backup_COM3.ini")), QByteArray("older"));
        QCOMPARE(w->messageLog()->toPlainText().count(program.path()), 1);

        // A backup now goes to the data folder, nothing beside the program.
        w->links().connectTo(QStringLiteral("/dev/ttyUSB1"));
        w->EnableControls(true);
        // A backup holds only what was read: read the configuration.
        QVERIFY(testing::readBack(w->state(), RecordKind::Config));
        w->links().stop();
        QVERIFY(QFile::exists(data + "/Backup_ttyUSB1.ini"));
        QCOMPARE(QDir(program.path()).entryList(QDir::Files), QStringList({"Backup_COM3.ini"}));
        w.reset();
        w = open(); // nothing left to move, nothing said
        QVERIFY(!w->messageLog()->toPlainText().contains(program.path()));
    }

    void fileDescriptionLine() {
        QCOMPARE(TfrmQuenda::fileDescription(QStringLiteral("/no/such/file")), QString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.bin"));
        QVERIFY(testing::writeFile(path, "12345"));
        const QString d = TfrmQuenda::fileDescription(path);
        QVERIFY(d.startsWith(path + ' '));
        QVERIFY(d.endsWith(QStringLiteral(" 5 Bytes")) || d.endsWith(QStringLiteral(" 5 bytes")));
    }

    void exceptionBecomesOneLogLine() {
        auto w = makeWindow({});
        auto* app = static_cast<QuendaApplication*>(QCoreApplication::instance());
        app->setExceptionSink([&w](const QString& m) { w->ApplicationEventsException(m); });
        struct Thrower : QObject {
            bool event(QEvent*) override { throw std::runtime_error("boom in handler"); }
        } thrower;
        const int before = w->messageLog()->blockCount();
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(w->messageLog()->blockCount(), before + 1);
        QVERIFY(w->messageLog()->toPlainText().endsWith(QStringLiteral("boom in handler")));
        app->setExceptionSink({});
    }

    void disconnectedClearsPanelsAndShowsMessages() {
        auto w = makeWindow({});
        w->EnableControls(true);
        QVERIFY(action(w.get(), "mnuModeManual")->isEnabled());
        w->statusPanel(1)->setText(QStringLiteral("12:00"));
        w->ShowPage(PageId::Geo);
        w->EnableControls(false);
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsMessages"));
        QVERIFY(w->statusPanel(1)->text().isEmpty());
        // Already disconnected: the page stays where the user is.
        w->ShowPage(PageId::Geo);
        w->EnableControls(false);
        QCOMPARE(w->pages()->currentWidget()->objectName(), QStringLiteral("tsGeo"));
    }

    // The Help menu's About box names the build's version, in the interface language.
    void aboutShowsVersion() {
        auto dlg = std::make_shared<ScriptedDialogs>();
        auto w = makeWindow({"-german"}, nullptr, dlg);
        auto* about = action(w.get(), "mnuAbout");
        QVERIFY(about);
        auto* help = action(w.get(), "mnuHelp")->menu();
        QVERIFY(help && help->actions().contains(about));
        QCOMPARE(about->text(), QStringLiteral("\u00dcber Quenda..."));
        about->trigger();
        QCOMPARE(dlg->shown.size(), 2);
        QCOMPARE(dlg->shown[0], QStringLiteral("\u00dcber Quenda"));
        QCOMPARE(dlg->shown[1].section(QLatin1Char('\n'), 0, 0), QStringLiteral("Quenda " QUENDA_VERSION));
        QVERIFY(dlg->shown[1].contains(QStringLiteral("LED")));
        // The licence and the map's credits, and the toolkit's own box beside it.
        QVERIFY(
            dlg->shown[1].contains(MsgFmt(QStringLiteral("AboutLicence"), {QStringLiteral(QUENDA_LICENSE)})));
        QVERIFY(dlg->shown[1].contains(QStringLiteral("NASA")));
        auto* aboutQt = action(w.get(), "mnuAboutQt");
        QVERIFY(aboutQt && help->actions().contains(aboutQt));
        aboutQt->trigger();
        QCOMPARE(dlg->aboutQtShown, 1);
        QCOMPARE(dlg->aboutQtCaption, QStringLiteral("\u00dcber Qt"));
    }

    // The Help menu's pages open the built-in guide at their section, in the language
    // the selector stands on, with the guide's pictures.
    void helpOpensTheGuideAtItsSection() {
        auto w = makeWindow({});
        w->resize(900, 700);
        action(w.get(), "mnuFAQ")->trigger();
        auto* browser = w->findChild<QTextBrowser*>(QStringLiteral("txtHelp"));
        QVERIFY(browser);
        QVERIFY(browser->window()->isVisible());
        // Within the screen's free area, however small (the offscreen screen is 800x600).
        const QRect free = browser->window()->screen()->availableGeometry();
        QVERIFY2(
            browser->window()->width() <= free.width() && browser->window()->height() <= free.height(),
            qPrintable(
                QStringLiteral("%1x%2").arg(browser->window()->width()).arg(browser->window()->height())));
        QCOMPARE(browser->source().fragment(), QStringLiteral("faq"));
        QVERIFY(browser->toPlainText().contains(QStringLiteral("FAQ / error tracking")));
        const QVariant picture = browser->document()->resource(QTextDocument::ImageResource,
                                                               QUrl(QStringLiteral("screenshot.png")));
        QVERIFY(!picture.value<QImage>().isNull() || !picture.value<QPixmap>().isNull());
        // At its section: the FAQ is the guide's last, so the view is scrolled down.
        QTRY_VERIFY(browser->verticalScrollBar()->value() > 0);

        auto* lang = w->findChild<QComboBox*>(QStringLiteral("cmbLanguage"));
        QVERIFY(lang);
        lang->setCurrentIndex(1);
        action(w.get(), "mnuHardware")->trigger();
        QCOMPARE(w->findChildren<QTextBrowser*>().size(), 1); // the same window again
        QCOMPARE(browser->source().fragment(), QStringLiteral("hardware"));
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Hardware-Handbuch")));
        LoadLanguage(LanguageChoice::English);
    }

    void languageRelabelsAndKeepsEarlyLog() {
        LoadLanguage(LanguageChoice::English); // as at a start, whatever ran before
        auto w = makeWindow({"-german", "-foo"});
        QCOMPARE(w->pages()->tabText(0), QStringLiteral("Kan\u00e4le A-F"));
        QCOMPARE(w->pages()->tabText(1), QStringLiteral("Kan\u00e4le G-L"));
        const QString log = w->messageLog()->toPlainText();
        QVERIFY(log.startsWith(QStringLiteral("WICHTIG")));
        QVERIFY(log.contains(QStringLiteral("Parameter: -german")));
        // Lines logged before the window is relabelled are in its language too.
        QVERIFY(log.contains(QStringLiteral("Unbekannter Schalter \u00fcbergangen: -foo")));
        auto e = makeWindow({"-english"});
        QCOMPARE(e->pages()->tabText(1), QStringLiteral("Channels G-L"));
        QCOMPARE(action(e.get(), "mnuModeManual")->text(), QStringLiteral("Mode: Manual"));
    }

    // Every object name a table refers to names a control of the real window: the
    // field-binding rows of every page, both language tables with their fix-ups, the
    // spreading of the channel names and the status display. Only the text-table
    // controls of pages still to come are absent, and that list may only shrink.
    void everyNamedControlExists() {
        auto w = makeWindow({});
        QStringList missing;
        for (const FieldBinding* b : w->findChildren<FieldBinding*>())
            for (const QString& name : b->missing())
                missing << b->parent()->objectName() + QLatin1Char('.') + name;
        for (LanguageChoice language : {LanguageChoice::German, LanguageChoice::English}) {
            QStringList texts;
            ApplyLanguage(w.get(), language, &texts);
            for (const QString& name : pendingControls())
                QVERIFY2(texts.removeAll(name), qPrintable("built now, drop from the pending list: " + name));
            missing << texts;
        }
        ShowChannelNames(w.get(), w->state(), &missing);
        missing << w->statusDisplay().missing();
        QVERIFY2(missing.isEmpty(), qPrintable("no such control: " + missing.join(' ')));
    }

    // German with every optional tab: the corner menu reaches each page, and at the
    // width the window asks for every tab fits without scrolling.
    void everyPageWithinReach() {
        auto w = makeWindow({"-german", "-expert", "-rc433"});
        auto* button = w->pages()->findChild<QToolButton*>(QStringLiteral("btnPages"));
        QVERIFY(button && button->menu());
        emit button->menu()->aboutToShow();
        const QList<QAction*> items = button->menu()->actions();
        QCOMPARE(int(items.size()), 16);
        for (int i = items.size() - 1; i >= 0; --i) {
            items[i]->trigger();
            QCOMPARE(w->pages()->tabText(w->pages()->currentIndex()), items[i]->text());
            QCOMPARE(w->pages()->currentIndex(), i);
        }
        w->resize(widthForAllTabs(*w, *w->pages()), w->height());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QTabBar* bar = w->pages()->tabBar();
        QVERIFY(bar->tabRect(bar->count() - 1).right() <= bar->width());
        QVERIFY(bar->tabRect(0).left() >= 0);
        w.reset();
        LoadLanguage(LanguageChoice::English);
    }

    // What a screen reader says: each slider has a name of its own on its page (not the
    // group's title), and the corner button is named before its menu first opens.
    void readersNameEverySlider() {
        for (const char* language : {"-english", "-german"}) {
            auto w = makeWindow({language, "-expert", "-rc433"});
            auto* button = w->pages()->findChild<QToolButton*>(QStringLiteral("btnPages"));
            QVERIFY(!button->accessibleName().isEmpty());
            QStringList unnamed;
            for (Page* page : w->allPages()) {
                QStringList titles;
                for (const QGroupBox* g : page->findChildren<QGroupBox*>())
                    titles << g->title();
                QSet<QString> seen;
                for (const QAbstractSlider* s : page->findChildren<QAbstractSlider*>()) {
                    if (qobject_cast<const QScrollBar*>(s)) continue;
                    const QString name = s->accessibleName();
                    if (name.isEmpty() || titles.contains(name) || seen.contains(name))
                        unnamed << page->objectName() + QLatin1Char('.') + s->objectName() +
                                       QLatin1Char('=') + name;
                    seen.insert(name);
                }
            }
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char(' '))));
        }
        LoadLanguage(LanguageChoice::English);
    }

    // Tab visits a page's controls in the order they are read: the Geo page's place,
    // date and time before the slider that moves the time; a slider before its box.
    void tabFollowsTheVisualOrder() {
        auto w = makeWindow({"-expert"});
        w->EnableControls(true);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const std::pair<PageId, QStringList> orders[] = {
            {PageId::Geo, {"edtLat", "edtLon", "dtp", "edtTime", "trbTime", "btnNow"}},
            {PageId::Balance, {"trbBalance0", "edtBalance0", "trbBalanceSum", "edtBalanceSum"}},
        };
        for (const auto& [id, names] : orders) {
            w->ShowPage(id);
            Page* page = w->page(id);
            QTRY_VERIFY(page->isVisible());
            QStringList chain;
            for (QWidget* at = page->nextInFocusChain(); at != page && chain.size() < 500;
                 at = at->nextInFocusChain()) {
                QWidget* named =
                    at->parentWidget() && at->parentWidget()->focusProxy() == at ? at->parentWidget() : at;
                if (page->isAncestorOf(at) && names.contains(named->objectName()))
                    chain << named->objectName();
            }
            QCOMPARE(chain, names);
        }
    }

    // A disabled percent box looks disabled, whatever colour its channel has.
    void disabledPercentBoxLooksDisabled() {
        QLineEdit edit;
        SetChannelBackground(&edit, qRgb(255, 255, 255));
        const QPalette p = edit.palette();
        QCOMPARE(p.color(QPalette::Active, QPalette::Base), QColor(Qt::white));
        QVERIFY(p.color(QPalette::Disabled, QPalette::Base) != QColor(Qt::white));
        QVERIFY(p.color(QPalette::Disabled, QPalette::Text) != QColor(Qt::black));
        // ...in the desktop's colours: a dark theme's disabled box is dark, not the style's light grey.
        const QPalette before = QApplication::palette();
        QPalette dark = before;
        dark.setColor(QPalette::Disabled, QPalette::Window, QColor(0x30, 0x30, 0x30));
        dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0x90));
        QApplication::setPalette(dark);
        SetChannelBackground(&edit, qRgb(255, 255, 255));
        const QPalette inDark = edit.palette();
        QApplication::setPalette(before);
        QCOMPARE(inDark.color(QPalette::Disabled, QPalette::Base), QColor(0x30, 0x30, 0x30));
        QCOMPARE(inDark.color(QPalette::Disabled, QPalette::Text), QColor(0x90, 0x90, 0x90));
    }

    void logIsCappedAndStatusCarriesTheNote() {
        QPlainTextEdit mem;
        QLabel panel;
        MessageLog log(&mem, &panel, 50);
        for (int i = 0; i < 120; ++i)
            log.AddLog(QStringLiteral("line %1").arg(i));
        QCOMPARE(mem.document()->blockCount(), 50);
        QVERIFY(mem.document()->firstBlock().text().endsWith(QStringLiteral("line 70")));
        log.setStatusNote(QStringLiteral("demo"));
        log.SetStatus(QStringLiteral("Connected"));
        QVERIFY(panel.text().startsWith(QStringLiteral("Connected")));
        QVERIFY(panel.text().endsWith(QStringLiteral("demo")));
        QVERIFY(mem.document()->lastBlock().text().endsWith(QStringLiteral("] Connected")));
    }

    // The design width, where the screen has room for it.
    void clientSize() {
        auto w = makeWindow({});
        QCOMPARE(w->centralWidget()->width() > 0, true);
        QVERIFY(w->width() >= qMin(TfrmQuenda::kClientWidth, w->screen()->availableGeometry().width()));
    }
};

int main(int argc, char** argv) {
    QuendaApplication app(argc, argv);
    TestWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_window.moc"
