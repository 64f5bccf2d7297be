// The serial ports the system offers, the remembered port, and the notice that a new
// port appeared. Everything here runs on the window's thread, except DevicePathOf,
// which the link calls before every open.
//
// A port is known by its stable name, which stays the same when the system gives the
// adapter another device path (a replug, a reboot, two adapters swapping ttyUSB0 and
// ttyUSB1): the adapter's link under /dev/serial/by-id, else its USB vendor, product
// and serial number ("usb:0403:6001:A50285BI"); a Bluetooth controller by its address
// ("bluetooth:<address>"); the demo device by "demo". A port with none of these (an
// on-board port, a pseudo-terminal, an adapter without a serial number) is known by
// its device path. The remembered port and the backups use the stable name; the
// device path is looked up again whenever a port is opened.
#pragma once

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace quenda {

// One port as the system lists it.
struct PortRecord {
    QString path;       // what opens it: "/dev/ttyUSB0", "bluetooth:<address>"
    QString stablePath; // its link under /dev/serial/by-id, when the system made one
    QString description;
    QString maker;
    int vendorId = -1; // -1: not known
    int productId = -1;
    QString serialNumber;
    bool lookAlike = false; // another port listed with it has the same USB identity
    bool operator==(const PortRecord&) const = default;
};
using PortRecords = QList<PortRecord>;

using PortLogFn = std::function<void(const QString&)>;
// The current ports, in the order the system enumerates them.
using PortEnumerator = std::function<PortRecords()>;

inline constexpr char kByIdFolder[] = "/dev/serial/by-id";

// The system's serial ports; `byIdFolder` is where their stable links are looked for.
// Logs nothing.
PortRecords SerialPortRecords(const QString& byIdFolder = QString::fromLatin1(kByIdFolder));
// Marks the USB ports that share maker, product and serial number (clones, or adapters
// without one): the system's single stable link for them leads to whichever came first,
// so only their paths tell them apart.
void MarkLookAlikes(PortRecords& ports);

QString StableName(const PortRecord& port);
// The menu's and the log's text: the device's file name, its description (the maker
// when it has none) and the last digits of its serial number, "ttyUSB0 — FT232R USB
// UART (…85BI)".
QString PortLabel(const PortRecord& port);

// What a port text (a stable name, a device path, a port name such as "ttyUSB0", or an
// old "<name> (<description>)" entry) names, in one form: two texts name the same port
// exactly when these are equal. The demo device's old remembered name "-demo" is "demo".
QString PortIdentity(const QString& portText);
bool SamePort(const QString& a, const QString& b);
// The listed port a port text names, by its stable name or its device path; none when
// absent.
const PortRecord* FindPort(const PortRecords& ports, const QString& portText);
// The device path to open for a port name now: the path of the listed port it names,
// else the name itself. DevicePathOf asks the system (a link's target, the listed USB
// ports) and may run on any thread.
QString DevicePathIn(const QString& portName, const PortRecords& ports);
QString DevicePathOf(const QString& portName);

// A legacy on-board port (ttyS0, /dev/ttyS1): often the console, never chosen by itself.
bool IsOnboardPort(const PortRecord& port);
// The ports of `now` in the order they appeared: those of `previous` that are still
// present keep their places, new ones follow in the system's order.
PortRecords InArrivalOrder(const PortRecords& previous, const PortRecords& now);
// The most recently added port that may be chosen without the user; none when none.
const PortRecord* NewestChoosablePort(const PortRecords& inArrivalOrder);

// Rebuilds `list` from the system's ports (or from `enumerate`), logging as it goes:
// the listing notice, each port's label, and the no-ports notice when none was found.
void ListSerialPorts(PortRecords& list, const PortLogFn& log, const PortEnumerator& enumerate = {});

// The remembered port: user settings of the organisation below, value "Port", and the
// device path it was last found at, value "PortPath".
// Settings failures are ignored; the current port then keeps what it had.
inline constexpr char kSettingsOrganization[] = "Drevanilux2";
inline constexpr char kSettingsPortValue[] = "Port";
// Sets currentPort and logs "Read from registry: <port>" when a port is remembered.
bool LoadLastPort(QString& currentPort, const PortLogFn& log, QString* devicePath = nullptr);
// Remembers the port and logs "Written to registry: <port>".
void SaveLastPort(const QString& port, const PortLogFn& log, const QString& devicePath = {});
// Forgets everything remembered.
void ForgetLastPort();

// Reports serial ports that appear. Watches the device folder and re-lists the ports
// shortly after it changes (and once more a little later, for device managers that
// finish setting a node up after it appears); where the folder cannot be watched it
// re-lists every two seconds instead. An adapter that is back under another device
// path counts as new.
class PortArrivalWatcher : public QObject {
    Q_OBJECT
public:
    struct Options {
        PortEnumerator enumerate; // empty: SerialPortRecords
        QString watchDir = QStringLiteral("/dev");
        int pollMs = 2000;  // fallback polling
        int settleMs = 250; // first re-list after a change of the folder
        int lateMs = 1500;  // second re-list after a change
    };

    explicit PortArrivalWatcher(QObject* parent = nullptr);
    explicit PortArrivalWatcher(Options options, QObject* parent = nullptr);

    // True when the folder is watched; false when polling.
    bool watching() const { return watching_; }

public slots:
    // Lists the ports now and reports the new ones.
    void rescan();

signals:
    // The stable names of the ports that were not present at the previous listing, in
    // listing order.
    void portsArrived(const QStringList& stableNames);

private:
    void folderChanged();

    Options options_;
    PortRecords known_;
    QFileSystemWatcher watcher_;
    QTimer poll_, settle_, late_;
    bool watching_ = false;
};

} // namespace quenda
