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
    // The user changed the copy on a view (a bound control, a grid cell) and that view
    // shows it already. Kept apart from recordChanged so the other views of the same
    // record do not rewrite the control being typed into; views that only draw from
    // the records (the light preview) hear both.
    void announceEdited(RecordKind kind) { emit recordEdited(kind); }

signals:
    void recordChanged(quenda::RecordKind kind);
    void recordEdited(quenda::RecordKind kind);

private:
    bool restoring_ = false;
};

} // namespace quenda
