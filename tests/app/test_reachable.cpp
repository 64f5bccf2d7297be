#include "app/application.h"
#include "app/main_window.h"
#include "pages/page.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

using namespace quenda;

namespace {
std::unique_ptr<TfrmQuenda> makeWindow(QStringList args) {
    WindowOptions o;
    o.args = std::move(args);
    o.useTaskbar = false;
    o.watchSystem = false;
    o.startLink = [](const QString&, bool) {};
    return std::make_unique<TfrmQuenda>(std::move(o));
}

} // namespace

class TestReachable : public QObject {
    Q_OBJECT
private slots:
    // In a 1024x700 desktop no page needs a wider or taller window: nothing is cut off
    // and no page scrolls sideways (the schedule grid's channel columns may).
    void everyPageFitsASmallScreen() {
        auto w = makeWindow({QStringLiteral("-german"), QStringLiteral("-expert"), QStringLiteral("-rc433")});
        w->resize(1024, 700 - 30); // a title bar above
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->size(), QSize(1024, 670));
        for (Page* p : w->allPages()) {
            w->pages()->setCurrentWidget(p);
            QCoreApplication::processEvents();
            const QSize least = p->minimumSizeHint();
            QVERIFY2(least.width() <= p->width() && least.height() <= p->height(),
                     qPrintable(QStringLiteral("%1 needs %2x%3, has %4x%5")
                                    .arg(p->objectName())
                                    .arg(least.width())
                                    .arg(least.height())
                                    .arg(p->width())
                                    .arg(p->height())));
            // Scroll areas that hold controls (the map is a picture to pan).
            for (QScrollArea* area : p->findChildren<QScrollArea*>())
                if (area->widgetResizable())
                    QVERIFY2(area->horizontalScrollBar()->maximum() == 0, qPrintable(p->objectName()));
        }
    }
};

int main(int argc, char** argv) {
    QuendaApplication app(argc, argv);
    TestReachable t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_reachable.moc"
