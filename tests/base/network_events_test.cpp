// The one-line text of each network event.
#include "base/network_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace shelvane {
namespace {

// Puts event values in a table and compares the whole line DescribeEvent returns for each, so
// labels, field order and number formats are all pinned. The shared address lists its lowest byte
// first: element 7, 0xAA, opens the printed digits and element 0, 0x01, ends them.
constexpr IeeeAddr kIeee = {0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};

TEST(DescribeEvent, OneLinePerEvent) {
  const auto bytes = std::make_shared<const std::vector<uint8_t>>(4736, 0xFF);
  struct Case {
    NetworkEvent event;
    const char* text;
  };
  // Gateway, node, pan and usb numbers print as at least four hex digits, while channels, sizes
  // and counts are decimal: node 5 becomes 0x0005 but channel 11 stays 11. The delivery with a
  // null content pointer must give bytes=0, and the empty optional in the node data row leaves no
  // field in its text.
  const Case cases[] = {
      {NodeAdmitted{1, kIeee, 1, 1},
       "node admitted gw=0x0001 ieee=AABBCCDDEEFF0001 node=0x0001 screen=1"},
      {NodeRemoved{0x12, kIeee, 0x0203},
       "node removed gw=0x0012 ieee=AABBCCDDEEFF0001 node=0x0203"},
      {NodeMoved{1, 2, kIeee, 5},
       "node moved from=0x0001 gw=0x0002 ieee=AABBCCDDEEFF0001 node=0x0005"},
      {ContentAnnounced{1, kIeee, 1, ContentKind::kImage, bytes, 0},
       "announced image gw=0x0001 ieee=AABBCCDDEEFF0001 node=0x0001 bytes=4736 retries=0"},
      {DataDelivered{1, kIeee, 1, ContentKind::kCustomData, nullptr, 2},
       "delivered data gw=0x0001 ieee=AABBCCDDEEFF0001 node=0x0001 bytes=0 retries=2"},
      {DataFailed{1, kIeee, 1, 1},
       "delivery failed gw=0x0001 ieee=AABBCCDDEEFF0001 node=0x0001 retries=1"},
      {BatchDone{3, 1}, "batch done total=3 retries=1"},
      {NodeDataRead{1, kIeee, 1, 3000, std::nullopt, 7},
       "node data gw=0x0001 ieee=AABBCCDDEEFF0001 node=0x0001 battery_mv=3000 update_moment=7"},
      {StatisticRead{1, {0x00, 0x1F}}, "statistic gw=0x0001 values=001F"},
      {GatewayAdded{1, 0x1234, 11, 0xCC01},
       "gateway added gw=0x0001 pan=0x1234 channel=11 usb=0xCC01"},
      {ChannelChanged{1, 15}, "channel changed gw=0x0001 channel=15"},
      {GatewayLost{1, 0xCC01}, "gateway lost gw=0x0001 usb=0xCC01"},
      {GatewayFailedOver{1, 0xCC01, 0xCC02}, "gateway failed over gw=0x0001 from=0xCC01 to=0xCC02"},
      {GatewayRecovered{1, 0xCC02}, "gateway recovered gw=0x0001 usb=0xCC02"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeEvent(c.event), c.text);
}

}  // namespace
}  // namespace shelvane
