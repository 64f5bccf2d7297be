// The install and uninstall runs against a mock Bluetooth daemon on a private bus.
#include "bluetooth/bluetooth_ports.h"
#include "bluetooth/bluez_system.h"
#include "bluetooth/discover.h"
#include "bluetooth/mock_bluez.h"
#include "common/link_test_util.h"
#include "lang/texts.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quenda;
using namespace quenda::testing;

namespace {
// Two controller addresses that differ only in the last byte, used in the uninstall test.
const QString kCtl = QStringLiteral("11:22:33:44:55:66");
const QString kCtl2 = QStringLiteral("11:22:33:44:55:77");
// Builds the mock's object path from an address, e.g. 11:22:33:44:55:66 gives
// /org/bluez/hci0/dev_11_22_33_44_55_66.
QString devicePath(const QString& address) {
    return QStringLiteral("/org/bluez/hci0/dev_") +
           QString(address).replace(QLatin1Char(':'), QLatin1Char('_'));
}
// Looks a text up by key in the loaded language. Expectations therefore follow the English texts
// loaded in initTestCase.
QString msg(const char* key) {
    return Msg(QString::fromLatin1(key));
}
} // namespace

// The private bus lives for the whole test case. Each test gets a fresh mock daemon, a fresh
// recording window and a fresh host in init, and cleanup stops the daemon again.
class TestBluetoothMock : public QObject {
    Q_OBJECT

    std::unique_ptr<MockBluez> bus_;
    std::shared_ptr<DeviceState> state_;
    std::unique_ptr<RecordingWindow> window_;
    std::shared_ptr<HeadlessLinkHost> host_;

    // Runs one install or uninstall to its end with short pauses; returns its log.
    QStringList run(bool install, int pauseMs = 5) {
        // A new BluezSystem with its own PairingTarget per run, so no pairing state carries over
        // between two runs in one test.
        auto system = std::make_shared<BluezSystem>(
            std::make_shared<PairingTarget>(), BluezSystem::Options{2000, 5000, QStringLiteral("/agent")});
        // pauseMs is the pause between steps; the default of 5 ms keeps the retry loops short.
        auto d = std::make_shared<TthdDiscover>(host_, system, install, DiscoverTiming{pauseMs, 20});
        QString error;
        // Start and finish failures only produce warnings; the log checks that follow then fail on
        // their own.
        if (!d->Start(error)) qWarning() << error;
        if (!QTest::qWaitFor([&] { return d->Finished(); }, 20000)) qWarning() << "run did not finish";
        QStringList lines;
        host_->Inspect([&](LinkWindow&) { lines = window_->texts(QStringLiteral("log")); });
        return lines;
    }
    // countOf counts lines equal to the text, countStarting lines that begin with the prefix.
    int countOf(const QStringList& lines, const QString& text) { return int(lines.count(text)); }
    int countStarting(const QStringList& lines, const QString& prefix) {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString& l) { return l.startsWith(prefix); }));
    }

private slots:
    void initTestCase() {
        // The whole case is skipped, not failed, on machines without system python.
        if (!QFile::exists(QString::fromLatin1(MockBluez::kPython)))
            QSKIP("no system python for the mock daemon");
        // The private bus has to exist before anything in this process touches the system bus.
        bus_ = std::make_unique<MockBluez>();
        QVERIFY2(bus_->ok(), "dbus-daemon did not start");
        LoadLanguage(LanguageChoice::English);
    }
    void init() {
        // A missing dbusmock module shows up here, because no daemon ever registers org.bluez.
        QVERIFY2(bus_->startDaemon(), "mock daemon did not start (python3-dbusmock missing?)");
        state_ = std::make_shared<DeviceState>();
        window_ = std::make_unique<RecordingWindow>(state_);
        host_ = std::make_shared<HeadlessLinkHost>(*window_);
    }
    // Stopping the daemon after each test makes the next init start from an empty mock.
    void cleanup() { bus_->stopDaemon(); }

    // One controller among look-alikes: only it is paired, trusted and offered as a port.
    void installPairsOnlyTheExactName() {
        bus_->addAdapter();
        bus_->addDevice(kCtl, QStringLiteral("Drevanilux2"));
        // The look-alikes differ from the exact name only by a trailing space or by letter case,
        // and neither may be paired.
        bus_->addDevice(QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("Drevanilux2 "));
        bus_->addDevice(QStringLiteral("AA:00:00:00:00:02"), QStringLiteral("drevanilux2"));
        BluetoothPortList ports;
        QSignalSpy changed(&ports, &BluetoothPortList::changed);

        const QStringList log = run(true);
        QCOMPARE(log.first(), msg("DiscoverNearbyDevices"));
        QCOMPARE(log.last(), msg("DiscoveryCompleted"));
        // All three devices are detected and logged with their quoted names, but only one is
        // added, gets a serial port and starts installing, with no error lines at all.
        QCOMPARE(countStarting(log, QStringLiteral("Detected ")), 3);
        QVERIFY(log.contains(QStringLiteral("\"Drevanilux2 \"")));
        QVERIFY(log.contains(QStringLiteral("\"drevanilux2\"")));
        QCOMPARE(countOf(log, QStringLiteral("Adding \"Drevanilux2\" to the system...")), 1);
        QCOMPARE(countOf(log, msg("InstallSerialPort")), 1);
        QCOMPARE(countOf(log, msg("InstallationStarted")), 1);
        QCOMPARE(countStarting(log, QStringLiteral("Windows error")), 0);

        // The mock's own properties confirm that the exact-name device ended up both Paired and
        // Trusted.
        QCOMPARE(
            bus_->property(devicePath(kCtl), QStringLiteral("org.bluez.Device1"), QStringLiteral("Paired")),
            true);
        QCOMPARE(
            bus_->property(devicePath(kCtl), QStringLiteral("org.bluez.Device1"), QStringLiteral("Trusted")),
            true);
        for (const char* other : {"AA:00:00:00:00:01", "AA:00:00:00:00:02"})
            QCOMPARE(bus_->property(devicePath(QString::fromLatin1(other)),
                                    QStringLiteral("org.bluez.Device1"), QStringLiteral("Paired")),
                     false);
        // The port list hears of it from the daemon's signals.
        QTRY_COMPARE(ports.ports().value(0).path, QStringLiteral("bluetooth:11:22:33:44:55:66"));
        // Only the exact-name device becomes a port, and the port list emitted changed at least
        // once.
        QCOMPARE(ports.ports().size(), 1);
        QVERIFY(changed.count() >= 1);
    }

    void installSkipsPairedControllerButMakesItReachable() {
        bus_->addAdapter();
        bus_->addDevice(kCtl, QStringLiteral("Drevanilux2"));
        // Already paired beforehand, this device is reported as installed and is not added again,
        // yet the run still makes it Trusted.
        bus_->pairDevice(kCtl);
        const QStringList log = run(true);
        QVERIFY(log.contains(QStringLiteral("\"Drevanilux2\", installed")));
        QCOMPARE(countStarting(log, QStringLiteral("Adding ")), 0);
        QCOMPARE(countOf(log, msg("InstallationStarted")), 0);
        QCOMPARE(
            bus_->property(devicePath(kCtl), QStringLiteral("org.bluez.Device1"), QStringLiteral("Trusted")),
            true);
    }

    // Unusable descriptions: a device with no name is asked ten times, one without an
    // address or flags is reported with the error line; neither stops the run.
    void installSkipsBadDevices() {
        bus_->addAdapter();
        // An empty name makes the run re-read the device kNameTries times, with one NoDeviceName
        // line per read.
        bus_->addDevice(QStringLiteral("AA:00:00:00:00:03"), QString());
        // This object has only a Name property. Reading it fails with InvalidArgs, which is logged
        // once together with its path.
        QVERIFY(bus_->addBareDevice(QStringLiteral("/org/bluez/hci0/dev_bare"),
                                    QStringLiteral("{'Name':'Drevanilux2'}")));
        bus_->addDevice(kCtl, QStringLiteral("Drevanilux2"));
        const QStringList log = run(true);
        QCOMPARE(countOf(log, msg("NoDeviceName")), TthdDiscover::kNameTries);
        QVERIFY(
            countStarting(
                log,
                QStringLiteral(
                    "Windows error org.freedesktop.DBus.Error.InvalidArgs: \"/org/bluez/hci0/dev_bare")) ==
            1);
        // The good controller behind the two bad ones still installs, and the run ends normally.
        QCOMPARE(countOf(log, msg("InstallationStarted")), 1);
        QCOMPARE(log.last(), msg("DiscoveryCompleted"));
    }

    void missingOrSwitchedOffBluetooth() {
        // With no adapter at all, the run logs the NotAvailable error and the BluetoothAvailable
        // hint, then completes.
        QStringList log = run(true);
        QCOMPARE(log,
                 (QStringList{
                     msg("DiscoverNearbyDevices"),
                     QStringLiteral("Windows error org.bluez.Error.NotAvailable: \"No Bluetooth adapter\"."),
                     msg("BluetoothAvailable"), msg("DiscoveryCompleted")}));
        const QString adapter = bus_->addAdapter();
        // An adapter that exists but is switched off must also give the hint, as the third line.
        QVERIFY(bus_->setProperty(adapter, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered"),
                                  false));
        // Clears the recorded events, so the next run's log starts again at index 0.
        host_->Inspect([&](LinkWindow&) { window_->events.clear(); });
        log = run(true);
        QCOMPARE(log.value(2), msg("BluetoothAvailable"));
        // No daemon at all: the bus's own error, and the run still completes.
        bus_->stopDaemon();
        host_->Inspect([&](LinkWindow&) { window_->events.clear(); });
        // An uninstall run with no daemon gives exactly three lines, with the bus's ServiceUnknown
        // error in the middle.
        log = run(false);
        QCOMPARE(log.size(), 3);
        QVERIFY2(log[1].startsWith(QStringLiteral("Windows error org.freedesktop.DBus.Error.ServiceUnknown")),
                 qPrintable(log[1]));
        QCOMPARE(log.last(), msg("RemovalCompleted"));
    }

    // The daemon goes away while the run waits for a name: error lines, then the end.
    void daemonVanishingMidRun() {
        bus_->addAdapter();
        bus_->addDevice(QStringLiteral("AA:00:00:00:00:03"), QString());
        auto system = std::make_shared<BluezSystem>(
            std::make_shared<PairingTarget>(), BluezSystem::Options{2000, 5000, QStringLiteral("/agent")});
        // Pauses of 100 ms leave time to stop the daemon between the name retries.
        auto d = std::make_shared<TthdDiscover>(host_, system, true, DiscoverTiming{100, 20});
        QString error;
        QVERIFY(d->Start(error));
        // Waits for the first NoDeviceName line, so the daemon disappears in the middle of the run
        // and not before it.
        QVERIFY(host_->WaitUntil(
            [](LinkWindow& w) {
                return static_cast<RecordingWindow&>(w).count(QStringLiteral("log"), msg("NoDeviceName")) >=
                       1;
            },
            10000));
        bus_->stopDaemon();
        QVERIFY(QTest::qWaitFor([&] { return d->Finished(); }, 20000));
        QStringList log;
        host_->Inspect([&](LinkWindow&) { log = window_->texts(QStringLiteral("log")); });
        // Counted as at least one, because each step left in the run may hit the missing service.
        QVERIFY(countStarting(
                    log, QStringLiteral("Windows error org.freedesktop.DBus.Error.ServiceUnknown")) >= 1);
        QCOMPARE(log.last(), msg("DiscoveryCompleted"));
    }

    void uninstallRemovesIdleControllersOnly() {
        bus_->addAdapter();
        // Three devices share the name: kCtl is paired and idle, kCtl2 is paired and connected,
        // and the third is not paired.
        bus_->addDevice(kCtl, QStringLiteral("Drevanilux2"));
        bus_->pairDevice(kCtl);
        bus_->addDevice(kCtl2, QStringLiteral("Drevanilux2"));
        bus_->pairDevice(kCtl2);
        bus_->connectDevice(kCtl2);
        bus_->addDevice(QStringLiteral("AA:00:00:00:00:04"), QStringLiteral("Drevanilux2"));
        const QStringList log = run(false);
        QCOMPARE(log.first(), msg("ListingInstalledDevices"));
        QVERIFY(log.contains(QStringLiteral("AA:00:00:00:00:04, \"Drevanilux2\", not installed")));
        QVERIFY(log.contains(kCtl2 + QStringLiteral(", \"Drevanilux2\", connected")));
        // The connected controller is polled kInUsePolls times, with one DeviceInUse line each,
        // and is then left paired; only kCtl is uninstalled.
        QCOMPARE(countOf(log, msg("DeviceInUse")), TthdDiscover::kInUsePolls);
        QCOMPARE(countOf(log, msg("UninstallSuccessful")), 1);
        QCOMPARE(log.last(), msg("RemovalCompleted"));
        // kCtl's object is gone, so reading its Address gives an invalid QVariant.
        QVERIFY(
            !bus_->property(devicePath(kCtl), QStringLiteral("org.bluez.Device1"), QStringLiteral("Address"))
                 .isValid());
        QCOMPARE(
            bus_->property(devicePath(kCtl2), QStringLiteral("org.bluez.Device1"), QStringLiteral("Paired")),
            true);
    }

    // The agent gives the passkey to the device being paired and to no other.
    void agentAnswersOnlyTheDeviceBeingPaired() {
        auto target = std::make_shared<PairingTarget>();
        // The agent is exported on this process's system-bus connection. The probe below uses a
        // second connection to the same private bus, so the requests arrive as from another
        // client.
        BluezAgent agent(target);
        QVERIFY(agent.Export());
        auto other = QDBusConnection::connectToBus(bus_->address(), QStringLiteral("probe"));
        const QString me = QDBusConnection::systemBus().baseService();
        QDBusInterface probe(me, QString::fromLatin1(BluezAgent::kPath), QStringLiteral("org.bluez.Agent1"),
                             other);
        const auto ask = [&](const QString& method, const QString& device) {
            // An async call with qWaitFor keeps the event loop running, so the agent in this same
            // process can answer the request.
            QDBusPendingCall call = probe.asyncCall(method, QVariant::fromValue(QDBusObjectPath(device)));
            (void)QTest::qWaitFor([&] { return call.isFinished(); }, 5000);
            return call.reply();
        };
        QDBusMessage r = ask(QStringLiteral("RequestPinCode"), devicePath(kCtl));
        // Before any target is set, every request is rejected.
        QCOMPARE(r.errorName(), QStringLiteral("org.bluez.Error.Rejected"));
        target->set(devicePath(kCtl));
        r = ask(QStringLiteral("RequestPinCode"), devicePath(kCtl));
        // Once the target is set, both the PIN and the passkey request for that path return the
        // same code, once as text and once as a number.
        QCOMPARE(r.arguments().value(0).toString(), QStringLiteral("8642"));
        r = ask(QStringLiteral("RequestPasskey"), devicePath(kCtl));
        QCOMPARE(r.arguments().value(0).toUInt(), 8642u);
        // A different device path is still rejected while the target points at kCtl.
        QCOMPARE(ask(QStringLiteral("RequestPinCode"), devicePath(kCtl2)).errorName(),
                 QStringLiteral("org.bluez.Error.Rejected"));
        // Drops the named connection so that a later connectToBus under the same name starts
        // fresh.
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    }
};

// A core application without GUI provides the event loop for the D-Bus calls and the waits.
QTEST_GUILESS_MAIN(TestBluetoothMock)
#include "test_bluetooth_mock.moc"
