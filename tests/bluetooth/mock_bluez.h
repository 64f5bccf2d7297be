// A private bus standing in for the system bus, with a mock Bluetooth daemon on it
// (python3-dbusmock's bluez5 template). Construct it before anything in the process
// touches the system bus: the bus address is read once.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QTest>

namespace quenda::testing {

// Owns two child processes: a private dbus-daemon, and a python dbusmock daemon that runs on it
// and is restarted per test. The mock controls reach the daemon through
// QDBusConnection::systemBus(), which points at the private bus.
class MockBluez {
public:
    // An absolute path, so the test case can check for the file and skip when it is absent.
    static constexpr char kPython[] = "/usr/bin/python3";

    // Starts the bus; ok() tells whether it runs.
    MockBluez() {
        // The private bus runs with the session configuration but is exported as the system bus.
        // --print-address=1 makes it write its address to stdout, where the constructor reads it.
        bus_.setProgram(QStringLiteral("dbus-daemon"));
        bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        bus_.start();
        if (!bus_.waitForStarted(5000)) return;
        // Waits at most 50 × 100 ms for the address line. If none comes, address_ stays empty and
        // ok() reports false.
        for (int i = 0; i < 50 && !bus_.canReadLine(); ++i)
            bus_.waitForReadyRead(100);
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        // The variable is set only when an address was read. It must be in place before the
        // process first calls QDBusConnection::systemBus().
        if (!address_.isEmpty()) qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    }
    ~MockBluez() {
        // The mock daemon stops first, while the bus still runs, so stopDaemon can see the name
        // leave the bus; only then is the bus killed.
        stopDaemon();
        bus_.kill();
        bus_.waitForFinished(2000);
    }

    bool ok() const { return !address_.isEmpty(); }
    QString address() const { return address_; }

    // A fresh daemon with no adapter and no device.
    bool startDaemon() {
        // Stopping any earlier daemon first means each test starts with no adapter and no device.
        stopDaemon();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child gets the private bus address in its environment, so the mock registers
        // org.bluez there.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        daemon_.setProcessEnvironment(env);
        daemon_.setProgram(QString::fromLatin1(kPython));
        daemon_.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                              QStringLiteral("--template"), QStringLiteral("bluez5")});
        // The daemon's error output goes to the test's own stderr, so dbusmock failures show up in
        // the test output.
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) return false;
        // A started process is not enough: success means org.bluez appeared on the bus within 10
        // s.
        return QTest::qWaitFor([] { return registered(); }, 10000);
    }
    void stopDaemon() {
        // Returns at once when no daemon runs, so calling it twice (from cleanup and from the
        // destructor) is harmless.
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        // Sends terminate first and kills only after 3 s. Afterwards it waits for org.bluez to
        // leave the bus, so the next startDaemon's registered() check cannot see the old daemon; a
        // timeout there is ignored.
        if (!daemon_.waitForFinished(3000)) {
            daemon_.kill();
            daemon_.waitForFinished(2000);
        }
        (void)QTest::qWaitFor([] { return !registered(); }, 3000);
    }
    static bool registered() {
        // Asks the bus itself whether any connection currently owns the org.bluez name.
        return QDBusConnection::systemBus()
            .interface()
            ->isServiceRegistered(QStringLiteral("org.bluez"))
            .value();
    }

    // ---- The daemon's mock controls ----
    QString addAdapter(const QString& name = QStringLiteral("hci0")) {
        return mock(QStringLiteral("AddAdapter"), {name, QStringLiteral("test computer")});
    }
    // Returns the device's object path.
    QString addDevice(const QString& address, const QString& name,
                      const QString& adapter = QStringLiteral("hci0")) {
        return mock(QStringLiteral("AddDevice"), {adapter, address, name});
    }
    void pairDevice(const QString& address) {
        mock(QStringLiteral("PairDevice"), {QStringLiteral("hci0"), address, 0});
    }
    void connectDevice(const QString& address) {
        mock(QStringLiteral("ConnectDevice"), {QStringLiteral("hci0"), address});
    }
    // An object with the device interface but only the given properties.
    bool addBareDevice(const QString& path, const QString& pythonProps) {
        // A one-shot python client on the private bus: argv[1] is the bus address and argv[2] the
        // object path. pythonProps is pasted into the script as a Python dict literal, and the
        // object gets an empty method list. True only if the script exits with 0 within 10 s.
        QProcess p;
        p.start(QString::fromLatin1(kPython),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "import dbus,sys; b=dbus.bus.BusConnection(sys.argv[1]); "
                     "m=dbus.Interface(b.get_object('org.bluez','/'),'org.freedesktop.DBus.Mock'); "
                     "m.AddObject(sys.argv[2],'org.bluez.Device1',%1,dbus.Array([],signature='(ssss)'))")
                     .arg(pythonProps),
                 address_, path});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    QVariant property(const QString& path, const QString& iface, const QString& name) {
        QDBusInterface props(QStringLiteral("org.bluez"), path,
                             QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::systemBus());
        // An invalid reply becomes a null QVariant; tests check for a removed object with
        // isValid().
        QDBusReply<QVariant> r = props.call(QStringLiteral("Get"), iface, name);
        return r.isValid() ? r.value() : QVariant();
    }
    bool setProperty(const QString& path, const QString& iface, const QString& name, const QVariant& value) {
        QDBusInterface props(QStringLiteral("org.bluez"), path,
                             QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::systemBus());
        // Set needs the value wrapped in a QDBusVariant. Success means a reply came back rather
        // than an error message.
        return props.call(QStringLiteral("Set"), iface, name, QVariant::fromValue(QDBusVariant(value)))
                   .type() == QDBusMessage::ReplyMessage;
    }

private:
    QString mock(const QString& method, const QVariantList& args) {
        QDBusInterface m(QStringLiteral("org.bluez"), QStringLiteral("/"), QStringLiteral("org.bluez.Mock"),
                         QDBusConnection::systemBus());
        // A blocking call. Errors are only logged; the first reply argument is returned as a
        // string, which the controls hand back, e.g. as the object path from addDevice.
        const QDBusMessage r = m.callWithArgumentList(QDBus::Block, method, args);
        if (r.type() == QDBusMessage::ErrorMessage) qWarning() << method << r.errorMessage();
        return r.arguments().value(0).toString();
    }

    QProcess bus_;
    QProcess daemon_;
    QString address_;
};

} // namespace quenda::testing
