// The File menu's settings-file entries and the disconnect backup, on a window whose
// link is replaced: dialogs answered by the test, files in a folder of its own.
#include "app/main_window.h"
#include "common/page_test_util.h"
#include "files/atomic_write.h"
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

using namespace quenda;

namespace {

struct FileDialogs : Dialogs {
    QString answer;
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
                                  .filePath(QStringLiteral("Backup_ttyUSB0_20261208-093005.ini"));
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
