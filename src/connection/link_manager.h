// The one owner of the connection: which port the tool is on, the port list, the link
// thread and the rules that start, switch and stop it, the demo device and the
// remembered port. No widgets: a window puts its menu over it, a program without a
// window can drive it alone. Window's (the owning) thread only.
//
// The current port is a port's stable name (see port_list.h) once its link started:
// a port given by its device path (typed, on the command line, remembered by an older
// version) takes its stable name when it is found attached.
//
// Ports are never chosen by themselves when they are legacy on-board ports (ttyS*),
// and "most recently added" means the order in which ports appeared while the manager
// runs. A link the user stopped stays stopped until the user connects again.
#pragma once

#include "link/port_list.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace quenda {

class DemoDevice;
class PortArrivalWatcher;
class SuspendWatcher;
class TthdCom;

class LinkManager : public QObject {
    Q_OBJECT
public:
    // Makes and starts a link on a port text with the debug switch. A factory that
    // returns no link stands for one that runs until it is stopped (for callers that
    // only watch which port is chosen).
    using LinkFactory = std::function<std::shared_ptr<TthdCom>(const QString& portText, bool debug)>;

    struct Options {
        LinkFactory makeLink;
        PortEnumerator enumerate; // empty: the system's serial ports (SerialPortRecords)
        // Before a stop or a switch, under the port of the link left (the one the state's
        // records were read on).
        std::function<void(const QString& port)> writeBackup;
        // Before a link starts on another port than the last one: what the state holds
        // came from another device.
        std::function<void()> otherDevice;
        // A remembered port given by its device path was found under its stable name:
        // the backups named after the one are to be named after the other.
        std::function<void(const QString& oldPort, const QString& stableName)> carryBackups;
        PortLogFn log;
        // At launch with no port given or remembered and nothing attached: the demo device.
        bool demoWhenIdle = false;
        // Port arrivals and standby from the system (the device folder, the login manager).
        bool watchSystem = false;
    };

    explicit LinkManager(Options options, QObject* parent = nullptr);
    ~LinkManager() override; // asks a link to end; the demo device stops

    // The current port: a port's stable name, a typed or command-line port, or the
    // remembered one; empty when none is chosen.
    const QString& port() const { return port_; }
    // Sets the current port without starting anything (the command line).
    void setPort(const QString& portText);
    // The debug switch, handed to every link at its start or switch.
    bool debug() const { return debug_; }
    void setDebug(bool on) { debug_ = on; }
    // The port list in the order the ports appeared, as last listed.
    const PortRecords& ports() const { return ports_; }
    // The device path the current port was found at when its link last started; empty
    // when it was not among the listed ports.
    const QString& devicePath() const { return devicePath_; }
    // A link runs and has not been asked to end, or one is to start as soon as the
    // link asked to end has gone.
    bool running() const;
    // The running link; none for a stand-in or when none was started.
    TthdCom* link() const { return link_.get(); }
    // The current port is the running demo device.
    bool demoActive() const;

    // Rebuilds the port list, logging each entry.
    void listPorts();
    // Before the user chooses from the list: with no link running the current port is
    // cleared (no entry is current), then the list is rebuilt.
    void listForChoice();
    // At start-up, after the remembered and command-line ports are known: the demo
    // device when asked for, or when remembered and no adapter is attached (an attached
    // one wins, with a log line); the current port when there is one; or, with nothing
    // attached and demoWhenIdle, the demo device, which is then not remembered.
    void startAtLaunch(bool demoAsked);
    // A link on the current port, unless one runs; after the old link has finished
    // when one is still ending.
    void start();
    // Writes the backup under the last link's port, then asks a running link to end.
    void stop();
    // A pick from the port list (a stable name): the current port does nothing (not
    // even a backup), an empty one stops the link, any other is connected to.
    void choosePort(const QString& stableName);
    // After the backup of the port it leaves, a new link on the port: the old link is
    // asked to end and the new one starts once it has. Undoes a user's disconnect.
    void connectTo(const QString& portText);
    // The user's choice of the demo device: starts it and connects to it; logs why
    // when it cannot start, and gives the line in `why`.
    bool startDemo(QString* why = nullptr);
    // The user's Disconnect: stop, no current port, nothing remembered, and no
    // automatic reconnect until the user connects again.
    void userDisconnect();
    // Stops and forgets the port, as when its device is being uninstalled.
    void releasePort();
    // A double click into the log while no link runs: the remembered port when it is
    // present (or the demo device), else the most recently added choosable one.
    void reconnect();

    // The remembered port (user settings): read into the current port, logged.
    void loadRememberedPort();
    // Remembers the port of the link last started and where it was found (the demo
    // device by name, not by its terminal; a demo the tool started by itself not at all).
    void rememberPort();

    // At shutdown, after the link's hand-overs are refused: asks the link to end and
    // waits for it, at most half a second.
    void shutdown();

public slots:
    // Ports appeared (their stable names): while idle and not stopped by the user, the
    // port the tool was on (or remembers) when it is back, under whatever device path,
    // or else the newest choosable one among them.
    void portsArrived(const QStringList& stableNames);
    void systemSuspending();
    void systemResuming();
    // Lists the ports now and reports the new ones (a controller was just paired).
    void rescanPorts();

signals:
    void portChanged(const QString& port);
    // The manager started (or moved) a link, or asked it to stop.
    void linkStateChanged(bool running);

private:
    void log(const QString& text) const;
    PortRecords enumerate() const;
    // The port text names the current port, by its stable name or its device path.
    bool isCurrent(const QString& portText) const;
    // The port text is listed, or is a typed path that exists.
    bool present(const QString& portText) const;
    // Just before a link starts: looks the current port up among the ports attached
    // now, gives it its stable name, and says when it is at another path than before.
    void findPort();
    // The remembered port, silently or with the log line; notes where it was last found.
    bool readRemembered(QString& port, bool logIt);
    // Asks the link to end, without a backup; a start waiting for it is dropped.
    void endLink();
    // While a start waits: starts the link once the old one has finished.
    void oldLinkCheck();
    // The demo device, started as the user's choice or by the tool itself.
    bool startDemoDevice(bool chosen, QString* why = nullptr);

    Options options_;
    QString port_;
    QString devicePath_;
    QString linkPort_;               // the port of the link last started
    QString linkPath_;               // and where it was found
    QString remembered_;             // as read, so that an old device path is carried over once
    QHash<QString, QString> seenAt_; // the device path each port was last found at
    PortRecords ports_;
    bool debug_ = false;
    bool userStopped_ = false;
    std::shared_ptr<TthdCom> link_;
    bool standIn_ = false; // a factory without a link started one
    static constexpr int kOldLinkCheckMs = 20;
    bool startPending_ = false; // a link starts when the old one has finished
    QTimer oldLinkWatch_;
    std::unique_ptr<DemoDevice> demo_;
    bool demoChosen_ = false; // the demo runs because the user chose it
    PortArrivalWatcher* arrivals_ = nullptr;
    SuspendWatcher* power_ = nullptr;
};

} // namespace quenda
