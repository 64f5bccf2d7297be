// The Connection menu over the link manager: "Connect to" filled with the listed ports
// each time the menu opens (the current one checked), "Other port..." for a typed
// path (the last five offered again), the demo device item and Disconnect, and the
// double click into the message log. It keeps nothing of the connection itself: the
// manager decides. Window's thread only.
#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QMenu;

namespace quenda {

class LinkManager;
class WindowServices;
struct MenuItems;

class ConnectionControl : public QObject {
    Q_OBJECT
public:
    // Connects the Connection menu's items the window built.
    ConnectionControl(WindowServices& window, LinkManager& links, const MenuItems& menus);

    // The paths typed under "Other port...", newest first.
    static QStringList typedPorts();

public slots:
    // Disconnect is usable while a link runs (also by its short-cut, menu opened or not).
    void showLinkState();
    void mnuConnectionClick();
    void mnuPortClick();
    void mnuDisconnectClick();
    void memDblClick();
    void mnuDemoDeviceClick();
    void mnuOtherPortClick();

private:
    WindowServices& w_;
    LinkManager& links_;
    QMenu* connectMenu_ = nullptr;
    QAction* disconnectAction_ = nullptr;
    QAction* demoAction_ = nullptr;
    QAction* otherAction_ = nullptr;
};

} // namespace quenda
