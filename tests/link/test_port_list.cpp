// Port list entries and logging, the remembered port, and the port-arrival notice.
#include "common/firmware_file.h"
#include "common/port_records.h"
#include "lang/texts.h"
#include "link/link_thread.h"
#include "link/port_list.h"
#include "link/qt_serial_port.h"

#include <QFile>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenda;
using testing::listedPort;
using testing::usbAdapter;
using testing::writeFile;

class TestPortList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadLanguage(LanguageChoice::English); }

    // What a port is known by: its stable link, else its USB identity with a serial
    // number, else its path; a Bluetooth controller by its address. Two adapters that
    // swap device paths are still told apart, and a text given by path or by name
    // finds the port either way.
    void stableNamesSurviveSwappedPaths() {
        const PortRecord a = usbAdapter(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A50285BI"),
                                        QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        const PortRecord b = usbAdapter(QStringLiteral("/dev/ttyUSB1"), QStringLiteral("B7711C2D"));
        const PortRecord noSerial = usbAdapter(QStringLiteral("/dev/ttyACM0"), QString());
        const QString aName = StableName(a), bName = StableName(b);
        QCOMPARE(aName, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        QCOMPARE(bName, QStringLiteral("usb:0403:6001:B7711C2D"));
        QCOMPARE(StableName(noSerial), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(StableName(listedPort(QStringLiteral("bluetooth:00:11:22:33:44:55"),
                                       QStringLiteral("Drevanilux2"))),
                 QStringLiteral("bluetooth:00:11:22:33:44:55"));

        PortRecord aMoved = a, bMoved = b;
        aMoved.path = QStringLiteral("/dev/ttyUSB1");
        bMoved.path = QStringLiteral("/dev/ttyUSB0");
        const PortRecords swapped{bMoved, aMoved, noSerial};
        QCOMPARE(FindPort(swapped, aName)->path, QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(DevicePathIn(bName, swapped), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(StableName(*FindPort(swapped, QStringLiteral("ttyUSB0 (FT232R USB UART)"))), bName);
        QCOMPARE(FindPort(swapped, QStringLiteral("/dev/ttyACM0")), &swapped[2]);
        QVERIFY(!FindPort({bMoved}, aName)); // another adapter at its old path is not it
        QVERIFY(!FindPort(swapped, QString()));
        QCOMPARE(DevicePathIn(QStringLiteral("/dev/pts/7"), swapped), QStringLiteral("/dev/pts/7"));

        QVERIFY(SamePort(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0 (FT232R USB UART)")));
        QVERIFY(SamePort(QStringLiteral("-demo"), QStringLiteral("demo")));
        QVERIFY(!SamePort(QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")));
        QVERIFY(!SamePort(aName, QStringLiteral("/dev/ttyUSB0")));

        // Clones with one serial number (or none): the system's one link leads to either,
        // so neither may take it or the USB identity for its name; only the paths differ.
        const QString link = QStringLiteral("usb-FTDI_FT232R_USB_UART_0001-if00-port0");
        PortRecords twins{usbAdapter(QStringLiteral("/dev/ttyUSB2"), QStringLiteral("0001"), link),
                          usbAdapter(QStringLiteral("/dev/ttyUSB3"), QStringLiteral("0001")),
                          b,
                          usbAdapter(QStringLiteral("/dev/ttyACM1"), QString()),
                          noSerial,
                          listedPort(QStringLiteral("/dev/ttyS0")),
                          listedPort(QStringLiteral("/dev/ttyS1"))};
        MarkLookAlikes(twins);
        QStringList names;
        for (const PortRecord& r : twins)
            names << StableName(r);
        QCOMPARE(names, (QStringList{"/dev/ttyUSB2", "/dev/ttyUSB3", bName, "/dev/ttyACM1", "/dev/ttyACM0",
                                     "/dev/ttyS0", "/dev/ttyS1"}));
        QCOMPARE(FindPort(twins, QStringLiteral("/dev/ttyUSB3")), &twins[1]);
    }

    void arrivalOrderAndAutomaticChoice() {
        const PortRecord usb1 = listedPort(QStringLiteral("/dev/ttyUSB1")),
                         s0 = listedPort(QStringLiteral("/dev/ttyS0")),
                         acm0 = listedPort(QStringLiteral("/dev/ttyACM0"));
        // A new port the system lists first still comes last; a vanished one drops out.
        const PortRecords later = InArrivalOrder({usb1, s0}, {acm0, s0, usb1});
        QCOMPARE(later, (PortRecords{usb1, s0, acm0}));
        QCOMPARE(InArrivalOrder(later, {s0}), PortRecords{s0});
        QCOMPARE(NewestChoosablePort(later), &later[2]);
        const PortRecords onboardLast{usb1, s0, listedPort(QStringLiteral("/dev/ttyS12"))};
        QCOMPARE(NewestChoosablePort(onboardLast), &onboardLast[0]);
        QVERIFY(!NewestChoosablePort({s0}));
        QVERIFY(!IsOnboardPort(listedPort(QStringLiteral("/dev/ttySAC0"))));
    }

    // Paths that are no terminal are told apart before the port's own cryptic error.
    void notASerialPort() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plain"));
        QVERIFY(writeFile(file, {}));
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        for (const QString& path : {file, fifo, dir.path(), QStringLiteral("/dev/null")}) {
            QVERIFY2(!isSerialDevice(path), qPrintable(path));
            QtSerialPort port(200);
            QVERIFY(!port.open(path));
            QVERIFY2(port.errorString().contains(QStringLiteral("is not a serial port")),
                     qPrintable(port.errorString()));
        }
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        QVERIFY(isSerialDevice(QString::fromLocal8Bit(::ptsname(master))));
        ::close(master);
        QVERIFY(isSerialDevice(dir.filePath(QStringLiteral("missing")))); // the open says what is wrong
        QVERIFY(isSerialDevice(QStringLiteral("COM7")));
    }

    // Each port is logged as the menu shows it: file name, description (else the
    // maker), the serial number's last digits.
    void listing() {
        const PortRecord makerOnly = usbAdapter(QStringLiteral("/dev/ttyACM0"), QStringLiteral("42"), {}, {});
        const PortRecords three{listedPort(QStringLiteral("/dev/rfcomm0")),
                                usbAdapter(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A50285BI")),
                                makerOnly};
        PortRecords list{listedPort(QStringLiteral("/dev/stale"))};
        QStringList log;
        ListSerialPorts(
            list, [&](const QString& s) { log << s; }, [&] { return three; });
        QCOMPARE(list, three); // rebuilt from scratch, in the system's order
        QCOMPARE(log, (QStringList{"Listing seral ports...", "rfcomm0",
                                   QStringLiteral("ttyUSB0 \u2014 FT232R USB UART (\u202685BI)"),
                                   QStringLiteral("ttyACM0 \u2014 FTDI (42)")}));
        log.clear();
        ListSerialPorts(
            list, [&](const QString& s) { log << s; }, [] { return PortRecords(); });
        QCOMPARE(log, (QStringList{"Listing seral ports...", "No serial ports found."}));
    }

    // The system's ports carry the stable links that lead to them, and a port given by a
    // link is opened where the link leads at the moment of opening.
    void systemPortsAndTheirLinks() {
        QTemporaryDir byId;
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo& info : ports)
            QVERIFY(
                QFile::link(info.systemLocation(), byId.filePath(QStringLiteral("usb-") + info.portName())));
        const PortRecords records = SerialPortRecords(byId.path());
        QCOMPARE(records.size(), ports.size());
        for (int i = 0; i < ports.size(); ++i) {
            QCOMPARE(records[i].path, ports[i].systemLocation());
            QCOMPARE(StableName(records[i]), byId.filePath(QStringLiteral("usb-") + ports[i].portName()));
        }

        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("controller"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
        QCOMPARE(DevicePathOf(link), QStringLiteral("/dev/null"));
        QVERIFY(QFile::remove(link) && QFile::link(QStringLiteral("/dev/zero"), link));
        QCOMPARE(DevicePathOf(link + QStringLiteral(" (replugged)")), QStringLiteral("/dev/zero"));
        QCOMPARE(DevicePathOf(QStringLiteral("ttyUSB0")), QStringLiteral("ttyUSB0"));
        QCOMPARE(DevicePathOf(QStringLiteral("usb:0403:6001:NO-SUCH-ADAPTER")),
                 QStringLiteral("usb:0403:6001:NO-SUCH-ADAPTER"));
    }

    void rememberedPort() {
        ForgetLastPort();
        QString current = QStringLiteral("keep");
        QStringList log;
        const auto logTo = [&](const QString& s) { log << s; };
        QVERIFY(!LoadLastPort(current, logTo));
        QCOMPARE(current, QStringLiteral("keep"));
        QVERIFY(log.isEmpty());

        SaveLastPort(QStringLiteral("usb:0403:6001:A50285BI"), logTo, QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(log, QStringList{"Written to registry: usb:0403:6001:A50285BI"});
        QString path;
        QVERIFY(LoadLastPort(current, logTo, &path));
        QCOMPARE(current, QStringLiteral("usb:0403:6001:A50285BI"));
        QCOMPARE(path, QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(log.last(), QStringLiteral("Read from registry: usb:0403:6001:A50285BI"));
        SaveLastPort(QStringLiteral("/dev/pts/4"), logTo); // no path: none stays from before
        QVERIFY(LoadLastPort(current, logTo, &path));
        QVERIFY(path.isEmpty());

        ForgetLastPort();
        current.clear();
        QVERIFY(!LoadLastPort(current, logTo));
        QVERIFY(current.isEmpty());
    }

    // A node appearing in the watched folder makes the watcher list again and report
    // only what is new; a node going away reports nothing.
    void arrivalInWatchedFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto ports = std::make_shared<PortRecords>(PortRecords{listedPort(QStringLiteral("/dev/ttyS0"))});
        PortArrivalWatcher::Options o;
        o.enumerate = [ports] { return *ports; };
        o.watchDir = dir.path();
        o.settleMs = 10;
        o.lateMs = 60;
        PortArrivalWatcher watcher(o);
        QVERIFY(watcher.watching());
        QSignalSpy spy(&watcher, &PortArrivalWatcher::portsArrived);

        *ports << listedPort(QStringLiteral("/dev/rfcomm0"));
        const QString node = dir.filePath(QStringLiteral("rfcomm0"));
        QVERIFY(writeFile(node, {}));
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.first().first().toStringList(), QStringList{"/dev/rfcomm0"});
        QTest::qWait(100); // the late re-list finds nothing new
        QCOMPARE(spy.size(), 1);

        ports->removeLast();
        QVERIFY(QFile::remove(node));
        QTest::qWait(150);
        QCOMPARE(spy.size(), 1);

        // A node that the device manager finishes late is caught by the second listing.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("ttyUSB0")), {}));
        QTest::qWait(30);
        const PortRecord adapter = usbAdapter(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A50285BI"));
        *ports << adapter;
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.last().first().toStringList(), QStringList{StableName(adapter)});
        // Replugged between two listings, the adapter has another path: it arrived again.
        ports->last().path = QStringLiteral("/dev/ttyUSB1");
        watcher.rescan();
        QCOMPARE(spy.size(), 3);
        QCOMPARE(spy.last().first().toStringList(), QStringList{StableName(adapter)});
    }

    // Where the folder cannot be watched, the ports are polled.
    void pollingFallback() {
        auto ports = std::make_shared<PortRecords>();
        PortArrivalWatcher::Options o;
        o.enumerate = [ports] { return *ports; };
        o.watchDir = QStringLiteral("/nonexistent/quenda-dev");
        o.pollMs = 20;
        PortArrivalWatcher watcher(o);
        QVERIFY(!watcher.watching());
        QSignalSpy spy(&watcher, &PortArrivalWatcher::portsArrived);
        *ports << listedPort(QStringLiteral("/dev/ttyACM0")) << listedPort(QStringLiteral("/dev/ttyACM1"));
        QVERIFY(spy.wait(1000));
        QCOMPARE(spy.first().first().toStringList(), (QStringList{"/dev/ttyACM0", "/dev/ttyACM1"}));
    }
};

QTEST_GUILESS_MAIN(TestPortList)
#include "test_port_list.moc"
