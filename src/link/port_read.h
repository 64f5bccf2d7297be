// The read loop of a blocking port, shared by the serial and the Bluetooth port.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace quenda {

struct PortReadSteps {
    // Up to `max` bytes that have arrived already, without waiting.
    std::function<QByteArray(qint64 max)> take;
    // Waits at most `ms` for more bytes. Returns the error text when the port failed
    // (the other side hung up, a device error); empty for data or a plain time-out.
    std::function<QString(int ms)> wait;
};

// A reply that has begun and then pauses this long has ended short: a device sends its
// reply in one go (a radio link may pause it by tens of milliseconds), so the rest of
// the port's time-out is not waited for.
inline constexpr int kReplyGapMs = 500;

// Collects n bytes within timeoutMs, or until bytes stop for kReplyGapMs once some have
// come. A plain time-out returns what arrived and leaves `error` empty; a port failure
// takes what is still there, sets `error` and stops.
QByteArray ReadWithin(int n, int timeoutMs, const PortReadSteps& steps, QString& error);

} // namespace quenda
