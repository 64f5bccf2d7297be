// The runs' retry, pause and ending rules on a scripted Bluetooth stack, the port the
// link opens for a Bluetooth name, and the two menu items of the window.
#include "app/bluetooth_control.h"
#include "app/main_window.h"
#include "bluetooth/bluetooth_ports.h"
#include "bluetooth/discover.h"
#include "common/link_test_util.h"
#include "common/page_test_util.h"
#include "lang/texts.h"
#include "link/port_list.h"
#include "pages/services.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

using namespace quenda;
using namespace quenda::testing;

namespace {
struct Answers : Dialogs {
    int asked = 0;
    bool yes = true;
    bool askYesNo(QWidget*, const QString&, const QString&) override {
        ++asked;
        return yes;
    }
};

QString msg(const char* key) {
    return Msg(QString::fromLatin1(key));
}

// One device; each call fails while its failure budget lasts.
class ScriptedStack : public BluetoothSystem {
public:
    // Each failure budget is counted down by fetch_sub on every call, and a call fails while the
    // old value is still above zero. With pairFailures = 2, calls 1 and 2 fail and call 3
    // succeeds. The counters are atomics so the test can read them while a run uses the stack.
    BtDevice device;
    std::atomic<int> pairFailures{0}, serviceFailures{0}, namelessReads{0};
    std::atomic<int> pairCalls{0}, serviceCalls{0}, removeCalls{0};

    bool StartInquiry(BtError&) override { return true; }
    void StopInquiry() override {}
    // Every listing returns the single scripted device.
    bool ListDevices(QList<BtDevice>& devices, BtError&) override {
        devices = {device};
        return true;
    }
    bool ReadDevice(BtDevice& d, BtError&) override {
        d = device;
        // The first namelessReads reads return the device with its name cleared. The counter keeps
        // going below zero after that, which still counts as used up.
        if (namelessReads.fetch_sub(1) > 0) d.name.clear();
        return true;
    }
    bool Pair(const BtDevice&, BtError& e) override { return attempt(pairCalls, pairFailures, e); }
    bool EnableSerialPort(const BtDevice&, BtError& e) override {
        return attempt(serviceCalls, serviceFailures, e);
    }
    bool Remove(const BtDevice&, BtError&) override {
        ++removeCalls;
        return true;
    }

private:
    // Counts every call. A failing call fills e with an AuthenticationFailed error, which the run
    // logs as an error line.
    static bool attempt(std::atomic<int>& calls, std::atomic<int>& failures, BtError& e) {
        ++calls;
        if (failures.fetch_sub(1) <= 0) return true;
        e = {QStringLiteral("org.bluez.Error.AuthenticationFailed"), QStringLiteral("Authentication Failed")};
        return false;
    }
};

// Counts BringToFront calls; the first test expects one per pairing try.
class FrontWindow : public RecordingWindow {
public:
    using RecordingWindow::RecordingWindow;
    void BringToFront() override { ++fronts; }
    int fronts = 0;
};

// The single device carries kControllerName and the requested paired flag, with a fixed id and
// address.
std::shared_ptr<ScriptedStack> controller(bool paired) {
    auto s = std::make_shared<ScriptedStack>();
    s->device.id = QStringLiteral("dev");
    s->device.address = QStringLiteral("00:11:22:33:44:55");
    s->device.name = QString::fromLatin1(kControllerName);
    s->device.paired = paired;
    return s;
}

// A window on the remembered port `port` whose discovery runs on `stack`; its questions
// are answered from `answers`.
struct DiscoverRig {
    // Every run the window creates through makeDiscover is kept here, so tests can count the runs
    // and terminate them.
    std::shared_ptr<ScriptedStack> stack;
    QList<std::shared_ptr<TthdDiscover>> runs;
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    std::unique_ptr<TfrmQuenda> window;
    DiscoverRig(const QString& port, std::shared_ptr<ScriptedStack> scripted) : stack(std::move(scripted)) {
        // Clears the stored settings, so only the port saved on the next line is remembered.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Drevanilux2")).clear();
        SaveLastPort(port, {});
        WindowOptions o = testing::quietWindowOptions();
        o.dialogs = answers;
        o.makeDiscover = [this](std::shared_ptr<LinkHost> host, bool install) {
            // The 60000 ms pause keeps a run waiting between steps, so it stays active until the
            // test terminates it.
            runs << std::make_shared<TthdDiscover>(host, stack, install, DiscoverTiming{60000, 1});
            return runs.last();
        };
        window = std::make_unique<TfrmQuenda>(o);
    }
};

// Adds every name it is asked to open to the shared list. A name ending in "refused" fails, marks
// the port refused and sets the advice text.
class CountingPort : public IPort {
public:
    explicit CountingPort(QStringList& opened) : opened_(opened) {}
    bool open(const QString& n) override {
        opened_ << n;
        refused_ = n.endsWith(QLatin1String("refused"));
        return !refused_;
    }
    bool isOpen() const override { return true; }
    QString name() const override { return {}; }
    void close() override {}
    bool purge() override { return true; }
    bool write(const QByteArray&) override { return true; }
    QByteArray read(int) override { return {}; }
    QString errorString() const override { return {}; }
    bool refused() const override { return refused_; }
    QString refusalAdvice() const override { return refused_ ? QStringLiteral("join the group") : QString(); }

private:
    QStringList& opened_;
    bool refused_ = false;
};
} // namespace

class TestDiscover : public QObject {
    Q_OBJECT

    std::shared_ptr<DeviceState> state_ = std::make_shared<DeviceState>();

    // Runs to the end with 1 ms timing. On a start failure or a timeout it returns the error text
    // or "not finished" instead of a log. It appends a marker line when LastLine differs from the
    // final log line.
    QStringList runToEnd(FrontWindow& window, const std::shared_ptr<BluetoothSystem>& stack, bool install) {
        auto host = std::make_shared<HeadlessLinkHost>(window);
        auto run = std::make_shared<TthdDiscover>(host, stack, install, DiscoverTiming{1, 1});
        QString error;
        if (!run->Start(error)) return {error};
        if (!QTest::qWaitFor([&] { return run->Finished(); }, 10000)) return {QStringLiteral("not finished")};
        QStringList lines;
        host->Inspect([&](LinkWindow&) { lines = window.texts(QStringLiteral("log")); });
        // On an empty log, value(-1) gives an empty string, so LastLine must then be empty too.
        if (run->LastLine() != lines.value(lines.size() - 1)) lines << QStringLiteral("last line not kept");
        return lines;
    }

private slots:
    void initTestCase() { LoadLanguage(LanguageChoice::English); }

    // Pairing that always fails: five error lines carrying the stack's error, then the
    // device is left alone. A service that cannot be enabled gets the pairing undone.
    void failedStepsAreRetriedThenGivenUp() {
        const QString error =
            QStringLiteral("Windows error org.bluez.Error.AuthenticationFailed: \"Authentication Failed\".");
        {
            FrontWindow w(state_);
            auto stack = controller(false);
            // 100 failures outlast every try. Pairing is attempted kPairTries times, the window is
            // brought to the front once per try, and since nothing got paired nothing is removed.
            stack->pairFailures = 100;
            const QStringList log = runToEnd(w, stack, true);
            QCOMPARE(stack->pairCalls.load(), TthdDiscover::kPairTries);
            QCOMPARE(log.count(error), TthdDiscover::kPairTries);
            QVERIFY(!log.contains(msg("InstallSerialPort")));
            QCOMPARE(stack->removeCalls.load(), 0);
            QCOMPARE(w.fronts, TthdDiscover::kPairTries);
        }
        {
            FrontWindow w(state_);
            auto stack = controller(false);
            // Pairing fails twice and succeeds on the third call, while the service fails every
            // time. After kServiceTries tries the pairing is undone.
            stack->pairFailures = 2;
            stack->serviceFailures = 100;
            const QStringList log = runToEnd(w, stack, true);
            QCOMPARE(stack->pairCalls.load(), 3);
            QCOMPARE(stack->serviceCalls.load(), TthdDiscover::kServiceTries);
            // The error lines are the 2 pairing failures plus one per service try.
            QCOMPARE(log.count(error), 2 + TthdDiscover::kServiceTries);
            QVERIFY(!log.contains(msg("InstallationStarted")));
            const int removing = int(log.indexOf(QStringLiteral("Uninstalling \"Drevanilux2\"...")));
            QVERIFY(removing > 0);
            // Right after the uninstall line come the success line, the cold-start advice and the
            // completion line, in that order.
            QCOMPARE(log.mid(removing + 1, 3), (QStringList{msg("UninstallSuccessful"), msg("TryColdStart"),
                                                            msg("DiscoveryCompleted")}));
        }
        {
            // A name that arrives on the third read is good enough.
            FrontWindow w(state_);
            auto stack = controller(false);
            stack->namelessReads = 2;
            const QStringList log = runToEnd(w, stack, true);
            QCOMPARE(log.count(msg("NoDeviceName")), 2);
            QVERIFY(log.contains(msg("InstallationStarted")));
        }
    }

    // A run stops waiting at once when told to end, and a refused hand-over (the
    // window closing) ends it without another line.
    void runEndsPromptlyWhenReleased() {
        FrontWindow w(state_);
        auto stack = controller(false);
        // 1000 nameless reads keep the run in its name loop, and with 60 s pauses only Terminate
        // can end it quickly.
        stack->namelessReads = 1000;
        auto host = std::make_shared<HeadlessLinkHost>(w);
        auto run = std::make_shared<TthdDiscover>(host, stack, true, DiscoverTiming{60000, 1});
        QString error;
        QVERIFY(run->Start(error));
        QVERIFY(host->WaitUntil(
            [](LinkWindow& lw) {
                return static_cast<FrontWindow&>(lw).count(QStringLiteral("log"), msg("NoDeviceName")) == 1;
            },
            5000));
        QElapsedTimer t;
        t.start();
        run->Terminate();
        QVERIFY(QTest::qWaitFor([&] { return run->Finished(); }, 5000));
        // Terminate must cut the pause short: the run has to finish in well under a second, not
        // after the 60 s pause.
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));

        FrontWindow w2(state_);
        auto host2 = std::make_shared<HeadlessLinkHost>(w2);
        auto run2 = std::make_shared<TthdDiscover>(host2, stack, false, DiscoverTiming{1, 1});
        // The host is closed before the run starts, so the run's hand-over is refused. The run
        // must still finish and make no calls on the host.
        host2->Close();
        QVERIFY(run2->Start(error));
        QVERIFY(QTest::qWaitFor([&] { return run2->Finished(); }, 5000));
        QCOMPARE(host2->Calls(), 0);
    }

    void bluetoothPortNamesAndEntries() {
        // The address comes out in upper case. A missing prefix, five bytes or a non-hex digit all
        // give an empty address.
        QCOMPARE(BluetoothPortAddress(QStringLiteral("bluetooth:aa:bb:cc:dd:ee:0f")),
                 QStringLiteral("AA:BB:CC:DD:EE:0F"));
        for (const char* bad :
             {"bluetooth:aa:bb:cc:dd:ee", "bluetooth:aa:bb:cc:dd:ee:0g", "/dev/rfcomm0", "rfcomm0", ""})
            QVERIFY2(BluetoothPortAddress(QString::fromLatin1(bad)).isEmpty(), bad);

        BtDevice ok;
        ok.address = QStringLiteral("00:11:22:33:44:55");
        ok.name = QString::fromLatin1(kControllerName);
        ok.paired = ok.trusted = true;
        BtDevice untrusted = ok, otherName = ok, broken = ok;
        untrusted.trusted = false;
        otherName.name += QLatin1Char(' ');
        broken.problem = {QStringLiteral("e"), QStringLiteral("m")};
        // Of the four devices, only the paired and trusted one with the exact name and no problem
        // becomes a port record.
        const PortRecords ports = BluetoothPortRecords({untrusted, ok, otherName, broken});
        QCOMPARE(ports.size(), 1);
        QCOMPARE(PortLabel(ports[0]), QStringLiteral("bluetooth:00:11:22:33:44:55 \u2014 Drevanilux2"));
        // Known by its address wherever the system puts it, and opened by it on the RFCOMM side.
        QCOMPARE(StableName(ports[0]), QStringLiteral("bluetooth:00:11:22:33:44:55"));
        // DevicePathOf returns a bluetooth: name unchanged.
        QCOMPARE(DevicePathOf(StableName(ports[0])), StableName(ports[0]));
        QStringList bt, serial;
        // Names with the bluetooth: prefix go to the first factory, and every other name goes to
        // the second.
        LinkPort port([&] { return std::make_unique<CountingPort>(bt); },
                      [&] { return std::make_unique<CountingPort>(serial); });
        QVERIFY(port.open(StableName(ports[0])));
        QVERIFY(port.open(QStringLiteral("/dev/rfcomm0")));
        QVERIFY(port.open(QStringLiteral("bluetooth:00:11:22:33:44:66")));
        QCOMPARE(bt, (QStringList{QStringLiteral("bluetooth:00:11:22:33:44:55"),
                                  QStringLiteral("bluetooth:00:11:22:33:44:66")}));
        QCOMPARE(serial, QStringList{QStringLiteral("/dev/rfcomm0")});
        // A refusal reaches the link, which then does not try the port again.
        QVERIFY(!port.refused());
        // The refusal and its advice text come from the inner port that was opened last.
        QVERIFY(!port.open(QStringLiteral("/dev/refused")));
        QVERIFY(port.refused());
        QCOMPARE(port.refusalAdvice(), QStringLiteral("join the group"));
    }

    // The menu items: one run at a time, offered only while none is active; the
    // uninstall item lets go of a Bluetooth connection once the keeper agreed.
    void windowRunsOneAtATime() {
        // The remembered port is a Bluetooth one with a label after the address. The window opens
        // it at start, so the link is already running.
        DiscoverRig rig(QStringLiteral("bluetooth:00:11:22:33:44:55 (Drevanilux2)"), controller(false));
        // The install run stays stuck on the name, so it remains active until it is terminated.
        rig.stack->namelessReads = 1000;
        TfrmQuenda& w = *rig.window;
        auto& runs = rig.runs;
        auto& answers = rig.answers;
        QVERIFY(w.links().running());
        auto* discover = w.findChild<QAction*>(QStringLiteral("mnuDiscover"));
        auto* remove = w.findChild<QAction*>(QStringLiteral("mnuRemove"));
        auto* menu = w.findChild<QMenu*>(QStringLiteral("mnuConnectionMenu"));

        discover->trigger();
        QCOMPARE(w.pages()->currentWidget()->objectName(), QStringLiteral("tsMessages"));
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs[0]->Install());
        QTRY_VERIFY(w.messageLog()->toPlainText().contains(msg("NoDeviceName")));
        // The items are enabled or disabled when the menu is about to show, and with a run active
        // both are disabled.
        emit menu->aboutToShow();
        QVERIFY(!discover->isEnabled() && !remove->isEnabled());
        emit menu->aboutToHide();
        // Calling the click handlers directly also starts no second run and leaves the link
        // running.
        w.mnuDiscoverClick();
        w.mnuRemoveClick();
        QCOMPARE(runs.size(), 1);
        QVERIFY(w.links().running());

        runs[0]->Terminate();
        QTRY_VERIFY(runs[0]->Finished());
        emit menu->aboutToShow();
        QVERIFY(discover->isEnabled() && remove->isEnabled());
        // With the answer no, the Bluetooth connection is kept, so no run starts and the link
        // keeps running.
        answers->yes = false; // kept: no run
        remove->trigger();
        QCOMPARE(answers->asked, 1);
        QCOMPARE(runs.size(), 1);
        QVERIFY(w.links().running());
        answers->yes = true;
        // With the answer yes, the uninstall run starts, the link stops, the port name is cleared
        // and no port is remembered any more.
        remove->trigger();
        QCOMPARE(answers->asked, 2);
        QCOMPARE(runs.size(), 2);
        QVERIFY(!runs[1]->Install());
        QVERIFY(!w.links().running());
        QVERIFY(w.portName().isEmpty());
        QString remembered;
        QVERIFY(!LoadLastPort(remembered, {}));
    }

    // Uninstalling while a USB controller or the demo device is connected frees nothing
    // they hold: the connection stays, nobody is asked, the run starts.
    void uninstallKeepsOtherConnections() {
        // Neither a USB serial port nor the demo device is a Bluetooth connection. The uninstall
        // run starts without asking, and the link and the remembered port stay.
        for (const QString& port : {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("demo")}) {
            DiscoverRig rig(port, controller(false));
            TfrmQuenda& w = *rig.window;
            auto& runs = rig.runs;
            auto& answers = rig.answers;
            QVERIFY(w.links().running());
            w.findChild<QAction*>(QStringLiteral("mnuRemove"))->trigger();
            QCOMPARE(runs.size(), 1);
            QVERIFY(!runs[0]->Install());
            QCOMPARE(answers->asked, 0);
            QVERIFY(w.links().running());
            QVERIFY(SamePort(w.portName(), port));
            QString remembered;
            QVERIFY(LoadLastPort(remembered, {}));
            // Ends the run and waits for it, so it has finished before the rig and its window are
            // destroyed.
            runs[0]->Terminate();
            QTRY_VERIFY(runs[0]->Finished());
        }
    }
};

// A full application object is created, since the window tests need widgets.
QTEST_MAIN(TestDiscover)
#include "test_discover.moc"
