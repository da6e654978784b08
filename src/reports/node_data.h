// Data that nodes send up: battery voltage (kind 1) and clock values (kind 4).
#pragma once

#include <cstdint>
#include <span>

#include "link/context.h"
#include "reports/report_frame.h"

namespace shelvane {

void HandleNodeData(Context& ctx, const GatewayEntry& gateway, const ReportFrame& frame);
// `node_data` starts at the kind byte.
void DecodeNodeData(Context& ctx, std::span<const uint8_t> node_data);

}  // namespace shelvane
