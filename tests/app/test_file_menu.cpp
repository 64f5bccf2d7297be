// The File menu's settings-file entries and the disconnect backup, on a window whose
// link is replaced: dialogs answered by the test, files in a folder of its own.
#include "app/main_window.h"
#include "common/page_test_util.h"
#include "files/atomic_write.h"
#include "files/settings_file.h"
#include "lang/texts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace quenda;

namespace {

struct FileDialogs : Dialogs {
    QString answer;
    std::function<void(const QString&)> onAsk; // with the question's text; answered Yes
    bool askYesNoOnce(QWidget*, const QString&, const QString& text, const QString&, bool& dontAsk) override {
        if (onAsk) onAsk(text);
        dontAsk = false;
        return true;
    }
    QStringList asked; // "open|save title|dir|filter|suffix"
    QString openFileName(QWidget*, const QString& title, const QString& dir, const QString& filter) override {
        asked << QStringList{QStringLiteral("open"), title, dir, filter}.join(QLatin1Char('|'));
        return answer;
    }
    QString saveFileName(QWidget*, const QString& title, const QString& dir, const QString& filter,
                         const QString& suffix) override {
        asked << QStringList{QStringLiteral("save"), title, dir, filter, suffix}.join(QLatin1Char('|'));
        return answer;
    }
};

struct FixedClock : Clock {
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 8), QTime(9, 30, 5)); }
};

struct Rig {
    QTemporaryDir dir;
    std::shared_ptr<FileDialogs> dialogs = std::make_shared<FileDialogs>();
    std::unique_ptr<TfrmQuenda> w;
    Rig() {
        WindowOptions o = testing::quietWindowOptions();
        o.dialogs = dialogs;
        o.clock = std::make_shared<FixedClock>();
        o.programDir = dir.path();
        w = std::make_unique<TfrmQuenda>(std::move(o));
        DeviceState& s = w->state();
        s.Info.RowCount = 4;
        s.resizeSchedule(4);
    }
    // The device's answers to a whole first read: what the state holds, now read.
    void readWhole() {
        DeviceState& s = w->state();
        for (const RecordKind kind :
             {RecordKind::Info, RecordKind::Config, RecordKind::Expert, RecordKind::ExpertWeather})
            QVERIFY(testing::readBack(s, kind));
        for (int i = 0; i < int(s.Schedule.size()); ++i)
            testing::downloadLine(s, i, s.Schedule[std::size_t(i)]);
    }
    void trigger(const char* name) { w->findChild<QAction*>(QString::fromLatin1(name))->trigger(); }
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString write(const QString& name, const QByteArray& data) const {
        QFile f(file(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qWarning("cannot write %s", qPrintable(name));
        return f.fileName();
    }
    QString log() const { return w->messageLog()->toPlainText(); }
};

const char* const kEntries[] = {"mnuScheduleConfigExport", "mnuConfigImport", "mnuScheduleImport"};

} // namespace

class TestFileMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Drevanilux2")).clear();
    }

    // Export and configuration import through the menu: enabling, dialogs, request bits
    // and the records that change.
    void exportAndConfigurationImport() {
        Rig r;
        for (const char* e : kEntries)
            QVERIFY(!r.w->findChild<QAction*>(QString::fromLatin1(e))->isEnabled());
        r.w->EnableControls(true);
        for (const char* e : kEntries)
            QVERIFY(r.w->findChild<QAction*>(QString::fromLatin1(e))->isEnabled());

        DeviceState& s = r.w->state();
        s.assignRequests(0);
        s.Config.Mode = 1;
        s.Expert.TempOffset = -3;
        r.dialogs->answer = r.file(QStringLiteral("saved.ini"));
        // Before the device has been read whole: refused at once, with the reason.
        r.trigger("mnuScheduleConfigExport");
        QVERIFY(r.dialogs->asked.isEmpty());
        QVERIFY(!QFile::exists(r.dialogs->answer));
        QCOMPARE(r.w->statusPanel(0)->text(),
                 MsgFmt(QStringLiteral("ExportRefused"), {Msg(QStringLiteral("SettingsNotRead"))}));
        r.readWhole();
        r.trigger("mnuScheduleConfigExport");
        QCOMPARE(s.requests(), rqRefreshAll);
        const QString filter = QStringLiteral("Drevanilux 2.x.5 configuration (*.ini)");
        // The first dialog opens in the user's documents, the next where the last file was.
        QCOMPARE(r.dialogs->asked.last(),
                 QStringList({QStringLiteral("save"), Msg(QStringLiteral("ExportScheduleConfig")),
                              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), filter,
                              QStringLiteral("ini")})
                     .join(QLatin1Char('|')));
        QVERIFY(QFile::exists(r.dialogs->answer));
        QVERIFY(r.w->statusPanel(0)->text().contains(r.dialogs->answer));

        // Cancelled dialogs change nothing.
        s.assignRequests(0);
        r.dialogs->answer.clear();
        r.trigger("mnuConfigImport");
        r.trigger("mnuScheduleImport");
        QCOMPARE(s.requests(), 0u);

        // A key outside its field's range is skipped with a log line; the import says
        // what it took and skipped.
        r.dialogs->answer = r.write(QStringLiteral("mode.ini"), "[Config]\r\nMode=2\r\nFlag=-1\r\n");
        r.trigger("mnuConfigImport");
        QCOMPARE(r.dialogs->asked.last().section(QLatin1Char('|'), 0, 2),
                 QStringLiteral("open|") + Msg(QStringLiteral("ImportConfig")) + QLatin1Char('|') +
                     r.dir.path());
        const QString done = MsgFmt(QStringLiteral("ImportDone"), {QStringLiteral("mode.ini"), "1", "1"});
        QCOMPARE(r.w->statusPanel(0)->text(), done);
        QCOMPARE(s.Config.Mode, uint8_t(2));
        QCOMPARE(s.Config.Flag, uint8_t(0));
        QCOMPARE(s.Expert.TempOffset, int8_t(-3));
        QCOMPARE(s.requests(), rqConfigImport);
        QVERIFY(r.log().contains(QStringLiteral("Skipped [Config] Flag=-1")));
        QCOMPARE(r.log().count(done), 1);

        // Nothing taken, a file with no section the import knows, a file that cannot be
        // read: nothing raised; the last two give a log line and status naming the file.
        s.assignRequests(0);
        r.dialogs->answer = r.write(QStringLiteral("bad.ini"), "[Weather]\r\nBalance0=300\r\n");
        r.trigger("mnuConfigImport");
        QCOMPARE(s.requests(), 0u);
        for (const QString& path : {r.write(QStringLiteral("binary.ini"), "\x01\xfe[\x7f]=\n\x80"),
                                    r.file(QStringLiteral("gone.ini"))}) {
            r.dialogs->answer = path;
            r.trigger("mnuConfigImport");
            QCOMPARE(s.requests(), 0u);
            QCOMPARE(r.log().count(path), 1); // the status line logs it
            QVERIFY(r.w->statusPanel(0)->text().contains(path));
        }
    }

    // The schedule import marks every line and raises the upload, and waits while a
    // download is pending.
    void scheduleImport() {
        Rig r;
        r.w->EnableControls(true);
        DeviceState& s = r.w->state();
        r.dialogs->answer =
            r.write(QStringLiteral("lines.ini"), "[0]\r\nHour=7\r\n[3]\r\nSwitch=224\r\n[4]\r\nHour=9\r\n");

        s.assignRequests(rqGetSchedule);
        r.trigger("mnuScheduleImport");
        QVERIFY(r.dialogs->asked.isEmpty());
        QCOMPARE(s.Schedule[0].Hour, int8_t(0));

        s.assignRequests(0);
        r.trigger("mnuScheduleImport");
        QCOMPARE(r.dialogs->asked.size(), 1);
        QCOMPARE(s.Schedule[0].Hour, int8_t(7));
        QCOMPARE(s.Schedule[3].Switch, uint8_t(224));
        QCOMPARE(s.Schedule.size(), std::size_t(4));
        QCOMPARE(s.requests(), uint32_t(rqSetSchedule));
        for (int i = 0; i < 4; ++i)
            QVERIFY(s.isMarked(i));
    }

    // A disk that takes no more: the export, and the backup written as the link stops,
    // say so in the status bar and the log, and the file exported before stays as it was.
    void failedWritesAreReported() {
        Rig r;
        r.w->links().connectTo(QStringLiteral("/dev/ttyUSB0 (USB serial)"));
        r.w->EnableControls(true);
        r.readWhole();
        const QString path = r.file(QStringLiteral("saved.ini"));
        r.dialogs->answer = path;
        r.trigger("mnuScheduleConfigExport");
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray good = saved.readAll();
        saved.close();
        r.w->state().Config.Mode = 2;

        LimitWritesForTesting(0);
        r.trigger("mnuScheduleConfigExport");
        const QString exported = r.w->statusPanel(0)->text();
        r.w->links().stop();
        const QString backedUp = r.w->statusPanel(0)->text();
        LimitWritesForTesting(-1);

        QVERIFY2(exported.contains(path) && exported != MsgFmt(QStringLiteral("ExportWritten"), {path}),
                 qPrintable(exported));
        QVERIFY(r.log().contains(exported));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), good);
        const QString backup = r.file(QStringLiteral("Backup_ttyUSB0.ini"));
        QVERIFY2(backedUp.contains(backup), qPrintable(backedUp));
        QVERIFY(r.log().contains(backedUp));
        QVERIFY(!QFile::exists(backup));
    }

    // Backups before an action that overwrites the device: none for a file refused or one
    // that changes nothing, one once a file would change something, one written while Load
    // reef defaults still asks; Set all channels writes none; routine backups never push
    // out the copies taken before an action.
    void backupsBeforeActions() {
        Rig r;
        r.w->links().connectTo(QStringLiteral("/dev/ttyUSB0 (USB serial)"));
        r.w->EnableControls(true);
        r.readWhole();
        const QDir dated(r.file(QStringLiteral("backups")));
        const auto copies = [&dated](const char* kind) {
            return dated.entryList({QStringLiteral("Backup_ttyUSB0_*_%1.ini").arg(QLatin1String(kind))},
                                   QDir::Files, QDir::Name);
        };

        const QString same = r.file(QStringLiteral("same.ini"));
        QVERIFY(WriteSettingsFile(r.w->state(), ReadParts::all(r.w->state()), same).ok);
        for (const QString& path : {r.write(QStringLiteral("binary.ini"), "\x01\xfe[\x7f]=\n\x80"), same}) {
            r.dialogs->answer = path;
            r.trigger("mnuConfigImport");
            r.trigger("mnuScheduleImport");
        }
        QCOMPARE(dated.entryList(QDir::Files), QStringList());
        QVERIFY(r.log().contains(QStringLiteral("Nothing imported from")));

        r.dialogs->answer = r.write(QStringLiteral("mode.ini"), "[Config]\r\nMode=2\r\n");
        r.trigger("mnuConfigImport");
        QCOMPARE(copies("before").size(), 1);
        QVERIFY(r.log().contains(QStringLiteral("Backup before Import of mode.ini written")));

        qsizetype whileAsked = -1;
        r.dialogs->onAsk = [&](const QString&) { whileAsked = copies("before").size(); };
        r.trigger("mnuLoadReef");
        QCOMPARE(whileAsked, 1); // written once the keeper said Yes
        QCOMPARE(copies("before").size(), 2);
        QVERIFY(r.w->state().isRaised(rqLoadReef));
        const QStringList kept = copies("before");

        const QStringList all = dated.entryList(QDir::Files);
        for (int i = 0; i < 12; ++i)
            r.trigger(i % 2 ? "mnuAllOff" : "mnuAll20");
        QCOMPARE(dated.entryList(QDir::Files), all);
        QVERIFY(!r.log().contains(QStringLiteral("Backup before Set all")));

        for (int i = 0; i < 12; ++i) {
            r.w->state().Config.FanLow = uint8_t(i + 1);
            r.w->links().stop();
            r.w->links().connectTo(QStringLiteral("/dev/ttyUSB0 (USB serial)"));
            r.w->EnableControls(true);
        }
        QCOMPARE(copies("routine").size(), 10);
        QCOMPARE(copies("before"), kept);
    }

    // A file of more lines than the device holds: its question and its report name the
    // lines not taken and why, and count them with the keys skipped.
    void importOfMoreLinesThanHeld() {
        Rig r;
        r.w->EnableControls(true);
        r.readWhole();
        DeviceState file;
        file.Info.RowCount = 40;
        file.resizeSchedule(40);
        for (auto& row : file.Schedule)
            row.Hour = 9;
        r.dialogs->answer = r.file(QStringLiteral("forty.ini"));
        QVERIFY(WriteSettingsFile(file, ReadParts::all(file), r.dialogs->answer).ok);
        QString asked;
        r.dialogs->onAsk = [&](const QString& text) { asked = text; };
        r.trigger("mnuScheduleImport");
        const int fields = ScheduleLineFields();
        const QString beyond =
            MsgFmt(QStringLiteral("LinesNotTaken"), {"4", "39", "36", QString::number(36 * fields), "4"});
        QVERIFY2(asked.contains(beyond), qPrintable(asked));
        QVERIFY2(asked.contains(
                     QStringLiteral("forty.ini replaces the whole schedule: 4 lines and 4 fields change.")),
                 qPrintable(asked));
        QVERIFY(r.log().contains(beyond));
        QCOMPARE(
            r.w->statusPanel(0)->text(),
            MsgFmt(QStringLiteral("ImportDone"),
                   {QStringLiteral("forty.ini"), QString::number(4 * fields), QString::number(36 * fields)}));
    }

    // Stopping the link writes the backup (and its dated copy) only while connected and
    // once something was read; the values of a device on another port are not the next
    // one's.
    void backupOnStop() {
        Rig r;
        r.w->links().connectTo(QStringLiteral("/dev/ttyUSB0 (USB serial)"));
        r.w->state().Config.Mode = 3;
        r.readWhole();
        r.w->links().stop();
        QVERIFY(!QFile::exists(r.file(QStringLiteral("Backup_ttyUSB0.ini"))));

        r.w->links().connectTo(QStringLiteral("/dev/ttyUSB0 (USB serial)"));
        r.w->EnableControls(true);
        r.w->links().stop();
        const QString backup = r.file(QStringLiteral("Backup_ttyUSB0.ini"));
        const QString dated = QDir(r.file(QStringLiteral("backups")))
                                  .filePath(QStringLiteral("Backup_ttyUSB0_20261208-093005-000_routine.ini"));
        QVERIFY(QFile::exists(backup));
        QVERIFY(QFile::exists(dated));
        QVERIFY(r.log().contains(backup));
        QVERIFY(r.log().contains(dated));

        // Another port: nothing is read from it yet, so its backup is skipped, and said so.
        r.w->links().connectTo(QStringLiteral("/dev/ttyUSB1"));
        r.w->links().stop();
        QVERIFY(!QFile::exists(r.file(QStringLiteral("Backup_ttyUSB1.ini"))));
        QVERIFY(r.log().endsWith(Msg(QStringLiteral("BackupSkipped"))));
    }
};

QTEST_MAIN(TestFileMenu)
#include "test_file_menu.moc"
