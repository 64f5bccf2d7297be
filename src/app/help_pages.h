// The Help menu's three pages (hardware manual, software manual, FAQ), opened in the
// browser in the language the language selector stands on. Window's thread only.
#pragma once

#include <QObject>
#include <QString>

namespace quenda {

class WindowServices;

class HelpPages : public QObject {
    Q_OBJECT
public:
    explicit HelpPages(WindowServices& window);

    // The help page for a menu item in the interface language, as a URL; empty when
    // the page is not installed.
    QString helpPage(const QString& item) const;

public slots:
    void mnuHelpPageClick();

private:
    WindowServices& w_;
};

} // namespace quenda
