// The device's actions, written once for every front-end. An action raises its writes
// on the records (after its own rules allow it), waits until the link has served them
// and, where the device's copy can be compared, until the records are read back; then
// it ends with its result and the text that says it in the program's language. How a
// front-end asks, how it shows the result and its own admission rules (read-only, mode
// rules for the channels) are the front-end's: those rules come in as parameters.
#pragma once

#include "device/device_state.h"
#include "values/time_zone_rules.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace quenda {

struct ActionResult {
    bool done = false;
    QString text; // in the program's language
};

// An action raised (or refused before raising anything).
struct Action {
    // The request bits raised: the action waits until each write has ended.
    uint32_t writes = 0;
    // Read anew once every write was acknowledged, before the result.
    uint32_t readBack = 0;
    // The result from the records as they stand then; `acknowledged`: every write was.
    std::function<ActionResult(const DeviceState&, bool acknowledged)> result;
    // A rule refused the action: why. Nothing was changed or raised.
    std::optional<ActionResult> refusal;

    static Action refused(const QString& why) {
        Action a;
        a.refusal = ActionResult{false, why};
        return a;
    }
};

// A level per channel; below 0 the channel is "not to be set" (the device keeps its own).
using ChannelLevels = std::array<int, kChannels>;

// Whether a front-end sets channels only in mode Manual (quenda-ctl, the bridge) or in
// every mode (the window: in Auto and Geo the schedule sets them again at once).
enum class ChannelsIn { ManualOnly, AnyMode };

namespace actions {

// The device's clock from the computer's `now`; with `realTimeFirst` its time lapse goes
// back to real time first (a front-end that does that step itself passes false).
Action setClock(DeviceState& st, const QDateTime& now, bool realTimeFirst = true);
// The device's mode (a Mode value); the read-back checks that it runs in it.
Action setMode(DeviceState& st, int mode);
// The channels to `levels`; the state shows them at once, those not to be set as the
// device's. The read-back checks each one set.
Action setChannels(DeviceState& st, const ChannelLevels& levels, ChannelsIn admitted);
// The device's zone rules from the computer's (`rules`, from its zone at this moment);
// the read-back checks that the device holds them.
Action setZone(DeviceState& st, const ZoneRules& rules);
// The white-balance sum and its daily ramp, those given; the read-back checks both.
Action setBalance(DeviceState& st, std::optional<int> sum, std::optional<int> ramp);
// Starts or stops a cloud (else a thunderstorm). The device only toggles, so a start
// while one runs, or a stop while none does, is refused; so is any outside Auto and Geo.
Action weather(DeviceState& st, bool cloud, bool start);
// The settings into the device's permanent memory.
Action saveSettings(DeviceState& st);

} // namespace actions

} // namespace quenda
