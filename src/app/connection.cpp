/*
 * Runs the Connection menu on behalf of LinkManager. Each time the menu opens, "Connect to" is
 * rebuilt from a fresh port listing. Every choice is passed on to the manager: choosePort,
 * connectTo, startDemo, userDisconnect or reconnect. Port names typed by the user are kept in a
 * QSettings list, newest first, at most five long. Apart from pointers to its menu items it holds
 * no state; whether a link runs, and on which port, is always read back from the manager.
 */
#include "app/connection.h"

#include "app/command_line.h"
#include "app/menu_items.h"
#include "connection/link_manager.h"
#include "lang/texts.h"
#include "pages/services.h"
#include "pages/window_services.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QWidget>

namespace quenda {

namespace {
// A sixth distinct typed name pushes the oldest out of the saved list.
constexpr int kTypedPortsKept = 5;

// Apart from the remembered port, which Disconnect deletes with its whole key.
QSettings typedPortSettings() {
    // The same organisation and application as the folder settings, so both live in one store.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(kSettingsOrganization), QStringLiteral("quenda"));
}
} // namespace

// Parented to the main widget, so it is destroyed with the window.
ConnectionControl::ConnectionControl(WindowServices& window, LinkManager& links, const MenuItems& menus)
    : QObject(window.mainWidget()), w_(window), links_(links), connectMenu_(menus.connect),
      disconnectAction_(menus.disconnect) {
    // Checked in debug builds only; the slots below still test the pointers for null.
    Q_ASSERT(menus.connection && connectMenu_ && disconnectAction_);
    connect(menus.connection, &QMenu::aboutToShow, this, &ConnectionControl::mnuConnectionClick);
    connect(disconnectAction_, &QAction::triggered, this, &ConnectionControl::mnuDisconnectClick);
    demoAction_ = menus.connection->addAction(Msg(QStringLiteral("DemoDevice")));
    demoAction_->setObjectName(QStringLiteral("mnuDemoDevice"));
    connect(demoAction_, &QAction::triggered, this, &ConnectionControl::mnuDemoDeviceClick);
    showLinkState();
}

void ConnectionControl::showLinkState() {
    if (disconnectAction_) disconnectAction_->setEnabled(links_.running());
}

void ConnectionControl::mnuConnectionClick() {
    const bool running = links_.running();
    // Refreshes the listing before ports() is read below; without this call, the menu would show
    // the previous listing.
    links_.listForChoice();
    if (connectMenu_) {
        // Drops the previous items, including the old "Other port..." action, which is re-added at
        // the end.
        connectMenu_->clear();
        const PortRecords& list = links_.ports();
        QString remembered;
        // Re-read on every opening, so a port remembered since the last opening is marked.
        LoadLastPort(remembered, {});
        for (int i = 0; i < list.size(); ++i) {
            // The remembered controller is marked wherever the system put it this time.
            const bool isRemembered = FindPort({list[i]}, remembered) != nullptr;
            QAction* a = connectMenu_->addAction(isRemembered ? PortLabel(list[i]) + QLatin1Char(' ') +
                                                                    Msg(QStringLiteral("RememberedPortMark"))
                                                              : PortLabel(list[i]));
            // The index into ports() at the time the menu was built; mnuPortClick checks it
            // against the list as it is when clicked.
            a->setData(i);
            a->setCheckable(true);
            // Compared by StableName, the same form that choosePort receives.
            a->setChecked(StableName(list[i]) == links_.port());
            connect(a, &QAction::triggered, this, &ConnectionControl::mnuPortClick);
        }
        if (!list.isEmpty()) connectMenu_->addSeparator();
        otherAction_ = connectMenu_->addAction(Msg(QStringLiteral("OtherPort")));
        otherAction_->setObjectName(QStringLiteral("mnuOtherPort"));
        connect(otherAction_, &QAction::triggered, this, &ConnectionControl::mnuOtherPortClick);
    }
    showLinkState();
    if (demoAction_) {
        demoAction_->setText(Msg(QStringLiteral("DemoDevice"))); // the language may have changed
        demoAction_->setCheckable(true);
        // Checked only while a link runs on the demo device.
        demoAction_->setChecked(running && links_.demoActive());
    }
}

void ConnectionControl::mnuPortClick() {
    auto* a = qobject_cast<QAction*>(sender());
    if (!a) return;
    const int i = a->data().toInt();
    // An index outside the current list is ignored.
    if (i < 0 || i >= links_.ports().size()) return;
    links_.choosePort(StableName(links_.ports()[i]));
}

void ConnectionControl::mnuDemoDeviceClick() {
    links_.startDemo();
}

QStringList ConnectionControl::typedPorts() {
    return typedPortSettings().value(QStringLiteral("TypedPorts")).toStringList();
}

void ConnectionControl::mnuOtherPortClick() {
    QString caption = Msg(QStringLiteral("OtherPort"));
    // Removes "..." from the menu text to make the dialog caption.
    caption.remove(QStringLiteral("..."));
    const QString typed =
        w_.dialogs()
            .askText(w_.mainWidget(), caption, Msg(QStringLiteral("OtherPortPrompt")), typedPorts())
            .trimmed();
    if (typed.isEmpty()) return;
    const QString port = normalisePortName(typed);
    QStringList recent = typedPorts();
    // Removing before prepending moves a repeat to the front: the list ["COM4","COM3"] plus typed
    // "com3" becomes ["COM3","COM4"].
    recent.removeAll(port);
    recent.prepend(port);
    QSettings settings = typedPortSettings();
    // Saved before connecting, so the name is kept even if the connection fails.
    settings.setValue(QStringLiteral("TypedPorts"), QStringList(recent.mid(0, kTypedPortsKept)));
    links_.connectTo(port);
}

void ConnectionControl::mnuDisconnectClick() {
    links_.userDisconnect();
}

void ConnectionControl::memDblClick() {
    links_.reconnect();
}

} // namespace quenda
