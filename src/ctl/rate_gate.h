// An action admitted at most once per interval, for one a remote client could repeat
// without end (the device's EEPROM has limited write cycles).
#pragma once

#include <QElapsedTimer>

namespace quenda::ctl {

class RateGate {
public:
    explicit RateGate(qint64 intervalMs) : intervalMs_(intervalMs) {}
    // True when admitted, and the interval starts again; else `*agoMs` since the last one.
    bool admit(qint64* agoMs) {
        if (last_.isValid() && last_.elapsed() < intervalMs_) {
            *agoMs = last_.elapsed();
            return false;
        }
        last_.start();
        return true;
    }

private:
    qint64 intervalMs_;
    QElapsedTimer last_;
};

} // namespace quenda::ctl
