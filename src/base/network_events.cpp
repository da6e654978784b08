// One line of text per network event.
#include "base/network_events.h"

#include <type_traits>

#include "base/text.h"

namespace shelvane {
namespace {

std::string Gw(uint16_t gw_id) {
  return "gw=0x" + Hex4(gw_id);
}
// The part shared by the events that name a node, as in "gw=0x0001 ieee=AABBCCDDEEFF0001
// node=0x0001". It has no leading space, so callers put one before it.
std::string Node(uint16_t gw_id, const IeeeAddr& ieee, uint16_t node_id) {
  return Gw(gw_id) + " ieee=" + AddressDigits(ieee) + " node=0x" + Hex4(node_id);
}
// Brings its own leading space, so it can be appended directly; name tells apart several USB IDs
// in one line.
std::string Usb(const char* name, uint16_t usb_id) {
  return std::string(" ") + name + "=0x" + Hex4(usb_id);
}
// Everything other than kImage reads as "data", so a further content kind would need a case of its
// own here.
const char* KindName(ContentKind kind) {
  return kind == ContentKind::kImage ? "image" : "data";
}
// A null pointer prints as bytes=0, the same as an empty vector.
std::string Bytes(const SharedBytes& bytes) {
  return " bytes=" + Dec(bytes ? static_cast<int64_t>(bytes->size()) : 0);
}
// An absent value adds nothing at all, while a present 0 prints as "=0", so a reader can tell the
// two apart. Widening to int64_t keeps large uint32_t values positive.
template <typename T>
std::string Optional(const char* name, const std::optional<T>& value) {
  return value ? std::string(" ") + name + "=" + Dec(static_cast<int64_t>(*value)) : std::string();
}

// The channel is a uint8_t; Dec takes it as an integer, so 11 prints as "11" and not as a
// character.
std::string Text(const GatewayAdded& e) {
  return "gateway added " + Gw(e.gw_id) + " pan=0x" + Hex4(e.pan_id) +
         " channel=" + Dec(e.channel) + Usb("usb", e.usb_id);
}
std::string Text(const GatewayRemoved& e) {
  return "gateway removed " + Gw(e.gw_id);
}
std::string Text(const ChannelChanged& e) {
  return "channel changed " + Gw(e.gw_id) + " channel=" + Dec(e.channel);
}
std::string Text(const StandbyChanged& e) {
  return "standby changed" + Usb("usb", e.usb_id);
}
std::string Text(const NodeAdmitted& e) {
  return "node admitted " + Node(e.gw_id, e.ieee, e.node_id) + " screen=" + Dec(e.screen_type);
}
std::string Text(const NodeRemoved& e) {
  return "node removed " + Node(e.gw_id, e.ieee, e.node_id);
}
// Names the old gateway first as from=, then the new one as gw= within the node part. The node id
// printed belongs to the new gateway.
std::string Text(const NodeMoved& e) {
  return "node moved from=0x" + Hex4(e.from_gw_id) + " " + Node(e.to_gw_id, e.ieee, e.node_id);
}
// The explicit std::string is needed because two plain C strings cannot be joined with +.
std::string Text(const ContentAnnounced& e) {
  return std::string("announced ") + KindName(e.kind) + " " + Node(e.gw_id, e.ieee, e.node_id) +
         Bytes(e.bytes) + " retries=" + Dec(e.retries);
}
std::string Text(const DataDelivered& e) {
  return std::string("delivered ") + KindName(e.kind) + " " + Node(e.gw_id, e.ieee, e.node_id) +
         Bytes(e.bytes) + " retries=" + Dec(e.retries);
}
std::string Text(const DataFailed& e) {
  return "delivery failed " + Node(e.gw_id, e.ieee, e.node_id) + " retries=" + Dec(e.retries);
}
std::string Text(const DataGivenUp& e) {
  return "delivery given up " + Node(e.gw_id, e.ieee, e.node_id) + " retries=" + Dec(e.retries);
}
std::string Text(const BatchDone& e) {
  return "batch done total=" + Dec(e.total) + " retries=" + Dec(e.retry_times);
}
std::string Text(const NodeSeen& e) {
  return "node seen " + Node(e.gw_id, e.ieee, e.node_id);
}
std::string Text(const NodeDataRead& e) {
  return "node data " + Node(e.gw_id, e.ieee, e.node_id) + Optional("battery_mv", e.battery_mv) +
         Optional("tick", e.tick_32k) + Optional("update_moment", e.update_moment);
}
std::string Text(const StatisticRead& e) {
  std::string text = "statistic " + Gw(e.gw_id) + " values=";
  // Two digits per value with nothing between them: 0x05 and 0xFF give "05FF". Value k thus starts
  // at digit 2k, and no values leave "values=" empty.
  for (uint8_t value : e.values) text += Hex2(value);
  return text;
}
std::string Text(const GatewayLost& e) {
  return "gateway lost " + Gw(e.gw_id) + Usb("usb", e.usb_id);
}
// Both dongles appear as from= and to=, so the line shows the direction of the change.
std::string Text(const GatewayFailedOver& e) {
  return "gateway failed over " + Gw(e.gw_id) + Usb("from", e.from_usb_id) + Usb("to", e.to_usb_id);
}
std::string Text(const GatewayRecovered& e) {
  return "gateway recovered " + Gw(e.gw_id) + Usb("usb", e.usb_id);
}

}  // namespace

// The visitor picks the Text overload by the type the variant holds. An event type added to
// NetworkEvent without its overload does not compile here, so no event can go without a line.
std::string DescribeEvent(const NetworkEvent& event) {
  return std::visit([](const auto& e) { return Text(e); }, event);
}

}  // namespace shelvane
