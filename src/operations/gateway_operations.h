// Operations on whole gateways.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "link/context.h"

namespace shelvane {

int AddGateway(Context& ctx, uint16_t gw_id, uint16_t pan_id, uint8_t channel, uint16_t usb_id);
int RemoveGateway(Context& ctx, uint16_t gw_id);
// The gateway ID is one byte: only gateways 0 to 255 can be reached.
int ChangeChannel(Context& ctx, uint8_t channel, uint8_t gw_id);
int RequestNodeStatistic(Context& ctx, uint16_t gw_id);

}  // namespace shelvane
