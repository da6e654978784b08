// Lookups and list changes of the Gateway Table, the Node Tables and the two
// pending tables. Entries are owned by the table that holds them and move as
// the same object.
#include "registry/registry.h"

#include <algorithm>
#include <utility>

namespace shelvane {

namespace {

// Searches the registry's tables from the front and moves entries in and out of them. The tables
// hold unique_ptrs, so taking an entry out hands its ownership to the caller, and appending hands
// it to the table. A pending node is taken by address, given its node id by the caller and then
// appended to a gateway. The entry itself stays at one address throughout, so pointers to it
// outlive a table's growth or a move.
template <typename Entry>
std::unique_ptr<Entry> TakeOut(std::vector<std::unique_ptr<Entry>>& table, const Entry* entry) {
  // Compares the pointers, not the contents, so another entry with equal fields is not taken by
  // mistake.
  auto it = std::find_if(table.begin(), table.end(),
                         [entry](const std::unique_ptr<Entry>& e) { return e.get() == entry; });
  if (it == table.end()) return nullptr;
  // Moved out before the erase, which would otherwise destroy the entry along with its slot.
  std::unique_ptr<Entry> taken = std::move(*it);
  table.erase(it);
  return taken;
}

// Takes one entry per call; a second one with the same address stays in the table for the next
// call.
std::unique_ptr<NodeEntry> TakeByAddress(NodeTable& table, const IeeeAddr& addr) {
  auto it = std::find_if(table.begin(), table.end(), [&addr](const std::unique_ptr<NodeEntry>& e) {
    return e->ieee_addr == addr;
  });
  if (it == table.end()) return nullptr;
  std::unique_ptr<NodeEntry> taken = std::move(*it);
  table.erase(it);
  return taken;
}

NodeEntry& AppendTo(NodeTable& table, std::unique_ptr<NodeEntry> node) {
  table.push_back(std::move(node));
  // `node` must not be null, as it is dereferenced here. The reference is to the entry, not to its
  // slot, so later appends do not invalidate it.
  return *table.back();
}

}  // namespace

GatewayEntry* FindGateway(Registry& registry, uint16_t gw_id) {
  for (const auto& gateway : registry.gateway_tbl) {
    if (gateway->gw_id == gw_id) return gateway.get();
  }
  return nullptr;
}

GatewayEntry* FindGatewayByPan(Registry& registry, uint16_t pan_id) {
  for (const auto& gateway : registry.gateway_tbl) {
    if (gateway->pan_id == pan_id) return gateway.get();
  }
  // WritePanSnapshot turns this null into its result 4.
  return nullptr;
}

NodeEntry* FindNode(GatewayEntry& gateway, uint16_t node_id) {
  for (const auto& node : gateway.node_tbl) {
    if (node->node_id == node_id) return node.get();
  }
  return nullptr;
}

const NodeEntry* FindNode(const GatewayEntry& gateway, uint16_t node_id) {
  // The cast is sound because the other overload only reads the gateway, and the result becomes
  // const again on return.
  return FindNode(const_cast<GatewayEntry&>(gateway), node_id);
}

std::unique_ptr<NodeEntry> TakeAddingNode(Registry& registry, const IeeeAddr& addr) {
  return TakeByAddress(registry.adding_node_tbl, addr);
}

std::unique_ptr<NodeEntry> TakeImmigratingNode(Registry& registry, const IeeeAddr& addr) {
  return TakeByAddress(registry.immigrating_node_tbl, addr);
}

GatewayEntry& AppendGateway(Registry& registry, std::unique_ptr<GatewayEntry> gateway) {
  registry.gateway_tbl.push_back(std::move(gateway));
  return *registry.gateway_tbl.back();
}

NodeEntry& AppendNode(GatewayEntry& gateway, std::unique_ptr<NodeEntry> node) {
  return AppendTo(gateway.node_tbl, std::move(node));
}

NodeEntry& AppendAddingNode(Registry& registry, std::unique_ptr<NodeEntry> node) {
  return AppendTo(registry.adding_node_tbl, std::move(node));
}

NodeEntry& AppendImmigratingNode(Registry& registry, std::unique_ptr<NodeEntry> node) {
  return AppendTo(registry.immigrating_node_tbl, std::move(node));
}

std::unique_ptr<GatewayEntry> UnlinkGateway(Registry& registry, const GatewayEntry& gateway) {
  // The gateway's nodes leave with it; dropping the returned pointer destroys them all, and
  // `gateway` then dangles.
  return TakeOut(registry.gateway_tbl, &gateway);
}

std::unique_ptr<NodeEntry> UnlinkNode(GatewayEntry& gateway, const NodeEntry& node) {
  return TakeOut(gateway.node_tbl, &node);
}

bool NodeStatistic(const Registry& registry, uint16_t node_id, uint8_t& value) {
  // Id 1 reads byte 0 and id 36 byte 35. Id 0 must be refused, as 0 - 1u wraps to a huge index. On
  // false, `value` is left untouched.
  if (node_id == 0 || node_id > registry.node_stat_buf.size()) return false;
  value = registry.node_stat_buf[node_id - 1u];
  return true;
}

DataRef ImageFrame(const Registry& registry, int32_t image_id, uint8_t screen_type) {
  return registry.image_bank.Frame(image_id, screen_type);
}

}  // namespace shelvane
