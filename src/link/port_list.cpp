/*
 * Lists serial ports through QSerialPortInfo, links each to its /dev/serial/by-id entry, and
 * derives the stable name, label and comparison identity used elsewhere. SerialPortRecords builds
 * the records and MarkLookAlikes flags duplicates, which StableName honours by falling back to the
 * device path. FindPort, DevicePathIn and DevicePathOf turn a remembered name back into a path to
 * open. LoadLastPort, SaveLastPort and ForgetLastPort share one user-scope settings store.
 * PortArrivalWatcher keeps the last listing and compares each new one with it, driven by timers
 * that a directory watch or polling starts.
 */
#include "link/port_list.h"

#include "lang/texts.h"
#include "link/link_thread.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <QSettings>

namespace quenda {

namespace {
// No application name is given, so the values sit at the organisation level. Load, Save and Forget
// all use this same store.
QSettings rememberedPortSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(kSettingsOrganization));
}

const QString kPortPathValue = QStringLiteral("PortPath");
const QString kDemoName = QStringLiteral("demo");
const QString kOldDemoName = QStringLiteral("-demo");
// A longer serial number is shown as an ellipsis followed by its last four characters.
constexpr int kSerialDigitsShown = 4;
} // namespace

PortRecords SerialPortRecords(const QString& byIdFolder) {
    // The system's stable links, by the device they point to; the first name wins.
    QHash<QString, QString> stable;
    // Sorting by name makes the winner deterministic: the alphabetically first link to a device is
    // kept. Dangling links canonicalise to empty and are skipped.
    const QFileInfoList links =
        QDir(byIdFolder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        const QString device = link.canonicalFilePath();
        if (link.isSymLink() && !device.isEmpty() && !stable.contains(device))
            stable.insert(device, link.absoluteFilePath());
    }
    PortRecords records;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        PortRecord r;
        r.path = info.systemLocation();
        // The port's own path is canonicalised too, so a systemLocation that is itself a link
        // still finds its entry.
        r.stablePath = stable.value(QFileInfo(r.path).canonicalFilePath());
        r.description = info.description();
        r.maker = info.manufacturer();
        // Identifiers stay -1 when unknown. MarkLookAlikes and StableName read -1 as no USB
        // identity.
        if (info.hasVendorIdentifier()) r.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier()) r.productId = info.productIdentifier();
        r.serialNumber = info.serialNumber();
        records << r;
    }
    MarkLookAlikes(records);
    return records;
}

void MarkLookAlikes(PortRecords& ports) {
    // The serial number may be empty, so two adapters of one model without serials share a key.
    // For example, vendor 1, product 2 and no serial both give "1:2:". Ports without both IDs get
    // an empty key, which is never counted, so they are never look-alikes.
    const auto usbIdentity = [](const PortRecord& r) {
        return r.vendorId < 0 || r.productId < 0
                   ? QString()
                   : QStringLiteral("%1:%2:%3").arg(r.vendorId).arg(r.productId).arg(r.serialNumber);
    };
    QHash<QString, int> seen;
    for (const PortRecord& r : ports)
        if (const QString id = usbIdentity(r); !id.isEmpty()) ++seen[id];
    for (PortRecord& r : ports)
        r.lookAlike = seen.value(usbIdentity(r)) > 1;
}

QString StableName(const PortRecord& port) {
    // A look-alike always goes by its path: the single by-id link, or the shared USB key, cannot
    // tell it from its twin.
    if (port.lookAlike) return port.path;
    if (!port.stablePath.isEmpty()) return port.stablePath;
    // Without a serial number two adapters of one make look alike: only the path tells.
    if (port.vendorId >= 0 && port.productId >= 0 && !port.serialNumber.isEmpty())
        return QStringLiteral("usb:%1:%2:%3")
            .arg(port.vendorId, 4, 16, QLatin1Char('0'))
            .arg(port.productId, 4, 16, QLatin1Char('0'))
            .arg(port.serialNumber);
    return port.path;
}

QString PortLabel(const PortRecord& port) {
    QString detail = port.description.isEmpty() ? port.maker : port.description;
    // For example, serial "ABCDEF" shows as "(…CDEF)", while serial "12" is shown whole.
    if (!port.serialNumber.isEmpty()) {
        const QString digits = port.serialNumber.size() > kSerialDigitsShown
                                   ? QChar(0x2026) + port.serialNumber.right(kSerialDigitsShown)
                                   : port.serialNumber;
        if (!detail.isEmpty()) detail += QLatin1Char(' ');
        detail += QLatin1Char('(') + digits + QLatin1Char(')');
    }
    // The last path component is used. A name without '/', such as a Bluetooth path, is kept
    // whole.
    const QString name = port.path.section(QLatin1Char('/'), -1);
    return detail.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + detail;
}

QString PortIdentity(const QString& portText) {
    const QString name = TthdCom::PortNameOf(portText.trimmed());
    if (name == kOldDemoName) return kDemoName;
    // A bare port name opens the node of that name in /dev.
    if (!name.isEmpty() && name != kDemoName && !name.contains(QLatin1Char('/')) &&
        !name.contains(QLatin1Char(':')))
        return QStringLiteral("/dev/") + name;
    return name;
}

bool SamePort(const QString& a, const QString& b) {
    return PortIdentity(a) == PortIdentity(b);
}

const PortRecord* FindPort(const PortRecords& ports, const QString& portText) {
    const QString id = PortIdentity(portText);
    if (id.isEmpty()) return nullptr;
    // Stable names are tried before paths, so a remembered stable name wins over a port whose path
    // merely matches the text. The pointer refers into ports and holds only while that list is
    // unchanged.
    for (const PortRecord& r : ports)
        if (PortIdentity(StableName(r)) == id) return &r;
    for (const PortRecord& r : ports)
        if (r.path == id) return &r;
    return nullptr;
}

QString DevicePathIn(const QString& portName, const PortRecords& ports) {
    const PortRecord* r = FindPort(ports, portName);
    // An unlisted name is returned as it is, so it can still be tried.
    return r ? r->path : portName;
}

QString DevicePathOf(const QString& portName) {
    const QString name = TthdCom::PortNameOf(portName);
    // A usb: name can only be resolved by enumerating the ports afresh.
    if (name.startsWith(QLatin1String("usb:"))) return DevicePathIn(name, SerialPortRecords());
    // A link (the stable ones under /dev/serial/by-id) leads to the device it stands
    // for now; the port is then locked under that device's own name, as when it is
    // opened by it.
    if (!name.contains(QLatin1Char('/'))) return name;
    const QFileInfo link(name);
    if (!link.isSymLink()) return name;
    const QString device = link.canonicalFilePath();
    // A dangling link canonicalises to empty, and the name is kept.
    return device.isEmpty() ? name : device;
}

bool IsOnboardPort(const PortRecord& port) {
    const QString name = port.path.section(QLatin1Char('/'), -1);
    // "ttyS0" passes. "ttyS" and "ttySAC0" fail, because the fifth character must be a digit.
    return name.size() > 4 && name.startsWith(QLatin1String("ttyS")) && name[4].isDigit();
}

PortRecords InArrivalOrder(const PortRecords& previous, const PortRecords& now) {
    PortRecords ordered;
    // Whole records are compared, so a port whose fields changed in any way is treated as new and
    // goes to the end. Duplicates in previous are kept once.
    for (const PortRecord& r : previous)
        if (now.contains(r) && !ordered.contains(r)) ordered << r;
    for (const PortRecord& r : now)
        if (!ordered.contains(r)) ordered << r;
    return ordered;
}

const PortRecord* NewestChoosablePort(const PortRecords& inArrivalOrder) {
    // Walks from the end, so the latest arrival wins. On-board ports are skipped.
    for (auto it = inArrivalOrder.crbegin(); it != inArrivalOrder.crend(); ++it)
        if (!IsOnboardPort(*it)) return &*it;
    return nullptr;
}

void ListSerialPorts(PortRecords& list, const PortLogFn& log, const PortEnumerator& enumerate) {
    const auto say = [&](const QString& text) {
        if (log) log(text);
    };
    say(Msg(QStringLiteral("ListingSerialPorts")));
    // An empty enumerator falls back to the system listing with the default by-id folder.
    const PortRecords ports = enumerate ? enumerate() : SerialPortRecords();
    for (const PortRecord& r : ports)
        say(PortLabel(r));
    list = ports;
    if (list.isEmpty()) say(Msg(QStringLiteral("NoSerialPorts")));
}

bool LoadLastPort(QString& currentPort, const PortLogFn& log, QString* devicePath) {
    const QSettings settings = rememberedPortSettings();
    const QString port = settings.value(QString::fromLatin1(kSettingsPortValue)).toString();
    // On a read error or an empty value, currentPort and devicePath are left untouched. A missing
    // PortPath yields an empty devicePath.
    if (settings.status() != QSettings::NoError || port.isEmpty()) return false;
    currentPort = port;
    if (devicePath) *devicePath = settings.value(kPortPathValue).toString();
    if (log) log(MsgFmt(QStringLiteral("ReadFromRegistry"), {port}));
    return true;
}

void SaveLastPort(const QString& port, const PortLogFn& log, const QString& devicePath) {
    QSettings settings = rememberedPortSettings();
    settings.setValue(QString::fromLatin1(kSettingsPortValue), port);
    // Removing the old path keeps a stale device path from being reloaded with a new port.
    if (devicePath.isEmpty())
        settings.remove(kPortPathValue);
    else
        settings.setValue(kPortPathValue, devicePath);
    // sync comes first so that a write failure shows in status. The log line is written only on
    // success.
    settings.sync();
    if (settings.status() != QSettings::NoError) return;
    if (log) log(MsgFmt(QStringLiteral("WrittenToRegistry"), {port}));
}

void ForgetLastPort() {
    QSettings settings = rememberedPortSettings();
    // clear removes every key in this organisation's store, not only the two port values.
    settings.clear();
    settings.sync();
}

// ---------------------------------------------------------------------------

PortArrivalWatcher::PortArrivalWatcher(QObject* parent) : PortArrivalWatcher(Options{}, parent) {}

PortArrivalWatcher::PortArrivalWatcher(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    if (!options_.enumerate) options_.enumerate = [] { return SerialPortRecords(); };
    // Listing at construction means ports present at start are never reported.
    known_ = options_.enumerate();

    settle_.setSingleShot(true);
    late_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, &PortArrivalWatcher::rescan);
    connect(&late_, &QTimer::timeout, this, &PortArrivalWatcher::rescan);
    connect(&poll_, &QTimer::timeout, this, &PortArrivalWatcher::rescan);

    // Watching needs both an existing folder and a successful addPath. Otherwise the repeating
    // poll timer runs every pollMs.
    if (QDir(options_.watchDir).exists() && watcher_.addPath(options_.watchDir)) {
        watching_ = true;
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &PortArrivalWatcher::folderChanged);
    } else {
        poll_.start(options_.pollMs);
    }
}

void PortArrivalWatcher::folderChanged() {
    // A burst of changes (a node, its links) gives one listing per timer.
    settle_.start(options_.settleMs);
    // Restarting a running timer pushes its timeout back. With the defaults, changes at 0 and 100
    // ms give one re-list at 350 ms and another at 1600 ms.
    late_.start(options_.lateMs);
}

void PortArrivalWatcher::rescan() {
    const PortRecords now = options_.enumerate();
    QStringList fresh;
    for (const PortRecord& r : now)
        if (!known_.contains(r)) fresh << StableName(r);
    // known_ is replaced on every call, so a port that leaves and returns is reported again.
    // Removals emit nothing.
    known_ = now;
    if (!fresh.isEmpty()) emit portsArrived(fresh);
}

} // namespace quenda
