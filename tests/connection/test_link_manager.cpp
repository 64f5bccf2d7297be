// The rules that choose the port and start, switch and stop the link, without a window.
#include "common/link_test_util.h"
#include "common/port_records.h"
#include "common/scripted_port.h"
#include "connection/link_manager.h"
#include "lang/texts.h"
#include "link/qt_serial_port.h"
#include "sim/simulator.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quenda;
using testing::LinkRig;
using testing::listedPort;
using testing::PortTap;
using testing::ScriptedPort;
using testing::TappedPort;
using testing::usbAdapter;

namespace {
// A manager over a port list the test changes. Its links are stand-ins that record
// where they were started, unless the test asks for real ones.
struct Rig {
    enum class Links { StandIn, Silent, Refused, Serial };

    LinkRig linkRig;
    std::shared_ptr<PortTap> tap = std::make_shared<PortTap>();
    std::shared_ptr<PortRecords> attached = std::make_shared<PortRecords>();
    QStringList started, backups, logged, carried;
    int otherDevices = 0; // links started on another port than the last one
    Links links = Links::StandIn;
    std::unique_ptr<LinkManager> manager;

    explicit Rig(PortRecords ports = {}, bool demoWhenIdle = false) {
        *attached = std::move(ports);
        LinkManager::Options o;
        o.makeLink = [this](const QString& port, bool debug) -> std::shared_ptr<TthdCom> {
            started << port;
            if (links == Links::StandIn) return nullptr;
            TthdCom::Options lo;
            if (links == Links::Serial) {
                // Real ports with the product's waits; a read gives up after a second.
                lo.makePort = [t = tap] {
                    return std::make_unique<TappedPort>(std::make_shared<QtSerialPort>(1000), t);
                };
                linkRig.startLink(port, debug, std::move(lo));
                return linkRig.link;
            }
            // A silent device: the link keeps identifying.
            auto scripted = std::make_shared<ScriptedPort>();
            if (links == Links::Refused) scripted->refuseOpens(QStringLiteral("Permission denied"));
            lo.makePort = [scripted, t = tap] { return std::make_unique<TappedPort>(scripted, t); };
            lo.timing = LinkTiming{1, 25, 20, 20};
            linkRig.startLink(port, debug, std::move(lo));
            return linkRig.link;
        };
        o.enumerate = [a = attached] { return *a; };
        o.writeBackup = [this](const QString& port) { backups << port; };
        o.otherDevice = [this] { ++otherDevices; };
        o.carryBackups = [this](const QString& from, const QString& to) {
            carried << from + QStringLiteral(" > ") + to;
        };
        o.log = [this](const QString& text) { logged << text; };
        o.demoWhenIdle = demoWhenIdle;
        manager = std::make_unique<LinkManager>(std::move(o));
    }
    LinkManager* operator->() { return manager.get(); }
    // A start of the tool: the remembered port read, then the launch rule.
    void launch() {
        manager->loadRememberedPort();
        manager->startAtLaunch(false);
    }
    bool logs(const QString& text) const { return logged.join(QLatin1Char('\n')).contains(text); }
};

QString remembered() {
    QString port;
    LoadLastPort(port, {});
    return port;
}

// Ports as short names: "/dev/<name>" with a description.
PortRecord at(const char* name, const char* description = "") {
    return listedPort(QStringLiteral("/dev/") + QLatin1String(name), QLatin1String(description));
}
} // namespace

class TestLinkManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadLanguage(LanguageChoice::English); }
    void init() { ForgetLastPort(); }

    // At launch with nothing given or remembered: nothing while a port is attached, the
    // demo device when none is, which is no choice of the user's and is not remembered.
    // A demo the user chose is, under its own name (also as an older version wrote it),
    // and its backups go there, but an adapter attached at the next start wins over it.
    // A remembered port is started even when it is absent (automaticChoice... below).
    void launchOnTheDemoDevice() {
        {
            Rig r({at("ttyUSB1", "b")}, true);
            r->startAtLaunch(false);
            QVERIFY(r.started.isEmpty() && !r->running());
        }
        {
            Rig r({at("ttyS0")}, true);
            r->startAtLaunch(false);
            QVERIFY(r.logs(Msg(QStringLiteral("NoHardwareStartingDemo"))));
            QVERIFY(r->demoActive() && r->running());
            QCOMPARE(r->port(), QStringLiteral("demo"));
            QVERIFY(r.started.size() == 1 && r.started[0].startsWith(QStringLiteral("/dev/pts/")));
            r->rememberPort();
            QVERIFY(remembered().isEmpty());
            r->startDemo(); // the user's choice of the demo that already runs
            QCOMPARE(r.started.size(), 1);
            QCOMPARE(remembered(), QStringLiteral("demo"));
            r->stop();
            QCOMPARE(r.backups.last(), QStringLiteral("demo"));
        }
        for (const char* old : {"demo", "-demo"}) {
            SaveLastPort(QString::fromLatin1(old), {});
            Rig r({at("ttyS0")}, true);
            r.launch();
            QVERIFY(r->demoActive());
            QCOMPARE(r.started.size(), 1);
        }
        Rig r({at("ttyS0"), at("ttyUSB0", "adapter")}, true);
        r.launch();
        QVERIFY(!r->demoActive());
        QCOMPARE(r.started, QStringList{"/dev/ttyUSB0"});
        QVERIFY(
            r.logs(MsgFmt(QStringLiteral("AdapterBeforeDemo"), {QStringLiteral("ttyUSB0 \u2014 adapter")})));
    }

    // Two controllers whose adapters swap device paths between starts: the tool goes
    // back to the one it remembers, under the same name for its backups; a replug
    // under a new path is the same controller coming back (its pending edits stay), and
    // another adapter that takes its old path is not it.
    void theRememberedControllerWhereverItIs() {
        const PortRecord tankA = usbAdapter(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A50285BI"),
                                            QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        const PortRecord tankB = usbAdapter(QStringLiteral("/dev/ttyUSB1"), QStringLiteral("B7711C2D"));
        const PortRecord bt =
            listedPort(QStringLiteral("bluetooth:00:11:22:33:44:55"), QStringLiteral("Drevanilux2"));
        const QString a = StableName(tankA), b = StableName(tankB);
        const auto moved = [](PortRecord p, const char* path) {
            p.path = QString::fromLatin1(path);
            return p;
        };
        {
            Rig first({tankA, tankB, bt});
            first->choosePort(a);
            QCOMPARE(first.started, QStringList{a});
            QCOMPARE(first->devicePath(), QStringLiteral("/dev/ttyUSB0"));
            first->rememberPort();
            first->stop();
            QCOMPARE(first.backups.last(), a);
        }
        QCOMPARE(remembered(), a);

        Rig r({moved(tankB, "/dev/ttyUSB0"), moved(tankA, "/dev/ttyUSB1"), bt});
        r.launch();
        QCOMPARE(r.started, QStringList{a});
        QCOMPARE(r->port(), a); // the caption and the status panel name it so
        QCOMPARE(r->devicePath(), QStringLiteral("/dev/ttyUSB1"));
        QVERIFY(r.logs(MsgFmt(QStringLiteral("PortAtNewPath"),
                              {a, QStringLiteral("/dev/ttyUSB1"), QStringLiteral("/dev/ttyUSB0")})));
        const int devices = r.otherDevices;

        // Unplugged; the link gives up. Another adapter appears at its old path: not it.
        *r.attached = {moved(tankB, "/dev/ttyUSB1"), bt};
        r->stop();
        r->portsArrived({b});
        QCOMPARE(r.started.last(), b); // the new-port rule, as another device
        QVERIFY(!r.logs(Msg(QStringLiteral("PortIsBack")).section(QLatin1Char(':'), 0, 0)));
        QCOMPARE(r.otherDevices, devices + 1);
        r->stop();
        r->setPort(a);
        // The controller is back under a path it never had.
        *r.attached = {moved(tankB, "/dev/ttyUSB1"), bt, moved(tankA, "/dev/ttyUSB2")};
        r->portsArrived({a});
        QCOMPARE(r.started.last(), a);
        QCOMPARE(r->devicePath(), QStringLiteral("/dev/ttyUSB2"));
        QVERIFY(r.logs(MsgFmt(QStringLiteral("PortIsBack"), {PortLabel(moved(tankA, "/dev/ttyUSB2"))})));
        QVERIFY(r.logs(MsgFmt(QStringLiteral("PortAtNewPath"),
                              {a, QStringLiteral("/dev/ttyUSB2"), QStringLiteral("/dev/ttyUSB1")})));
        r->rememberPort();
        QString path;
        QVERIFY(LoadLastPort(path, {}, &path));
        QCOMPARE(path, QStringLiteral("/dev/ttyUSB2"));

        // A Bluetooth controller is known by its address.
        r->choosePort(StableName(bt));
        QCOMPARE(r.started.last(), QStringLiteral("bluetooth:00:11:22:33:44:55"));
        QCOMPARE(r.backups.last(), a);
        QVERIFY(r.carried.isEmpty());
    }

    // A port remembered by an older version by its device path (or a typed one) takes
    // its stable name where it is found; a remembered one has its backups carried over
    // once, a typed one never (its path's backups may be another controller's). A path the
    // system does not list (a terminal) stays as it is.
    void oldRememberedPathTakesTheStableName() {
        const PortRecord adapter = usbAdapter(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A50285BI"));
        const QString stable = StableName(adapter);
        SaveLastPort(QStringLiteral("ttyUSB0 (FT232R USB UART)"), {});
        {
            Rig r({adapter});
            r.launch();
            QCOMPARE(r.started, QStringList{stable});
            QCOMPARE(r.carried, QStringList{QStringLiteral("ttyUSB0 (FT232R USB UART) > ") + stable});
            r->rememberPort();
        }
        QCOMPARE(remembered(), stable);
        const PortRecord other = usbAdapter(QStringLiteral("/dev/ttyUSB1"), QStringLiteral("B7711C2D"));
        Rig r({adapter, other});
        r.launch();
        QVERIFY(r.carried.isEmpty());
        r->connectTo(QStringLiteral("/dev/ttyUSB0")); // typed: the same controller
        QCOMPARE(r.started, QStringList{stable});
        r->connectTo(QStringLiteral("/dev/ttyUSB1")); // typed: another one, never remembered
        QCOMPARE(r.started.last(), StableName(other));
        r->connectTo(QStringLiteral("/dev/pts/9"));
        QCOMPARE(r.started.last(), QStringLiteral("/dev/pts/9"));
        QCOMPARE(r->port(), QStringLiteral("/dev/pts/9"));
        QVERIFY(r.carried.isEmpty());
        QCOMPARE(r.otherDevices, 3); // the first start, the other adapter and the terminal
    }

    // A pick of the current port does nothing, not even a backup; another port gets the
    // backup of the one it leaves and a new link once the old one has ended.
    void pickingAPort() {
        Rig r({at("ttyUSB1", "b"), at("ttyUSB2", "c")});
        r.links = Rig::Links::Silent;
        QSignalSpy portChanged(r.manager.get(), &LinkManager::portChanged);
        r->choosePort(QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(r.started, QStringList{"/dev/ttyUSB1"});
        QCOMPARE(portChanged.size(), 1);
        QVERIFY(r->running());
        const std::shared_ptr<TthdCom> first = r.linkRig.link;
        r.backups.clear();
        r->choosePort(QStringLiteral("/dev/ttyUSB1"));
        QVERIFY(r.backups.isEmpty());
        QCOMPARE(r.started.size(), 1);

        r->choosePort(QStringLiteral("/dev/ttyUSB2"));
        QCOMPARE(r.backups, QStringList{"/dev/ttyUSB1"});
        QVERIFY(r->running());
        QCOMPARE(portChanged.last().first().toString(), QStringLiteral("/dev/ttyUSB2"));
        QTRY_VERIFY_WITH_TIMEOUT(r.tap->openedNames().contains(QStringLiteral("/dev/ttyUSB2")), 5000);
        QVERIFY(first->Finished()); // before the new link started: they share the state
        QCOMPARE(r.started, (QStringList{"/dev/ttyUSB1", "/dev/ttyUSB2"}));
        r->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!r->running(), 5000);
        r.backups.clear();
        r->choosePort(QStringLiteral("/dev/ttyUSB2")); // still the current port
        QVERIFY(r.backups.isEmpty() && !r->running());

        // A link that ended by itself (its port refused) is not running: a pick makes a
        // new one.
        r.links = Rig::Links::Refused;
        r->choosePort(QStringLiteral("/dev/ttyUSB1"));
        QTRY_VERIFY_WITH_TIMEOUT(r->link()->Finished(), 5000);
        QVERIFY(!r->running());
        TthdCom* ended = r->link();
        r.links = Rig::Links::Silent;
        r.backups.clear();
        r->choosePort(QStringLiteral("/dev/ttyUSB2"));
        QCOMPARE(r.backups, QStringList{"/dev/ttyUSB1"}); // never under the port it goes to
        QVERIFY(r->link() != ended);
        QCOMPARE(r.started.last(), QStringLiteral("/dev/ttyUSB2"));
        QVERIFY(r->running());
    }

    // The port chosen last is the one the link connects to, however busy the old link:
    // chosen while it still tries to open an absent port, or right after a Disconnect
    // while it waits for a silent device's reply (and then once more).
    void theLastChosenPortWinsOverABusyLink() {
        Rig r;
        r.links = Rig::Links::Serial;
        sim::Simulator device;
        sim::SimConfig silentConfig;
        silentConfig.server.faults.silent = true;
        sim::Simulator silent(silentConfig);
        QVERIFY(device.start() && silent.start());
        const auto heard = [](sim::Simulator& s) { return s.server().received().size(); };

        r->connectTo(QStringLiteral("/dev/nonexistent-port"));
        QVERIFY(r.linkRig.untilEvent(QStringLiteral("log"))); // its first open failed
        r->connectTo(device.portPath());
        QTRY_VERIFY_WITH_TIMEOUT(heard(device) > 0, 4000);

        r->connectTo(silent.portPath());
        QTRY_VERIFY_WITH_TIMEOUT(heard(silent) > 0, 4000); // its link waits for the reply
        r.backups.clear();
        r->userDisconnect();
        r->connectTo(QStringLiteral("/dev/nonexistent-port")); // after the silent link has ended
        r->rememberPort();
        const auto before = heard(device);
        const int devicesBefore = r.otherDevices;
        r->connectTo(device.portPath());
        QTRY_VERIFY_WITH_TIMEOUT(heard(device) > before, 4000);
        QVERIFY(r->running());
        // The backups and the remembered port name the port the state was read on, never
        // one whose link never started.
        QCOMPARE(r.backups, QStringList(3, silent.portPath()));
        QCOMPARE(remembered(), silent.portPath());
        QCOMPARE(r.otherDevices, devicesBefore + 1);
    }

    // Disconnect forgets the remembered port; nothing starts by itself afterwards (new
    // ports, resume) until the user connects again.
    void disconnectBlocksAutomaticReconnects() {
        Rig r({at("ttyUSB1", "b")});
        r->connectTo(QStringLiteral("ttyUSB1"));
        r->rememberPort();
        QCOMPARE(remembered(), QStringLiteral("/dev/ttyUSB1"));
        r.backups.clear();
        r->userDisconnect();
        QVERIFY(!r->running());
        QVERIFY(r->port().isEmpty());
        QVERIFY(remembered().isEmpty());
        QCOMPARE(r.backups, QStringList{"/dev/ttyUSB1"});
        *r.attached << at("ttyUSB4", "late");
        r->portsArrived({"/dev/ttyUSB4"});
        r->systemResuming();
        QCOMPARE(r.started.size(), 1);
        // A connection the user makes lifts the block.
        r->choosePort(QStringLiteral("/dev/ttyUSB1"));
        *r.attached = {};
        r->stop();
        *r.attached = {at("ttyACM0", "new")};
        r->portsArrived({"/dev/ttyACM0"});
        QCOMPARE(r.started, (QStringList{"/dev/ttyUSB1", "/dev/ttyUSB1", "/dev/ttyACM0"}));
    }

    // Standby stops the link (with its backup); waking starts it again on the same port.
    void suspendAndResume() {
        Rig r({at("ttyUSB1", "b")});
        r->connectTo(QStringLiteral("/dev/ttyUSB1"));
        r.backups.clear();
        r->systemSuspending();
        QVERIFY(!r->running());
        QCOMPARE(r.backups, QStringList{"/dev/ttyUSB1"});
        QVERIFY(r.logs(Msg(QStringLiteral("SystemSuspending"))));
        r->systemResuming();
        QVERIFY(r->running());
        QCOMPARE(r.started, (QStringList{"/dev/ttyUSB1", "/dev/ttyUSB1"}));
    }

    // The log's double click: nothing while a link runs; the remembered port as listed
    // when it is attached, else the newest port that may be chosen.
    void doubleClickIntoTheLog() {
        SaveLastPort(QStringLiteral("ttyUSB1"), {});
        Rig r({at("ttyUSB1", "b"), at("ttyACM0", "a")});
        r->reconnect();
        QCOMPARE(r.started, QStringList{"/dev/ttyUSB1"});
        r->reconnect();
        QCOMPARE(r.started.size(), 1);
        r->stop();
        *r.attached = {at("ttyACM0", "a"), at("ttyUSB2", "c"), at("ttyS0")};
        r->reconnect();
        QCOMPARE(r.started.last(), QStringLiteral("/dev/ttyUSB2"));
        QVERIFY(r.logs(QStringLiteral("Most recently added: ttyUSB2 \u2014 c")));
    }

    // Reconnecting never lands on a legacy on-board port, and "newest" is the port
    // that appeared last, not the last one the system lists.
    void automaticChoiceSkipsOnboardPortsAndTakesTheNewest() {
        SaveLastPort(QStringLiteral("ttyUSB7 (gone)"), {});
        Rig r({at("ttyUSB1", "b"), at("ttyS0")});
        r.launch();
        QCOMPARE(r.started, QStringList{"ttyUSB7 (gone)"});
        r->stop(); // it found nothing there
        r.started.clear();
        *r.attached = {at("ttyS0")};
        r->reconnect();
        QVERIFY(r.started.isEmpty());
        QVERIFY(r.logs(Msg(QStringLiteral("NoPortToChoose"))));

        *r.attached = {at("ttyS0"), at("ttyUSB1", "b")};
        r->listPorts();
        QVERIFY(r.started.isEmpty());
        // The system lists the new adapter first.
        *r.attached = {at("ttyACM0", "new"), at("ttyUSB1", "b"), at("ttyS0")};
        r->portsArrived({"/dev/ttyACM0"});
        QCOMPARE(r.started, QStringList{"/dev/ttyACM0"});
        // The list keeps the order in which they appeared.
        r->stop();
        r->listPorts();
        QCOMPARE(r->ports(), (PortRecords{at("ttyS0"), at("ttyUSB1", "b"), at("ttyACM0", "new")}));
    }

    // A port that comes back is taken again; while a link runs, arrivals are ignored.
    void returningPortReconnects() {
        Rig r({at("ttyS0"), at("rfcomm0")});
        r->setPort(QStringLiteral("rfcomm0"));
        r->startAtLaunch(false);
        QCOMPARE(r.started, QStringList{"/dev/rfcomm0"});
        *r.attached << at("ttyUSB9", "busy");
        r->portsArrived({"/dev/ttyUSB9"});
        QCOMPARE(r.started.size(), 1);
        QCOMPARE(r->port(), QStringLiteral("/dev/rfcomm0"));
        // The adapter goes; the link gives up; another port appears, then the adapter is back.
        *r.attached = {at("ttyS0")};
        r->stop();
        *r.attached = {at("ttyS0"), at("ttyUSB3", "other")};
        r->portsArrived({"/dev/ttyUSB3"});
        QCOMPARE(r.started.last(), QStringLiteral("/dev/ttyUSB3")); // the new-port rule
        r->stop();
        r->setPort(QStringLiteral("rfcomm0"));
        *r.attached = {at("ttyS0"), at("ttyUSB3", "other"), at("rfcomm0")};
        r->portsArrived({"/dev/rfcomm0"});
        QCOMPARE(r.started.last(), QStringLiteral("/dev/rfcomm0"));
        QVERIFY(r.logs(MsgFmt(QStringLiteral("PortIsBack"), {QStringLiteral("rfcomm0")})));
    }

    // A port given by a link (as the system's stable ones are) is opened where the link
    // leads at each try: the device comes back on another terminal, the link is moved
    // there, and the same link reconnects without being told.
    void theLinkLooksThePathUpAtEveryTry() {
        Rig r;
        r.links = Rig::Links::Serial;
        auto first = std::make_unique<sim::Simulator>();
        QVERIFY(first->start());
        QTemporaryDir dir;
        const QString stable = dir.filePath(QStringLiteral("usb-controller"));
        QVERIFY(QFile::link(first->portPath(), stable));
        r->connectTo(stable);
        QTRY_VERIFY_WITH_TIMEOUT(first->server().received().size() > 0, 4000);
        QCOMPARE(r.tap->openedNames(), QStringList{first->portPath()});
        QCOMPARE(r->port(), stable);

        sim::Simulator second;
        QVERIFY(second.start());
        first.reset(); // unplugged
        QVERIFY(QFile::remove(stable) && QFile::link(second.portPath(), stable));
        QTRY_VERIFY_WITH_TIMEOUT(second.server().received().size() > 0, 15000);
        QCOMPARE(r.tap->openedNames().last(), second.portPath());
        QCOMPARE(r.started, QStringList{stable}); // one link throughout
        r->stop();
    }
};

QTEST_GUILESS_MAIN(TestLinkManager)
#include "test_link_manager.moc"
