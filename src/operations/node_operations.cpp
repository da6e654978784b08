// Operations on nodes: admit a run of consecutive addresses, remove a run of
// consecutive node IDs, move one node to another gateway, purge its data.
// Runs are paced on the clock; a gateway that takes no command stops the run.
#include "operations/node_operations.h"

#include <algorithm>
#include <memory>
#include <string>

#include "link/senders.h"
#include "operations/operation_steps.h"
#include "registry/network_changes.h"

namespace shelvane {
namespace {

// Pacing between the commands of a run and within a move, in milliseconds.
constexpr uint32_t kNodePaceMs = 150;
constexpr uint32_t kImmigrateRemovePaceMs = 150;
constexpr uint32_t kImmigrateTotalMs = 300;

// After a node of a run: false, with a line saying how far the run got, when
// the operator has stopped it.
bool GoOn(Context& ctx, RunProgressScope& run, int32_t count) {
  if (run.Advance() || run.done() >= count) return true;
  ctx.log.AppendLine(Pane::kInteraction, StoppedRunText(run.done(), count));
  return false;
}

// The next address of a run: the carry goes no further than byte 1.
void AdvanceAddress(IeeeAddr& addr) {
  ++addr[0];
  if (addr[0] == 0) ++addr[1];
}

}  // namespace

int AddNodes(Context& ctx, uint16_t gw_id, IeeeAddr& ieee_addr, int32_t count,
             uint8_t screen_type) {
  GatewayEntry* gateway = GatewayOrTell(ctx, gw_id, MissingGateway::kCantFind);
  if (gateway == nullptr) return kStatusNoGatewayAlt;
  RunProgressScope run(*ctx.progress, "Adding nodes", count, count > 1 ? kNodePaceMs : 0);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t start = ctx.clock.GetTickCount();
    std::unique_ptr<NodeEntry> node = NewEntryOrTell<NodeEntry>(ctx, "Add Node Error\n");
    if (!node) return kStatusNoNode;
    node->ieee_addr = ieee_addr;
    // The entry becomes pending only once its command is in the ring: a node
    // the gateway never heard of would wait for an answer forever. No poll
    // cycle runs during the send, so no answer can overtake the append.
    if (!SendAddNode(ctx, *gateway, *node, screen_type)) return NotAnswering(ctx, *gateway);
    AppendAddingNode(ctx.registry, std::move(node));
    if (count > 1) WaitSince(ctx.clock, start, kNodePaceMs, *ctx.progress);
    ctx.log.AppendLine(Pane::kInteraction, "Node(0x" + AddressDigits(ieee_addr) +
                                               " )is adding to gateway ID = 0x" +
                                               Hex4(gateway->gw_id));
    AdvanceAddress(ieee_addr);
    if (!GoOn(ctx, run, count)) break;
  }
  return kStatusOk;
}

int RemoveNodes(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count) {
  GatewayEntry* gateway = GatewayOrTell(ctx, gw_id, MissingGateway::kCantFind);
  if (gateway == nullptr) return kStatusNoGateway;
  NodeTable& table = gateway->node_tbl;
  // The search only moves forward: each ID of the run is looked for from
  // where the previous one was taken out.
  std::size_t position = 0;
  RunProgressScope run(*ctx.progress, "Removing nodes", count, count > 1 ? kNodePaceMs : 0);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t wanted = static_cast<uint16_t>(first_node_id + i);
    const uint32_t start = ctx.clock.GetTickCount();
    const auto found = std::find_if(
        table.begin() + static_cast<std::ptrdiff_t>(position), table.end(),
        [wanted](const std::unique_ptr<NodeEntry>& n) { return n->node_id == wanted; });
    if (found == table.end()) {
      ctx.log.ShowMessage(MissingNodeText(wanted));
      return kStatusNoNode;
    }
    position = static_cast<std::size_t>(found - table.begin());
    // A node whose removal the gateway did not take stays in its place.
    if (!SendRemoveNode(ctx, *gateway, **found)) return NotAnswering(ctx, *gateway);
    RemoveNodeEntry(ctx.events, *gateway, **found);  // the entry is destroyed here
    if (count > 1) WaitSince(ctx.clock, start, kNodePaceMs, *ctx.progress);
    if (!GoOn(ctx, run, count)) break;
  }
  return kStatusOk;
}

int ImmigrateNode(Context& ctx, uint16_t from_gw_id, uint16_t node_id, uint16_t to_gw_id) {
  GatewayEntry* source = GatewayOrTell(ctx, from_gw_id, MissingGateway::kCantFind);
  if (source == nullptr) return kStatusNoGateway;
  NodeEntry* node = NodeOrTell(ctx, *source, node_id);
  if (node == nullptr) return kStatusNoNode;
  GatewayEntry* destination = GatewayOrTell(ctx, to_gw_id, MissingGateway::kCantFind);
  if (destination == nullptr) return kStatusNoGateway;

  RunProgressScope run(*ctx.progress, "Moving a node", 1, kImmigrateTotalMs);
  const uint32_t start = ctx.clock.GetTickCount();
  // When the source does not take the removal, the node is still its own.
  if (!SendRemoveNode(ctx, *source, *node)) return NotAnswering(ctx, *source);
  NodeEntry& moving = StartNodeMove(ctx.registry, *source, *node);
  WaitSince(ctx.clock, start, kImmigrateRemovePaceMs, *ctx.progress);
  if (!SendImmigrateNode(ctx, *destination, moving, *source)) {
    // The source has dropped the node and the destination never heard of
    // it: no answer will come, so the entry leaves the pending table and is
    // destroyed, as after a removal.
    AbandonNodeMove(ctx.registry, ctx.events, moving);
    return NotAnswering(ctx, *destination);
  }
  WaitSince(ctx.clock, start, kImmigrateTotalMs, *ctx.progress);
  ctx.log.AppendLine(Pane::kInteraction, "Node(0x" + AddressDigits(moving.ieee_addr) +
                                             " )is changing from PAN(0x" +
                                             Hex4(destination->pan_id));
  run.Advance();  // a run of one node: nothing is left to stop
  return kStatusOk;
}

int PurgeNodeData(Context& ctx, uint16_t gw_id, uint16_t node_id) {
  GatewayEntry* gateway = GatewayOrTell(ctx, gw_id, MissingGateway::kCantFindComma, Tell::kLine);
  if (gateway == nullptr) return kStatusNoGateway;
  NodeEntry* node = NodeOrTell(ctx, *gateway, node_id, Tell::kLine);
  if (node == nullptr) return kStatusNoNode;
  // The sender clears the content before it sends; when the purge does not
  // reach the gateway, the data is still queued there and stays recorded.
  const NodeContent before = ContentOf(*node);
  if (!SendPurge(ctx, *gateway, *node)) {
    RestoreContent(*node, before);
    return NotAnswering(ctx, *gateway);
  }
  return kStatusOk;
}

}  // namespace shelvane
