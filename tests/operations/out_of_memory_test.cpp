// Operations that create entries, when the allocation of the entry fails.
#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "ops_shop.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;

TEST(OutOfMemory, AddGatewayLeavesTheTableAndTheDongleAlone) {
  OpsShop shop;
  // A gateway that is already there shows that the failure leaves existing entries alone, not
  // merely that the table stays empty.
  shop.OpenGateway(7, 0x0007, kSimStandbyUsbId);
  int status = 0;
  {
    // The second argument is the number of matching allocations let through first: 0 fails the
    // first one. The block ends the failure before the checks run, as they allocate too.
    FailAllocation fail(sizeof(GatewayEntry), 0);
    status = AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId});
  }
  EXPECT_EQ(status, kStatusNoMemory);
  EXPECT_EQ(shop.log.Messages(), (Lines{"Add Gateway Error!"}));
  EXPECT_TRUE(shop.log.Lines(Pane::kInteraction).empty());
  ASSERT_EQ(shop.registry.gateway_tbl_len(), 1);
  EXPECT_EQ(shop.registry.gateway_tbl[0]->gw_id, 7);
  // No command may reach the dongle for a gateway that has no entry, so the allocation has to come
  // before any send.
  EXPECT_TRUE(shop.Commands(kSimPrimaryUsbId).empty());

  // The next allocation succeeds again, and so does the operation.
  EXPECT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId}),
            kStatusOk);
}

TEST(OutOfMemory, AddNodesKeepsTheNodesAlreadyPending) {
  OpsShop shop;
  shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  const std::size_t sent = shop.Commands(kSimPrimaryUsbId).size();
  IeeeAddr addr = Typed("aabbccddeeff0001");
  int status = 0;
  {
    // Two node entries are created and the third fails, so the run of four stops there.
    FailAllocation fail(sizeof(NodeEntry), 2);
    status = AddNodes(shop.ctx, 1, addr, 4, 1);
  }
  EXPECT_EQ(status, kStatusNoNode);
  EXPECT_EQ(shop.log.Messages(), (Lines{"Add Node Error\n"}));
  ASSERT_EQ(shop.registry.adding_node_tbl_len(), 2);
  EXPECT_EQ(shop.registry.adding_node_tbl[0]->ieee_addr, Typed("aabbccddeeff0001"));
  EXPECT_EQ(shop.registry.adding_node_tbl[1]->ieee_addr, Typed("aabbccddeeff0002"));
  EXPECT_EQ(shop.log.Lines(Pane::kInteraction).size(), 2u);
  // The buffer names the node that could not be created, as it does when a gateway takes nothing,
  // so the run can be resumed from it.
  EXPECT_EQ(addr, Typed("aabbccddeeff0003"));
  EXPECT_EQ(shop.Commands(kSimPrimaryUsbId).size(), sent + 2);
}

}  // namespace
}  // namespace shelvane
