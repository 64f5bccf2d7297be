// The one notice that the window's copy of a record changed: a read the link stored, an
// import, or a change made on one view that other views show (the mode chosen from the
// menu, the temperature unit). Every view of a record subscribes, so none can miss a
// change of what it shows. Owned by the window with DeviceState; window's thread only.
#pragma once

#include "device/records.h"

#include <QObject>

namespace quenda {

class RecordChanges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Views refresh in the order they subscribed.
    void announce(RecordKind kind) { emit recordChanged(kind); }
    // Values an undo or redo put back: the views show them also in the control the user
    // holds (its text was the value being taken back).
    void announceRestored(RecordKind kind) {
        restoring_ = true;
        emit recordChanged(kind);
        restoring_ = false;
    }
    bool restoring() const { return restoring_; }

signals:
    void recordChanged(quenda::RecordKind kind);

private:
    bool restoring_ = false;
};

} // namespace quenda
