/*
 * Finds paired controllers known to the BlueZ daemon on the system D-Bus and opens RFCOMM links to
 * them. A port name is "bluetooth:" followed by an address, and an empty BluetoothPortAddress is
 * how LinkPort tells a serial name from a Bluetooth one. BluetoothPortList asks the daemon for its
 * managed objects whenever objects, properties or the service owner change, keeps one query in
 * flight, and emits changed only when the filtered list differs. RfcommPort makes the asynchronous
 * socket blocking by spinning a local event loop in waitFor. LinkPort holds one port and swaps
 * implementation by name.
 */
#include "bluetooth/bluetooth_ports.h"

#include "lang/texts.h"
#include "link/port_read.h"
#include "link/qt_serial_port.h"

#include <QBluetoothAddress>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

namespace quenda {

namespace {
const QString kPrefix = QStringLiteral("bluetooth:");
const QString kService = QStringLiteral("org.bluez");
} // namespace

QString BluetoothPortName(const QString& address) {
    return kPrefix + AddressText(address);
}

QString BluetoothPortAddress(const QString& portName) {
    // The prefix matches in any letter case; any other name gives an empty string, meaning "not
    // Bluetooth".
    if (!portName.startsWith(kPrefix, Qt::CaseInsensitive)) return {};
    return AddressText(portName.mid(kPrefix.size()));
}

PortRecords BluetoothPortRecords(const QList<BtDevice>& devices) {
    PortRecords ports;
    for (const BtDevice& d : devices)
        if (d.problem.name.isEmpty() && d.paired && d.trusted && d.name == QLatin1String(kControllerName)) {
            PortRecord r;
            r.path = BluetoothPortName(d.address);
            r.description = d.name;
            ports << r;
        }
    return ports;
}

// ---------------------------------------------------------------------------

BluetoothPortList::BluetoothPortList(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus no signals are watched and the list stays empty.
    if (!bus.isConnected()) return;
    const QString om = QStringLiteral("org.freedesktop.DBus.ObjectManager");
    bus.connect(kService, QStringLiteral("/"), om, QStringLiteral("InterfacesAdded"), this, SLOT(refresh()));
    bus.connect(kService, QStringLiteral("/"), om, QStringLiteral("InterfacesRemoved"), this,
                SLOT(refresh()));
    // Any object of the daemon: pairing and trusting change device properties.
    bus.connect(kService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this, SLOT(refresh()));
    // An owner change covers the daemon starting or restarting.
    auto* watcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &BluetoothPortList::refresh);
    refresh();
}

void BluetoothPortList::refresh() {
    // One question at a time; changes meanwhile ask once more afterwards.
    if (pending_) {
        // The pending reply's handler calls refresh again once it has arrived.
        again_ = true;
        return;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    pending_ = true;
    const QDBusMessage m = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    // The query times out after 5000 ms. The watcher is parented to this and deleted later in the
    // handler.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        received(w->reply());
    });
}

void BluetoothPortList::received(const QDBusMessage& reply) {
    // Cleared first so that the refresh below really sends a query instead of only setting again_.
    pending_ = false;
    BluezObjects objects;
    BtError error;
    // No daemon, or a reply that makes no sense: no Bluetooth ports.
    ParseManagedObjects(reply, objects, error);
    const PortRecords ports = BluetoothPortRecords(objects.devices);
    // Comparing prevents emitting changed on every unrelated property change.
    if (ports != ports_) {
        ports_ = ports;
        emit changed();
    }
    if (again_) {
        again_ = false;
        refresh();
    }
}

// ---------------------------------------------------------------------------

RfcommPort::RfcommPort(int timeoutMs) : timeoutMs_(timeoutMs > 0 ? timeoutMs : 5000) {}

RfcommPort::~RfcommPort() {
    close();
}

bool RfcommPort::waitFor(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QObject context; // ends every connection below when the wait is over
    // Quitting on an error or disconnect stops a dead socket from holding the wait for the full
    // timeout.
    const auto check = [&] {
        if (done() || socket_->error() != QBluetoothSocket::SocketError::NoSocketError ||
            socket_->state() == QBluetoothSocket::SocketState::UnconnectedState)
            loop.quit();
    };
    // With a timeout of 0 the loop runs only briefly, letting events already queued for the socket
    // be handled.
    QTimer::singleShot(timeoutMs, &context, [&] { loop.quit(); });
    QObject::connect(socket_.get(), &QBluetoothSocket::readyRead, &context, check);
    QObject::connect(socket_.get(), &QBluetoothSocket::bytesWritten, &context, check);
    QObject::connect(socket_.get(), &QBluetoothSocket::stateChanged, &context, check);
    QObject::connect(socket_.get(), &QBluetoothSocket::errorOccurred, &context, check);
    loop.exec();
    // Evaluated again because the loop also ends on a timeout, an error or a disconnect.
    return done();
}

bool RfcommPort::open(const QString& name) {
    close();
    error_.clear();
    name_ = name;
    const QString address = BluetoothPortAddress(name);
    if (address.isEmpty()) {
        error_ = MsgFmt(QStringLiteral("NotABluetoothPort"), {name});
        return false;
    }
    // A fresh socket is made for each open; close above has dropped the old one.
    socket_ = std::make_unique<QBluetoothSocket>(QBluetoothServiceInfo::RfcommProtocol);
    socket_->connectToService(QBluetoothAddress(address),
                              QBluetoothUuid(QString::fromLatin1(kSerialPortServiceUuid)));
    const bool ok = waitFor(
        [this] { return socket_->state() == QBluetoothSocket::SocketState::ConnectedState; }, timeoutMs_);
    if (ok) return true;
    // The socket's own error text is preferred; with no error the wait timed out.
    error_ = socket_->error() != QBluetoothSocket::SocketError::NoSocketError
                 ? socket_->errorString()
                 : Msg(QStringLiteral("PortConnectTimeout"));
    // Closing on failure keeps isOpen false and frees the socket.
    close();
    return false;
}

bool RfcommPort::isOpen() const {
    return socket_ && socket_->state() == QBluetoothSocket::SocketState::ConnectedState;
}

void RfcommPort::close() {
    if (!socket_) return;
    // abort drops unsent data and disconnects without waiting.
    socket_->abort();
    socket_.reset();
}

bool RfcommPort::ready() {
    error_.clear();
    if (isOpen()) return true;
    error_ = Msg(QStringLiteral("PortNotOpen"));
    return false;
}

bool RfcommPort::purge() {
    if (!ready()) return false;
    // Take what arrived already and whatever the event loop still has to deliver.
    waitFor([] { return false; }, 0);
    socket_->readAll();
    return true;
}

bool RfcommPort::write(const QByteArray& data) {
    if (!ready()) return false;
    // A short write counts as failure.
    if (socket_->write(data) != data.size()) {
        error_ = socket_->errorString();
        return false;
    }
    if (waitFor([this] { return socket_->bytesToWrite() == 0; }, timeoutMs_)) return true;
    // Still connected means the data did not drain in time; otherwise the socket's error explains
    // it.
    error_ = isOpen() ? Msg(QStringLiteral("PortWriteTimeout")) : socket_->errorString();
    return false;
}

QByteArray RfcommPort::read(int n) {
    // The open check applies only when n is positive.
    if (n > 0 && !ready()) return {};
    // The read step takes up to max bytes. The wait step returns an error text when the link is
    // gone, or waits up to ms for data and returns an empty string to go on.
    const PortReadSteps steps{[this](qint64 max) { return socket_->read(max); },
                              [this](int ms) {
                                  if (!isOpen()) return Msg(QStringLiteral("PortClosedByOtherSide"));
                                  waitFor([this] { return socket_->bytesAvailable() > 0; }, ms);
                                  return QString();
                              }};
    return ReadWithin(n, timeoutMs_, steps, error_);
}

// ---------------------------------------------------------------------------

LinkPort::LinkPort(Factory makeBluetooth, Factory makeSerial)
    : makeBluetooth_(std::move(makeBluetooth)), makeSerial_(std::move(makeSerial)) {
    // Missing factories default to the real RFCOMM and serial ports.
    if (!makeBluetooth_) makeBluetooth_ = [] { return std::make_unique<RfcommPort>(); };
    if (!makeSerial_) makeSerial_ = [] { return std::make_unique<QtSerialPort>(); };
}

bool LinkPort::open(const QString& name) {
    const bool bluetooth = !BluetoothPortAddress(name).isEmpty();
    // The port object is kept while the kind stays the same and is replaced only on a switch, with
    // the old one closed first.
    if (!port_ || bluetooth != bluetooth_) {
        if (port_) port_->close();
        port_ = bluetooth ? makeBluetooth_() : makeSerial_();
        bluetooth_ = bluetooth;
    }
    return port_->open(name);
}

void LinkPort::close() {
    if (port_) port_->close();
}

QString LinkPort::errorString() const {
    // Before any open there is no port, so it reports "not open".
    return port_ ? port_->errorString() : Msg(QStringLiteral("PortNotOpen"));
}

} // namespace quenda
