// Operations on nodes: admit a run, remove a run, move one, purge its data.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "link/context.h"

namespace shelvane {

// `ieee_addr` is advanced in place: on return it holds the address after the run.
int AddNodes(Context& ctx, uint16_t gw_id, IeeeAddr& ieee_addr, int32_t count, uint8_t screen_type);
int RemoveNodes(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count);
int ImmigrateNode(Context& ctx, uint16_t from_gw_id, uint16_t node_id, uint16_t to_gw_id);
int PurgeNodeData(Context& ctx, uint16_t gw_id, uint16_t node_id);

}  // namespace shelvane
