#include "connection/link_manager.h"

#include "connection/demo_device.h"
#include "connection/power_watcher.h"
#include "lang/texts.h"
#include "link/link_thread.h"

#include <QFileInfo>

namespace quenda {

namespace {
bool isPath(const QString& portText) {
    return TthdCom::PortNameOf(portText).contains(QLatin1Char('/'));
}

bool isDemoName(const QString& portText) {
    return PortIdentity(portText) == QLatin1String(DemoDevice::kName);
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
        PortRecords now = enumerate();
        const QString name = TthdCom::PortNameOf(port_);
        if (isPath(name) && !FindPort(now, name) && QFileInfo::exists(name)) {
            PortRecord typed;
            typed.path = name;
            now << typed;
        }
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

PortRecords LinkManager::enumerate() const {
    return options_.enumerate ? options_.enumerate() : SerialPortRecords();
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
    PortRecords listed;
    ListSerialPorts(
        listed, [this](const QString& t) { log(t); }, [this] { return enumerate(); });
    ports_ = InArrivalOrder(ports_, listed);
}

void LinkManager::listForChoice() {
    if (!running()) setPort(QString());
    listPorts();
}

bool LinkManager::present(const QString& portText) const {
    if (FindPort(ports_, portText)) return true;
    const QString name = TthdCom::PortNameOf(portText);
    return isPath(name) && QFileInfo::exists(name);
}

void LinkManager::findPort() {
    devicePath_.clear();
    if (port_.isEmpty() || demoActive()) return;
    ports_ = InArrivalOrder(ports_, enumerate());
    const PortRecord* listed = FindPort(ports_, port_);
    if (!listed) return;
    const PortRecord found = *listed;
    const QString stable = StableName(found);
    if (stable != port_) {
        // Backups of an older version were named after the device path it remembered.
        if (SamePort(port_, remembered_) && options_.carryBackups) options_.carryBackups(port_, stable);
        setPort(stable);
    }
    const QString before = seenAt_.value(PortIdentity(stable));
    if (!before.isEmpty() && before != found.path)
        log(MsgFmt(QStringLiteral("PortAtNewPath"), {stable, found.path, before}));
    seenAt_.insert(PortIdentity(stable), found.path);
    devicePath_ = found.path;
}

void LinkManager::startAtLaunch(bool demoAsked) {
    if (demoAsked) {
        startDemo();
        return;
    }
    if (isDemoName(port_)) {
        // The demo was the user's last choice, but hardware plugged in since is what
        // the keeper wants to reach.
        listPorts();
        const PortRecord* adapter = NewestChoosablePort(ports_);
        if (!adapter) {
            startDemo();
            return;
        }
        log(MsgFmt(QStringLiteral("AdapterBeforeDemo"), {PortLabel(*adapter)}));
        setPort(StableName(*adapter));
        start();
        return;
    }
    if (!port_.isEmpty()) {
        start();
        return;
    }
    if (!options_.demoWhenIdle) return;
    listPorts();
    if (NewestChoosablePort(ports_)) return;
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
    findPort();
    // What the state holds was read on the last link's port, from another device.
    if (!SamePort(port_, linkPort_) && options_.otherDevice) options_.otherDevice();
    linkPort_ = port_;
    linkPath_ = devicePath_;
    // The link looks the device path up itself at every try: the adapter may come
    // back under another one.
    const QString open = demoActive() ? demo_->path() : port_;
    link_ = options_.makeLink ? options_.makeLink(open, debug_) : nullptr;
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

bool LinkManager::isCurrent(const QString& portText) const {
    if (SamePort(portText, port_)) return true;
    const PortRecord* listed = FindPort(ports_, portText);
    return listed && SamePort(StableName(*listed), port_);
}

void LinkManager::choosePort(const QString& stableName) {
    if (isCurrent(stableName)) return;
    if (stableName.isEmpty()) {
        stop();
        return;
    }
    connectTo(stableName);
}

void LinkManager::connectTo(const QString& portText) {
    userStopped_ = false;
    if (running() && isCurrent(portText)) return;
    if (options_.writeBackup) options_.writeBackup(linkPort_);
    setPort(portText);
    // A fresh link, whatever the old one is busy with (opening an absent port, waiting
    // for a silent device, ending after a stop): a link moved to another port would
    // notice only between passes, after all its attempts on the old one.
    endLink();
    start();
}

bool LinkManager::startDemo(QString* why) {
    return startDemoDevice(true, why);
}

bool LinkManager::startDemoDevice(bool chosen, QString* why) {
    if (!demo_) demo_ = std::make_unique<DemoDevice>();
    QString error;
    if (!demo_->start(&error)) {
        const QString line = MsgFmt(QStringLiteral("DemoDeviceFailed"), {error});
        log(line);
        if (why) *why = line;
        return false;
    }
    const bool alreadyOn = demoActive() && running();
    demoChosen_ = chosen;
    connectTo(QString::fromLatin1(DemoDevice::kName));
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
    if (isDemoName(port_)) {
        startDemo();
        return;
    }
    if (present(port_)) {
        connectTo(port_);
        return;
    }
    const PortRecord* newest = NewestChoosablePort(ports_);
    if (!newest) {
        log(Msg(QStringLiteral("NoPortToChoose")));
        return;
    }
    log(MsgFmt(QStringLiteral("MostRecentlyAdded"), {PortLabel(*newest)}));
    connectTo(StableName(*newest));
}

bool LinkManager::readRemembered(QString& port, bool logIt) {
    QString path;
    const PortLogFn say = [this](const QString& t) { log(t); };
    if (!LoadLastPort(port, logIt ? say : PortLogFn(), &path)) return false;
    remembered_ = port;
    if (!path.isEmpty()) seenAt_.insert(PortIdentity(port), path);
    return true;
}

void LinkManager::loadRememberedPort() {
    QString port = port_;
    if (readRemembered(port, true)) setPort(port);
}

void LinkManager::rememberPort() {
    // The port that answered, not one chosen since whose link has yet to start.
    if (linkPort_.isEmpty()) return;
    const bool demo = isDemoName(linkPort_);
    // A demo the tool started by itself is no choice of the user's.
    if (demo && !demoChosen_) return;
    SaveLastPort(
        linkPort_, [this](const QString& t) { log(t); }, linkPath_);
}

void LinkManager::shutdown() {
    startPending_ = false;
    oldLinkWatch_.stop();
    if (link_) {
        link_->Terminate();
        link_->WaitFinished(); // returns once the link has ended, at most half a second
    }
    link_.reset(); // the thread keeps what it still needs alive by itself
    standIn_ = false;
}

void LinkManager::portsArrived(const QStringList& stableNames) {
    if (debug_) log(MsgFmt(QStringLiteral("NewPorts"), {stableNames.join(QStringLiteral(", "))}));
    if (running() || userStopped_) return;
    listPorts();
    // The port the tool was on (or remembers) is back, under whatever device path:
    // take it again. Another adapter, even at the path it had, is not it.
    QString wanted = port_;
    if (wanted.isEmpty()) readRemembered(wanted, false);
    if (!isDemoName(wanted) && !(demo_ && demo_->isEntry(wanted)) && present(wanted)) {
        const PortRecord* back = FindPort(ports_, wanted);
        log(MsgFmt(QStringLiteral("PortIsBack"), {back ? PortLabel(*back) : wanted}));
        setPort(wanted);
        start();
        return;
    }
    const PortRecord* listed = NewestChoosablePort(ports_);
    if (!listed || !stableNames.contains(StableName(*listed))) return;
    const PortRecord newest = *listed; // the list may be rebuilt from here on
    setPort(StableName(newest));
    log(MsgFmt(QStringLiteral("NewSerialPortDetected"), {PortLabel(newest)}));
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
