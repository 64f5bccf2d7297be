/*
 * Keeps a list of pending actions and moves each along as the link reports come in. `follow` adds
 * an action with its write bits still open, and `written` and `specialSent` clear those bits. Once
 * none are left, an acknowledged action with a read-back raises it and waits for `stored`; any
 * other action finishes at once. `finish` removes the entry before calling its completion.
 */
#include "session/action_tracker.h"

#include "device/record_table.h"

namespace quenda {

void ActionTracker::follow(DeviceState& st, Action action, Done done) {
    if (action.refusal) {
        if (done) done(*action.refusal);
        return;
    }
    Pending p{std::move(action), std::move(done)};
    p.left = p.action.writes;
    pending_.push_back(std::move(p));
    // An action with no write bits finishes at once, inside `follow` itself.
    if (!pending_.back().left) finish(st, std::prev(pending_.end()));
}

void ActionTracker::written(DeviceState& st, uint32_t request, bool acknowledged) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        // The next position is taken first, because `finish` erases the current entry from the
        // list.
        const auto next = std::next(it);
        if (!it->reading && (it->left & request)) {
            it->left &= ~request;
            it->acknowledged = it->acknowledged && acknowledged;
            if (!it->left) {
                if (it->acknowledged && it->action.readBack) {
                    it->reading = true;
                    st.raise(it->action.readBack);
                } else {
                    finish(st, it);
                }
            }
        }
        it = next;
    }
}

void ActionTracker::specialSent(DeviceState& st, uint8_t function, bool acknowledged) {
    for (const ServiceRow& row : kServiceOrder)
        if (row.what == Serve::Special && row.special == function) written(st, row.bit, acknowledged);
}

void ActionTracker::stored(DeviceState& st) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        const auto next = std::next(it);
        if (it->reading && st.readsStored(it->action.readBack)) finish(st, it);
        it = next;
    }
}

void ActionTracker::finish(DeviceState& st, std::list<Pending>::iterator it) {
    // The entry is erased before `done` runs, so a completion that calls back into the tracker
    // sees the list without it.
    Pending p = std::move(*it);
    pending_.erase(it);
    const ActionResult r =
        p.action.result ? p.action.result(st, p.acknowledged) : ActionResult{p.acknowledged, {}};
    if (p.done) p.done(r);
}

} // namespace quenda
