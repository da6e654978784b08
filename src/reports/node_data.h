// Data that nodes send up: battery voltage (kind 1) and clock values (kind 4).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "link/context.h"
#include "reports/report_frame.h"

namespace shelvane {

void HandleNodeData(Context& ctx, const GatewayEntry& gateway, const ReportFrame& frame);
// The values that DecodeNodeData found.
struct NodeDataValues {
  std::optional<int32_t> battery_mv;
  std::optional<uint32_t> tick_32k;
  std::optional<uint32_t> update_moment;
};

// Logs the values of a node data block; `node_data` starts at the kind byte.
NodeDataValues DecodeNodeData(Context& ctx, std::span<const uint8_t> node_data);

}  // namespace shelvane
