/*
 * Each received line is counted, tested against seeded faults and, if heard, answered by the
 * device. answer() runs hears() first, then closesNow(), device.handle() and shape(), and halves
 * the bytes of a closing reply. reset() reseeds rng_ and zeroes count_. count_ counts every
 * command, unheard ones too, and closesNow() and the skip check in shape() read it, so they must
 * run after hears() for the same command.
 */
#include "sim/faults.h"

#include "device/device_codes.h"

namespace quenda::sim {

void FaultInjector::reset(const FaultOptions& o) {
    o_ = o;
    rng_.seed(o.seed);
    count_ = 0;
}

bool FaultInjector::hears() {
    ++count_;
    // With answerAfter 2, commands 1 and 2 return false and command 3 is the first one heard;
    // silent wins over everything.
    return !o_.silent && count_ > o_.answerAfter;
}

bool FaultInjector::closesNow() const {
    // closeAfter -1 turns this off; with 3, the fourth counted command closes the line, unheard
    // commands included.
    return o_.closeAfter >= 0 && count_ > o_.closeAfter;
}

Answer FaultInjector::answer(SimDevice& device, const QByteArray& line) {
    Answer a;
    a.heard = hears();
    if (!a.heard) return a;
    a.closing = closesNow();
    a.response = device.handle(line);
    a.bytes = shape(a.response, &a.note);
    if (a.closing) a.bytes.truncate(a.bytes.size() / 2);
    return a;
}

QByteArray FaultInjector::shape(const Response& r, QString* note) {
    QByteArray out = r.bytes;
    // One draw per command whether or not it is used, so the sequence does not depend
    // on which commands happen to carry replies.
    const bool hit = std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < o_.rate;
    // This draw seeds a separate generator for the garbage bytes, so however many bytes a reply
    // needs, rng_ advances by two draws per shaped reply.
    const uint32_t noise = uint32_t(rng_());
    QStringList what;
    // The stuck line is applied before the rate and skip checks, so it hits every schedule reply.
    if (o_.stuckLine >= 0 && r.kind == Response::Kind::Record && out.size() >= 5 &&
        out.left(2).toInt(nullptr, 16) == Cmd::GetSchedule) {
        out.replace(2, 2, QByteArray::number(o_.stuckLine & 0xFF, 16).rightJustified(2, '0').toUpper());
        what << QStringLiteral("stuck line");
    }
    if (note) *note = what.join(QStringLiteral(", "));
    if (!hit || count_ <= o_.skip || !o_.replyFaults() || out.isEmpty()) return out;

    std::mt19937 bytes(noise);
    const bool record = r.kind == Response::Kind::Record && out.size() >= 5;
    if (o_.garbage) {
        if (record) {
            static const char notHex[] = "GHIJKLMNOPQRSTUVWXYZghijklmnopqrstuvwxyz!#%&*+-/:;<=>?@_~";
            out[2] = notHex[bytes() % (sizeof notHex - 1)];
            for (int i = 3; i < out.size() - 1; ++i)
                out[i] = char(1 + bytes() % 255);
        } else {
            out = QByteArray(1, char(bytes() % 256));
        }
        what << QStringLiteral("garbage");
    }
    if (o_.wrongEcho && record) {
        bool ok = false;
        const int code = out.left(2).toInt(&ok, 16);
        // 0xFF wraps to "00", and an echo that does not parse becomes "00" too.
        const int other = ok ? (code + 1) & 0xFF : 0x00;
        out.replace(0, 2, QByteArray::number(other, 16).rightJustified(2, '0').toUpper());
        what << QStringLiteral("wrong echo");
    }
    if (o_.truncate && record) {
        out.truncate(out.size() / 2);
        what << QStringLiteral("truncated");
    }
    if (o_.noAck && !record) {
        out.clear();
        what << QStringLiteral("no ack");
    }
    if (note) *note = what.join(QStringLiteral(", "));
    return out;
}

} // namespace quenda::sim
