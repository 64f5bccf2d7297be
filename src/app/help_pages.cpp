/*
 * Registers the built-in guide's resources, connects each Help menu action to open the guide, and
 * shows it in a single window with a text browser, built on first use. The language comes from the
 * window's language selector when there is one, otherwise from the loaded language. The action's
 * object name picks the section. The window deletes itself when closed, the QPointer members then
 * read null, and the next click builds it again.
 */
#include "app/help_pages.h"

#include "lang/texts.h"
#include "pages/window_services.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

// Resources of a static library are registered by hand, outside any namespace.
static void initHelpGuide() {
    Q_INIT_RESOURCE(help_guide);
}

namespace quenda {

HelpPages::HelpPages(WindowServices& window, std::span<QAction* const> items)
    : QObject(window.mainWidget()), w_(window) {
    initHelpGuide();
    for (QAction* a : items)
        connect(a, &QAction::triggered, this, &HelpPages::mnuHelpPageClick);
}

QUrl HelpPages::helpPage(const QString& item) const {
    const auto* lang = w_.mainWidget()->findChild<QComboBox*>(QStringLiteral("cmbLanguage"));
    // Index 1 of the selector counts as German; without the selector, the active language decides.
    const bool german = lang ? lang->currentIndex() == 1 : ActiveLanguage() == kGerman;
    QUrl url(german ? QStringLiteral("qrc:/help/guide-de.html") : QStringLiteral("qrc:/help/guide-en.html"));
    // Any other name, mnuFAQ among them, goes to the faq anchor.
    url.setFragment(item == QLatin1String("mnuHardware")   ? QStringLiteral("hardware")
                    : item == QLatin1String("mnuSoftware") ? QStringLiteral("software")
                                                           : QStringLiteral("faq"));
    return url;
}

void HelpPages::showSection(const QString& item) {
    if (!guide_) {
        // A window of its own beside the main window, not a dialog that holds it.
        auto* guide = new QDialog(w_.mainWidget(), Qt::Window);
        guide->setObjectName(QStringLiteral("frmHelp"));
        guide->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(guide);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* browser = new QTextBrowser(guide);
        browser->setObjectName(QStringLiteral("txtHelp"));
        browser->setOpenLinks(true);
        browser->setOpenExternalLinks(true); // web addresses go to the browser
        layout->addWidget(browser);
        // Its size of choice, within the free area of a small (or scaled) screen.
        const QScreen* screen =
            w_.mainWidget() ? w_.mainWidget()->screen() : QGuiApplication::primaryScreen();
        // For example, a free area of 1280x600 gives 1152x540, so the window opens at 760x540.
        const QSize free = screen ? screen->availableGeometry().size() * 0.9 : QSize(760, 620);
        guide->resize(QSize(760, 620).boundedTo(free));
        guide_ = guide;
        browser_ = browser;
    }
    const QUrl url = helpPage(item);
    browser_->setSource(url);
    browser_->scrollToAnchor(url.fragment());
    // Taken from the loaded page, so the title follows the guide's language.
    guide_->setWindowTitle(browser_->documentTitle());
    browser_->setAccessibleName(browser_->documentTitle());
    guide_->show();
    guide_->raise();
    guide_->activateWindow();
}

void HelpPages::mnuHelpPageClick() {
    // Called other than by an action's signal, sender() is not an action and nothing opens.
    if (auto* a = qobject_cast<QAction*>(sender())) showSection(a->objectName());
}

} // namespace quenda
