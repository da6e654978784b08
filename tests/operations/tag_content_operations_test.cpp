// Tag content operations end to end: which nodes the batch announces to,
// what the tags end up holding, and the refusals, tested in their order.
#include "operations/tag_content_operations.h"

#include <gtest/gtest.h>

#include "ops_shop.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;
using Ids = std::vector<uint16_t>;

// A gateway serving the first `nodes` default tags as nodes 1 to `nodes`.
struct TagShop {
  // The reference member has to be bound here, so the gateway is already open when the body runs,
  // and the count taken there includes the frames its setup sent.
  explicit TagShop(int nodes) : gateway(shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId, nodes)) {
    sent_before = shop.Commands(kSimPrimaryUsbId).size();
  }
  // The GW_CMD_DATA_UPDATE frames sent since the gateway was set up.
  std::vector<CommandFrame> Announcements() {
    std::vector<CommandFrame> frames;
    const std::vector<CommandFrame>& all = shop.Commands(kSimPrimaryUsbId);
    // Starting at sent_before leaves out the setup's frames, and the result keeps the order of
    // sending.
    for (std::size_t i = sent_before; i < all.size(); ++i) {
      if (all[i][kCmdCode] == GW_CMD_DATA_UPDATE) frames.push_back(all[i]);
    }
    return frames;
  }
  Ids AnnouncedIds() {
    Ids ids;
    for (const CommandFrame& frame : Announcements()) {
      // The node id travels low byte first: payload bytes 0x02 0x01 read as 0x0102. The shift
      // binds tighter than the or, and the cast narrows the int result to 16 bits.
      ids.push_back(static_cast<uint16_t>(frame[kCmdPayload] | frame[kCmdPayload + 1] << 8));
    }
    return ids;
  }

  // Members are initialised in the order declared here, and the gateway's initialiser calls into
  // the shop, so shop has to stay above gateway.
  OpsShop shop;
  GatewayEntry& gateway;
  std::size_t sent_before = 0;
};

TEST(RefreshTags, PutsTheBankImageOnTheTagsOfTheRun) {
  TagShop tags(3);
  ASSERT_EQ(RefreshTags(tags.shop.ctx, 1, 2, 2, 7, 0, false), kStatusOk);
  // The run starts at node 2 and has two nodes, hence ids 2 and 3. The second argument is 1 for a
  // picture, where the custom data test below expects 2; the last one is the length in bytes.
  EXPECT_EQ(tags.Announcements(), (std::vector<CommandFrame>{EncodeDataUpdate(2, 1, 4736),
                                                             EncodeDataUpdate(3, 1, 4736)}));
  EXPECT_TRUE(tags.shop.log.Messages().empty());

  tags.shop.Polls(40);
  const DataRef frame = ImageFrame(tags.shop.registry, 7, 1);
  const std::vector<uint8_t> picture(frame.bytes.get(), frame.bytes.get() + 4736);
  // Default tag k serves as node k + 1, so tag 0 is node 1, which lies before the run and must
  // stay untouched.
  EXPECT_TRUE(tags.shop.sim->FindTag(SimDefaultTagAddr(0))->image.empty());
  EXPECT_EQ(tags.shop.sim->FindTag(SimDefaultTagAddr(1))->image, picture);
  EXPECT_EQ(tags.shop.sim->FindTag(SimDefaultTagAddr(2))->image, picture);
}

TEST(RefreshTags, ChecksGatewayImageAndCountInThatOrder) {
  struct Case {
    const char* name;
    uint16_t gw_id;
    int32_t count;
    int32_t image_id;
    bool all;
    int status;
    Lines messages;
    Ids announced;
  };
  // Rows with two faults fix the order of the checks: with gateway 9 and image 8 only the gateway
  // is reported, with image 8 and count 9 only the image. The rows with -1 expect the same refusal
  // as a value that is too large, while count 0 succeeds and announces nothing.
  const Case cases[] = {
      {"absent gateway before a bad image",
       9,
       9,
       8,
       false,
       kStatusNoGateway,
       {"Can't find a gateway, ID = 0x0009"},
       {}},
      {"image 7 passes", 1, 3, 7, false, kStatusOk, {}, {1, 2, 3}},
      {"image 8", 1, 3, 8, false, kStatusImageId, {"Image id error!"}, {}},
      {"image -1 counts as large", 1, 3, -1, false, kStatusImageId, {"Image id error!"}, {}},
      {"bad image before a bad count", 1, 9, 8, false, kStatusImageId, {"Image id error!"}, {}},
      {"image checked with the all flag", 1, 3, 8, true, kStatusImageId, {"Image id error!"}, {}},
      {"count 4 of 3", 1, 4, 0, false, kStatusCountOverflow, {"Number overflow node_tbl_len!"}, {}},
      {"count -1 counts as large",
       1,
       -1,
       0,
       false,
       kStatusCountOverflow,
       {"Number overflow node_tbl_len!"},
       {}},
      {"count 0 passes", 1, 0, 0, false, kStatusOk, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagShop tags(3);
    EXPECT_EQ(RefreshTags(tags.shop.ctx, c.gw_id, 1, c.count, c.image_id, 0, c.all), c.status);
    EXPECT_EQ(tags.shop.log.Messages(), c.messages);
    EXPECT_EQ(tags.AnnouncedIds(), c.announced);
  }
}

TEST(RefreshTags, TheAllFlagTakesEveryIdFromOne) {
  TagShop tags(5);
  const uint32_t start = tags.shop.clock.GetTickCount();
  // With the flag set, neither the first node 4 nor the count 1000 matters: the run still starts
  // at node 1, and 1000 of 5 nodes raises no overflow.
  ASSERT_EQ(RefreshTags(tags.shop.ctx, 1, 4, 1000, 2, 500, true), kStatusOk);
  EXPECT_EQ(tags.AnnouncedIds(), (Ids{1, 2, 3, 4, 5}));
  EXPECT_TRUE(tags.shop.log.Messages().empty());
  // Each node is to show the image the delay after its announcement, and
  // the announcements are 200 ms apart.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    // The clock was read before the call, so k = 0 is due at start + 500 and k = 4 at start + 500
    // + 800 = start + 1300.
    EXPECT_EQ(tags.gateway.node_tbl[k]->update_moment, start + 500u + 200u * k);
  }
}

TEST(SendCustomData, EveryNodeOfTheRunFetchesTheOneBuffer) {
  TagShop tags(3);
  const CustomData bytes = std::make_shared<const std::vector<uint8_t>>(
      std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50});

  ASSERT_EQ(SendCustomData(tags.shop.ctx, 1, 2, 2, bytes, 5, false), kStatusOk);

  EXPECT_EQ(tags.Announcements(),
            (std::vector<CommandFrame>{EncodeDataUpdate(2, 2, 5), EncodeDataUpdate(3, 2, 5)}));
  // Comparing addresses, not contents, shows that both nodes point into the caller's buffer
  // instead of holding copies.
  EXPECT_EQ(tags.gateway.node_tbl[1]->data.bytes.get(), bytes->data());
  EXPECT_EQ(tags.gateway.node_tbl[2]->data.bytes.get(), bytes->data());
  EXPECT_FALSE(tags.gateway.node_tbl[0]->data);
  // Nothing has reached a tag yet when the operation returns.
  EXPECT_TRUE(tags.shop.sim->FindTag(SimDefaultTagAddr(1))->custom_data.empty());

  tags.shop.Polls(40);
  EXPECT_TRUE(tags.shop.sim->FindTag(SimDefaultTagAddr(0))->custom_data.empty());
  EXPECT_EQ(tags.shop.sim->FindTag(SimDefaultTagAddr(1))->custom_data, *bytes);
  EXPECT_EQ(tags.shop.sim->FindTag(SimDefaultTagAddr(2))->custom_data, *bytes);
}

TEST(SendCustomData, ChecksGatewayFirstNodeAndCountInThatOrder) {
  struct Case {
    const char* name;
    uint16_t gw_id;
    uint16_t first;
    int32_t count;
    bool broadcast;
    int status;
    Lines messages;
    Ids announced;
  };
  // The first row is wrong in all three values and the second in two, which fixes the order. An
  // absent first node is refused even in a broadcast, although a broadcast from node 3 with count
  // 1 reaches all three nodes. A missing gateway gives kStatusNoGatewayAlt here, where RefreshTags
  // returns kStatusNoGateway with the same message.
  const Case cases[] = {
      {"absent gateway",
       9,
       7,
       9,
       false,
       kStatusNoGatewayAlt,
       {"Can't find a gateway, ID = 0x0009"},
       {}},
      {"first node absent", 1, 7, 9, false, kStatusNoNode, {"Can't find a node, ID = 0x0007"}, {}},
      {"first node absent in a broadcast",
       1,
       7,
       1,
       true,
       kStatusNoNode,
       {"Can't find a node, ID = 0x0007"},
       {}},
      {"count 4 of 3", 1, 1, 4, false, kStatusCountOverflow, {"Number overflow node_tbl_len!"}, {}},
      {"count -1 counts as large",
       1,
       1,
       -1,
       false,
       kStatusCountOverflow,
       {"Number overflow node_tbl_len!"},
       {}},
      {"count 3 of 3", 1, 1, 3, false, kStatusOk, {}, {1, 2, 3}},
      {"broadcast from an existing node", 1, 3, 1, true, kStatusOk, {}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagShop tags(3);
    const CustomData bytes = std::make_shared<const std::vector<uint8_t>>(4, 0xA5);
    EXPECT_EQ(SendCustomData(tags.shop.ctx, c.gw_id, c.first, c.count, bytes, 4, c.broadcast),
              c.status);
    EXPECT_EQ(tags.shop.log.Messages(), c.messages);
    EXPECT_EQ(tags.AnnouncedIds(), c.announced);
  }
}

}  // namespace
}  // namespace shelvane
