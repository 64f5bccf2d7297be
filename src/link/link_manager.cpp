#include "link/link_manager.h"

#include "lang/texts.h"
#include "link/demo_device.h"
#include "link/link_thread.h"
#include "link/power_watcher.h"

#include <QFileInfo>

namespace quenda {

namespace {
bool isPath(const QString& portText) {
    return TthdCom::PortNameOf(portText).contains(QLatin1Char('/'));
}
} // namespace

LinkManager::LinkManager(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    oldLinkWatch_.setInterval(kOldLinkCheckMs);
    connect(&oldLinkWatch_, &QTimer::timeout, this, &LinkManager::oldLinkCheck);
    ports_ = enumerate();
    if (!options_.watchSystem) return;
    PortArrivalWatcher::Options o;
    // A typed path that exists again counts as an arrival too.
    o.enumerate = [this] {
        QStringList now = enumerate();
        const QString name = TthdCom::PortNameOf(port_);
        if (isPath(name) && QFileInfo::exists(name)) now << name;
        return now;
    };
    arrivals_ = new PortArrivalWatcher(o, this);
    connect(arrivals_, &PortArrivalWatcher::portsArrived, this, &LinkManager::portsArrived);
    power_ = new SuspendWatcher(this);
    connect(power_, &SuspendWatcher::suspending, this, &LinkManager::systemSuspending);
    connect(power_, &SuspendWatcher::resuming, this, &LinkManager::systemResuming);
}

LinkManager::~LinkManager() {
    if (link_) link_->Terminate();
}

void LinkManager::log(const QString& text) const {
    if (options_.log) options_.log(text);
}

QStringList LinkManager::enumerate() const {
    return options_.enumerate ? options_.enumerate() : SerialPortEntries();
}

void LinkManager::setPort(const QString& portText) {
    if (port_ == portText) return;
    port_ = portText;
    emit portChanged(port_);
}

bool LinkManager::running() const {
    if (startPending_) return true;
    return link_ ? !link_->Finished() && !link_->Terminated() : standIn_;
}

bool LinkManager::demoActive() const {
    return demo_ && demo_->isEntry(port_);
}

void LinkManager::listPorts() {
    QStringList listed;
    ListSerialPorts(
        listed, [this](const QString& t) { log(t); }, [this] { return enumerate(); });
    ports_ = InArrivalOrder(ports_, listed);
}

void LinkManager::listForChoice() {
    if (!running()) setPort(QString());
    listPorts();
}

QString LinkManager::present(const QString& portText) const {
    const QString name = TthdCom::PortNameOf(portText);
    if (name.isEmpty()) return QString();
    for (const QString& e : ports_)
        if (TthdCom::PortNameOf(e) == name) return e;
    return isPath(name) && QFileInfo::exists(name) ? portText : QString();
}

void LinkManager::startAtLaunch(bool demoAsked) {
    if (demoAsked) {
        startDemo();
        return;
    }
    if (port_ == QLatin1String(DemoDevice::kRememberedName)) {
        // The demo was the user's last choice, but hardware plugged in since is what
        // the keeper wants to reach.
        listPorts();
        const QString adapter = NewestChoosablePort(ports_);
        if (adapter.isEmpty()) {
            startDemo();
            return;
        }
        log(MsgFmt(QStringLiteral("AdapterBeforeDemo"), {adapter}));
        setPort(adapter);
        start();
        return;
    }
    if (!port_.isEmpty()) {
        start();
        return;
    }
    if (!options_.demoWhenIdle) return;
    listPorts();
    if (!NewestChoosablePort(ports_).isEmpty()) return;
    log(Msg(QStringLiteral("NoHardwareStartingDemo")));
    startDemoDevice(false);
}

void LinkManager::start() {
    if (running()) return;
    if (link_ && !link_->Finished()) {
        // A link asked to end may still wait for a reply (up to the port's time-out); two
        // links must not share the state block, so the new one follows when it has gone.
        startPending_ = true;
        oldLinkWatch_.start();
        emit linkStateChanged(true);
        return;
    }
    link_.reset();
    // What the state holds was read on the last link's port, from another device.
    if (TthdCom::PortNameOf(port_) != TthdCom::PortNameOf(linkPort_) && options_.otherDevice)
        options_.otherDevice();
    linkPort_ = port_;
    link_ = options_.makeLink ? options_.makeLink(port_, debug_) : nullptr;
    standIn_ = !link_;
    emit linkStateChanged(true);
}

void LinkManager::oldLinkCheck() {
    if (link_ && !link_->Finished()) return;
    oldLinkWatch_.stop();
    startPending_ = false;
    start();
}

void LinkManager::endLink() {
    startPending_ = false;
    oldLinkWatch_.stop();
    standIn_ = false;
    if (link_) link_->Terminate();
    emit linkStateChanged(false);
}

void LinkManager::stop() {
    if (options_.writeBackup) options_.writeBackup(linkPort_);
    endLink();
}

void LinkManager::choosePort(const QString& entry) {
    if (entry == port_) return;
    if (entry.isEmpty()) {
        stop();
        return;
    }
    connectTo(entry);
}

void LinkManager::connectTo(const QString& portText) {
    userStopped_ = false;
    if (portText == port_ && running()) return;
    if (options_.writeBackup) options_.writeBackup(linkPort_);
    setPort(portText);
    // A fresh link, whatever the old one is busy with (opening an absent port, waiting
    // for a silent device, ending after a stop): a link moved to another port would
    // notice only between passes, after all its attempts on the old one.
    endLink();
    start();
}

bool LinkManager::startDemo() {
    return startDemoDevice(true);
}

bool LinkManager::startDemoDevice(bool chosen) {
    if (!demo_) demo_ = std::make_unique<DemoDevice>();
    QString error;
    if (!demo_->start(&error)) {
        log(MsgFmt(QStringLiteral("DemoDeviceFailed"), {error}));
        return false;
    }
    const bool alreadyOn = demoActive() && running();
    demoChosen_ = chosen;
    connectTo(demo_->entry());
    // Chosen while the demo the tool started runs: nothing reconnects, remember it now.
    if (chosen && alreadyOn) rememberPort();
    return true;
}

void LinkManager::releasePort() {
    stop();
    setPort(QString());
    ForgetLastPort();
}

void LinkManager::userDisconnect() {
    userStopped_ = true;
    releasePort();
}

void LinkManager::reconnect() {
    if (running()) return;
    listPorts();
    setPort(QString());
    loadRememberedPort();
    if (port_ == QLatin1String(DemoDevice::kRememberedName)) {
        startDemo();
        return;
    }
    const QString remembered = present(port_);
    if (!remembered.isEmpty()) {
        connectTo(remembered);
        return;
    }
    const QString newest = NewestChoosablePort(ports_);
    if (newest.isEmpty()) {
        log(Msg(QStringLiteral("NoPortToChoose")));
        return;
    }
    log(QStringLiteral("Most recently added: ") + newest);
    connectTo(newest);
}

void LinkManager::loadRememberedPort() {
    QString port = port_;
    if (LoadLastPort(port, [this](const QString& t) { log(t); })) setPort(port);
}

void LinkManager::rememberPort() {
    // The port that answered, not one chosen since whose link has yet to start.
    if (linkPort_.isEmpty()) return;
    const bool demo = demo_ && demo_->isEntry(linkPort_);
    // A demo the tool started by itself is no choice of the user's.
    if (demo && !demoChosen_) return;
    // The demo's terminal path changes with every start; remember the device instead.
    const QString port = demo ? QString::fromLatin1(DemoDevice::kRememberedName) : linkPort_;
    SaveLastPort(port, [this](const QString& t) { log(t); });
}

void LinkManager::shutdown() {
    startPending_ = false;
    oldLinkWatch_.stop();
    if (link_) {
        link_->Terminate();
        link_->WaitFinished(); // at most 10 checks, 50 ms apart
    }
    link_.reset(); // the thread keeps what it still needs alive by itself
    standIn_ = false;
}

void LinkManager::portsArrived(const QStringList& entries) {
    if (debug_) log(QStringLiteral("New ports: ") + entries.join(QStringLiteral(", ")));
    if (running() || userStopped_) return;
    listPorts();
    // The port the tool was on (or remembers) is back: take it again.
    QString wanted = port_;
    if (wanted.isEmpty()) LoadLastPort(wanted, {});
    if (wanted != QLatin1String(DemoDevice::kRememberedName) && !(demo_ && demo_->isEntry(wanted))) {
        const QString back = present(wanted);
        if (!back.isEmpty()) {
            log(MsgFmt(QStringLiteral("PortIsBack"), {back}));
            setPort(back);
            start();
            return;
        }
    }
    const QString newest = NewestChoosablePort(ports_);
    if (newest.isEmpty() || !entries.contains(newest)) return;
    setPort(newest);
    log(QStringLiteral("New serial port detected: ") + port_);
    start();
}

void LinkManager::systemSuspending() {
    log(Msg(QStringLiteral("SystemSuspending")));
    stop();
}

void LinkManager::systemResuming() {
    log(Msg(QStringLiteral("SystemResuming")));
    if (!port_.isEmpty()) start();
}

void LinkManager::rescanPorts() {
    if (arrivals_) arrivals_->rescan();
}

} // namespace quenda
