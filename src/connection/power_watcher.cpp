/*
 * Reports standby and resume from the login manager's PrepareForSleep signal on a given bus, and
 * holds a "delay" sleep inhibitor so the system waits for the receivers of suspending(). The
 * constructor subscribes to the signal and asks for the lock only when the subscription succeeded.
 * The lock request is asynchronous, and its reply fills lock_. On suspend the signal goes out
 * before the lock is dropped; on resume the lock is asked for again.
 */
#include "connection/power_watcher.h"

#include "lang/texts.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quenda {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

SuspendWatcher::SuspendWatcher(QObject* parent) : SuspendWatcher(QDBusConnection::systemBus(), parent) {}

SuspendWatcher::SuspendWatcher(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
    // Without a connected bus, available_ stays false and no lock is asked for, so the watcher
    // never emits anything.
    if (!bus_.isConnected()) return;
    available_ = bus_.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                              SLOT(onPrepareForSleep(bool)));
    if (available_) takeDelayLock();
}

void SuspendWatcher::takeDelayLock() {
    // A lock that is still held is not asked for twice, for example after a resume that arrives
    // without a matching suspend.
    if (lock_.isValid()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Drevanilux") << Msg(QStringLiteral("SuspendReason"))
         << QStringLiteral("delay");
    // Asynchronous: the window's thread does not wait for the bus.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // The watcher is a child of this object, so without deleteLater each request would leave
        // one watcher behind until the watcher itself is destroyed.
        w->deleteLater();
        if (reply.isError() || !reply.value().isValid()) return; // no login manager: no delay
        lock_ = reply.value();
        emit delayLockTaken();
    });
}

void SuspendWatcher::onPrepareForSleep(bool start) {
    // suspending() is emitted before the descriptor is dropped, so receivers connected directly
    // run while the system still waits on the lock.
    if (start) {
        emit suspending();
        lock_ = QDBusUnixFileDescriptor(); // closing our copy lets the system go on
    } else {
        emit resuming();
        takeDelayLock();
    }
}

} // namespace quenda
