// The registry: the whole in-memory picture of the radio network. Tables keep
// arrival order, lookups take the first match, and an entry that moves between
// tables moves as the same object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/ids.h"
#include "base/network_events.h"
#include "base/text.h"
#include "registry/image_bank.h"

namespace shelvane {

struct NodeEntry {
  IeeeAddr ieee_addr{};
  uint16_t node_id = 0;
  uint32_t update_moment = 0;
  int32_t retry_count = 0;
  uint8_t data_pending = 0;
  uint8_t data_type = 0;  // 0 none, 1 image, 2 customised data
  uint16_t data_len = 0;
  DataRef data;
  uint8_t screen_type = 0;
  uint8_t statistic = 0;
  // Failed results of this node in the batch numbered batch_serial.
  int32_t batch_failures = 0;
  uint32_t batch_serial = 0;
  // What the node was last given, as the network events tell it: the image
  // of `image_id` as fetched, or the customised data.
  SharedBytes content;
  int32_t image_id = -1;
  // While the node waits in the Immigrating Node Table: the gateway it left.
  uint16_t moving_from_gw_id = 0;
};

using NodeTable = std::vector<std::unique_ptr<NodeEntry>>;

struct GatewayEntry {
  uint32_t usb_handle = 0;
  uint16_t pan_id = 0;
  uint16_t gw_id = 0;
  uint8_t channel = 0;
  uint16_t usb_id = 0;
  uint8_t reserved = 0;
  NodeTable node_tbl;
  // The presence test failed in the last poll cycle (the listeners were told).
  bool lost = false;
  // GW_CMD_RECOVER_PAN was sent and its GW_RESU_RSP_RECOVER_PAN_DONE has not
  // come yet.
  bool recovery_asked = false;
  // The operator was told that the dongle answers with another USB ID; told
  // again only after it has answered with the right one.
  bool other_usb_id_told = false;
  int32_t node_tbl_len() const { return static_cast<int32_t>(node_tbl.size()); }
};

// The one label update batch of the system.
struct BatchCounters {
  int32_t batch_active = 0;
  int32_t batch_total = 0;
  int32_t batch_updated = 0;
  int32_t batch_success = 0;
  int32_t batch_retry_times = 0;
  // Nodes given up in this batch; they count as ended.
  int32_t batch_given_up = 0;
};

inline constexpr std::size_t kNodeStatBufSize = 36;

struct Registry {
  std::vector<std::unique_ptr<GatewayEntry>> gateway_tbl;
  NodeTable adding_node_tbl;
  NodeTable immigrating_node_tbl;
  uint16_t second_usb_id = 0;
  uint8_t auto_channel = 0;
  uint8_t usb_lost = 0;
  int32_t miss_count = 0;
  ImageBanks image_bank;
  std::array<uint8_t, kNodeStatBufSize> node_stat_buf{};
  BatchCounters batch;
  // Number of the latest batch start, which tells one batch's failures from
  // another's.
  uint32_t batch_serial = 0;

  int32_t gateway_tbl_len() const { return static_cast<int32_t>(gateway_tbl.size()); }
  int32_t adding_node_tbl_len() const { return static_cast<int32_t>(adding_node_tbl.size()); }
  int32_t immigrating_node_tbl_len() const {
    return static_cast<int32_t>(immigrating_node_tbl.size());
  }
};

GatewayEntry* FindGateway(Registry& registry, uint16_t gw_id);
GatewayEntry* FindGatewayByPan(Registry& registry, uint16_t pan_id);
NodeEntry* FindNode(GatewayEntry& gateway, uint16_t node_id);
const NodeEntry* FindNode(const GatewayEntry& gateway, uint16_t node_id);

// First entry with these 8 address bytes, taken out of its pending table; null if none.
std::unique_ptr<NodeEntry> TakeAddingNode(Registry& registry, const IeeeAddr& addr);
std::unique_ptr<NodeEntry> TakeImmigratingNode(Registry& registry, const IeeeAddr& addr);

// Appends at the tail and returns the entry in its new place.
GatewayEntry& AppendGateway(Registry& registry, std::unique_ptr<GatewayEntry> gateway);
NodeEntry& AppendNode(GatewayEntry& gateway, std::unique_ptr<NodeEntry> node);
NodeEntry& AppendAddingNode(Registry& registry, std::unique_ptr<NodeEntry> node);
NodeEntry& AppendImmigratingNode(Registry& registry, std::unique_ptr<NodeEntry> node);

// Takes the entry out of its table; the others keep their order. Null when the
// entry is not in that table.
std::unique_ptr<GatewayEntry> UnlinkGateway(Registry& registry, const GatewayEntry& gateway);
std::unique_ptr<NodeEntry> UnlinkNode(GatewayEntry& gateway, const NodeEntry& node);

// The statistic byte of node `node_id` (byte node_id - 1); false for ids 0 and above 36.
bool NodeStatistic(const Registry& registry, uint16_t node_id, uint8_t& value);

}  // namespace shelvane

namespace shelvane {

// The frame of `image_id` in the bank of `screen_type`, or an empty reference
// when that bank has no such frame.
DataRef ImageFrame(const Registry& registry, int32_t image_id, uint8_t screen_type);

}  // namespace shelvane
