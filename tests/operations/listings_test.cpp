// The table listings: their exact lines in the table log, and that they
// neither change the registry nor talk to a dongle.
#include "operations/listings.h"

#include <gtest/gtest.h>

#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "ops_shop.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;

TEST(Listings, TheLinesOfAGatewayWithOneNode) {
  SimOptions options;
  // Recording has to be on from the start, because the number of transfers is the evidence that
  // the listings leave the dongles alone.
  options.record_transfers = true;
  OpsShop shop(options);
  // Channel 80 appears in the listing as 2480, which is 2400 plus the channel number.
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{2}, PanId{0x0001}, 80, UsbId{kSimPrimaryUsbId}),
            kStatusOk);
  // The gateway numbers nodes from 1: admit two other tags first, so that the
  // tag typed as aabbccddeeff0001 gets node ID 3, then remove the two.
  shop.Admit(2, 1, 2);
  shop.Admit(2, 0, 1);
  ASSERT_EQ(RemoveNodes(shop.ctx, 2, 1, 2), kStatusOk);
  shop.log.Clear();
  const std::size_t transfers = shop.sim->transfers().size();
  // Guards the last check: with recording off both counts would be 0 and would agree whatever the
  // listings did.
  ASSERT_GT(transfers, 0u);

  ListGatewayTable(shop.ctx);
  ListNodeTable(shop.ctx, 2);
  ListAddingNodeTable(shop.ctx);

  EXPECT_EQ(
      shop.log.Lines(Pane::kTable),
      (Lines{"Gateway Table Length: 1", "Gateway :  pan_id=0x0001 gw_id=0x0002 channel=2480MHz",
             "Gateway[0002]'s Node Table is:", "Node Table Length: 0001",
             "Node : (0xAABBCCDDEEFF0001 ) Node ID = 0x0003", "Adding Node Table length is: 0"}));
  EXPECT_TRUE(shop.log.Messages().empty());
  EXPECT_TRUE(shop.log.Lines(Pane::kInteraction).empty());
  EXPECT_EQ(shop.sim->transfers().size(), transfers);
}

// An empty gateway table gets a sentence in place of its length, while the other two tables print
// a length of zero.
TEST(Listings, EmptyTables) {
  OpsShop shop;
  ListGatewayTable(shop.ctx);
  ListAddingNodeTable(shop.ctx);
  EXPECT_EQ(shop.log.Lines(Pane::kTable),
            (Lines{"Gateway Table is empty!", "Adding Node Table length is: 0"}));

  // OpenGateway clears the log, so the lines expected next come from ListNodeTable alone.
  shop.OpenGateway(7, 0x0070, kSimPrimaryUsbId);
  ListNodeTable(shop.ctx, 7);
  EXPECT_EQ(shop.log.Lines(Pane::kTable),
            (Lines{"Gateway[0007]'s Node Table is:", "Node Table Length: 0000"}));
}

TEST(Listings, PendingNodesAreNumberedInHexadecimal) {
  OpsShop shop;
  shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  IeeeAddr addr = Typed("1122334455660000");
  // No poll follows, so all 11 nodes stay pending and keep node ID 0 in the listing.
  ASSERT_EQ(AddNodes(shop.ctx, 1, addr, 11, 1), kStatusOk);

  ListAddingNodeTable(shop.ctx);

  const Lines lines = shop.log.Lines(Pane::kTable);
  // One heading and 11 nodes. This is an assertion that ends the test, because the lines are
  // indexed below.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Adding Node Table length is: 11");
  EXPECT_EQ(lines[1], "Adding Node[0000]:ieee_addr=Node(0x1122334455660000 )Node ID = 0x0000");
  EXPECT_EQ(lines[10], "Adding Node[0009]:ieee_addr=Node(0x1122334455660009 )Node ID = 0x0000");
  // The eleventh node has index 10 and is shown as 000A, although the heading gives the length in
  // decimal as 11.
  EXPECT_EQ(lines[11], "Adding Node[000A]:ieee_addr=Node(0x112233445566000A )Node ID = 0x0000");
  EXPECT_EQ(shop.registry.adding_node_tbl_len(), 11);
}

TEST(Listings, TheNodeTableLengthIsHexadecimal) {
  OpsShop shop;
  shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId, 16);
  ListNodeTable(shop.ctx, 1);
  const Lines lines = shop.log.Lines(Pane::kTable);
  // Two heading lines and 16 nodes make 18 lines. The length 16 is printed as 0010, and so is the
  // ID of the last node.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[1], "Node Table Length: 0010");
  EXPECT_EQ(lines[17], "Node : (0xAABBCCDDEEFF0010 ) Node ID = 0x0010");
}

// The gateway has to be found before the heading is written, or a heading would stand in the table
// log without its table.
TEST(Listings, AnAbsentGatewayIsShownInABoxOnly) {
  OpsShop shop;
  shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId, 1);
  ListNodeTable(shop.ctx, 5);
  EXPECT_EQ(shop.log.Messages(), (Lines{"Can't find a gateway, ID = 0x0005"}));
  EXPECT_TRUE(shop.log.Lines(Pane::kTable).empty());
}

// Gateway 0x0012 is opened before 0x0003 and stays first, so the listing is not sorted by ID.
TEST(Listings, SeveralGatewaysInTableOrder) {
  OpsShop shop;
  shop.OpenGateway(0x0012, 0xBEEF, kSimPrimaryUsbId);
  shop.OpenGateway(0x0003, 0x0100, kSimStandbyUsbId);
  // Moves the second gateway from channel 10 to 0, so that its line reads 2400 while the first
  // still reads 2410.
  ASSERT_EQ(ChangeChannel(shop.ctx, GatewayId{3}, 0), kStatusOk);
  ListGatewayTable(shop.ctx);
  EXPECT_EQ(
      shop.log.Lines(Pane::kTable),
      (Lines{"Gateway Table Length: 2", "Gateway :  pan_id=0xBEEF gw_id=0x0012 channel=2410MHz",
             "Gateway :  pan_id=0x0100 gw_id=0x0003 channel=2400MHz"}));
}

}  // namespace
}  // namespace shelvane
