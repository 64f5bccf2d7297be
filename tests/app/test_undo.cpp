// Edit > Undo / Redo over the actions that overwrite the device, their backups and
// confirmations: on a window whose link is replaced, and against the simulator.
#include "app/main_window.h"
#include "app/undo_control.h"
#include "common/firmware_file.h"
#include "common/page_test_util.h"
#include "common/port_records.h"
#include "device/device_codes.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <cstring>
#include <functional>
#include <mutex>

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

// Types `text` into the grid cell of `line`, channel A, as the user does.
void typeLevel(TfrmQuenda& w, int line, const QString& text) {
    w.ShowPage(PageId::Schedule);
    ScheduleGrid* grid = qobject_cast<SchedulePage*>(w.page(PageId::Schedule))->grid();
    grid->setFocus();
    grid->setCurrentCell(line, SchedulePage::kColFirstChannel); // the cursor opens the editor
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    grid->setCurrentCell(line, SchedulePage::kColTime); // left: the cell shows what was stored
}

// A window whose schedule of 12 lines was read, line 8's channel A at 3.37 %.
void readTwelveLines(Rig& r) {
    DeviceState& s = r.w->state();
    s.Info.RowCount = 12;
    s.resizeSchedule(12);
    TScheduleRow line{};
    line.Color16[0] = 138; // 3.37 %
    for (int n = 0; n < 12; ++n)
        testing::downloadLine(s, n, line);
    testing::connectInMode(*r.w, int(Mode::Auto), PageId::Schedule);
}

// The device acknowledged the write of line `n` as the window holds it.
void acknowledgeLine(Rig& r, int n) {
    DeviceState& s = r.w->state();
    TransferBuffer b;
    b.Payload[0] = uint8_t(n);
    std::memcpy(b.Payload + 1, &s.Schedule[std::size_t(n)], sizeof(TScheduleRow));
    {
        std::lock_guard g(s.StateLock);
        s.UploadMarks[std::size_t(n)] = 0;
    }
    s.deviceTookLine(b);
    r.w->LineWritten(n, true);
}

QString panel(const Rig& r) {
    return r.w->statusPanel(0)->text();
}

// A simulated controller answering on a fixed path (a symbolic link), so another one can
// take its place there; the lines it received are collected.
struct SimOnPath {
    QTemporaryDir dir;
    std::unique_ptr<sim::Simulator> sim;
    std::shared_ptr<QStringList> received = std::make_shared<QStringList>();
    std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
    QString path() const { return dir.filePath(QStringLiteral("ttyQUENDA")); }
    bool start(sim::FaultOptions faults = {}, int16_t line8A = 138) {
        if (sim) sim->stop();
        sim::SimConfig cfg;
        cfg.device.rows = 12;
        cfg.server.linkPath = path();
        cfg.server.faults = faults;
        sim = std::make_unique<sim::Simulator>(cfg);
        sim->server().setLogSink([received = received, m = m](const QString& line) {
            std::lock_guard g(*m);
            if (line.startsWith(QLatin1String("RX "))) received->append(line.mid(3));
        });
        // Before it serves: the tool must never read another value there.
        sim->device().update([line8A](sim::Records& rec) { rec.schedule[8].Color16[0] = line8A; });
        QString err;
        if (!sim->start(&err)) {
            qWarning() << err;
            return false;
        }
        return true;
    }
    int line8A() { return sim->device().records().schedule[8].Color16[0]; }
    // Schedule lines the device was sent since `from` lines were received.
    int lineWrites(int from = 0) {
        std::lock_guard g(*m);
        const QString code = QStringLiteral("%1").arg(Cmd::SetSchedule, 2, 16, QLatin1Char('0')).toUpper();
        int n = 0;
        for (int i = from; i < received->size(); ++i)
            n += received->at(i).startsWith(code);
        return n;
    }
    int receivedCount() {
        std::lock_guard g(*m);
        return int(received->size());
    }
};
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
        QVERIFY(readBack(s, RecordKind::Info));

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

        // The device's levels moved since (its own schedule): nothing is sent back.
        r.trigger("mnuUndo");
        s.clearRequests(0xFFFFFFFF);
        s.Info.Channel[1] = 777;
        QVERIFY(readBack(s, RecordKind::Info));
        r.trigger("mnuRedo");
        QVERIFY2(panel(r).startsWith(QStringLiteral("Cannot redo Set all channels to 20%: the device now "
                                                    "holds B 18.97 % there")),
                 qPrintable(panel(r)));
        QVERIFY(!s.isRaised(rqSetChannels));
        QCOMPARE(int(s.Info.Channel[0]), 100);

        // Everything read: still no backup, the undo step holds all it changes.
        for (int i = 0; i < 2; ++i)
            testing::downloadLine(s, i, TScheduleRow{});
        r.trigger("mnuAllOn");
        QVERIFY(r.datedBackups().isEmpty());
        QVERIFY(!r.log().contains(QStringLiteral("Backup before")));

        // In modes Auto and Geo the schedule takes the channels back: the status bar says so.
        QVERIFY(!panel(r).contains(QStringLiteral("Ctrl+F1")));
        for (const Mode m : {Mode::Auto, Mode::Geo}) {
            s.Config.Mode = uint8_t(m);
            r.trigger("mnuAllOff");
            QVERIFY2(panel(r).contains(QStringLiteral("Ctrl+F1")), qPrintable(panel(r)));
        }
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
        // No action, no backup (nothing was read: the log says none was written).
        QVERIFY(!r.log().contains(
            MsgFmt(QStringLiteral("NoBackupBefore"), {Msg(QStringLiteral("UndoLoadReef"))})));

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
        r.trigger("mnuAllOn");
        QCOMPARE(r.w->undo()->stack().index(), 1);
        r.w->state().assignRequests(0);
        QVERIFY(testing::readBack(r.w->state(), RecordKind::Info)); // the device took it

        auto* edit = new QLineEdit(r.w->page(PageId::Messages));
        r.w->ShowPage(PageId::Messages);
        edit->show();
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(r.w->undo()->stack().index(), 1);
        QCOMPARE(int(r.w->state().Info.Channel[0]), kLevelMax);

        // Elsewhere the window's undo takes the key.
        edit->clearFocus();
        r.w->pages()->setFocus();
        QTest::keyClick(r.w.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(r.w->undo()->stack().index(), 0);
        QCOMPARE(int(r.w->state().Info.Channel[0]), 0);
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

    // Leaving a bound edit whose text is refused puts back the value it held before this
    // edit began, on the device too (the keystrokes on the way were sent), names the range
    // beside the field and in the status bar, and leaves no step behind; German too.
    void refusedEntryGoesBack() {
        Rig r;
        QVERIFY(testing::showActive(*r.w));
        DeviceState& s = r.w->state();
        testing::connectInMode(*r.w, int(Mode::Auto), PageId::Weather);
        s.ExpertWeather.CloudAlpha = 60;
        QVERIFY(readBack(s, RecordKind::ExpertWeather));
        r.w->RecordStored(RecordKind::ExpertWeather);
        QUndoStack& stack = r.w->undo()->stack();
        auto* alpha = testing::ctl<QLineEdit>(*r.w, QStringLiteral("edtCloudAlpha"));
        QCOMPARE(alpha->text(), QStringLiteral("60"));

        testing::typeInto(alpha, QStringLiteral("150"));
        QCOMPARE(int(s.ExpertWeather.CloudAlpha), 15); // 1 and 15 went out as typed
        QVERIFY(alpha->toolTip().contains(QStringLiteral("0 to 100")));
        s.assignRequests(0);
        QTest::keyClick(alpha, Qt::Key_Tab);
        QVERIFY(!alpha->hasFocus());
        QCOMPARE(int(s.ExpertWeather.CloudAlpha), 60);
        QVERIFY(s.isRaised(rqSetExpertWeather));
        QCOMPARE(alpha->text(), QStringLiteral("60"));
        QVERIFY(panel(r).contains(QStringLiteral("0 to 100")));
        QVERIFY(alpha->toolTip().contains(QStringLiteral("0 to 100")));
        QCOMPARE(stack.count(), 0);
        QVERIFY(!r.item("mnuUndo")->isEnabled());

        // An accepted edit stays one step; a later refused one goes back to where it began.
        testing::typeInto(alpha, QStringLiteral("40"));
        QTest::keyClick(alpha, Qt::Key_Tab);
        QCOMPARE(stack.count(), 1);
        testing::typeInto(alpha, QStringLiteral("4x"));
        QTest::keyClick(alpha, Qt::Key_Tab);
        QCOMPARE(int(s.ExpertWeather.CloudAlpha), 40);
        QCOMPARE(alpha->text(), QStringLiteral("40"));
        QCOMPARE(stack.count(), 1);

        ApplyLanguage(r.w.get(), LanguageChoice::German);
        testing::typeInto(alpha, QStringLiteral("101"));
        QTest::keyClick(alpha, Qt::Key_Tab);
        QVERIFY(panel(r).contains(QStringLiteral("0 bis 100")));
        QCOMPARE(int(s.ExpertWeather.CloudAlpha), 40);
        ApplyLanguage(r.w.get(), LanguageChoice::English);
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
            for (uint32_t bit = 1; bit; bit <<= 1) // the device acknowledges the writes
                if (s.requests() & rqUserWrites & bit) r.w->RecordWritten(bit, true);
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

    // An undo puts back only what still holds the value the step left there, as the tool
    // last knew the device: after a reconnect nothing until it is read again, and where
    // the first read brings another value (changed while away) it is refused, named in the
    // log, and the step stays. Without a device the items are disabled and say why.
    void undoOnlyWhereTheDeviceStillHoldsTheStep() {
        Rig r;
        QVERIFY(testing::showActive(*r.w));
        readTwelveLines(r);
        DeviceState& s = r.w->state();
        QUndoStack& stack = r.w->undo()->stack();
        typeLevel(*r.w, 8, QStringLiteral("60"));
        QCOMPARE(int(s.Schedule[8].Color16[0]), 2458);
        QCOMPARE(stack.index(), 1);
        acknowledgeLine(r, 8);
        s.assignRequests(0);

        s.awaitReads(); // the link answered again
        r.trigger("mnuUndo");
        QCOMPARE(stack.index(), 1);
        QVERIFY2(panel(r).contains(QStringLiteral("has not been read again")), qPrintable(panel(r)));
        QVERIFY(!s.isMarked(8));

        TScheduleRow other = s.Schedule[8];
        other.Color16[0] = 4095; // 99.98 %
        for (int n = 0; n < 12; ++n)
            testing::downloadLine(s, n, n == 8 ? other : s.Schedule[std::size_t(n)]);
        r.w->RecordStored(RecordKind::ScheduleRow);
        QVERIFY2(r.log().contains(QStringLiteral("changed while away: lines 8 differs")),
                 qPrintable(r.log()));
        r.trigger("mnuUndo");
        QCOMPARE(stack.index(), 1);
        QCOMPARE(int(s.Schedule[8].Color16[0]), 4095);
        QVERIFY(!s.isMarked(8) && !s.isRaised(rqSetSchedule));
        const QString refused = panel(r);
        QVERIFY2(refused.startsWith(QStringLiteral("Cannot undo Change of ")) &&
                     refused.endsWith(QStringLiteral(" in line 8: the device now holds 99.98 % there")),
                 qPrintable(refused));
        // The link's next status leaves the refusal standing.
        r.w->SetStatus(Msg(QStringLiteral("Done")));
        QCOMPARE(panel(r), refused);

        // An edit from the device's value is a step of its own, not merged into the refused
        // one (whose value before came from the other device).
        typeLevel(*r.w, 8, QStringLiteral("50"));
        QCOMPARE(stack.index(), 2);
        r.w->EnableControls(false);
        QVERIFY(!r.item("mnuUndo")->isEnabled() && !r.item("mnuRedo")->isEnabled());
        QVERIFY(r.item("mnuUndo")->statusTip().contains(QStringLiteral("connected device")));
        r.w->undo()->undo();
        QCOMPARE(int(s.Schedule[8].Color16[0]), 2048);
        r.w->EnableControls(true);
        QVERIFY(r.item("mnuUndo")->isEnabled());
        QVERIFY(r.item("mnuUndo")->statusTip().isEmpty());
        r.trigger("mnuUndo");
        QCOMPARE(int(s.Schedule[8].Color16[0]), 4095);
    }

    // An undo or redo reports its result once the device confirmed its writes; one it did
    // not confirm is reported as failed and the step stays where it was. Ctrl+Y redoes too.
    void resultOnceTheDeviceConfirms() {
        Rig r;
        QVERIFY(testing::showActive(*r.w));
        readTwelveLines(r);
        DeviceState& s = r.w->state();
        QUndoStack& stack = r.w->undo()->stack();
        typeLevel(*r.w, 8, QStringLiteral("70"));
        acknowledgeLine(r, 8);

        r.trigger("mnuUndo");
        QCOMPARE(stack.index(), 0);
        QVERIFY(s.isMarked(8));
        QVERIFY(!r.log().contains(QStringLiteral("Undone: ")));
        acknowledgeLine(r, 8);
        QVERIFY(panel(r).startsWith(QStringLiteral("Undone: Change of ")));

        r.w->pages()->setFocus();
        QTest::keyClick(r.w.get(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(stack.index(), 1);
        QCOMPARE(int(s.Schedule[8].Color16[0]), 2867);
        acknowledgeLine(r, 8);
        QVERIFY(panel(r).startsWith(QStringLiteral("Redone: Change of ")));

        r.trigger("mnuUndo");
        r.w->LineWritten(8, false); // given up after its last try
        QVERIFY2(panel(r).startsWith(QStringLiteral("Undo failed: the device did not confirm Change of ")),
                 qPrintable(panel(r)));
        QCOMPARE(stack.index(), 1);
        QCOMPARE(r.log().count(QStringLiteral("Undone: ")), 1);

        // A connection that ends confirms nothing either.
        s.Schedule[8].Color16[0] = 2867; // read back as the device holds it
        acknowledgeLine(r, 8);
        r.trigger("mnuUndo");
        r.w->EnableControls(false);
        QVERIFY(panel(r).startsWith(QStringLiteral("Undo failed: ")));
        QCOMPARE(stack.index(), 1);
    }

    // With another controller answering on the same path, the tool shows its value, and an
    // undo sends it nothing: the simulator on a symbolic link, replaced by a second one.
    void anotherControllerOnTheSamePathKeepsItsValue() {
        SimOnPath dev;
        QVERIFY(dev.start());
        Rig r(dev.path());
        DeviceState& s = r.w->state();
        QTRY_VERIFY_WITH_TIMEOUT(r.w->isConnected() && SettingsRead(s), 20000);
        QVERIFY(testing::showActive(*r.w));
        typeLevel(*r.w, 8, QStringLiteral("60"));
        QTRY_COMPARE_WITH_TIMEOUT(dev.line8A(), 2458, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.isRaised(rqSetSchedule), 5000);

        QVERIFY(dev.start({}, 4095)); // controller B on the same path
        QTRY_COMPARE_WITH_TIMEOUT(int(s.Schedule[8].Color16[0]), 4095, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(r.w->isConnected() && !s.isRaised(rqGetSchedule), 10000);
        QVERIFY2(r.log().contains(QStringLiteral("changed while away")), qPrintable(r.log()));
        const int before = dev.receivedCount();
        r.trigger("mnuUndo");
        QVERIFY2(panel(r).endsWith(QStringLiteral("the device now holds 99.98 % there")),
                 qPrintable(panel(r)));
        QTest::qWait(1000); // polls go on; no line goes out
        QCOMPARE(dev.lineWrites(before), 0);
        QCOMPARE(dev.line8A(), 4095);
    }

    // A device that acknowledges no write: the write that failed reaches the status bar,
    // and an undo pressed while the edit is still tried is reported as failed, not done.
    void unacknowledgedUndoIsReportedFailed() {
        SimOnPath dev;
        sim::FaultOptions noAck;
        noAck.noAck = true;
        QVERIFY(dev.start(noAck));
        Rig r(dev.path());
        DeviceState& s = r.w->state();
        QTRY_VERIFY_WITH_TIMEOUT(r.w->isConnected() && SettingsRead(s), 20000);
        QVERIFY(testing::showActive(*r.w));
        typeLevel(*r.w, 8, QStringLiteral("70"));
        QTRY_VERIFY_WITH_TIMEOUT(panel(r).contains(QStringLiteral("was not acknowledged by the device")),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.isRaised(rqGetSchedule | rqSetSchedule) && s.isRead(8), 10000);

        typeLevel(*r.w, 8, QStringLiteral("80"));
        QVERIFY(r.item("mnuUndo")->isEnabled());
        r.trigger("mnuUndo"); // while the edit is tried
        QTRY_VERIFY_WITH_TIMEOUT(
            panel(r).startsWith(QStringLiteral("Undo failed: the device did not confirm")), 20000);
        QVERIFY(!r.log().contains(QStringLiteral("Undone: ")));
        QCOMPARE(r.w->undo()->stack().index(), 1);
    }

    // An import and "Load reef defaults" are taken back or again only where the device
    // still holds what they left there; the preset is the device's, learnt from the read
    // that follows it in the same connection.
    void overwritesOnlyWhereTheDeviceStillHoldsThem() {
        Rig r;
        QVERIFY(testing::showActive(*r.w));
        readTwelveLines(r);
        DeviceState& s = r.w->state();
        for (RecordKind k : {RecordKind::Config, RecordKind::Expert, RecordKind::ExpertWeather})
            QVERIFY(readBack(s, k));
        QUndoStack& stack = r.w->undo()->stack();
        r.dialogs->file = r.path(QStringLiteral("part.ini"));
        QVERIFY(testing::writeFile(r.dialogs->file, "[1]\r\nHour=7\r\n[2]\r\nHour=8\r\n"));
        r.trigger("mnuScheduleImport");
        QCOMPARE(stack.index(), 1);
        acknowledgeLine(r, 1);
        acknowledgeLine(r, 2);
        s.assignRequests(0);

        TScheduleRow line2 = s.Schedule[2];
        line2.Hour = 9; // changed on the device since
        testing::downloadLine(s, 2, line2);
        r.trigger("mnuUndo");
        QCOMPARE(panel(r),
                 QStringLiteral("Cannot undo Import of part.ini: the device now holds [2] Hour=9 there"));
        QCOMPARE(stack.index(), 1);
        QVERIFY(!s.isRaised(rqSetSchedule));
        line2.Hour = 8;
        testing::downloadLine(s, 2, line2);
        r.trigger("mnuUndo");
        QCOMPARE(stack.index(), 0);
        QCOMPARE(int(s.Schedule[1].Hour), 0);
        QVERIFY(s.isMarked(1) && s.isMarked(2));
        for (int n = 0; n < 12; ++n)
            acknowledgeLine(r, n);
        s.assignRequests(0);

        r.trigger("mnuLoadReef");
        s.raiseAgain(rqRefreshAll); // the link sent it: the reads follow
        s.clearRequests(rqLoadReef);
        r.trigger("mnuUndo");
        QVERIFY2(panel(r).endsWith(QStringLiteral("the device's settings after it have not been read yet")),
                 qPrintable(panel(r)));
        TScheduleRow reef{};
        reef.Hour = 10;
        for (int n = 0; n < 12; ++n)
            testing::downloadLine(s, n, reef);
        s.clearRequests(rqRefreshAll);
        r.w->RecordStored(RecordKind::ScheduleRow);
        reef.Hour = 11; // the device's own menu, later
        testing::downloadLine(s, 3, reef);
        r.trigger("mnuUndo");
        QCOMPARE(panel(r),
                 QStringLiteral("Cannot undo Load reef defaults: the device now holds [3] Hour=11 there"));
        reef.Hour = 10;
        testing::downloadLine(s, 3, reef);
        r.trigger("mnuUndo");
        QCOMPARE(stack.index(), 0);
        QCOMPARE(int(s.Schedule[3].Hour), 0);

        // A connection that ends before the preset was read: what answers next is not it.
        r.trigger("mnuLoadReef");
        s.raiseAgain(rqRefreshAll);
        s.clearRequests(rqLoadReef);
        r.w->EnableControls(false);
        r.w->EnableControls(true);
        s.clearRequests(rqRefreshAll);
        r.w->RecordStored(RecordKind::ScheduleRow);
        r.trigger("mnuUndo");
        QVERIFY2(
            panel(r).endsWith(QStringLiteral("the connection ended before the device's settings after it "
                                             "were read")),
            qPrintable(panel(r)));
        QCOMPARE(stack.index(), 1);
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
        // Taken once the reef's settings are read; a poll's read on its way just then
        // makes it wait for the next press.
        QUndoStack& stack = r.w->undo()->stack();
        QTRY_VERIFY_WITH_TIMEOUT((r.trigger("mnuUndo"), stack.index() == 0), 10000);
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
