// The report dispatcher: one report frame of one gateway, acted on by code.
#pragma once

#include "link/context.h"

namespace shelvane {

// Takes at most one report from the gateway's upstream ring and handles it.
void DispatchReport(Context& ctx, GatewayEntry& gateway);

}  // namespace shelvane
