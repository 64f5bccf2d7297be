// Run on a small virtual screen (the offscreen platform's screen file, given by the test's
// environment): the window, its status bar and every page stay usable within it.
#include "app/application.h"
#include "app/main_window.h"
#include "common/page_test_util.h"
#include "pages/page.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

using namespace quenda;

class TestSmallScreen : public QObject {
    Q_OBJECT
private slots:
    void windowFitsTheScreen_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("English") << QStringList();
        QTest::newRow("German, every page") << QStringList{"-german", "-expert", "-rc433"};
    }
    void windowFitsTheScreen() {
        QFETCH(QStringList, args);
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        TfrmQuenda w(testing::quietWindowOptions(args));
        // The first placement leaves room for a frame it cannot know yet.
        QVERIFY(free.contains(w.geometry()));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY2(free.contains(w.frameGeometry()), qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                                      .arg(w.frameGeometry().x())
                                                                      .arg(w.frameGeometry().y())
                                                                      .arg(w.frameGeometry().width())
                                                                      .arg(w.frameGeometry().height())));
        // At its smallest the window still fits, status bar and all.
        const QSize frame = w.frameGeometry().size() - w.geometry().size();
        const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
        QVERIFY2(least.width() + frame.width() <= free.width() &&
                     least.height() + frame.height() <= free.height(),
                 qPrintable(QStringLiteral("minimum %1x%2").arg(least.width()).arg(least.height())));
        w.resize(least);
        QTRY_COMPARE(w.size(), least);
        QVERIFY(w.statusBar()->isVisible());
        QVERIFY(w.rect().contains(w.statusBar()->geometry()));
        // Every page shows whole or scrolls: none is squeezed below what it needs.
        QTabWidget* tabs = w.pages();
        QStringList squeezed;
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) continue;
            tabs->setCurrentIndex(i);
            QWidget* page = tabs->widget(i);
            QTRY_VERIFY(page->isVisible());
            const QSize need = page->minimumSizeHint();
            if (need.width() > page->width() || need.height() > page->height())
                squeezed << QStringLiteral("%1 needs %2x%3, has %4x%5")
                                .arg(page->objectName())
                                .arg(need.width())
                                .arg(need.height())
                                .arg(page->width())
                                .arg(page->height());
        }
        QVERIFY2(squeezed.isEmpty(), qPrintable(squeezed.join(QStringLiteral("; "))));
    }
};

int main(int argc, char** argv) {
    QuendaApplication app(argc, argv);
    TestSmallScreen t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_small_screen.moc"
