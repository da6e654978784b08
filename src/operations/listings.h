// Read-only listings of the tables into the table log.
#pragma once

#include <cstdint>

#include "link/context.h"

namespace shelvane {

void ListGatewayTable(Context& ctx);
void ListAddingNodeTable(Context& ctx);
void ListNodeTable(Context& ctx, uint16_t gw_id);

}  // namespace shelvane
