// The shared opening and closing steps of the operations.
#include "operations/operation_steps.h"

#include <array>
#include <cstddef>
#include <string>

#include "base/status.h"
#include "link/senders.h"

namespace shelvane {
namespace {

// By MissingGateway, in its order.
constexpr std::array<const char*, 3> kMissingGatewayHeads = {
    "Can't find a gateway ID = 0x", "Can't find a gateway, ID = 0x", "Invalid Gateway ID = 0x"};

// Kept in one place so that the gateway and node lookups below treat the two destinations alike.
void TellOperator(Context& ctx, Tell tell, const std::string& text) {
  if (tell == Tell::kBox) {
    ctx.log.ShowMessage(text);
  } else {
    ctx.log.AppendLine(Pane::kInteraction, text);
  }
}

}  // namespace

GatewayEntry* GatewayOrTell(Context& ctx, uint16_t gw_id, MissingGateway wording, Tell tell) {
  GatewayEntry* gateway = FindGateway(ctx.registry, gw_id);
  if (gateway == nullptr) {
    // The enumerator's value is the index into the heads, so a new MissingGateway value needs its
    // text at the same position: kInvalid is 2 and picks the third head.
    TellOperator(ctx, tell, kMissingGatewayHeads[static_cast<std::size_t>(wording)] + Hex4(gw_id));
  }
  return gateway;
}

std::string MissingNodeText(uint16_t node_id) {
  return "Can't find a node, ID = 0x" + Hex4(node_id);
}

NodeEntry* NodeOrTell(Context& ctx, GatewayEntry& gateway, uint16_t node_id, Tell tell) {
  NodeEntry* node = FindNode(gateway, node_id);
  if (node == nullptr) TellOperator(ctx, tell, MissingNodeText(node_id));
  return node;
}

// Hands back the status so that a caller can tell the operator and leave in one return statement.
int NotAnswering(Context& ctx, const GatewayEntry& gateway) {
  ctx.log.ShowMessage(DoesNotAnswerText(gateway));
  return kStatusDongle;
}

std::optional<NodeRun> RunOrTell(Context& ctx, const GatewayEntry& gateway, bool all,
                                 NodeRun asked) {
  // With `all` the asked run is ignored, its count included; node IDs start at 1, so the length of
  // the table is also the count.
  if (all) return NodeRun{1, gateway.node_tbl_len()};
  // The count is compared as unsigned, so a negative count is too large.
  if (static_cast<uint32_t>(asked.count) > static_cast<uint32_t>(gateway.node_tbl_len())) {
    // With 40 nodes in the table, counts 0 to 40 pass; 41 is refused, and so is -1, which reads as
    // 4294967295.
    ctx.log.ShowMessage("Number overflow node_tbl_len!");
    return std::nullopt;
  }
  return asked;
}

}  // namespace shelvane
