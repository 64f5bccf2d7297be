// The suspend/resume notice against a stand-in login manager on a private bus: the
// delay inhibitor is taken, held until the suspending() receivers ran, released, and
// taken again on resume.
#include "connection/power_watcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace quenda;

namespace {

// Hands out one pipe end per inhibitor; the pipe reads end-of-file once every copy
// of that end was closed, which is how the real manager sees a released lock.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Only the read ends are closed here, since each write end was handed to the caller of
    // Inhibit.
    ~FakeLoginManager() override {
        for (int fd : readEnds)
            ::close(fd);
    }
    // Entry i is the read end of the pipe made by the i-th Inhibit call. Each call also appends
    // its mode to modes.
    QList<int> readEnds;
    QStringList modes;

    // True once the inhibitor with this index was released.
    bool released(int i) const {
        // A zero timeout makes poll return at once. A read end becomes readable at end-of-file,
        // once no write end is left open.
        pollfd p{readEnds[i], POLLIN, 0};
        // No event means some copy of the write end is still open, so the inhibitor is still held.
        if (::poll(&p, 1, 0) <= 0) return false;
        char c;
        // read returns 0 only at end-of-file. A byte written into the pipe would make it return 1,
        // which counts as not released.
        return ::read(readEnds[i], &c, 1) == 0;
    }

public slots:
    // ExportAllSlots turns this slot into the Inhibit method. The unused arguments are still
    // needed so the method takes four strings over the bus.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        Q_UNUSED(what);
        Q_UNUSED(who);
        Q_UNUSED(why);
        modes << mode;
        int fds[2];
        // If pipe2 fails, an invalid descriptor is returned and no read end is recorded.
        if (::pipe2(fds, O_CLOEXEC) != 0) return {};
        readEnds << fds[0];
        QDBusUnixFileDescriptor out(fds[1]); // keeps its own copy
        ::close(fds[1]);
        // The local write end was closed above, so the only writer left is the copy sent to the
        // client. When the client closes it, released() sees end-of-file.
        return out;
    }
};

} // namespace

class TestPowerWatcher : public QObject {
    Q_OBJECT
    QProcess daemon_;
    QString address_;

private slots:
    // --print-address=1 makes the private daemon write its address as the first line of standard
    // output.
    void initTestCase() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty()) QSKIP("dbus-daemon is not installed");
        daemon_.start(exe, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY(daemon_.waitForStarted(5000));
        QVERIFY(daemon_.waitForReadyRead(5000));
        address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
        QVERIFY(!address_.isEmpty());
    }
    void cleanupTestCase() {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(3000);
        }
    }

    // The bus path does not exist, so the connection fails. The watcher must then report itself
    // unavailable and hold no lock.
    void noBusMeansSilent() {
        SuspendWatcher w(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("nobus")));
        QVERIFY(!w.available());
        QVERIFY(!w.holdsDelayLock());
    }

    void delayLockAroundSuspend() {
        // The service and the client are separately named connections to one bus, so the signal
        // travels through the daemon.
        QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("login"));
        QVERIFY(service.isConnected());
        FakeLoginManager manager;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.login1")));

        QDBusConnection client = QDBusConnection::connectToBus(address_, QStringLiteral("client"));
        SuspendWatcher watcher(client);
        QVERIFY(watcher.available());
        QSignalSpy taken(&watcher, &SuspendWatcher::delayLockTaken);
        // The lock is taken asynchronously, so the test waits for delayLockTaken.
        QVERIFY(taken.wait(3000));
        QVERIFY(watcher.holdsDelayLock());
        QCOMPARE(manager.modes, QStringList{"delay"});
        QVERIFY(!manager.released(0));

        // The lock is still held while the receivers of suspending() run.
        bool heldDuringHandler = false;
        // This receiver is connected before the spies. It records the lock state while
        // suspending() is still being emitted.
        connect(&watcher, &SuspendWatcher::suspending, this,
                [&] { heldDuringHandler = watcher.holdsDelayLock() && !manager.released(0); });
        QSignalSpy suspending(&watcher, &SuspendWatcher::suspending);
        QSignalSpy resuming(&watcher, &SuspendWatcher::resuming);
        // start is true for PrepareForSleep before sleeping and false after waking.
        auto prepare = [&](bool start) {
            QDBusMessage s = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                        QStringLiteral("org.freedesktop.login1.Manager"),
                                                        QStringLiteral("PrepareForSleep"));
            s << start;
            QVERIFY(service.send(s));
        };
        prepare(true);
        QVERIFY(suspending.wait(3000));
        QVERIFY(heldDuringHandler);
        QVERIFY(!watcher.holdsDelayLock());
        // QTRY_VERIFY retries until the pipe reads end-of-file or the timeout passes.
        QTRY_VERIFY(manager.released(0));
        QCOMPARE(resuming.size(), 0);

        prepare(false);
        QVERIFY(resuming.wait(3000));
        // Resuming takes a second inhibitor, so modes grows to two entries.
        QVERIFY(taken.wait(3000));
        QCOMPARE(manager.modes.size(), 2);
        QVERIFY(watcher.holdsDelayLock());
        QCOMPARE(suspending.size(), 1);
    }
};

// No GUI is needed, only an event loop for the bus connections.
QTEST_GUILESS_MAIN(TestPowerWatcher)
#include "test_power_watcher.moc"
