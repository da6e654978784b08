// The changes of the registry that the network's listeners are told of. Each
// makes its change and publishes its event, so that every event comes from
// the one place where its change happens; no layer writes these fields itself.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/network_events.h"
#include "registry/registry.h"

namespace shelvane {

// Gateways.
GatewayEntry& AddGatewayEntry(Registry& registry, NetworkEvents& events,
                              std::unique_ptr<GatewayEntry> gateway);
std::unique_ptr<GatewayEntry> RemoveGatewayEntry(Registry& registry, NetworkEvents& events,
                                                 const GatewayEntry& gateway);
void SetGatewayChannel(NetworkEvents& events, GatewayEntry& gateway, uint8_t channel);
// The stand-by dongle (0: none).
void SetStandbyDongle(Registry& registry, NetworkEvents& events, uint16_t usb_id);
// The gateway's presence test failed, or passed again: told once per change.
void MarkGatewayLost(NetworkEvents& events, GatewayEntry& gateway);
void MarkGatewayPresent(NetworkEvents& events, GatewayEntry& gateway);
// The gateway goes on from the dongle `usb_id` (the stand-by one, or one that
// the operator names for a recovery).
void MoveGatewayToDongle(NetworkEvents& events, GatewayEntry& gateway, uint16_t usb_id);

// Nodes. The node that the gateway has answered for joins its Node Table.
NodeEntry& AdmitNode(NetworkEvents& events, GatewayEntry& gateway, std::unique_ptr<NodeEntry> node);
// Takes the node out of the table and destroys it.
void RemoveNodeEntry(NetworkEvents& events, GatewayEntry& gateway, const NodeEntry& node);
// A move: the node leaves `from` for the Immigrating Node Table, then either
// settles in its new gateway or, when the move fails, is destroyed.
NodeEntry& StartNodeMove(Registry& registry, GatewayEntry& from, const NodeEntry& node);
NodeEntry& SettleNodeMove(NetworkEvents& events, GatewayEntry& to, std::unique_ptr<NodeEntry> node);
void AbandonNodeMove(Registry& registry, NetworkEvents& events, const NodeEntry& moving);
void DropMovedNode(NetworkEvents& events, std::unique_ptr<NodeEntry> moving);

// Content. The node's fields are set before the announcement is sent (a send
// that gives up leaves them set), the listeners told once the ring took it.
void SetImageContent(const Registry& registry, const NetworkEvents& events, NodeEntry& node,
                     int32_t image_id, uint32_t update_moment);
void SetDataContent(NodeEntry& node, const SharedBytes& data, uint16_t length);
// An image frame of the node's own (not one of the banks).
void SetFrameContent(NodeEntry& node, const SharedBytes& frame, uint32_t update_moment);
void CountRetry(NodeEntry& node);
void TellAnnounced(NetworkEvents& events, const GatewayEntry& gateway, const NodeEntry& node);
void ClearNodeContent(NodeEntry& node);
// What a purge clears, to be put back when the purge does not reach the gateway.
struct NodeContent {
  uint8_t data_pending = 0;
  uint8_t data_type = 0;
  uint16_t data_len = 0;
  DataRef data;
  SharedBytes content;
  int32_t image_id = -1;
};
NodeContent ContentOf(const NodeEntry& node);
void RestoreContent(NodeEntry& node, const NodeContent& saved);
// The node's content was written into dongle memory for the gateway to fetch.
void RecordContentFetched(const Registry& registry, const NetworkEvents& events, NodeEntry& node);
// The gateway's result for the node's content.
void RecordDelivered(NetworkEvents& events, const GatewayEntry& gateway, const NodeEntry& node);
void RecordDeliveryFailed(NetworkEvents& events, const GatewayEntry& gateway,
                          const NodeEntry& node);
void RecordGivenUp(NetworkEvents& events, const GatewayEntry& gateway, const NodeEntry& node);
// The open batch closed: every node delivered or given up.
void CloseBatch(Registry& registry, NetworkEvents& events);

// Reports.
void RecordNodeSeen(NetworkEvents& events, const GatewayEntry& gateway, const NodeEntry& node);
void RecordStatisticRead(NetworkEvents& events, const GatewayEntry& gateway,
                         std::span<const uint8_t> values);

}  // namespace shelvane
