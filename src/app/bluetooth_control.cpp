#include "app/bluetooth_control.h"

#include "app/main_window.h"
#include "bluetooth/bluetooth_ports.h"
#include "bluetooth/bluez_system.h"
#include "connection/link_manager.h"
#include "lang/texts.h"
#include "link/port_list.h"
#include "pages/page.h"
#include "pages/services.h"
#include "pages/user_edit.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace quenda {

BluetoothControl::BluetoothControl(TfrmQuenda& window)
    : QObject(&window), w_(window), target_(std::make_shared<PairingTarget>()) {
    if (w_.options().watchSystem) {
        (new BluezAgent(target_, this))->Export();
        ports_ = new BluetoothPortList(this);
        connect(ports_, &BluetoothPortList::changed, this, &BluetoothControl::portsChanged);
    }
    const MenuItems& m = w_.menus();
    Q_ASSERT(m.connection && m.discover && m.remove);
    // The items are offered only while no run is active; once the menu is closed their
    // short-cuts stay live, and the handlers refuse a second run themselves.
    const auto enable = [items = std::array{m.discover, m.remove}](bool on) {
        for (QAction* a : items)
            a->setEnabled(on);
    };
    connect(m.connection, &QMenu::aboutToShow, this, [this, enable] { enable(!runActive()); });
    connect(m.connection, &QMenu::aboutToHide, this, [enable] { enable(true); });
}

BluetoothControl::~BluetoothControl() {
    Close(0);
}

PortRecords BluetoothControl::portRecords() const {
    return ports_ ? ports_->ports() : PortRecords();
}

void BluetoothControl::Close(int timeoutMs) {
    if (!run_) return;
    run_->Terminate();
    run_->WaitFinished(timeoutMs);
}

void BluetoothControl::mnuDiscoverClick() {
    w_.ShowPage(PageId::Messages);
    if (runActive()) return;
    startRun(true);
}

namespace {
// A port that reaches the controller over Bluetooth: by its address, or a bound RFCOMM node.
bool isBluetoothPort(const QString& port) {
    const QString id = PortIdentity(port);
    return !BluetoothPortAddress(id).isEmpty() ||
           QFileInfo(id).fileName().startsWith(QLatin1String("rfcomm"));
}
} // namespace

void BluetoothControl::mnuRemoveClick() {
    w_.ShowPage(PageId::Messages);
    if (runActive()) return;
    // A connected Bluetooth controller cannot be removed: its connection ends first, once
    // the keeper agreed. Another port (USB, the demo device) holds nothing the run frees
    // and stays connected.
    if (isBluetoothPort(w_.portName())) {
        if (w_.links().running() &&
            !w_.dialogs().askYesNo(&w_, textOf(w_.menus().remove)(),
                                   MsgFmt(QStringLiteral("UninstallEndsLink"), {w_.portName()})))
            return;
        w_.links().releasePort();
    }
    startRun(false);
}

void BluetoothControl::startRun(bool install) {
    const auto host = w_.linkHost();
    run_ = w_.options().makeDiscover
               ? w_.options().makeDiscover(host, install)
               : std::make_shared<TthdDiscover>(host, std::make_shared<BluezSystem>(target_), install);
    QString error;
    if (!run_->Start(error)) w_.AddLog(error);
}

} // namespace quenda
