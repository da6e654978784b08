// What happens in the radio network, told once from the one place where it
// happens, to whoever listens: the tag state, the store, the server's event
// stream, the MQTT bridge. Listeners must not call back into the logic.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/ids.h"

namespace shelvane {

// Bytes of a frame or of customised data as they were announced; shared with
// the node that carries them, never copied on the poll path.
using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

enum class ContentKind : uint8_t { kImage = 1, kCustomData = 2 };

struct GatewayAdded {
  uint16_t gw_id = 0;
  uint16_t pan_id = 0;
  uint8_t channel = 0;
  uint16_t usb_id = 0;
};
struct GatewayRemoved {
  uint16_t gw_id = 0;
};
struct ChannelChanged {
  uint16_t gw_id = 0;
  uint8_t channel = 0;
};
// The stand-by dongle's USB ID was set (0: none).
struct StandbyChanged {
  uint16_t usb_id = 0;
};
struct NodeAdmitted {
  uint16_t gw_id = 0;
  IeeeAddr ieee{};
  uint16_t node_id = 0;
  uint8_t screen_type = 0;
};
struct NodeRemoved {
  uint16_t gw_id = 0;
  IeeeAddr ieee{};
  uint16_t node_id = 0;
};
struct NodeMoved {
  uint16_t from_gw_id = 0;
  uint16_t to_gw_id = 0;
  IeeeAddr ieee{};
  uint16_t node_id = 0;  // the id in the new gateway
};
// Content announced to a node (a first announcement or a retry).
struct ContentAnnounced {
  uint16_t gw_id = 0;
  IeeeAddr ieee{};
  uint16_t node_id = 0;
  ContentKind kind = ContentKind::kImage;
  SharedBytes bytes;  // the frame or the data, as the node will receive it
  int32_t retries = 0;
};
struct DataDelivered {
  uint16_t gw_id = 0;
  IeeeAddr ieee{};
  uint16_t node_id = 0;
  ContentKind kind = ContentKind::kImage;
  SharedBytes bytes;  // what the node shows or holds now
  int32_t retries = 0;
};
struct DataFailed {
  uint16_t gw_id = 0;
  IeeeAddr ieee{};
  uint16_t node_id = 0;
  int32_t retries = 0;  // failures of this node in the batch so far
};
struct DataGivenUp {
  uint16_t gw_id = 0;
  IeeeAddr ieee{};
  uint16_t node_id = 0;
  int32_t retries = 0;
};
struct BatchDone {
  int32_t total = 0;
  int32_t retry_times = 0;
};
// A report that names a node and tells nothing else of it (a data request, a
// purge result); the other reports that name a node have events of their own.
struct NodeSeen {
  uint16_t gw_id = 0;
  IeeeAddr ieee{};
  uint16_t node_id = 0;
};
struct NodeDataRead {
  uint16_t gw_id = 0;
  IeeeAddr ieee{};
  uint16_t node_id = 0;
  std::optional<int32_t> battery_mv;
  std::optional<uint32_t> tick_32k;
  std::optional<uint32_t> update_moment;
};
struct StatisticRead {
  uint16_t gw_id = 0;
  std::vector<uint8_t> values;  // value k belongs to node id k + 1
};
struct GatewayLost {
  uint16_t gw_id = 0;
  uint16_t usb_id = 0;
};
struct GatewayFailedOver {
  uint16_t gw_id = 0;
  uint16_t from_usb_id = 0;
  uint16_t to_usb_id = 0;
};
struct GatewayRecovered {
  uint16_t gw_id = 0;
  uint16_t usb_id = 0;
};

using NetworkEvent =
    std::variant<GatewayAdded, GatewayRemoved, ChannelChanged, StandbyChanged, NodeAdmitted,
                 NodeRemoved, NodeMoved, ContentAnnounced, DataDelivered, DataFailed, DataGivenUp,
                 BatchDone, NodeSeen, NodeDataRead, StatisticRead, GatewayLost, GatewayFailedOver,
                 GatewayRecovered>;

// The listener in the context. The default does nothing, so that a program
// that does not listen pays nothing.
class NetworkEvents {
 public:
  virtual ~NetworkEvents() = default;
  virtual void Publish(const NetworkEvent& event) { (void)event; }
  // False for a listener that would drop every event: the bytes of a bank
  // image are then not copied for the events (SharedBytes) at all.
  virtual bool Listening() const { return true; }
};

// The listener of a context that nobody listens to.
class SilentNetworkEvents final : public NetworkEvents {
 public:
  bool Listening() const override { return false; }
};

// One line per event, for tests and diagnostics: "node admitted gw=0x0001
// ieee=AABBCCDDEEFF0001 node=0x0001 screen=1".
std::string DescribeEvent(const NetworkEvent& event);

}  // namespace shelvane
