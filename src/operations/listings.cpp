// The table listings: Gateway Table, pending admissions and one gateway's
// Node Table, written to the table log. They change nothing.
#include "operations/listings.h"

#include <string>

namespace shelvane {

// Writes the registry's tables to the table pane in stored order, a heading first and then one
// line per entry. An empty gateway table gets a single notice instead of a length, while the two
// node listings print their length even when it is zero. Only the listing of one gateway's nodes
// depends on a lookup, and its failure is told through ShowMessage, not in the pane.
void ListGatewayTable(Context& ctx) {
  const Registry& registry = ctx.registry;
  if (registry.gateway_tbl_len() == 0) {
    ctx.log.AppendLine(Pane::kTable, "Gateway Table is empty!");
    return;
  }
  ctx.log.AppendLine(Pane::kTable, "Gateway Table Length: " + Dec(registry.gateway_tbl_len()));
  for (const auto& gateway : registry.gateway_tbl) {
    ctx.log.AppendLine(Pane::kTable, "Gateway :  pan_id=0x" + Hex4(gateway->pan_id) + " gw_id=0x" +
                                         Hex4(gateway->gw_id) +
                                         " channel=" + Dec(2400 + gateway->channel) + "MHz");
  }
}

void ListAddingNodeTable(Context& ctx) {
  const Registry& registry = ctx.registry;
  ctx.log.AppendLine(Pane::kTable,
                     "Adding Node Table length is: " + Dec(registry.adding_node_tbl_len()));
  // Position in the table counted from 0, shown in hexadecimal although the length above is
  // decimal: the 17th entry has index 16 and reads as 10.
  uint32_t index = 0;
  for (const auto& node : registry.adding_node_tbl) {
    ctx.log.AppendLine(Pane::kTable, "Adding Node[" + Hex4(index) + "]:ieee_addr=Node(0x" +
                                         AddressDigits(node->ieee_addr) + " )Node ID = 0x" +
                                         Hex4(node->node_id));
    ++index;
  }
}

void ListNodeTable(Context& ctx, uint16_t gw_id) {
  const GatewayEntry* gateway = FindGateway(ctx.registry, gw_id);
  // Checked before the first line is written, so an unknown ID leaves the pane untouched.
  if (gateway == nullptr) {
    ctx.log.ShowMessage("Can't find a gateway, ID = 0x" + Hex4(gw_id));
    return;
  }
  ctx.log.AppendLine(Pane::kTable, "Gateway[" + Hex4(gateway->gw_id) + "]'s Node Table is:");
  // This count is hexadecimal, unlike the other listings' decimal counts.
  ctx.log.AppendLine(Pane::kTable,
                     "Node Table Length: " + Hex4(static_cast<uint32_t>(gateway->node_tbl_len())));
  for (const auto& node : gateway->node_tbl) {
    ctx.log.AppendLine(Pane::kTable, "Node : (0x" + AddressDigits(node->ieee_addr) +
                                         " ) Node ID = 0x" + Hex4(node->node_id));
  }
}

}  // namespace shelvane
