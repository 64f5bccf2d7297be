// The rules that choose the port and start, switch and stop the link, without a window.
#include "common/link_test_util.h"
#include "common/scripted_port.h"
#include "lang/texts.h"
#include "link/link_manager.h"
#include "link/qt_serial_port.h"
#include "sim/simulator.h"

#include <QSignalSpy>
#include <QTest>

using namespace quenda;
using testing::LinkRig;
using testing::PortTap;
using testing::ScriptedPort;
using testing::TappedPort;

namespace {
// A manager over a port list the test changes. Its links are stand-ins that record
// where they were started, unless the test asks for real ones.
struct Rig {
    enum class Links { StandIn, Silent, NeverOpen, Serial };

    LinkRig linkRig;
    std::shared_ptr<PortTap> tap = std::make_shared<PortTap>();
    std::shared_ptr<QStringList> attached = std::make_shared<QStringList>();
    QStringList started, backups, logged;
    int otherDevices = 0; // links started on another port than the last one
    Links links = Links::StandIn;
    std::unique_ptr<LinkManager> manager;

    explicit Rig(QStringList ports = {}, bool demoWhenIdle = false) {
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
            if (links == Links::NeverOpen)
                for (int i = 0; i < TthdCom::kOpenAttempts; ++i)
                    scripted->failNextOpen(QStringLiteral("no such port"));
            lo.makePort = [scripted, t = tap] { return std::make_unique<TappedPort>(scripted, t); };
            lo.timing = LinkTiming{1, 1, 20, 20};
            linkRig.startLink(port, debug, std::move(lo));
            return linkRig.link;
        };
        o.enumerate = [a = attached] { return *a; };
        o.writeBackup = [this](const QString& port) { backups << port; };
        o.otherDevice = [this] { ++otherDevices; };
        o.log = [this](const QString& text) { logged << text; };
        o.demoWhenIdle = demoWhenIdle;
        manager = std::make_unique<LinkManager>(std::move(o));
    }
    LinkManager* operator->() { return manager.get(); }
    bool logs(const QString& text) const { return logged.join(QLatin1Char('\n')).contains(text); }
};

QString remembered() {
    QString port;
    LoadLastPort(port, {});
    return port;
}
} // namespace

class TestLinkManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadLanguage(LanguageChoice::English); }
    void init() { ForgetLastPort(); }

    // At launch with nothing given or remembered: nothing while a port is attached, the
    // demo device when none is, which is no choice of the user's and is not remembered.
    // A demo the user chose is, but an adapter attached at the next start wins over it.
    // A remembered port is started even when it is absent (automaticChoice... below).
    void launchOnTheDemoDevice() {
        {
            Rig r({"ttyUSB1 (b)"}, true);
            r->startAtLaunch(false);
            QVERIFY(r.started.isEmpty() && !r->running());
        }
        {
            Rig r({"ttyS0 (/dev/ttyS0)"}, true);
            r->startAtLaunch(false);
            QVERIFY(r.logs(Msg(QStringLiteral("NoHardwareStartingDemo"))));
            QVERIFY(r->demoActive() && r->running());
            QCOMPARE(r.started, QStringList{r->port()});
            r->rememberPort();
            QVERIFY(remembered().isEmpty());
            r->startDemo(); // the user's choice of the demo that already runs
            QCOMPARE(r.started.size(), 1);
            QCOMPARE(remembered(), QStringLiteral("-demo"));
        }
        {
            Rig r({"ttyS0 (/dev/ttyS0)"}, true);
            r->loadRememberedPort();
            r->startAtLaunch(false);
            QVERIFY(r->demoActive());
            QCOMPARE(r.started, QStringList{r->port()});
        }
        Rig r({"ttyS0 (/dev/ttyS0)", "ttyUSB0 (adapter)"}, true);
        r->loadRememberedPort();
        r->startAtLaunch(false);
        QVERIFY(!r->demoActive());
        QCOMPARE(r.started, QStringList{"ttyUSB0 (adapter)"});
        QVERIFY(r.logs(MsgFmt(QStringLiteral("AdapterBeforeDemo"), {QStringLiteral("ttyUSB0 (adapter)")})));
    }

    // A pick of the current port does nothing, not even a backup; another port gets the
    // backup of the one it leaves and a new link once the old one has ended.
    void pickingAPort() {
        Rig r({"ttyUSB1 (b)", "ttyUSB2 (c)"});
        r.links = Rig::Links::Silent;
        QSignalSpy portChanged(r.manager.get(), &LinkManager::portChanged);
        r->choosePort(QStringLiteral("ttyUSB1 (b)"));
        QCOMPARE(r.started, QStringList{"ttyUSB1 (b)"});
        QCOMPARE(portChanged.size(), 1);
        QVERIFY(r->running());
        const std::shared_ptr<TthdCom> first = r.linkRig.link;
        r.backups.clear();
        r->choosePort(QStringLiteral("ttyUSB1 (b)"));
        QVERIFY(r.backups.isEmpty());
        QCOMPARE(r.started.size(), 1);

        r->choosePort(QStringLiteral("ttyUSB2 (c)"));
        QCOMPARE(r.backups, QStringList{"ttyUSB1 (b)"});
        QVERIFY(r->running());
        QCOMPARE(portChanged.last().first().toString(), QStringLiteral("ttyUSB2 (c)"));
        QTRY_VERIFY_WITH_TIMEOUT(r.tap->openedNames().contains(QStringLiteral("ttyUSB2")), 5000);
        QVERIFY(first->Finished()); // before the new link started: they share the state
        QCOMPARE(r.started, (QStringList{"ttyUSB1 (b)", "ttyUSB2 (c)"}));
        r->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!r->running(), 5000);
        r.backups.clear();
        r->choosePort(QStringLiteral("ttyUSB2 (c)")); // still the current port
        QVERIFY(r.backups.isEmpty() && !r->running());

        // A link that gave up by itself is not running: a pick makes a new one.
        r.links = Rig::Links::NeverOpen;
        r->choosePort(QStringLiteral("ttyUSB1 (b)"));
        QTRY_VERIFY_WITH_TIMEOUT(r->link()->Finished(), 5000);
        QVERIFY(!r->running());
        TthdCom* ended = r->link();
        r.links = Rig::Links::Silent;
        r.backups.clear();
        r->choosePort(QStringLiteral("ttyUSB2 (c)"));
        QCOMPARE(r.backups, QStringList{"ttyUSB1 (b)"}); // never under the port it goes to
        QVERIFY(r->link() != ended);
        QCOMPARE(r.started.last(), QStringLiteral("ttyUSB2 (c)"));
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
        Rig r({"ttyUSB1 (b)"});
        r->connectTo(QStringLiteral("ttyUSB1 (b)"));
        r->rememberPort();
        QCOMPARE(remembered(), QStringLiteral("ttyUSB1 (b)"));
        r.backups.clear();
        r->userDisconnect();
        QVERIFY(!r->running());
        QVERIFY(r->port().isEmpty());
        QVERIFY(remembered().isEmpty());
        QCOMPARE(r.backups, QStringList{"ttyUSB1 (b)"});
        *r.attached << QStringLiteral("ttyUSB4 (late)");
        r->portsArrived({"ttyUSB4 (late)"});
        r->systemResuming();
        QCOMPARE(r.started.size(), 1);
        // A connection the user makes lifts the block.
        r->choosePort(QStringLiteral("ttyUSB1 (b)"));
        *r.attached = {};
        r->stop();
        *r.attached = {"ttyACM0 (new)"};
        r->portsArrived({"ttyACM0 (new)"});
        QCOMPARE(r.started, (QStringList{"ttyUSB1 (b)", "ttyUSB1 (b)", "ttyACM0 (new)"}));
    }

    // Standby stops the link (with its backup); waking starts it again on the same port.
    void suspendAndResume() {
        Rig r({"ttyUSB1 (b)"});
        r->connectTo(QStringLiteral("ttyUSB1 (b)"));
        r.backups.clear();
        r->systemSuspending();
        QVERIFY(!r->running());
        QCOMPARE(r.backups, QStringList{"ttyUSB1 (b)"});
        QVERIFY(r.logs(Msg(QStringLiteral("SystemSuspending"))));
        r->systemResuming();
        QVERIFY(r->running());
        QCOMPARE(r.started, (QStringList{"ttyUSB1 (b)", "ttyUSB1 (b)"}));
    }

    // The log's double click: nothing while a link runs; the remembered port as listed
    // when it is attached, else the newest port that may be chosen.
    void doubleClickIntoTheLog() {
        SaveLastPort(QStringLiteral("ttyUSB1"), {});
        Rig r({"ttyUSB1 (b)", "ttyACM0 (a)"});
        r->reconnect();
        QCOMPARE(r.started, QStringList{"ttyUSB1 (b)"});
        r->reconnect();
        QCOMPARE(r.started.size(), 1);
        r->stop();
        *r.attached = {"ttyACM0 (a)", "ttyUSB2 (c)", "ttyS0 (/dev/ttyS0)"};
        r->reconnect();
        QCOMPARE(r.started.last(), QStringLiteral("ttyUSB2 (c)"));
        QVERIFY(r.logs(QStringLiteral("Most recently added: ttyUSB2 (c)")));
    }

    // Reconnecting never lands on a legacy on-board port, and "newest" is the port
    // that appeared last, not the last one the system lists.
    void automaticChoiceSkipsOnboardPortsAndTakesTheNewest() {
        SaveLastPort(QStringLiteral("ttyUSB7 (gone)"), {});
        Rig r({"ttyUSB1 (b)", "ttyS0 (/dev/ttyS0)"});
        r->loadRememberedPort();
        r->startAtLaunch(false);
        QCOMPARE(r.started, QStringList{"ttyUSB7 (gone)"});
        r->stop(); // it found nothing there
        r.started.clear();
        *r.attached = {"ttyS0 (/dev/ttyS0)"};
        r->reconnect();
        QVERIFY(r.started.isEmpty());
        QVERIFY(r.logs(Msg(QStringLiteral("NoPortToChoose"))));

        *r.attached = {"ttyS0 (/dev/ttyS0)", "ttyUSB1 (b)"};
        r->listPorts();
        QVERIFY(r.started.isEmpty());
        // The system lists the new adapter first.
        *r.attached = {"ttyACM0 (new)", "ttyUSB1 (b)", "ttyS0 (/dev/ttyS0)"};
        r->portsArrived({"ttyACM0 (new)"});
        QCOMPARE(r.started, QStringList{"ttyACM0 (new)"});
        // The list keeps the order in which they appeared.
        r->stop();
        r->listPorts();
        QCOMPARE(r->ports(), (QStringList{"ttyS0 (/dev/ttyS0)", "ttyUSB1 (b)", "ttyACM0 (new)"}));
    }

    // A port that comes back is taken again; while a link runs, arrivals are ignored.
    void returningPortReconnects() {
        Rig r({"ttyS0 (/dev/ttyS0)", "rfcomm0 (/dev/rfcomm0)"});
        r->setPort(QStringLiteral("rfcomm0"));
        r->startAtLaunch(false);
        QCOMPARE(r.started, QStringList{"rfcomm0"});
        *r.attached << QStringLiteral("ttyUSB9 (busy)");
        r->portsArrived({"ttyUSB9 (busy)"});
        QCOMPARE(r.started.size(), 1);
        QCOMPARE(r->port(), QStringLiteral("rfcomm0"));
        // The adapter goes; the link gives up; another port appears, then the adapter is back.
        *r.attached = {"ttyS0 (/dev/ttyS0)"};
        r->stop();
        *r.attached = {"ttyS0 (/dev/ttyS0)", "ttyUSB3 (other)"};
        r->portsArrived({"ttyUSB3 (other)"});
        QCOMPARE(r.started.last(), QStringLiteral("ttyUSB3 (other)")); // the new-port rule
        r->stop();
        r->setPort(QStringLiteral("rfcomm0"));
        *r.attached = {"ttyS0 (/dev/ttyS0)", "ttyUSB3 (other)", "rfcomm0 (/dev/rfcomm0)"};
        r->portsArrived({"rfcomm0 (/dev/rfcomm0)"});
        QCOMPARE(r.started.last(), QStringLiteral("rfcomm0 (/dev/rfcomm0)"));
        QVERIFY(r.logs(MsgFmt(QStringLiteral("PortIsBack"), {QStringLiteral("rfcomm0 (/dev/rfcomm0)")})));
    }
};

QTEST_GUILESS_MAIN(TestLinkManager)
#include "test_link_manager.moc"
