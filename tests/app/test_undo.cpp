// Edit > Undo / Redo over the actions that overwrite the device, their backups and
// confirmations: on a window whose link is replaced, and against the simulator.
#include "app/main_window.h"
#include "app/undo_control.h"
#include "common/firmware_file.h"
#include "common/page_test_util.h"
#include "common/port_records.h"
#include "device/record_table.h"
#include "files/settings_file.h"
#include "files/settings_snapshot.h"
#include "files/settings_upload.h"
#include "lang/texts.h"
#include "pages/apply_language.h"
#include "pages/channel_page.h"
#include "schedule/schedule_grid.h"
#include "schedule/schedule_page.h"
#include "sim/simulator.h"
#include "values/device_text.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <functional>

using namespace quenda;

namespace {

struct Answers : Dialogs {
    QString file;
    QStringList asked; // the questions' captions
    bool yes = true;
    bool dontAskAgain = false;
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return file; }
    bool askYesNoOnce(QWidget*, const QString& caption, const QString&, const QString&,
                      bool& dontAsk) override {
        asked << caption;
        dontAsk = dontAskAgain;
        return yes;
    }
};

struct Rig {
    QTemporaryDir dir;
    std::shared_ptr<Answers> dialogs = std::make_shared<Answers>();
    std::unique_ptr<TfrmQuenda> w;
    explicit Rig(const QString& port = {}) {
        WindowOptions o = testing::quietWindowOptions(port.isEmpty() ? QStringList() : QStringList{port});
        o.dialogs = dialogs;
        o.programDir = dir.path();
        if (!port.isEmpty()) {
            o.startLink = nullptr; // a real link, on the simulator's port
            o.enumeratePorts = [port] {
                return PortRecords{testing::listedPort(port, QStringLiteral("simulator"))};
            };
        }
        w = std::make_unique<TfrmQuenda>(std::move(o));
    }
    QAction* item(const char* name) const { return w->findChild<QAction*>(QString::fromLatin1(name)); }
    void trigger(const char* name) const { item(name)->trigger(); }
    QString log() const { return w->messageLog()->toPlainText(); }
    QStringList datedBackups() const {
        return QDir(QDir(dir.path()).filePath(QStringLiteral("backups"))).entryList(QDir::Files);
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
};

void clearRemembered() {
    QSettings().remove(QStringLiteral("Confirm"));
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Drevanilux2")).clear();
}

// The settings the simulated device holds, in the window's form.
std::unique_ptr<DeviceState> held(sim::Simulator& device) {
    const auto r = device.device().records();
    auto s = std::make_unique<DeviceState>();
    s->Info.RowCount = uint8_t(r.schedule.size());
    s->Config = r.config;
    s->Expert = r.expert;
    s->ExpertWeather = r.weather;
    s->Schedule = r.schedule;
    return s;
}
using testing::readBack;
bool readConfig(DeviceState& s, uint8_t fanLow) {
    s.Config.FanLow = fanLow;
    return readBack(s, RecordKind::Config);
}

int differences(sim::Simulator& device, const DeviceState& expected, SettingsPart part = SettingsPart::All) {
    return int(SettingsDifferences(expected, *held(device), part).size());
}

} // namespace

class TestUndo : public QObject {
    Q_OBJECT
private slots:
    void init() { clearRemembered(); }

    // "Set all" sends every level; undo sends the levels before, redo the action's again;
    // the items name the step in the language shown; it writes no backup.
    void setAllChannelsUndoRedo() {
        Rig r;
        r.w->EnableControls(true);
        DeviceState& s = r.w->state();
        for (int n = 0; n < kChannels; ++n)
            s.Info.Channel[n] = int16_t(100 + n);
        s.Info.RowCount = 2;
        s.resizeSchedule(2); // not read yet
        r.w->links().connectTo(QStringLiteral("/dev/ttyUSB0 (USB serial)"));
        QVERIFY(!r.item("mnuUndo")->isEnabled());

        r.trigger("mnuAll20");
        QVERIFY(r.datedBackups().isEmpty());
        for (int n = 0; n < kChannels; ++n)
            QCOMPARE(int(s.Info.Channel[n]), ChannelPage::kLevel20);
        QCOMPARE(r.item("mnuUndo")->text(), QStringLiteral("Undo Set all channels to 20%"));
        QVERIFY(r.item("mnuUndo")->isEnabled());

        s.clearRequests(0xFFFFFFFF);
        r.trigger("mnuUndo");
        for (int n = 0; n < kChannels; ++n)
            QCOMPARE(int(s.Info.Channel[n]), 100 + n);
        QVERIFY(s.isRaised(rqSetChannels));
        QCOMPARE(r.item("mnuRedo")->text(), QStringLiteral("Redo Set all channels to 20%"));
        QVERIFY(!r.item("mnuUndo")->isEnabled());

        r.trigger("mnuRedo");
        QCOMPARE(int(s.Info.Channel[kChannels - 1]), ChannelPage::kLevel20);

        ApplyLanguage(r.w.get(), LanguageChoice::German);
        r.w->undo()->showItems();
        QVERIFY(r.item("mnuUndo")->text().startsWith(QStringLiteral("Rückgängig: ")));
        QVERIFY(!r.item("mnuUndo")->text().contains(QStringLiteral("Set all")));
        ApplyLanguage(r.w.get(), LanguageChoice::English);

        // Everything read: still no backup, the undo step holds all it changes.
        for (int i = 0; i < 2; ++i)
            testing::downloadLine(s, i, TScheduleRow{});
        r.trigger("mnuAllOn");
        QVERIFY(r.datedBackups().isEmpty());
        QVERIFY(!r.log().contains(QStringLiteral("Backup before")));
    }

    // "Load reef defaults" and an import of the whole schedule ask first; No changes
    // nothing, "Don't ask again" is kept per question; an import of some lines does not ask.
    void confirmationsAndDontAskAgain() {
        Rig r;
        r.w->EnableControls(true);
        DeviceState& s = r.w->state();
        s.Info.RowCount = 3;
        s.resizeSchedule(3);
        s.clearRequests(0xFFFFFFFF);

        r.dialogs->yes = false;
        r.dialogs->dontAskAgain = true; // ticked, but No: nothing to remember
        r.trigger("mnuLoadReef");
        QCOMPARE(r.dialogs->asked.size(), 1);
        QVERIFY(!s.isRaised(rqLoadReef));
        QCOMPARE(r.w->undo()->stack().count(), 0);

        r.dialogs->yes = true;
        r.trigger("mnuLoadReef");
        QCOMPARE(r.dialogs->asked.size(), 2);
        QVERIFY(s.isRaised(rqLoadReef));
        QCOMPARE(r.item("mnuUndo")->text(), QStringLiteral("Undo Load reef defaults"));
        r.trigger("mnuUndo");
        QVERIFY(!s.isRaised(rqLoadReef)); // not sent yet: taken back before it went out
        r.trigger("mnuLoadReef");
        QCOMPARE(r.dialogs->asked.size(), 2); // not asked again

        DeviceState file;
        CopySettings(s, file);
        for (auto& row : file.Schedule)
            row.Hour = 9;
        QVERIFY(WriteSettingsFile(file, ReadParts::all(file), r.path(QStringLiteral("all.ini"))).ok);
        r.dialogs->file = r.path(QStringLiteral("all.ini"));
        r.dialogs->dontAskAgain = false;
        r.dialogs->yes = false;
        r.trigger("mnuScheduleImport");
        QCOMPARE(r.dialogs->asked.size(), 3); // its own question
        QCOMPARE(int(s.Schedule[0].Hour), 0);

        r.dialogs->file = r.path(QStringLiteral("part.ini"));
        QVERIFY(testing::writeFile(r.dialogs->file, "[1]\r\nHour=7\r\n"));
        r.trigger("mnuScheduleImport");
        QCOMPARE(r.dialogs->asked.size(), 3);
        QCOMPARE(int(s.Schedule[1].Hour), 7);
        QCOMPARE(r.item("mnuUndo")->text(), QStringLiteral("Undo Import of part.ini"));
    }

    // Ctrl+Z in an edit takes back the typing, not the last step on the stack.
    void textEditKeepsItsOwnUndo() {
        Rig r;
        r.w->EnableControls(true);
        QVERIFY(testing::showActive(*r.w));
        r.trigger("mnuAllOff");
        QCOMPARE(r.w->undo()->stack().index(), 1);
        r.w->state().Info.Channel[0] = 1234;

        auto* edit = new QLineEdit(r.w->page(PageId::Messages));
        r.w->ShowPage(PageId::Messages);
        edit->show();
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(r.w->undo()->stack().index(), 1);
        QCOMPARE(int(r.w->state().Info.Channel[0]), 1234);

        // Elsewhere the window's undo takes the key.
        edit->clearFocus();
        r.w->pages()->setFocus();
        QTest::keyClick(r.w.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(r.w->undo()->stack().index(), 0);
    }

    // Typing into a bound edit and into a grid cell: each control's keystrokes are one
    // step; undo puts the value before back, raises its write and shows it (in the edit
    // that still has the focus, too), redo the value after; typed back to where it began,
    // the step is gone. A refresh pushes nothing, nor does an edit of a record not read yet.
    void pageEditsUndoAndRedo() {
        Rig r;
        QVERIFY(testing::showActive(*r.w));
        DeviceState& s = r.w->state();
        s.resizeSchedule(2);
        TScheduleRow line{};
        line.Color16[0] = 1024; // 25%
        for (int n = 0; n < 2; ++n)
            testing::downloadLine(s, n, line);
        testing::connectInMode(*r.w, 1, PageId::Config);
        QUndoStack& stack = r.w->undo()->stack();
        auto* fanLow = testing::ctl<QLineEdit>(*r.w, QStringLiteral("edtFanLow"));

        testing::typeInto(fanLow, QStringLiteral("7")); // the configuration is not read yet
        QVERIFY(s.isRaised(rqSetConfig));
        QCOMPARE(stack.count(), 0);
        s.assignRequests(0);
        QVERIFY(readConfig(s, 51)); // 20%
        r.w->RecordStored(RecordKind::Config);

        testing::typeInto(fanLow, QStringLiteral("12"));
        QCOMPARE(int(s.Config.FanLow), 31);
        QCOMPARE(stack.count(), 1);
        QCOMPARE(r.item("mnuUndo")->text(), QStringLiteral("Undo Change of Slow level (%)"));
        s.assignRequests(0);
        r.trigger("mnuUndo");
        QCOMPARE(int(s.Config.FanLow), 51);
        QVERIFY(s.isRaised(rqSetConfig));
        QVERIFY(fanLow->hasFocus());
        QCOMPARE(fanLow->text(), QStringLiteral("20"));
        r.trigger("mnuRedo");
        QCOMPARE(int(s.Config.FanLow), 31);
        QCOMPARE(fanLow->text(), QStringLiteral("12.2"));
        testing::typeInto(fanLow, QStringLiteral("20")); // back where it began: no step left
        QCOMPARE(int(s.Config.FanLow), 51);
        QCOMPARE(stack.count(), 0);
        QVERIFY(!r.item("mnuUndo")->isEnabled());

        // A read that brings another value is shown, and is no step.
        fanLow->clearFocus();
        s.assignRequests(0);
        QVERIFY(readConfig(s, 60));
        r.w->RecordStored(RecordKind::Config);
        QCOMPARE(fanLow->text(), QStringLiteral("23.5"));
        QCOMPARE(stack.count(), 0);

        r.w->ShowPage(PageId::Schedule);
        ScheduleGrid* grid = qobject_cast<SchedulePage*>(r.w->page(PageId::Schedule))->grid();
        const int col = SchedulePage::kColFirstChannel;
        grid->setFocus();
        grid->setCurrentCell(0, col); // the cursor opens the cell's editor
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("50"));
        QCOMPARE(int(s.Schedule[0].Color16[0]), 2048);
        QCOMPARE(stack.count(), 1);
        QVERIFY(r.item("mnuUndo")->text().endsWith(QStringLiteral(" in line 0")));
        {
            std::lock_guard g(s.StateLock);
            std::fill(s.UploadMarks.begin(), s.UploadMarks.end(), 0);
        }
        s.assignRequests(0);
        r.trigger("mnuUndo");
        QCOMPARE(int(s.Schedule[0].Color16[0]), 1024);
        QVERIFY(s.isMarked(0) && !s.isMarked(1) && s.isRaised(rqSetSchedule));
        QCOMPARE(grid->cellText(col, 1), QStringLiteral("25"));
        r.trigger("mnuRedo");
        QCOMPARE(int(s.Schedule[0].Color16[0]), 2048);
        QCOMPARE(grid->cellText(col, 1), QStringLiteral("50"));

        // A pasted column is one step over the colour name and every line.
        auto* page = qobject_cast<SchedulePage*>(r.w->page(PageId::Schedule));
        s.Config.ColorName[1] = 3;
        for (int c : {col, col + 1}) {
            page->sgScheduleMouseDown(Qt::RightButton, c, 0, QPoint());
            page->columnMenu()->close();
            c == col ? page->mnuCopyColClick() : page->mnuPasteColClick();
        }
        QCOMPARE(int(s.Schedule[1].Color16[1]), 1024);
        QCOMPARE(stack.count(), 2);
        r.trigger("mnuUndo");
        QCOMPARE(int(s.Schedule[0].Color16[1]) + int(s.Schedule[1].Color16[1]), 0);
        QCOMPARE(int(s.Config.ColorName[1]), 3);

        r.trigger("mnuUndo");
        QCOMPARE(int(s.Schedule[0].Color16[0]), 1024);
        QVERIFY(!r.item("mnuUndo")->isEnabled());
    }

    // Edits that page handlers and menu items make themselves: each is one step named for
    // what it changed, whose undo puts the value before back, raises the record's write
    // and shows the value again (also in the edit the user holds); a handler that calls
    // another (Now goes back to real time) is one step with both. A read of new values
    // afterwards pushes nothing.
    void handlerEditsUndo() {
        Rig r;
        QVERIFY(testing::showActive(*r.w));
        DeviceState& s = r.w->state();
        s.Info.RowCount = 3;
        s.resizeSchedule(3);
        for (int n = 0; n < 3; ++n)
            testing::downloadLine(s, n, TScheduleRow{});
        s.Info.Channel[0] = 100;
        s.Info.Hour = 12;
        s.Info.CurrentRow = 0;
        s.Config.TimeLapse = 5;
        s.Config.Lat = 123;
        testing::connectInMode(*r.w, int(Mode::Manual), PageId::Channels);
        for (const RecordKind kind : {RecordKind::Config, RecordKind::Info})
            QVERIFY(readBack(s, kind));
        QUndoStack& stack = r.w->undo()->stack();
        auto* schedule = qobject_cast<SchedulePage*>(r.w->page(PageId::Schedule));
        const auto typeInto = [&](PageId page, const char* edit, const char* text) {
            r.w->ShowPage(page);
            testing::typeInto(testing::ctl<QLineEdit>(*r.w, QLatin1String(edit)), QLatin1String(text));
        };

        const struct {
            const char* undoItem;
            std::function<void()> edit;
            RecordKind record;
            const char* field;
            uint32_t request;
            const char* shownIn = nullptr; // an edit that shows the field
        } cases[] = {
            {"Undo Change of Channel A level",
             [&] { testing::ctl<QPushButton>(*r.w, QStringLiteral("btnOn0"))->click(); }, RecordKind::Info,
             "Channel", rqSetChannels},
            {"Undo Mode: Auto", [&] { r.trigger("mnuModeAuto"); }, RecordKind::Config, "Mode", rqSetConfig},
            {"Undo Change of Latitude", [&] { typeInto(PageId::Geo, "edtLat", "45"); }, RecordKind::Config,
             "Lat", rqSetConfig, "edtLat"},
            {"Undo Change of Time (HH:MM)", // every keystroke stores a time: one step
             [&] { typeInto(PageId::Geo, "edtTime", "07:45"); }, RecordKind::Info, "Hour", rqSetTime,
             "edtTime"},
            {"Undo Change of Average number per day",
             [&] { typeInto(PageId::Weather, "edtCloudCount", "3"); }, RecordKind::Config, "CloudP",
             rqSetConfig, "edtCloudCount"},
            {"Undo Set current time and date",
             [&] { testing::ctl<QPushButton>(*r.w, QStringLiteral("btnNow"))->click(); }, RecordKind::Config,
             "TimeLapse", rqSetTime | rqSetConfig},
            {"Undo Change of the current line",
             [&] { schedule->sgScheduleMouseDown(Qt::RightButton, SchedulePage::kColLine, 3, QPoint()); },
             RecordKind::Info, "CurrentRow", rqSetRow},
        };
        for (const auto& c : cases) {
            const int64_t before = testing::fieldOf(*r.w, c.record, c.field);
            auto* shown = c.shownIn ? testing::ctl<QLineEdit>(*r.w, QLatin1String(c.shownIn)) : nullptr;
            const QString shownBefore = shown ? shown->text() : QString();
            s.assignRequests(0);
            c.edit();
            QVERIFY2(testing::fieldOf(*r.w, c.record, c.field) != before, c.undoItem);
            QCOMPARE(stack.index(), 1);
            QCOMPARE(r.item("mnuUndo")->text(), QLatin1String(c.undoItem));
            s.assignRequests(0);
            r.trigger("mnuUndo");
            QCOMPARE(testing::fieldOf(*r.w, c.record, c.field), before);
            QVERIFY2((s.requests() & c.request) == c.request, c.undoItem);
            QVERIFY2(r.log().contains(QStringLiteral("Undone: ") + QLatin1String(c.undoItem).mid(5)),
                     c.undoItem);
            if (shown) QCOMPARE(shown->text(), shownBefore);
        }

        s.Info.Hour = 3;
        s.Info.CurrentRow = 2;
        s.assignRequests(0); // the undo's write went out
        QVERIFY(readBack(s, RecordKind::Info));
        r.w->RecordStored(RecordKind::Info);
        QCOMPARE(stack.index(), 0);
        QCOMPARE(stack.count(), 1);

        // The clock runs on: an undo ten minutes after setting 07:45 over 12:00 finds the device
        // at 07:55 and puts it at 12:10, and a redo back at 07:55.
        stack.clear();
        s.setClock({2026, 12, 31, 12, 0, 0, 0});
        QVERIFY(readBack(s, RecordKind::Info));
        r.w->RecordStored(RecordKind::Info);
        typeInto(PageId::Geo, "edtTime", "07:45");
        QCOMPARE(int(s.Info.Hour), 7);
        s.setClock({2026, 12, 31, 7, 55, 0, 0});
        s.assignRequests(0); // the edit's write went out
        QVERIFY(readBack(s, RecordKind::Info));
        r.trigger("mnuUndo");
        QCOMPARE(DeviceTime(s.Info), QTime(12, 10));
        QCOMPARE(DeviceDate(s.Info), QDate(2026, 12, 31));
        r.trigger("mnuRedo");
        QCOMPARE(DeviceTime(s.Info), QTime(7, 55));
    }

    // A link started on another port: the values to send back came from another device.
    void anotherDeviceClearsTheStack() {
        Rig r;
        r.w->links().connectTo(QStringLiteral("/dev/ttyUSB0 (USB serial)"));
        r.w->EnableControls(true);
        r.trigger("mnuAllOff");
        r.w->links().stop();
        r.w->links().connectTo(QStringLiteral("/dev/ttyUSB0 (USB serial)")); // the same device
        QCOMPARE(r.w->undo()->stack().count(), 1);
        r.w->links().connectTo(QStringLiteral("/dev/ttyUSB1 (USB serial)"));
        QCOMPARE(r.w->undo()->stack().count(), 0);
        QVERIFY(!r.item("mnuUndo")->isEnabled());
        QVERIFY(r.log().contains(QStringLiteral("Undo history cleared")));
    }

    // On the simulator: two imports and "Load reef defaults" overwrite the device, and
    // undo brings back exactly what it held before each; every action left a dated backup.
    void undoBringsTheDeviceBack() {
        sim::Simulator device;
        QString err;
        QVERIFY2(device.start(&err), qPrintable(err));
        Rig r(device.portPath());
        DeviceState& s = r.w->state();
        QTRY_VERIFY_WITH_TIMEOUT(r.w->isConnected() && SettingsRead(s), 20000);
        const auto original = held(device);
        QCOMPARE(int(SettingsDifferences(*original, s).size()), 0);

        DeviceState file;
        CopySettings(s, file);
        for (auto& row : file.Schedule)
            row.Color16[0] = int16_t(row.Color16[0] == 1000 ? 1001 : 1000);
        file.Config.FanLow = uint8_t(original->Config.FanLow + 1);
        const QString reef = r.path(QStringLiteral("reef.ini"));
        QVERIFY(WriteSettingsFile(file, ReadParts::all(file), reef).ok);
        r.dialogs->file = reef;

        r.trigger("mnuScheduleImport");
        QCOMPARE(r.dialogs->asked.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(differences(device, file, SettingsPart::Schedule), 0, 10000);
        r.trigger("mnuConfigImport");
        QTRY_COMPARE_WITH_TIMEOUT(differences(device, file), 0, 10000);
        QCOMPARE(r.item("mnuUndo")->text(), QStringLiteral("Undo Import of reef.ini"));

        r.trigger("mnuUndo");
        QTRY_COMPARE_WITH_TIMEOUT(
            differences(device, file, SettingsPart::Configuration),
            int(SettingsDifferences(file, *original, SettingsPart::Configuration).size()), 10000);
        QCOMPARE(int(device.device().records().config.FanLow), int(original->Config.FanLow));
        r.trigger("mnuUndo");
        QTRY_COMPARE_WITH_TIMEOUT(differences(device, *original), 0, 10000);

        r.trigger("mnuLoadReef");
        QCOMPARE(r.dialogs->asked.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(differences(device, *original) > 0, 10000);
        // Undo waits while the reef's lines are being read back.
        QTRY_VERIFY_WITH_TIMEOUT(!s.isRaised(rqGetSchedule) && SettingsRead(s), 10000);
        QVERIFY(SettingsDifferences(*original, s).size() > 0);
        r.trigger("mnuUndo");
        QTRY_COMPARE_WITH_TIMEOUT(differences(device, *original), 0, 10000);

        QVERIFY(!r.datedBackups().isEmpty());
        for (const char* action : {"Import of reef.ini", "Load reef defaults"})
            QVERIFY2(r.log().contains(QStringLiteral("Backup before %1 written").arg(QLatin1String(action))),
                     action);
        device.stop();
    }
};

QTEST_MAIN(TestUndo)
#include "test_undo.moc"
