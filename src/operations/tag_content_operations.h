// Putting new content on tags: an image of the banks, or customised data.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "link/context.h"

namespace shelvane {

int RefreshTags(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count,
                int32_t image_id, int32_t delay_ms, bool all);
int SendCustomData(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count,
                   const CustomData& data, uint16_t length, bool broadcast);

}  // namespace shelvane
