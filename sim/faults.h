// Line faults between the simulated device and the tool: silence, late answers and
// mangled replies. Every decision comes from a seeded generator, so a run with the
// same seed and the same commands fails the same way.
#pragma once

#include "sim/sim_device.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <random>

namespace quenda::sim {

struct FaultOptions {
    bool silent = false; // never answer anything
    int answerAfter = 0; // the first N commands go unheard
    bool garbage =
        false; // read replies carry non-hexadecimal bytes (echo and line end kept); acks a random byte
    bool wrongEcho = false; // read replies echo the next code ("81" answered as "82...")
    bool truncate = false;  // read replies cut to half their length
    bool noAck = false;     // writes get no acknowledgement
    int closeAfter = -1;    // after N answered commands, the next reply is cut and the pty closed
    double rate = 1.0;      // share of replies the reply faults hit (garbage, echo, truncate, ack)
    int skip = 0;           // the first N commands are never faulted (identification can succeed)
    int stuckLine = -1;     // every schedule reply names this line, whichever line it carries
    uint32_t seed = 1;

    bool replyFaults() const { return garbage || wrongEcho || truncate || noAck; }
};

// One received line after the faults and the device had their say.
struct Answer {
    bool heard = false;   // false: the line went unheard, and nothing else happened
    Response response;    // the device's own answer, with its events
    QByteArray bytes;     // what goes out
    QString note;         // the faults that shaped it ("garbage, truncated"), empty if none
    bool closing = false; // the reply is cut short and the line closes behind it
};

// Not thread-safe: a caller that changes the faults from another thread holds a lock.
class FaultInjector {
public:
    explicit FaultInjector(FaultOptions o = {}) { reset(o); }
    void reset(const FaultOptions& o);
    const FaultOptions& options() const { return o_; }

    // One line through the faults and the device: whether it is heard, the device's
    // answer, its shape, and the cut of a closing reply.
    Answer answer(SimDevice& device, const QByteArray& line);

    // Counts a command; false when the device does not hear it at all.
    bool hears();
    // True when this command's reply is cut short and the pty closed behind it.
    bool closesNow() const;
    // The bytes that really go out for a response; note names the fault, empty if none.
    QByteArray shape(const Response& r, QString* note);

private:
    FaultOptions o_;
    std::mt19937 rng_;
    int count_ = 0; // commands since the options were set
};

} // namespace quenda::sim
