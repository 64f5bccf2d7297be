// The light model's setup taken from the window's copies of the device's records.
#pragma once

#include "light/light_model.h"

namespace quenda {

class DeviceState;

// The records and the lines read from the device (in their order; a line not read holds
// no known values and is left out). The sum holds on the device's date. Window's thread.
light::Setup LightSetupOf(DeviceState& state);

// Whether two setups give the same light: the preview skips the model's work when a
// poll stored records that did not change.
bool SameLight(const light::Setup& a, const light::Setup& b);

} // namespace quenda
