// Operations on whole gateways.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "link/context.h"

namespace shelvane {

int AddGateway(Context& ctx, GatewayId gw_id, PanId pan_id, uint8_t channel, UsbId usb_id);
int RemoveGateway(Context& ctx, uint16_t gw_id);
// The Change Channel dialog and the server cut the gateway ID to one byte:
// only gateways 0 to 255 can be reached from there.
int ChangeChannel(Context& ctx, GatewayId gw_id, uint8_t channel);
int RequestNodeStatistic(Context& ctx, uint16_t gw_id);

}  // namespace shelvane
