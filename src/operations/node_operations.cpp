// Operations on nodes: admit a run of consecutive addresses, remove a run of
// consecutive node IDs, move one node to another gateway, purge its data.
// Runs are paced on the clock; a gateway that takes no command stops the run.
#include "operations/node_operations.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "link/senders.h"
#include "registry/network_changes.h"

namespace shelvane {
namespace {

// Pacing between the commands of a run and within a move, in milliseconds.
constexpr uint32_t kNodePaceMs = 150;
constexpr uint32_t kImmigrateRemovePaceMs = 150;
constexpr uint32_t kImmigrateTotalMs = 300;

std::string NoGatewayText(uint16_t gw_id) {
  return "Can't find a gateway ID = 0x" + Hex4(gw_id);
}
std::string NoNodeText(uint16_t node_id) {
  return "Can't find a node, ID = 0x" + Hex4(node_id);
}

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
  GatewayEntry* gateway = FindGateway(ctx.registry, gw_id);
  if (gateway == nullptr) {
    ctx.log.ShowMessage(NoGatewayText(gw_id));
    return kStatusNoGatewayAlt;
  }
  RunProgressScope run(*ctx.progress, "Adding nodes", count, count > 1 ? kNodePaceMs : 0);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t start = ctx.clock.GetTickCount();
    std::unique_ptr<NodeEntry> node;
    try {
      node = std::make_unique<NodeEntry>();
    } catch (const std::bad_alloc&) {
      ctx.log.ShowMessage("Add Node Error\n");
      return kStatusNoNode;
    }
    node->ieee_addr = ieee_addr;
    // The entry becomes pending only once its command is in the ring: a node
    // the gateway never heard of would wait for an answer forever. No poll
    // cycle runs during the send, so no answer can overtake the append.
    if (!SendAddNode(ctx, *gateway, *node, screen_type)) {
      ctx.log.ShowMessage(DoesNotAnswerText(*gateway));
      return kStatusDongle;
    }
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
  GatewayEntry* gateway = FindGateway(ctx.registry, gw_id);
  if (gateway == nullptr) {
    ctx.log.ShowMessage(NoGatewayText(gw_id));
    return kStatusNoGateway;
  }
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
      ctx.log.ShowMessage(NoNodeText(wanted));
      return kStatusNoNode;
    }
    position = static_cast<std::size_t>(found - table.begin());
    // A node whose removal the gateway did not take stays in its place.
    if (!SendRemoveNode(ctx, *gateway, **found)) {
      ctx.log.ShowMessage(DoesNotAnswerText(*gateway));
      return kStatusDongle;
    }
    RemoveNodeEntry(ctx.events, *gateway, **found);  // the entry is destroyed here
    if (count > 1) WaitSince(ctx.clock, start, kNodePaceMs, *ctx.progress);
    if (!GoOn(ctx, run, count)) break;
  }
  return kStatusOk;
}

int ImmigrateNode(Context& ctx, uint16_t from_gw_id, uint16_t node_id, uint16_t to_gw_id) {
  GatewayEntry* source = FindGateway(ctx.registry, from_gw_id);
  if (source == nullptr) {
    ctx.log.ShowMessage(NoGatewayText(from_gw_id));
    return kStatusNoGateway;
  }
  NodeEntry* node = FindNode(*source, node_id);
  if (node == nullptr) {
    ctx.log.ShowMessage(NoNodeText(node_id));
    return kStatusNoNode;
  }
  GatewayEntry* destination = FindGateway(ctx.registry, to_gw_id);
  if (destination == nullptr) {
    ctx.log.ShowMessage(NoGatewayText(to_gw_id));
    return kStatusNoGateway;
  }

  RunProgressScope run(*ctx.progress, "Moving a node", 1, kImmigrateTotalMs);
  const uint32_t start = ctx.clock.GetTickCount();
  // When the source does not take the removal, the node is still its own.
  if (!SendRemoveNode(ctx, *source, *node)) {
    ctx.log.ShowMessage(DoesNotAnswerText(*source));
    return kStatusDongle;
  }
  NodeEntry& moving = StartNodeMove(ctx.registry, *source, *node);
  WaitSince(ctx.clock, start, kImmigrateRemovePaceMs, *ctx.progress);
  if (!SendImmigrateNode(ctx, *destination, moving, *source)) {
    // The source has dropped the node and the destination never heard of
    // it: no answer will come, so the entry leaves the pending table and is
    // destroyed, as after a removal.
    AbandonNodeMove(ctx.registry, ctx.events, moving);
    ctx.log.ShowMessage(DoesNotAnswerText(*destination));
    return kStatusDongle;
  }
  WaitSince(ctx.clock, start, kImmigrateTotalMs, *ctx.progress);
  ctx.log.AppendLine(Pane::kInteraction, "Node(0x" + AddressDigits(moving.ieee_addr) +
                                             " )is changing from PAN(0x" +
                                             Hex4(destination->pan_id));
  run.Advance();  // a run of one node: nothing is left to stop
  return kStatusOk;
}

int PurgeNodeData(Context& ctx, uint16_t gw_id, uint16_t node_id) {
  GatewayEntry* gateway = FindGateway(ctx.registry, gw_id);
  if (gateway == nullptr) {
    ctx.log.AppendLine(Pane::kInteraction, "Can't find a gateway, ID = 0x" + Hex4(gw_id));
    return kStatusNoGateway;
  }
  NodeEntry* node = FindNode(*gateway, node_id);
  if (node == nullptr) {
    ctx.log.AppendLine(Pane::kInteraction, NoNodeText(node_id));
    return kStatusNoNode;
  }
  // The sender clears the content before it sends; when the purge does not
  // reach the gateway, the data is still queued there and stays recorded.
  const NodeContent before = ContentOf(*node);
  if (!SendPurge(ctx, *gateway, *node)) {
    RestoreContent(*node, before);
    ctx.log.ShowMessage(DoesNotAnswerText(*gateway));
    return kStatusDongle;
  }
  return kStatusOk;
}

}  // namespace shelvane
