// What the keeper sees of the tool's messages: results in the status bar that give way
// to the link's status, a log that stays where the user scrolled it, copying from it
// (while the same keys elsewhere keep setting the clock), and the connection indicator.
#include "app/connection_indicator.h"
#include "app/main_window.h"
#include "app/message_log.h"
#include "common/page_test_util.h"
#include "connection/link_manager.h"
#include "files/atomic_write.h"
#include "lang/texts.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace quenda;

namespace {
QAction* item(QMenu* menu, const char* name) {
    return menu->findChild<QAction*>(QString::fromLatin1(name));
}
} // namespace

class TestMessageLog : public QObject {
    Q_OBJECT
private slots:
    // A result shows in panel 0 for a while and is logged; a status the link reports
    // meanwhile is logged at once and shown when the result's time is up.
    void resultGivesWayToTheStatus() {
        QPlainTextEdit mem;
        QLabel panel;
        MessageLog log(&mem, &panel);
        log.setResultMs(200);
        log.SetStatus(QStringLiteral("Connected to /dev/ttyUSB0"));
        log.ShowResult(QStringLiteral("Export written"));
        QCOMPARE(panel.text(), QStringLiteral("Export written"));
        log.SetStatus(QStringLiteral("Done."));
        QCOMPARE(panel.text(), QStringLiteral("Export written"));
        QVERIFY(mem.document()->lastBlock().text().endsWith(QStringLiteral("] Done.")));
        QTRY_COMPARE(panel.text(), QStringLiteral("Done."));
        // The demo's note belongs to the status, not to a result.
        log.setStatusNote(QStringLiteral("demo"));
        QCOMPARE(panel.text(), QStringLiteral("Done. \u2013 demo"));
        log.ShowResult(QStringLiteral("Saved"));
        QCOMPARE(panel.text(), QStringLiteral("Saved"));

        // Unless told otherwise, a result stays long enough to be read: at least 10 s.
        MessageLog plain(&mem, &panel);
        plain.ShowResult(QStringLiteral("Redone: Change of A"));
        plain.SetStatus(QStringLiteral("Done."));
        QCOMPARE(panel.text(), QStringLiteral("Redone: Change of A"));
        const auto* shownFor = plain.findChild<QTimer*>();
        QVERIFY(shownFor && shownFor->isActive() && shownFor->remainingTime() > 9000);
    }

    // Scrolled up, the log stays put as lines arrive; at the end it follows them, also
    // while it is hidden behind another page.
    void logKeepsTheUsersPlace() {
        QPlainTextEdit mem;
        mem.resize(300, 120);
        MessageLog log(&mem, nullptr);
        for (int i = 0; i < 40; ++i)
            log.AddLog(QStringLiteral("hidden %1").arg(i));
        mem.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mem));
        QScrollBar* bar = mem.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(3); // the user reads an old line
        for (int i = 0; i < 20; ++i)
            log.AddLog(QStringLiteral("more %1").arg(i));
        QCOMPARE(bar->value(), 3);

        bar->setValue(bar->maximum()); // back at the end: follow again
        mem.hide();
        for (int i = 0; i < 20; ++i)
            log.AddLog(QStringLiteral("while hidden %1").arg(i));
        mem.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mem));
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(mem.cursorForPosition(QPoint(5, mem.viewport()->height() - 5))
                    .block()
                    .text()
                    .endsWith(QStringLiteral("while hidden 19")));
    }

    // "Copy all" and "Save log…" from the log's context menu; a folder that cannot be
    // written says so in the status bar and leaves nothing behind.
    void copyAllAndSaveLog() {
        QPlainTextEdit mem;
        QLabel panel;
        MessageLog log(&mem, &panel);
        log.AddLog(QStringLiteral("first"));
        log.AddLog(QStringLiteral("second\nthird"));
        QTemporaryDir dir;
        QString asked = dir.filePath(QStringLiteral("log.txt"));
        log.setAskSavePath([&] { return asked; });

        std::unique_ptr<QMenu> menu(log.contextMenu());
        QVERIFY(item(menu.get(), "mnuLogCopyAll") && item(menu.get(), "mnuLogSave"));
        item(menu.get(), "mnuLogCopyAll")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), mem.toPlainText());
        QCOMPARE(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 2);

        const QString before = mem.toPlainText();
        item(menu.get(), "mnuLogSave")->trigger();
        QFile saved(asked);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), before + QLatin1Char('\n'));
        QVERIFY(panel.text().contains(asked));

        asked = dir.filePath(QStringLiteral("missing/log.txt"));
        item(menu.get(), "mnuLogSave")->trigger();
        QVERIFY(!QFile::exists(asked));
        QVERIFY(panel.text().contains(asked));
        QVERIFY(panel.text() != MsgFmt(QStringLiteral("LogSaved"), {asked}));
        QVERIFY(mem.document()->lastBlock().text().endsWith(panel.text()));

        // A disk that fills up part-way: the log saved before stays, and the failure is said.
        asked = dir.filePath(QStringLiteral("log.txt"));
        log.AddLog(QStringLiteral("fourth"));
        LimitWritesForTesting(3);
        item(menu.get(), "mnuLogSave")->trigger();
        LimitWritesForTesting(-1);
        saved.close();
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), before + QLatin1Char('\n'));
        QVERIFY(panel.text().contains(asked));
        QVERIFY(panel.text() != MsgFmt(QStringLiteral("LogSaved"), {asked}));

        asked.clear(); // cancelled: nothing written, nothing said
        const int lines = mem.document()->blockCount();
        item(menu.get(), "mnuLogSave")->trigger();
        QCOMPARE(mem.document()->blockCount(), lines);
    }

    // Ctrl+C copies the log's selection where the log has the focus, and sets the
    // device's clock where no text has it.
    void copyKeysFollowTheFocus() {
        auto w = testing::makeShownWindow();
        testing::connectInMode(*w, 0, PageId::Messages);
        QPlainTextEdit* mem = w->messageLog();
        w->AddLog(QStringLiteral("a line to copy"));
        QGuiApplication::clipboard()->clear();
        mem->setFocus();
        QTRY_VERIFY(mem->hasFocus());
        QTest::keyClick(mem, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(mem, Qt::Key_Home, Qt::ShiftModifier); // the last line, by keyboard
        QTest::keyClick(mem, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("a line to copy")));
        QVERIFY(!w->state().isRaised(rqSetTime));

        QGuiApplication::clipboard()->clear();
        w->ShowPage(PageId::Geo);
        auto* now = w->findChild<QPushButton*>(QStringLiteral("btnNow"));
        QVERIFY(now);
        now->setFocus();
        QTRY_VERIFY(now->hasFocus());
        QTest::keyClick(now, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(w->state().isRaised(rqSetTime));
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }

    // The indicator follows the link: started, silent device, connected, demo, stopped;
    // its tool tip names the port and a click opens the Connection menu.
    void indicatorFollowsTheLink() {
        TfrmQuenda w(testing::quietWindowOptions());
        ConnectionIndicator* dot = w.connectionIndicator();
        QVERIFY(dot);
        QCOMPARE(dot->state(), LinkShown::Disconnected);
        QCOMPARE(dot->menu(), w.findChild<QMenu*>(QStringLiteral("mnuConnectionMenu")));
        QVERIFY(w.statusBar()->isAncestorOf(dot));

        w.links().connectTo(QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(dot->state(), LinkShown::Connecting);
        QCOMPARE(dot->toolTip(), QStringLiteral("/dev/ttyUSB7"));
        w.DeviceIdentified(kHardwareNone, kHardwareNone);
        QCOMPARE(dot->state(), LinkShown::Waiting);
        w.EnableControls(true);
        QCOMPARE(dot->state(), LinkShown::Connected);
        QVERIFY(dot->text().contains(QStringLiteral("/dev/ttyUSB7")));
        w.links().userDisconnect();
        QCOMPARE(dot->state(), LinkShown::Disconnected);
        w.EnableControls(false); // the ended link's last report
        QCOMPARE(dot->state(), LinkShown::Disconnected);
        // A fresh link has not heard from its device yet.
        w.links().connectTo(QStringLiteral("/dev/ttyUSB8"));
        QCOMPARE(dot->state(), LinkShown::Connecting);
    }
};

QTEST_MAIN(TestMessageLog)
#include "test_message_log.moc"
