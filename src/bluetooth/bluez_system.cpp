/*
 * Answers the pairing run's requests through BlueZ on the system D-Bus, each as one blocking call.
 * BluezSystem lists adapters and devices from the object manager, starts and stops discovery,
 * pairs, marks devices trusted and removes them. Every failure is turned into a BtError. For Pair,
 * BluezSystem first registers the agent and then names the device in the shared PairingTarget.
 * BluezAgent, exported at its fixed path, then answers only requests for that device: it gives the
 * controller's passkey and rejects all others. The target is cleared as soon as Pair returns.
 */
#include "bluetooth/bluez_system.h"

#include "lang/texts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace quenda {

namespace {
const QString kService = QStringLiteral("org.bluez");
const QString kAdapterIface = QStringLiteral("org.bluez.Adapter1");
const QString kDeviceIface = QStringLiteral("org.bluez.Device1");
const QString kPropsIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInvalidReply = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

BtError errorOf(const QDBusMessage& reply) {
    return {reply.errorName(), reply.errorMessage()};
}

// Fills the device from its Device1 properties; a property missing or of the wrong
// type leaves `problem` set (the name may be missing: the device has not told it).
void readDeviceProperties(const QString& path, const QVariantMap& props, BtDevice& d) {
    d.id = path;
    // Reset first, so a device read afresh loses a problem found on an earlier read.
    d.problem = {};
    const auto text = [&](const char* key) {
        const QVariant v = props.value(QString::fromLatin1(key));
        // A missing key or a value of another type both give an empty string, which callers treat
        // as absent.
        return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
    };
    const auto flag = [&](const char* key, bool& out) {
        const QVariant v = props.value(QString::fromLatin1(key));
        // Each flag that is missing or not a boolean overwrites `problem`, so the last failing key
        // is the one reported.
        if (v.metaType().id() != QMetaType::Bool) {
            d.problem = {kInvalidReply,
                         MsgFmt(QStringLiteral("NoSuchProperty"), {path, QString::fromLatin1(key)})};
            return;
        }
        out = v.toBool();
    };
    d.name = text("Name");
    const QVariant adapter = props.value(QStringLiteral("Adapter"));
    // Without an Adapter property, the adapter is the parent object path:
    // "/org/bluez/hci0/dev_00_11_22_33_44_55" gives "/org/bluez/hci0".
    d.adapter = adapter.canConvert<QDBusObjectPath>() ? adapter.value<QDBusObjectPath>().path()
                                                      : path.section(QLatin1Char('/'), 0, -2);
    d.address = AddressText(text("Address"));
    flag("Trusted", d.trusted);
    flag("Connected", d.connected);
    flag("Paired", d.paired);
    // Checked last, so an unusable address is reported in place of any flag problem.
    if (d.address.isEmpty()) d.problem = {kInvalidReply, MsgFmt(QStringLiteral("NoUsableAddress"), {path})};
}
} // namespace

// ---------------------------------------------------------------------------

void PairingTarget::set(const QString& devicePath) {
    std::lock_guard lock(mutex_);
    path_ = devicePath;
}

void PairingTarget::clear() {
    set(QString());
}

bool PairingTarget::is(const QString& devicePath) const {
    std::lock_guard lock(mutex_);
    // A cleared target (empty path) matches no device, so between pairings every request is
    // refused.
    return !path_.isEmpty() && path_ == devicePath;
}

BluezAgent::BluezAgent(std::shared_ptr<PairingTarget> target, QObject* parent)
    : QObject(parent), target_(std::move(target)) {}

bool BluezAgent::Export() {
    QDBusConnection bus = QDBusConnection::systemBus();
    return bus.isConnected() &&
           bus.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAllSlots);
}

bool BluezAgent::accept(const QDBusObjectPath& device) {
    // Asking BlueZ's question returns true for the device being paired.
    if (target_->is(device.path())) return true;
    // The error reply tells BlueZ the request is refused. When the slot is not called over D-Bus,
    // only the false result remains.
    if (calledFromDBus())
        sendErrorReply(
            QStringLiteral("org.bluez.Error.Rejected"),
            QStringLiteral("Not a device this tool is pairing")); // not translated: a reply to BlueZ
    return false;
}

QString BluezAgent::RequestPinCode(const QDBusObjectPath& device) {
    // An empty PIN and, below, a passkey of zero stand for a refusal; the rejection itself travels
    // in the error reply.
    return accept(device) ? QString::fromLatin1(kControllerPasskey) : QString();
}

uint BluezAgent::RequestPasskey(const QDBusObjectPath& device) {
    return accept(device) ? QString::fromLatin1(kControllerPasskey).toUInt() : 0;
}

// Nothing is shown to the user, so display requests are accepted without action.
void BluezAgent::DisplayPasskey(const QDBusObjectPath&, uint, ushort) {}
void BluezAgent::DisplayPinCode(const QDBusObjectPath&, const QString&) {}
void BluezAgent::RequestConfirmation(const QDBusObjectPath& device, uint) {
    // A void slot that returns without an error reply approves the request, so only the device in
    // the target is confirmed.
    accept(device);
}
void BluezAgent::RequestAuthorization(const QDBusObjectPath& device) {
    accept(device);
}
void BluezAgent::AuthorizeService(const QDBusObjectPath& device, const QString&) {
    accept(device);
}

// ---------------------------------------------------------------------------

bool ParseManagedObjects(const QDBusMessage& reply, BluezObjects& objects, BtError& error) {
    // Cleared first, so a failed parse leaves no partial lists behind.
    objects = {};
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = errorOf(reply);
        return false;
    }
    // The exact signature check guarantees that the nested map reads below match the data: an
    // object path, then interface names, then property maps.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.signature() != QLatin1String("a{oa{sa{sv}}}")) {
        error = {kInvalidReply, MsgFmt(QStringLiteral("UnexpectedReply"),
                                       {QStringLiteral("GetManagedObjects"), reply.signature()})};
        return false;
    }
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginMap();
    while (!arg.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        arg.beginMapEntry();
        arg >> path;
        arg.beginMap();
        while (!arg.atEnd()) {
            QString name;
            QVariantMap props;
            arg.beginMapEntry();
            arg >> name >> props;
            arg.endMapEntry();
            interfaces.insert(name, props);
        }
        arg.endMap();
        arg.endMapEntry();
        if (interfaces.contains(kAdapterIface)) {
            objects.adapters << path.path();
            // A missing Powered property reads as false, so that adapter counts as off.
            if (interfaces[kAdapterIface].value(QStringLiteral("Powered")).toBool())
                objects.poweredAdapters << path.path();
        }
        // An object with both interfaces is listed as an adapter and as a device.
        if (interfaces.contains(kDeviceIface)) {
            BtDevice d;
            readDeviceProperties(path.path(), interfaces[kDeviceIface], d);
            objects.devices << d;
        }
    }
    arg.endMap();
    return true;
}

BluezSystem::BluezSystem(std::shared_ptr<PairingTarget> target, Options options)
    : target_(std::move(target)), options_(std::move(options)) {}

BluezSystem::BluezSystem(std::shared_ptr<PairingTarget> target) : BluezSystem(std::move(target), Options{}) {}

bool BluezSystem::call(const QString& path, const QString& interface, const QString& method,
                       const QVariantList& args, BtError& error, int timeoutMs, QDBusMessage* reply) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    const QDBusMessage r = QDBusConnection::systemBus().call(
        m, QDBus::Block, timeoutMs > 0 ? timeoutMs : options_.callTimeoutMs);
    // The reply is handed back even on failure, so callers can inspect it.
    if (reply) *reply = r;
    if (r.type() == QDBusMessage::ReplyMessage) return true;
    error = errorOf(r);
    // A reply that is neither a return nor a named error, such as an invalid message, still yields
    // a named error.
    if (error.name.isEmpty())
        error = {QStringLiteral("org.freedesktop.DBus.Error.Failed"), Msg(QStringLiteral("NoReply"))};
    return false;
}

bool BluezSystem::objects(BluezObjects& out, BtError& error) {
    QDBusMessage reply;
    if (!call(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
              QStringLiteral("GetManagedObjects"), {}, error, 0, &reply))
        return false;
    if (!ParseManagedObjects(reply, out, error)) return false;
    // A bus that answers but lists no adapter is reported as Bluetooth not being available.
    if (out.adapters.isEmpty()) {
        error = {QStringLiteral("org.bluez.Error.NotAvailable"), Msg(QStringLiteral("NoBluetoothAdapter"))};
        return false;
    }
    return true;
}

bool BluezSystem::StartInquiry(BtError& error) {
    // Cleared first, so StopInquiry only stops adapters this run started.
    discovering_.clear();
    BluezObjects found;
    if (!objects(found, error)) return false;
    if (found.poweredAdapters.isEmpty()) {
        error = {QStringLiteral("org.bluez.Error.NotReady"), Msg(QStringLiteral("BluetoothSwitchedOff"))};
        return false;
    }
    // The controller offers a classic serial port; low-energy devices are of no use.
    const QVariantMap filter{{QStringLiteral("Transport"), QStringLiteral("bredr")}};
    for (const QString& adapter : found.poweredAdapters) {
        BtError ignored;
        // A refused filter is ignored; discovery then runs unfiltered.
        call(adapter, kAdapterIface, QStringLiteral("SetDiscoveryFilter"), {filter}, ignored);
        if (call(adapter, kAdapterIface, QStringLiteral("StartDiscovery"), {}, error))
            discovering_ << adapter;
    }
    // Succeeds when at least one adapter started: with two powered adapters where one refuses, the
    // result is true and `error` holds that refusal.
    return !discovering_.isEmpty();
}

void BluezSystem::StopInquiry() {
    for (const QString& adapter : std::as_const(discovering_)) {
        BtError ignored;
        call(adapter, kAdapterIface, QStringLiteral("StopDiscovery"), {}, ignored);
    }
    discovering_.clear();
}

bool BluezSystem::ListDevices(QList<BtDevice>& devices, BtError& error) {
    BluezObjects found;
    if (!objects(found, error)) return false;
    devices = found.devices;
    return true;
}

bool BluezSystem::ReadDevice(BtDevice& device, BtError& error) {
    QDBusMessage reply;
    if (!call(device.id, kPropsIface, QStringLiteral("GetAll"), {kDeviceIface}, error, 0, &reply))
        return false;
    if (reply.signature() != QLatin1String("a{sv}")) {
        error = {kInvalidReply,
                 MsgFmt(QStringLiteral("UnexpectedReply"), {QStringLiteral("GetAll"), reply.signature()})};
        return false;
    }
    const QVariantMap props = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    // Works on a copy, so a failed read leaves the caller's device as it was.
    BtDevice fresh = device;
    readDeviceProperties(device.id, props, fresh);
    if (!fresh.problem.name.isEmpty()) {
        error = fresh.problem;
        return false;
    }
    device = fresh;
    return true;
}

bool BluezSystem::Pair(const BtDevice& device, BtError& error) {
    // The daemon asks the agent of the caller that starts the pairing.
    BtError ignored;
    // The result is ignored, so pairing is tried even when registration fails.
    call(QStringLiteral("/org/bluez"), QStringLiteral("org.bluez.AgentManager1"),
         QStringLiteral("RegisterAgent"),
         {QVariant::fromValue(QDBusObjectPath(options_.agentPath)), QStringLiteral("KeyboardDisplay")},
         ignored);
    // The target is set only for the duration of the Pair call, so the agent accepts requests for
    // this device alone and refuses them again once the target is cleared.
    target_->set(device.id);
    const bool ok = call(device.id, kDeviceIface, QStringLiteral("Pair"), {}, error, options_.pairTimeoutMs);
    target_->clear();
    return ok;
}

bool BluezSystem::EnableSerialPort(const BtDevice& device, BtError& error) {
    // Trusted is sent wrapped in QDBusVariant, because Properties.Set expects a variant argument.
    return call(device.id, kPropsIface, QStringLiteral("Set"),
                {kDeviceIface, QStringLiteral("Trusted"), QVariant::fromValue(QDBusVariant(true))}, error);
}

bool BluezSystem::Remove(const BtDevice& device, BtError& error) {
    // RemoveDevice is a call on the adapter that knows the device, with the device's path as its
    // argument.
    return call(device.adapter, kAdapterIface, QStringLiteral("RemoveDevice"),
                {QVariant::fromValue(QDBusObjectPath(device.id))}, error);
}

} // namespace quenda
