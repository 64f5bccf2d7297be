/*
 * Keeps every tab of a QTabWidget reachable. addPageMenu puts a drop-down button in the bar's
 * top-right corner and adds window-wide shortcuts that step to the next or previous tab that is
 * both visible and enabled. The button's menu is emptied and refilled from the visible tabs each
 * time it opens. widthForAllTabs adds up the tab bar's hint, the corner button (once set), the
 * window's space around the tab widget and a frame allowance. fitWindowToTabs uses that sum to
 * widen the window.
 */
#include "app/page_menu.h"

#include "lang/texts.h"

#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace quenda {

QToolButton* addPageMenu(QTabWidget& tabs, const QString& objectName) {
    auto* button = new QToolButton(&tabs);
    button->setObjectName(objectName);
    button->setArrowType(Qt::DownArrow);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    // Named from the start for screen readers, and again in the language now loaded.
    const auto name = [button] {
        button->setToolTip(Msg(QStringLiteral("AllPages")));
        button->setAccessibleName(button->toolTip());
    };
    name();
    QObject::connect(menu, &QMenu::aboutToShow, button, [menu, name, t = &tabs] {
        name();
        // Clearing first keeps actions from piling up across openings; the cleared actions the
        // menu owns are deleted, and their triggered connections go with them.
        menu->clear();
        for (int i = 0; i < t->count(); ++i) {
            if (!t->isTabVisible(i)) continue;
            QAction* a = menu->addAction(t->tabText(i));
            a->setCheckable(true);
            a->setChecked(i == t->currentIndex());
            QWidget* page = t->widget(i);
            // By page, not index: tabs may be shown or hidden while the menu is open.
            QObject::connect(a, &QAction::triggered, t, [t, page] {
                const int at = t->indexOf(page);
                // A page removed since the menu was built gives -1, and a hidden one fails the
                // visibility test, so such a click does nothing.
                if (at >= 0 && t->isTabVisible(at)) t->setCurrentIndex(at);
            });
        }
    });
    tabs.setCornerWidget(button, Qt::TopRightCorner);

    // Tries each other tab once, in the step's direction, wrapping at both ends; the double modulo
    // keeps a negative sum in range: with 5 tabs, current 0 and by -1, (0-1)%5 is -1, +5 gives 4,
    // %5 keeps 4. When no other tab qualifies, the current one stays.
    auto step = [t = &tabs](int by) {
        for (int i = 1; i < t->count(); ++i) {
            const int at = ((t->currentIndex() + by * i) % t->count() + t->count()) % t->count();
            if (t->isTabVisible(at) && t->isTabEnabled(at)) {
                t->setCurrentIndex(at);
                return;
            }
        }
    };
    const QKeyCombination next[] = {Qt::CTRL | Qt::Key_Tab, Qt::CTRL | Qt::Key_PageDown};
    // Ctrl+Shift+Tab is listed both with and without Shift, since a shifted Tab can arrive as
    // Backtab either way.
    const QKeyCombination previous[] = {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, Qt::CTRL | Qt::Key_Backtab,
                                        Qt::CTRL | Qt::Key_PageUp};
    for (QKeyCombination key : next)
        QObject::connect(new QShortcut(QKeySequence(key), &tabs), &QShortcut::activated, &tabs,
                         [step] { step(1); });
    for (QKeyCombination key : previous)
        QObject::connect(new QShortcut(QKeySequence(key), &tabs), &QShortcut::activated, &tabs,
                         [step] { step(-1); });
    return button;
}

int widthForAllTabs(const QMainWindow& window, const QTabWidget& tabs) {
    // The bar's size hint spans all visible tabs side by side.
    const int tabsWidth = tabs.tabBar()->sizeHint().width();
    const QWidget* corner = tabs.cornerWidget(Qt::TopRightCorner);
    const int cornerWidth = corner ? corner->sizeHint().width() : 0;
    // What the window spends around the tab widget (frames, margins) stays as it is.
    const int around = qMax(0, window.width() - tabs.width());
    const int frame = 2 * tabs.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &tabs) + 8;
    return tabsWidth + cornerWidth + around + frame;
}

void fitWindowToTabs(QMainWindow& window, const QTabWidget& tabs) {
    int wanted = widthForAllTabs(window, tabs);
    // Only widens. Example: wanted 1400, window 1000, screen 1280 gives 1280 and a resize; on a
    // 900-wide screen wanted drops to 900, not above 1000, so nothing changes.
    if (wanted <= window.width()) return;
    if (const QScreen* s = window.screen()) wanted = qMin(wanted, s->availableGeometry().width());
    if (wanted > window.width()) window.resize(wanted, window.height());
}

} // namespace quenda
