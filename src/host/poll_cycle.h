// The poll cycle: every 20 ms, each gateway's presence test, status line and
// one report; failover to the stand-by dongle.
#pragma once

#include "link/context.h"

namespace shelvane {

void PollCycle(Context& ctx);

}  // namespace shelvane
