// The Help menu's three pages (hardware manual, software manual, FAQ): sections of the
// user guide built into the program, shown in a window of its own in the language the
// language selector stands on. Window's thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QTextBrowser>
#include <span>

class QAction;

namespace quenda {

class WindowServices;

class HelpPages : public QObject {
    Q_OBJECT
public:
    // Opens the guide from the Help menu's `items` (each names its section).
    HelpPages(WindowServices& window, std::span<QAction* const> items);

    // The guide's section for a menu item, in the interface language.
    QUrl helpPage(const QString& item) const;
    // The guide's browser; null until the guide was first opened.
    QTextBrowser* browser() const { return browser_; }

    // Opens the guide at the menu item's section (and brings it to the front).
    void showSection(const QString& item);

public slots:
    void mnuHelpPageClick();

private:
    WindowServices& w_;
    QPointer<QWidget> guide_;
    QPointer<QTextBrowser> browser_;
};

} // namespace quenda
