// The registry changes that publish network events.
#include "registry/network_changes.h"

#include <algorithm>

namespace shelvane {
namespace {

// Changes gateway, node and batch records and publishes the matching events, with the record
// updated first so that a listener finds the new state. Content takes two steps: a setter fills
// the node silently, and TellAnnounced publishes it later. In a node, `data` refers to the bytes
// to send, while `content` is the buffer that events carry. A moving node waits in the registry's
// immigrating table, and its event comes only when the move settles or is dropped.
constexpr uint8_t kImageType = 1;
constexpr uint8_t kCustomDataType = 2;

// A cleared node has type 0 and counts as an image, so publish a result before calling
// ClearNodeContent.
ContentKind KindOf(const NodeEntry& node) {
  return node.data_type == kCustomDataType ? ContentKind::kCustomData : ContentKind::kImage;
}

}  // namespace

GatewayEntry& AddGatewayEntry(Registry& registry, NetworkEvents& events,
                              std::unique_ptr<GatewayEntry> gateway) {
  GatewayEntry& added = AppendGateway(registry, std::move(gateway));
  // The event reads from `added`, because `gateway` was moved from and is null by now.
  events.Publish(GatewayAdded{added.gw_id, added.pan_id, added.channel, added.usb_id});
  return added;
}

std::unique_ptr<GatewayEntry> RemoveGatewayEntry(Registry& registry, NetworkEvents& events,
                                                 const GatewayEntry& gateway) {
  std::unique_ptr<GatewayEntry> removed = UnlinkGateway(registry, gateway);
  // No event when nothing was unlinked. Otherwise the caller owns the entry, and the `gateway`
  // reference dies with it.
  if (removed) events.Publish(GatewayRemoved{removed->gw_id});
  return removed;
}

void SetGatewayChannel(NetworkEvents& events, GatewayEntry& gateway, uint8_t channel) {
  gateway.channel = channel;
  events.Publish(ChannelChanged{gateway.gw_id, channel});
}

void SetStandbyDongle(Registry& registry, NetworkEvents& events, uint16_t usb_id) {
  registry.second_usb_id = usb_id;
  events.Publish(StandbyChanged{usb_id});
}

void MarkGatewayLost(NetworkEvents& events, GatewayEntry& gateway) {
  // Repeated failures of a gateway already marked lost publish nothing.
  if (gateway.lost) return;
  gateway.lost = true;
  events.Publish(GatewayLost{gateway.gw_id, gateway.usb_id});
}

void MarkGatewayPresent(NetworkEvents& events, GatewayEntry& gateway) {
  if (!gateway.lost) return;
  gateway.lost = false;
  events.Publish(GatewayRecovered{gateway.gw_id, gateway.usb_id});
}

void MoveGatewayToDongle(NetworkEvents& events, GatewayEntry& gateway, uint16_t usb_id) {
  // The old dongle id is saved before it is overwritten, since the event names both. The lost flag
  // is not touched here.
  const uint16_t from = gateway.usb_id;
  gateway.usb_id = usb_id;
  events.Publish(GatewayFailedOver{gateway.gw_id, from, usb_id});
}

NodeEntry& AdmitNode(NetworkEvents& events, GatewayEntry& gateway,
                     std::unique_ptr<NodeEntry> node) {
  NodeEntry& admitted = AppendNode(gateway, std::move(node));
  events.Publish(
      NodeAdmitted{gateway.gw_id, admitted.ieee_addr, admitted.node_id, admitted.screen_type});
  return admitted;
}

void RemoveNodeEntry(NetworkEvents& events, GatewayEntry& gateway, const NodeEntry& node) {
  // `removed` keeps the node alive until the event is out; after the return, the caller's `node`
  // reference is dangling.
  std::unique_ptr<NodeEntry> removed = UnlinkNode(gateway, node);
  if (removed) events.Publish(NodeRemoved{gateway.gw_id, removed->ieee_addr, removed->node_id});
}

// The node must be in the table of `from`, as the unlinked entry is used without a null check. No
// event is published yet; the gateway left is noted in the node for the one that ends the move.
NodeEntry& StartNodeMove(Registry& registry, GatewayEntry& from, const NodeEntry& node) {
  std::unique_ptr<NodeEntry> moving = UnlinkNode(from, node);
  moving->moving_from_gw_id = from.gw_id;
  return AppendImmigratingNode(registry, std::move(moving));
}

NodeEntry& SettleNodeMove(NetworkEvents& events, GatewayEntry& to,
                          std::unique_ptr<NodeEntry> node) {
  // Read before the reset below, because the event needs the gateway that the node came from.
  const uint16_t from = node->moving_from_gw_id;
  node->moving_from_gw_id = 0;
  NodeEntry& settled = AppendNode(to, std::move(node));
  events.Publish(NodeMoved{from, to.gw_id, settled.ieee_addr, settled.node_id});
  return settled;
}

void AbandonNodeMove(Registry& registry, NetworkEvents& events, const NodeEntry& moving) {
  NodeTable& pending = registry.immigrating_node_tbl;
  // Matched by address, not by id; a node that is not pending is left alone and no event goes out.
  const auto found =
      std::find_if(pending.begin(), pending.end(),
                   [&](const std::unique_ptr<NodeEntry>& n) { return n.get() == &moving; });
  if (found == pending.end()) return;
  // Ownership is taken before the erase, which would otherwise destroy the node while its ids are
  // still needed for the event.
  std::unique_ptr<NodeEntry> dropped = std::move(*found);
  pending.erase(found);
  DropMovedNode(events, std::move(dropped));
}

void DropMovedNode(NetworkEvents& events, std::unique_ptr<NodeEntry> moving) {
  // The event names the gateway the node left, not the one it was bound for. The node is destroyed
  // when the call ends.
  events.Publish(NodeRemoved{moving->moving_from_gw_id, moving->ieee_addr, moving->node_id});
}

void SetImageContent(const Registry& registry, const NetworkEvents& events, NodeEntry& node,
                     int32_t image_id, uint32_t update_moment) {
  node.data_pending = 1;
  node.data_type = kImageType;
  node.data_len = ImageSize(node.screen_type);
  node.data = ImageFrame(registry, image_id, node.screen_type);
  node.image_id = image_id;
  // The copy serves listeners only, so none is made when nobody listens. It keeps the announced
  // picture even if the bank's frame is rewritten later.
  node.content =
      events.Listening() ? registry.image_bank.Snapshot(image_id, node.screen_type) : nullptr;
  node.update_moment = update_moment;
  node.retry_count = 0;
}

// Unlike the two image setters, this leaves update_moment and retry_count as they were.
void SetDataContent(NodeEntry& node, const SharedBytes& data, uint16_t length) {
  node.data_pending = 1;
  node.data_type = kCustomDataType;
  node.data_len = length;
  node.data = RefTo(data);
  node.image_id = -1;
  node.content = data;
}

void SetFrameContent(NodeEntry& node, const SharedBytes& frame, uint32_t update_moment) {
  node.data_pending = 1;
  node.data_type = kImageType;
  // The length has 16 bits, so a frame must not exceed 65535 bytes; a null frame gives 0.
  node.data_len = static_cast<uint16_t>(frame ? frame->size() : 0);
  node.data = RefTo(frame);
  // An id of -1 keeps RecordContentFetched from replacing this frame with one from a bank.
  node.image_id = -1;
  node.content = frame;
  node.update_moment = update_moment;
  node.retry_count = 0;
}

void CountRetry(NodeEntry& node) {
  node.retry_count += 1;
}

void TellAnnounced(NetworkEvents& events, const GatewayEntry& gateway, const NodeEntry& node) {
  events.Publish(ContentAnnounced{gateway.gw_id, node.ieee_addr, node.node_id, KindOf(node),
                                  node.content, node.retry_count});
}

// Take this before ClearNodeContent and pass it to RestoreContent to undo the clearing. The copy
// shares ownership of the bytes, so they survive in between. The retry count and update moment are
// not saved, as clearing leaves them alone.
NodeContent ContentOf(const NodeEntry& node) {
  return NodeContent{node.data_pending, node.data_type, node.data_len,
                     node.data,         node.content,   node.image_id};
}

void RestoreContent(NodeEntry& node, const NodeContent& saved) {
  node.data_pending = saved.data_pending;
  node.data_type = saved.data_type;
  node.data_len = saved.data_len;
  node.data = saved.data;
  node.content = saved.content;
  node.image_id = saved.image_id;
}

void RecordContentFetched(const Registry& registry, const NetworkEvents& events, NodeEntry& node) {
  // The picture may have been converted anew since the announcement.
  if (node.data_type == kImageType && node.image_id >= 0 && events.Listening()) {
    // If the frame was not opened for writing, this returns the buffer the node already holds;
    // otherwise later events carry the new bytes.
    node.content = registry.image_bank.Snapshot(node.image_id, node.screen_type);
  }
}

void ClearNodeContent(NodeEntry& node) {
  node.data_pending = 0;
  node.data_type = 0;
  node.data_len = 0;
  node.data = {};
  node.image_id = -1;
  node.content = nullptr;
}

void RecordDelivered(NetworkEvents& events, const GatewayEntry& gateway, const NodeEntry& node) {
  events.Publish(DataDelivered{gateway.gw_id, node.ieee_addr, node.node_id, KindOf(node),
                               node.content, node.retry_count});
}

void RecordDeliveryFailed(NetworkEvents& events, const GatewayEntry& gateway,
                          const NodeEntry& node) {
  // The failure just met is counted in: retry_count 0 reports 1, and 2 reports 3. The node's own
  // count changes only in CountRetry.
  events.Publish(DataFailed{gateway.gw_id, node.ieee_addr, node.node_id, node.retry_count + 1});
}

void RecordGivenUp(NetworkEvents& events, const GatewayEntry& gateway, const NodeEntry& node) {
  events.Publish(DataGivenUp{gateway.gw_id, node.ieee_addr, node.node_id, node.batch_failures});
}

void CloseBatch(Registry& registry, NetworkEvents& events) {
  // The totals are copied out before the reset, and the event follows it, so a listener already
  // finds the counters at their starting values.
  const BatchCounters closed = registry.batch;
  registry.batch = BatchCounters{};
  events.Publish(BatchDone{closed.batch_total, closed.batch_retry_times});
}

void RecordNodeSeen(NetworkEvents& events, const GatewayEntry& gateway, const NodeEntry& node) {
  events.Publish(NodeSeen{gateway.gw_id, node.ieee_addr, node.node_id});
}

void RecordStatisticRead(NetworkEvents& events, const GatewayEntry& gateway,
                         std::span<const uint8_t> values) {
  // The values are copied into the event, which then does not depend on the caller's buffer.
  events.Publish(StatisticRead{gateway.gw_id, std::vector<uint8_t>(values.begin(), values.end())});
}

}  // namespace shelvane
