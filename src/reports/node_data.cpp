// Node data reports: who sent something, and the two kinds of value that are
// decoded (battery voltage to the low-power log, clock values to the
// interaction log).
#include "reports/node_data.h"

#include <string>

namespace shelvane {
namespace {

// Positions inside the node data, which starts at the kind byte.
constexpr std::size_t kKind = 0;
constexpr std::size_t kLength = 1;
constexpr std::size_t kValue = 2;

constexpr uint8_t kBatteryKind = 1;
constexpr uint8_t kBatteryLength = 2;
constexpr uint8_t kClockKind = 4;
constexpr uint8_t kClockLength = 8;

// A little-endian 32-bit value written most significant byte first.
std::string Hex32At(std::span<const uint8_t> data, std::size_t at) {
  return Hex2(data[at + 3]) + Hex2(data[at + 2]) + Hex2(data[at + 1]) + Hex2(data[at]);
}

uint32_t Le32At(std::span<const uint8_t> data, std::size_t at) {
  return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
         static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

}  // namespace

void HandleNodeData(Context& ctx, const GatewayEntry& gateway, const ReportFrame& frame) {
  const uint16_t node_id = Le16(frame, kRptReqNodeId);
  // The pane follows the kind alone, whatever the length says.
  const Pane pane = frame[kRptNodeDataKind] == kBatteryKind ? Pane::kLowPower : Pane::kInteraction;
  ctx.log.AppendLine(pane, "Receive Data from Node(0x" + Hex4(node_id) + ") of Gateway(0x" +
                               Hex4(gateway.gw_id) + ")!");
  const NodeDataValues values =
      DecodeNodeData(ctx, std::span<const uint8_t>(frame).subspan(kRptNodeDataKind));
  if (const NodeEntry* node = FindNode(gateway, node_id)) {
    ctx.events.Publish(NodeDataRead{gateway.gw_id, node->ieee_addr, node_id, values.battery_mv,
                                    values.tick_32k, values.update_moment});
  }
}

NodeDataValues DecodeNodeData(Context& ctx, std::span<const uint8_t> node_data) {
  NodeDataValues values;
  if (node_data.size() <= kLength) return values;
  const uint8_t kind = node_data[kKind];
  const uint8_t length = node_data[kLength];
  if (kind == kBatteryKind && length == kBatteryLength &&
      node_data.size() >= kValue + kBatteryLength) {
    const int voltage = node_data[kValue] + 256 * node_data[kValue + 1];
    ctx.log.AppendLine(Pane::kLowPower, "Baterry Voltage:" + Dec(voltage) + " mv");
    values.battery_mv = voltage;
  } else if (kind == kClockKind && length == kClockLength &&
             node_data.size() >= kValue + kClockLength) {
    ctx.log.AppendLine(Pane::kInteraction, "Current 32K Tick: 0x" + Hex32At(node_data, kValue));
    ctx.log.AppendLine(Pane::kInteraction, "Update Moment: 0x" + Hex32At(node_data, kValue + 4));
    values.tick_32k = Le32At(node_data, kValue);
    values.update_moment = Le32At(node_data, kValue + 4);
  }
  return values;
}

}  // namespace shelvane
