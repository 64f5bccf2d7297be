// quenda-ctl's light commands: preview (the light model's levels and doses), acclimate
// (a plan for the white-balance sum) and balance (the sum and its ramp).
#pragma once

#include "ctl/options.h"
#include "ctl/output.h"
#include "ctl/session.h"
#include "light/light_model.h"

namespace quenda::ctl {

// What the light model reads from a device's records; the white-balance sum is the one
// stored on the device's date (the computer's when its clock is not valid), as `preview`
// and the bridge both take it.
light::Setup deviceSetup(const DeviceState& st);

int preview(Session& s, const Request& r, Output& out);
int acclimate(Session& s, const Request& r, Output& out);
int balance(Session& s, const Request& r, Output& out);

} // namespace quenda::ctl
