// quenda-ctl's light commands: preview (the light model's levels and doses), acclimate
// (a plan for the white-balance sum) and balance (the sum and its ramp).
#pragma once

#include "ctl/options.h"
#include "ctl/output.h"
#include "ctl/session.h"

namespace quenda::ctl {

int preview(Session& s, const Request& r, Output& out);
int acclimate(Session& s, const Request& r, Output& out);
int balance(Session& s, const Request& r, Output& out);

} // namespace quenda::ctl
