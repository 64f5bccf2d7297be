#include "app/application.h"
#include "app/main_window.h"
#include "app/window_place.h"
#include "common/page_test_util.h"
#include "pages/page.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

using namespace quenda;

namespace {
std::unique_ptr<TfrmQuenda> makeWindow(QStringList args = {}) {
    return std::make_unique<TfrmQuenda>(testing::quietWindowOptions(std::move(args)));
}

QRect primaryArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}
} // namespace

class TestWindowPlace : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Every case starts as a first run.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Drevanilux2"),
                  QStringLiteral("quenda"))
            .remove(QStringLiteral("window"));
    }

    // A frame stays where it was while a screen shows enough of its title strip to grab;
    // otherwise it comes back centred on the primary screen, no larger than that screen.
    void placeOnScreens_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside") << QRect(100, 50, 900, 600) << QRect(100, 50, 900, 600);
        QTest::newRow("across both screens") << QRect(1180, 50, 900, 600) << QRect(1180, 50, 900, 600);
        QTest::newRow("on the second screen") << QRect(1400, 100, 800, 600) << QRect(1400, 100, 800, 600);
        QTest::newRow("title strip above the screens")
            << QRect(100, -30, 900, 600) << QRect(190, 100, 900, 600);
        QTest::newRow("a sliver at the far right edge")
            << QRect(3190, 50, 900, 600) << QRect(190, 100, 900, 600);
        QTest::newRow("on a screen unplugged since")
            << QRect(3500, 100, 800, 600) << QRect(240, 100, 800, 600);
        QTest::newRow("larger than the primary screen")
            << QRect(-5000, 0, 2000, 1200) << QRect(0, 0, 1280, 800);
    }
    void placeOnScreens() {
        QFETCH(QRect, saved);
        QFETCH(QRect, expected);
        const QRect primary(0, 0, 1280, 800);
        const QList<QRect> screens{primary, QRect(1280, 0, 1920, 1080)};
        QCOMPARE(quenda::placeOnScreens(saved, screens, primary), expected);
    }

    // Size, position, maximised state and the expert view come back at the next start.
    void restoredAfterRestart() {
        const QRect area = primaryArea();
        QRect normal;
        {
            auto w = makeWindow({"-expert"});
            // Below a title bar's height from the top, which Qt keeps free on restoring.
            normal = QRect(area.topLeft() + QPoint(7, 20), w->minimumSizeHint() + QSize(5, 3));
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            w->setGeometry(normal);
            QTRY_COMPARE(w->geometry(), normal);
            QVERIFY(w->close());
        }
        {
            auto w = makeWindow();
            QCOMPARE(w->geometry(), normal);
            QVERIFY(!w->isMaximized());
            QVERIFY(w->pages()->isTabVisible(w->pages()->indexOf(w->page(PageId::Expert))));
            QVERIFY(w->pages()->isTabVisible(w->pages()->indexOf(w->page(PageId::Balance))));
            w->mnuShowExpertClick(); // hidden again, and so at the next start
            w->show();
            w->showMaximized();
            QTRY_VERIFY(w->isMaximized());
            QVERIFY(w->close());
        }
        auto w = makeWindow();
        QVERIFY(w->isMaximized() || (w->windowState() & Qt::WindowMaximized));
        QVERIFY(!w->pages()->isTabVisible(w->pages()->indexOf(w->page(PageId::Expert))));
        w->showNormal();
        QTRY_COMPARE(w->geometry(), normal);
    }

    // A position saved on a screen that is gone reopens centred on the primary screen.
    void offScreenReopensCentred() {
        const QRect area = primaryArea();
        QSize size;
        {
            auto w = makeWindow();
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            size = w->minimumSizeHint() + QSize(4, 2);
            w->setGeometry(QRect(QPoint(area.right() + 500, area.top() + 40), size));
            QTRY_COMPARE(w->geometry().left(), area.right() + 500);
            QVERIFY(w->close());
        }
        auto w = makeWindow();
        QCOMPARE(w->size(), size.boundedTo(area.size()));
        QCOMPARE(w->geometry().center(), area.center());
    }

    // The first start fits the screen: a window larger than it would be cut off.
    void firstStartFitsTheScreen() {
        auto w = makeWindow({"-german", "-expert", "-rc433"});
        QVERIFY(primaryArea().contains(w->geometry()));
        QVERIFY(qAbs(w->geometry().center().x() - primaryArea().center().x()) <= 1);
    }
};

int main(int argc, char** argv) {
    QuendaApplication app(argc, argv);
    TestWindowPlace t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_window_place.moc"
