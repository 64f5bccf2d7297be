#include "app/application.h"
#include "app/main_window.h"
#include "common/page_test_util.h"
#include "lang/texts.h"
#include "pages/page.h"
#include "schedule/schedule_grid.h"
#include "schedule/schedule_page.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>

using namespace quenda;

namespace {

// What the keyboard can reach on a page, composite controls counted once.
QList<QWidget*> controlsOf(QWidget* page) {
    QList<QWidget*> out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus)) continue;
        // A plain scroll area only holds other controls.
        if (qobject_cast<QScrollArea*>(w)) continue;
        bool part = false;
        for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
            part = part || qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p);
        if (!part) out << w;
    }
    return out;
}

// The name a screen reader announces (the accessible name, a button's text, a buddy
// label's); one without a letter ("%", "<") says nothing.
QString spokenName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    const QString name = a ? a->text(QAccessible::Name) : QString();
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); }) ? name : QString();
}
} // namespace

class TestReachable : public QObject {
    Q_OBJECT
private slots:
    // Ctrl+Tab goes on to the next page from wherever the keyboard is on a page (a combo
    // box, the schedule grid's open cell editor), and Ctrl+Shift+Tab back: every page is
    // reached without the mouse.
    void ctrlTabReachesEveryPage() {
        auto w = testing::makeShownWindow({QStringLiteral("-expert"), QStringLiteral("-rc433")});
        w->state().resizeSchedule(2);
        for (int n = 0; n < 2; ++n) {
            TScheduleRow line{};
            line.Hour = int8_t(8 + n);
            line.Color16[0] = 2048;
            testing::downloadLine(w->state(), n, line);
        }
        testing::connectInMode(*w, 1, PageId::Channels);
        QTabWidget* tabs = w->pages();
        for (int i = 0; i + 1 < tabs->count(); ++i) {
            auto* page = qobject_cast<Page*>(tabs->currentWidget());
            QList<QWidget*> usable;
            for (QWidget* c : controlsOf(page))
                if (c->isVisible() && c->isEnabled()) usable << c;
            // A page with nothing to type into (the chart) keeps the focus where it was.
            if (!usable.isEmpty()) usable.front()->setFocus();
            if (auto* grid = qobject_cast<ScheduleGrid*>(usable.value(0))) {
                grid->setCurrentCell(0, SchedulePage::kColFirstChannel);
                QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
            }
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
            QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
            QVERIFY2(tabs->currentIndex() == i + 1, qPrintable(page->objectName()));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tabs->currentIndex(), tabs->count() - 2);
    }

    // Tab walks each page as it is laid out: to the right along a row, then down, and to
    // the top of the next column only to its right; never back up to the left.
    void tabOrderFollowsTheLayout() {
        auto w = testing::makeShownWindow({QStringLiteral("-expert"), QStringLiteral("-rc433")});
        w->resize(1280, 760);
        w->EnableControls(true);
        QStringList wrong;
        int walked = 0;
        for (Page* p : w->allPages()) {
            w->pages()->setCurrentWidget(p);
            QCoreApplication::processEvents();
            const QList<QWidget*> controls = controlsOf(p);
            QWidget* previous = nullptr;
            QRect was;
            // The focus chain runs through the page's controls in creation order (or as set).
            for (QWidget* c = p->nextInFocusChain(); c != p; c = c->nextInFocusChain()) {
                if (!controls.contains(c) || !c->isVisibleTo(p)) continue;
                const QRect at(c->mapTo(p, QPoint(0, 0)), c->size());
                if (previous && at.top() < was.top() - 4 && at.left() <= was.left())
                    wrong << p->objectName() + QLatin1Char(':') + previous->objectName() +
                                 QStringLiteral("->") + c->objectName();
                previous = c;
                was = at;
                ++walked;
            }
        }
        QVERIFY(walked > 200);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char(' '))));
    }

    // In both languages, in a 1024x700 desktop no page needs a wider or taller window:
    // nothing is cut off and no page scrolls sideways (the schedule grid's channel
    // columns may). Every control of every page has a name; no button speaks of another
    // system than the one it runs on.
    void everyPageFitsAndNamesItsControls_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("-english");
        QTest::newRow("German") << QStringLiteral("-german");
    }
    void everyPageFitsAndNamesItsControls() {
        QFETCH(QString, language);
        auto w = testing::makeShownWindow({language, QStringLiteral("-expert"), QStringLiteral("-rc433")});
        w->resize(1024, 700 - 30); // a title bar above
        QCOMPARE(w->size(), QSize(1024, 670));
        int controls = 0;
        QStringList unnamed;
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
            for (QWidget* c : controlsOf(p)) {
                ++controls;
                if (spokenName(c).isEmpty())
                    unnamed << p->objectName() + QLatin1Char('.') +
                                   (c->objectName().isEmpty()
                                        ? QString::fromLatin1(c->metaObject()->className())
                                        : c->objectName());
            }
        }
        QVERIFY(controls > 200);
#ifndef Q_OS_WIN
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            QVERIFY2(!b->text().contains(QLatin1String("Windows")), qPrintable(b->objectName()));
#endif
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 controls without a name: %3")
                                                   .arg(unnamed.size())
                                                   .arg(controls)
                                                   .arg(unnamed.join(QLatin1Char(' ')))));
        LoadLanguage(LanguageChoice::English);
    }
};

int main(int argc, char** argv) {
    QuendaApplication app(argc, argv);
    TestReachable t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_reachable.moc"
