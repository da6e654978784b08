// A per-tag batch on the deterministic simulator: one label update batch in
// which each node gets its own frame, unchanged tags skipped, and the batch's
// counting texts those of any image batch.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "base/sha256.h"
#include "operations/tag_content_operations.h"
#include "ops_shop.h"

namespace shelvane {
namespace {

// A 2.9-inch frame whose every byte is `fill`.
CustomData Frame(uint8_t fill) {
  // The arguments go to the vector's count and value constructor. Each call makes a new buffer, so
  // the tests compare the bytes and not the pointers.
  return std::make_shared<const std::vector<uint8_t>>(4736, fill);
}

std::vector<std::string> CountingLines(const RecordingLog& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.Lines(Pane::kInteraction)) {
    // Searching backwards from position 0 can match only at the start of the line, so rfind serves
    // as a prefix test. The other two texts follow a count or a node id and are looked for
    // anywhere in the line.
    if (line.find("nodes need") != std::string::npos || line.rfind("It's the ", 0) == 0 ||
        line.rfind("All nodes", 0) == 0 || line.find("skipped") != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(TagFrames, EachNodeGetsItsOwnFrameInOneBatch) {
  OpsShop shop;
  shop.OpenGateway(1, 1, 0xCC01, 3);
  const std::vector<NodeFrame> tags = {{1, Frame(0x11)}, {2, Frame(0x22)}, {3, Frame(0x33)}};
  ASSERT_EQ(DeliverTagFrames(shop.ctx, 1, tags, 0), kStatusOk);
  shop.Polls(200);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // A different fill for each node makes a mix-up visible: tags[k] belongs to node k + 1, which
    // is default tag k.
    EXPECT_EQ(shop.sim->FindTag(SimDefaultTagAddr(k))->image, *tags[k].frame);
  }
  EXPECT_EQ(CountingLines(shop.log),
            (std::vector<std::string>{"3 nodes need to be update...", "It's the 1th updated node",
                                      "It's the 2th updated node", "It's the 3th updated node",
                                      "All nodes have been updated, toatal retry times = 0"}));
  EXPECT_EQ(shop.registry.batch.batch_active, 0);
}

TEST(TagFrames, ATagShowingItsFrameAlreadyIsSkipped) {
  OpsShop shop;
  shop.OpenGateway(1, 1, 0xCC01, 3);
  // What each node shows, as the tag inventory would tell it: node 2 shows
  // the frame it is about to get.
  const std::map<uint16_t, Sha256Digest> showing = {{2, Sha256Of(*Frame(0x22))},
                                                    {3, Sha256Of(*Frame(0x00))}};
  // The three nodes cover the three answers: no digest for node 1, the digest of the coming frame
  // for node 2, and another frame's digest for node 3. Only the equal digest may cause a skip; an
  // unknown one has to be sent. The lambda refers to the map above, which outlives the call.
  const ShownFrameDigest shown = [&](const GatewayEntry&,
                                     const NodeEntry& node) -> std::optional<Sha256Digest> {
    const auto it = showing.find(node.node_id);
    if (it == showing.end()) return std::nullopt;
    return it->second;
  };
  const std::vector<NodeFrame> tags = {{1, Frame(0x11)}, {2, Frame(0x22)}, {3, Frame(0x33)}};
  const uint32_t start = shop.clock.GetTickCount();
  ASSERT_EQ(DeliverTagFrames(shop.ctx, 1, tags, 0, shown), kStatusOk);
  // Two announcements paced, the skipped one not waited for.
  EXPECT_GE(shop.clock.GetTickCount() - start, 400u);
  // Two waits of 200 ms make 400; a third one for the skipped node would reach 600 and fail here.
  EXPECT_LT(shop.clock.GetTickCount() - start, 600u);
  shop.Polls(200);
  EXPECT_EQ(shop.sim->FindTag(SimDefaultTagAddr(0))->image, *tags[0].frame);
  // The digest only claimed that node 2 shows the frame. The simulated tag never received one, so
  // its empty image proves that nothing was sent to it.
  EXPECT_TRUE(shop.sim->FindTag(SimDefaultTagAddr(1))->image.empty());
  EXPECT_EQ(shop.sim->FindTag(SimDefaultTagAddr(2))->image, *tags[2].frame);
  EXPECT_EQ(CountingLines(shop.log),
            (std::vector<std::string>{"Node(0x0002) skipped: it shows this picture already",
                                      "3 nodes need to be update...", "It's the 1th updated node",
                                      "It's the 2th updated node",
                                      "All nodes have been updated, toatal retry times = 0"}));
}

TEST(TagFrames, RetriesResendTheNodesOwnFrame) {
  OpsShop shop;
  shop.OpenGateway(1, 1, 0xCC01, 2);
  shop.Dongle(0xCC01).SetDeliveryPattern(2, {true, true});
  const std::vector<NodeFrame> tags = {{1, Frame(0x11)}, {2, Frame(0x22)}};
  ASSERT_EQ(DeliverTagFrames(shop.ctx, 1, tags, 0), kStatusOk);
  shop.Polls(400);
  // Each tag is held against its own entry, so a retry that resent the other node's frame would
  // fail here even though the counting lines came out right.
  EXPECT_EQ(shop.sim->FindTag(SimDefaultTagAddr(0))->image, *tags[0].frame);
  EXPECT_EQ(shop.sim->FindTag(SimDefaultTagAddr(1))->image, *tags[1].frame);
  const std::vector<std::string> lines = CountingLines(shop.log);
  ASSERT_FALSE(lines.empty());
  // Two nodes with one final success each, plus two retries, account for the four result lines.
  EXPECT_EQ(lines.back(), "All nodes have been updated, toatal retry times = 2");
  EXPECT_EQ(lines.size(), 6u);  // the start, four results, the end
}

TEST(TagFrames, AFrameNotOfTheNodesScreenIsSkippedAndAMissingGatewayRefused) {
  OpsShop shop;
  shop.OpenGateway(1, 1, 0xCC01, 2);
  const CustomData wrong = std::make_shared<const std::vector<uint8_t>>(15000, 0);
  const std::vector<NodeFrame> tags = {{1, wrong}, {2, Frame(0x22)}};
  // The 15000 bytes are not the 4736 that node 1's screen takes. That costs only this node its
  // picture: the call still returns kStatusOk and node 2 is served.
  ASSERT_EQ(DeliverTagFrames(shop.ctx, 1, tags, 0), kStatusOk);
  shop.Polls(200);
  EXPECT_TRUE(shop.sim->FindTag(SimDefaultTagAddr(0))->image.empty());
  EXPECT_EQ(shop.sim->FindTag(SimDefaultTagAddr(1))->image, *tags[1].frame);
  EXPECT_EQ(CountingLines(shop.log)[0],
            "Node(0x0001) skipped: its picture is not for screen size 2.9");
  // An absent gateway, unlike a frame of the wrong size, fails the whole call.
  EXPECT_EQ(DeliverTagFrames(shop.ctx, 9, tags, 0), kStatusNoGateway);
  EXPECT_EQ(shop.log.Messages().back(), "Can't find a gateway, ID = 0x0009");
}

TEST(TagFrames, OneBatchPerGatewayInTheOrderTheGatewaysFirstCome) {
  OpsShop shop;
  shop.OpenGateway(1, 1, 0xCC01, 3);
  // Gateway 1's two tags apart and in reverse order, between two gateways
  // that do not exist.
  const std::vector<GatewayNodeFrame> tags = {
      {9, {1, Frame(0x99)}}, {1, {2, Frame(0x22)}}, {8, {1, Frame(0x88)}}, {1, {1, Frame(0x11)}}};
  // Taken by first appearance, the gateways are 9, 1 and 8. Gateway 9 fails first, yet gateway 1
  // still gets its batch and 8 is still tried; the failure shows in the returned status.
  EXPECT_EQ(DeliverTagFramesPerGateway(shop.ctx, tags, 0), kStatusNoGateway);
  EXPECT_EQ(shop.log.Messages(), (std::vector<std::string>{"Can't find a gateway, ID = 0x0009",
                                                           "Can't find a gateway, ID = 0x0008"}));
  shop.Polls(200);
  // The entries for gateway 1 are in reverse order: tags[3] is for node 1 and tags[1] for node 2.
  // Node 3 is served by the gateway but not listed, so it stays empty.
  EXPECT_EQ(shop.sim->FindTag(SimDefaultTagAddr(0))->image, *tags[3].tag.frame);
  EXPECT_EQ(shop.sim->FindTag(SimDefaultTagAddr(1))->image, *tags[1].tag.frame);
  EXPECT_TRUE(shop.sim->FindTag(SimDefaultTagAddr(2))->image.empty());
  // A single start line with a count of 2 shows that the separated entries were joined; two
  // batches would each have logged their own start and end.
  EXPECT_EQ(CountingLines(shop.log),
            (std::vector<std::string>{"2 nodes need to be update...", "It's the 1th updated node",
                                      "It's the 2th updated node",
                                      "All nodes have been updated, toatal retry times = 0"}));
  // Nothing to send is no batch at all.
  shop.log.Clear();
  EXPECT_EQ(DeliverTagFramesPerGateway(shop.ctx, {}, 0), kStatusOk);
  EXPECT_TRUE(shop.log.Lines(Pane::kInteraction).empty());
}

}  // namespace
}  // namespace shelvane
