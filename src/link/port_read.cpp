/*
 * Implements the blocking read loop by alternating non-blocking takes with bounded waits. It ends
 * on the full count, the overall deadline, a reply gap once bytes have begun, or a port failure.
 */
#include "link/port_read.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace quenda {

QByteArray ReadWithin(int n, int timeoutMs, const PortReadSteps& steps, QString& error) {
    QByteArray out;
    error.clear();
    if (n <= 0) return out;
    QDeadlineTimer deadline(timeoutMs);
    QDeadlineTimer gap;
    for (;;) {
        const qsizetype had = out.size();
        out += steps.take(n - out.size());
        if (out.size() >= n) break;
        // The gap is rearmed only when new bytes come, so it measures silence since the last byte.
        if (out.size() > had) gap.setRemainingTime(kReplyGapMs);
        qint64 left = deadline.remainingTime();
        // Before the first byte arrives, only the overall deadline applies.
        if (!out.isEmpty()) left = std::min(left, gap.remainingTime());
        if (left <= 0) break; // plain time-out: no error text
        if (QString failed = steps.wait(int(left)); !failed.isEmpty()) {
            // Bytes that arrived before the failure are kept.
            out += steps.take(n - out.size());
            error = std::move(failed);
            break;
        }
    }
    return out;
}

} // namespace quenda
