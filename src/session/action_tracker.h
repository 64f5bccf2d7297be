// Follows raised actions to their end for a front-end with an event loop: fed the
// link's reports on the window's thread, it calls each action's completion once its
// writes have ended and its read-back has arrived. A front-end that waits instead
// (quenda-ctl) follows the same steps with its blocking waits.
#pragma once

#include "session/device_actions.h"

#include <list>

namespace quenda {

class ActionTracker {
public:
    using Done = std::function<void(const ActionResult&)>;

    // Follows `action`; a refused one ends at once.
    void follow(DeviceState& st, Action action, Done done);

    // The link's reports: a record write or a special function ended, a read was stored.
    void written(DeviceState& st, uint32_t request, bool acknowledged);
    void specialSent(DeviceState& st, uint8_t function, bool acknowledged);
    void stored(DeviceState& st);
    // A write held while the device is away ends when it comes back and takes it (or
    // another device answers and it is dropped, which ends nothing): its action waits.

    bool idle() const { return pending_.empty(); }

private:
    struct Pending {
        Action action;
        Done done;
        uint32_t left = 0; // writes not ended yet
        bool acknowledged = true;
        bool reading = false;
    };
    void finish(DeviceState& st, std::list<Pending>::iterator it);

    std::list<Pending> pending_;
};

} // namespace quenda
