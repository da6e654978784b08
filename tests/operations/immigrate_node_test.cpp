// Moving a node between two simulated gateways: the two commands, their
// pacing, the wait in the immigrating node table and the arrival under the
// ID that the destination gives.
#include <gtest/gtest.h>

#include "operations/node_operations.h"
#include "ops_shop.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;
using Ids = std::vector<uint16_t>;

// Gateway 1 (PAN 0x0001) on CC01 serving the default tags 0 to 2 as nodes 1
// to 3, gateway 2 (PAN 0x0002) on CC02 serving tags 3 and 4 as nodes 1 and 2.
struct TwoPans {
  // The members are declared with the shop first, then the two gateway references, so the shop is
  // complete when OpenGateway is called on it. The references name the entries themselves and not
  // slots of the gateway table, so appending gateway 2 leaves source valid.
  TwoPans()
      : source(shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId, 3)),
        destination(shop.OpenGateway(2, 0x0002, kSimStandbyUsbId, 2, 3)) {
    // Marks where the setup's own traffic ends. Admitting the tags has already sent commands to
    // both dongles, and the tests must see only what ImmigrateNode adds.
    source_sent = shop.Commands(kSimPrimaryUsbId).size();
    destination_sent = shop.Commands(kSimStandbyUsbId).size();
  }
  // Copies the frames after the first `before` ones. Commands steps the simulator first, so frames
  // still in the ring are run before the copy is taken. `before` must not exceed the number of
  // frames, because it is used as an iterator offset.
  std::vector<CommandFrame> SentTo(uint16_t usb_id, std::size_t before) {
    const std::vector<CommandFrame>& all = shop.Commands(usb_id);
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
  std::vector<CommandFrame> SourceGot() { return SentTo(kSimPrimaryUsbId, source_sent); }
  std::vector<CommandFrame> DestinationGot() { return SentTo(kSimStandbyUsbId, destination_sent); }

  OpsShop shop;
  GatewayEntry& source;
  GatewayEntry& destination;
  std::size_t source_sent = 0;
  std::size_t destination_sent = 0;
};

// Moves node 2 of gateway 1, which is default tag 1. The checks before the polls pin the state
// between the two tables, and those after them pin the arrival.
TEST(ImmigrateNode, TheNodeArrivesUnderTheDestinationsId) {
  TwoPans pans;
  OpsShop& shop = pans.shop;
  const uint32_t start = shop.clock.GetTickCount();

  ASSERT_EQ(ImmigrateNode(shop.ctx, 1, 2, 2), kStatusOk);

  // Until the destination answers, the node waits between the two tables.
  EXPECT_EQ(shop.NodeIds(pans.source.node_tbl), (Ids{1, 3}));
  EXPECT_EQ(pans.source.node_tbl_len(), 2);
  ASSERT_EQ(shop.registry.immigrating_node_tbl_len(), 1);
  // Taken while the entry still waits, because the immigrating table no longer holds it after the
  // polls and the identity check below needs its address.
  const NodeEntry* moving = shop.registry.immigrating_node_tbl[0].get();
  EXPECT_EQ(moving->ieee_addr, SimDefaultTagAddr(1));
  EXPECT_EQ(shop.log.Lines(Pane::kInteraction),
            (Lines{"Node(0xAABBCCDDEEFF0002 )is changing from PAN(0x0002"}));
  EXPECT_EQ(pans.SourceGot(), (std::vector<CommandFrame>{EncodeRemoveNode(2)}));
  // The command carries the tag's address and the node ID it had at the source: 2 here, 3 in the
  // test of a move within one gateway.
  EXPECT_EQ(pans.DestinationGot(),
            (std::vector<CommandFrame>{EncodeImmigrateNode(SimDefaultTagAddr(1), 0x0001, 1, 2)}));
  // 150 ms after the start the second command, 300 ms after it the return.
  EXPECT_EQ(shop.clock.sleeps(), (std::vector<uint32_t>{150, 150}));
  EXPECT_EQ(shop.clock.GetTickCount() - start, 300u);

  // The destination's answer is picked up only by a poll cycle, so without these polls the node
  // would stay in the immigrating table.
  shop.Polls(6);

  EXPECT_EQ(shop.registry.immigrating_node_tbl_len(), 0);
  ASSERT_EQ(pans.destination.node_tbl_len(), 3);
  const NodeEntry& arrived = *pans.destination.node_tbl.back();
  EXPECT_EQ(&arrived, moving);  // the same entry, moved
  EXPECT_EQ(arrived.ieee_addr, SimDefaultTagAddr(1));
  // Looks the tag up in the simulated PAN by its address, so that the registry's node ID is
  // compared with the one the dongle has really given.
  const SimNode* given = nullptr;
  for (const SimNode& node : shop.Dongle(kSimStandbyUsbId).pan().nodes) {
    if (node.ieee_addr == SimDefaultTagAddr(1)) given = &node;
  }
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(arrived.node_id, given->node_id);
  // Tags 3 and 4 hold the IDs 1 and 2 at the destination, so the newcomer gets 3 although it was
  // node 2 at the source.
  EXPECT_EQ(arrived.node_id, 3);
  EXPECT_EQ(shop.Dongle(kSimPrimaryUsbId).FindNode(2), nullptr);
}

// In the last row the source and the node both exist and only the destination is absent. The node
// must still be in its table and no removal sent, so the destination has to be looked up before
// anything is changed.
TEST(ImmigrateNode, RefusalsChangeNothingAndSendNothing) {
  struct Case {
    const char* name;
    uint16_t from;
    uint16_t node_id;
    uint16_t to;
    const char* message;
    int status;
  };
  const Case cases[] = {
      {"source absent", 9, 2, 2, "Can't find a gateway ID = 0x0009", kStatusNoGateway},
      {"node absent", 1, 7, 2, "Can't find a node, ID = 0x0007", kStatusNoNode},
      {"destination absent", 1, 2, 5, "Can't find a gateway ID = 0x0005", kStatusNoGateway},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoPans pans;
    EXPECT_EQ(ImmigrateNode(pans.shop.ctx, c.from, c.node_id, c.to), c.status);
    EXPECT_EQ(pans.shop.log.Messages(), (Lines{c.message}));
    EXPECT_TRUE(pans.shop.log.Lines(Pane::kInteraction).empty());
    EXPECT_EQ(pans.shop.NodeIds(pans.source.node_tbl), (Ids{1, 2, 3}));
    EXPECT_EQ(pans.shop.registry.immigrating_node_tbl_len(), 0);
    EXPECT_TRUE(pans.SourceGot().empty());
    EXPECT_TRUE(pans.DestinationGot().empty());
    EXPECT_TRUE(pans.shop.clock.sleeps().empty());
  }
}

// With no room in the source's ring the removal is not taken, so node 2 must keep its place and
// the destination must hear nothing of the move.
TEST(ImmigrateNode, ASourceThatTakesNothingKeepsItsNode) {
  TwoPans pans;
  pans.shop.JamDownstream(pans.source, 0);
  pans.source_sent = pans.shop.Commands(kSimPrimaryUsbId).size();

  EXPECT_EQ(ImmigrateNode(pans.shop.ctx, 1, 2, 2), kStatusDongle);

  EXPECT_EQ(pans.shop.log.Messages(), (Lines{"Gateway(0x0001) does not answer!"}));
  EXPECT_EQ(pans.shop.NodeIds(pans.source.node_tbl), (Ids{1, 2, 3}));
  EXPECT_EQ(pans.shop.registry.immigrating_node_tbl_len(), 0);
  EXPECT_TRUE(pans.DestinationGot().empty());
  EXPECT_TRUE(pans.shop.log.Lines(Pane::kInteraction).empty());
}

// Here the removal has already gone out when the destination fails, and it is not undone: the node
// ends in none of the three tables. An entry left waiting would stay for an answer to a command
// that was never sent.
TEST(ImmigrateNode, ADestinationThatTakesNothingLeavesNoNodeWaiting) {
  TwoPans pans;
  pans.shop.JamDownstream(pans.destination, 0);
  pans.destination_sent = pans.shop.Commands(kSimStandbyUsbId).size();

  EXPECT_EQ(ImmigrateNode(pans.shop.ctx, 1, 2, 2), kStatusDongle);

  EXPECT_EQ(pans.shop.log.Messages(), (Lines{"Gateway(0x0002) does not answer!"}));
  // The source has let the node go; no answer will come for it.
  EXPECT_EQ(pans.SourceGot(), (std::vector<CommandFrame>{EncodeRemoveNode(2)}));
  EXPECT_EQ(pans.shop.NodeIds(pans.source.node_tbl), (Ids{1, 3}));
  EXPECT_EQ(pans.shop.registry.immigrating_node_tbl_len(), 0);
  EXPECT_EQ(pans.destination.node_tbl_len(), 2);
  // Once the stall is lifted the dongle can take the frames that filled its ring, so the check
  // looks for the command code instead of expecting an empty list.
  pans.shop.Dongle(kSimStandbyUsbId).StallDownstream(false);
  for (const CommandFrame& frame : pans.DestinationGot()) {
    EXPECT_NE(frame[kCmdCode], GW_CMD_IMMIGRATE_NODE);
  }
}

// Both commands go into the same ring, and the removal has to come first. Node 3 is default tag 2,
// and it comes back at the end of the table it left.
TEST(ImmigrateNode, AMoveWithinOneGatewayIsNotRefused) {
  TwoPans pans;
  ASSERT_EQ(ImmigrateNode(pans.shop.ctx, 1, 3, 1), kStatusOk);
  EXPECT_EQ(pans.SourceGot(),
            (std::vector<CommandFrame>{EncodeRemoveNode(3),
                                       EncodeImmigrateNode(SimDefaultTagAddr(2), 0x0001, 1, 3)}));
  EXPECT_EQ(pans.shop.log.Lines(Pane::kInteraction),
            (Lines{"Node(0xAABBCCDDEEFF0003 )is changing from PAN(0x0001"}));
  pans.shop.Polls(6);
  EXPECT_EQ(pans.shop.registry.immigrating_node_tbl_len(), 0);
  EXPECT_EQ(pans.source.node_tbl_len(), 3);
  EXPECT_EQ(pans.source.node_tbl.back()->ieee_addr, SimDefaultTagAddr(2));
}

}  // namespace
}  // namespace shelvane
