// The simulator against the host: operations, senders, poll cycle and
// dispatcher on the default shop of two dongles and 36 tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/poll_cycle.h"
#include "link/mailbox.h"
#include "link/senders.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "operations/tag_content_operations.h"
#include "registry/pan_snapshot.h"
#include "sim/simulator.h"
#include "support/recording_log.h"
#include "support/sim_bench.h"

namespace shelvane {
namespace {

// Runs host operations against simulated dongles and checks three places for the outcome: the
// registry, the dongle's own PAN and the recorded log. The usual path is AddGateway, then
// AddNodes, then Polls, because an accepted operation only starts the exchange and the poll cycles
// bring the reports back into the registry. Faults such as refusals, stalls or unplugging are set
// on the simulator between those calls, so their place in the sequence decides which step they
// hit. The bench members ctx, registry, log and sim are the shared state, and each test builds its
// own Shop.
struct Shop : SimBench {
  explicit Shop(SimOptions options = {}) : SimBench(options) {
    // Snapshots go to gtest's temp directory; the failover test deletes its file through a path
    // built from these same settings.
    ctx.settings.snapshot_dir = testing::TempDir();
  }
  // The id must already be in the registry, since the lookup result is dereferenced unchecked.
  // That is why the tests ASSERT on AddGateway before calling this.
  GatewayEntry& Gateway(uint16_t gw_id) { return *FindGateway(registry, gw_id); }
};

TEST(SimEndToEnd, AddGatewayAndNodes) {
  Shop shop;
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId}), 0);
  // Comparing the whole SimPan also proves that the node list is still empty.
  EXPECT_EQ(shop.Dongle(kSimPrimaryUsbId).pan(), (SimPan{0x1234, 1, 10, 0, {}}));

  IeeeAddr first = SimDefaultTagAddr(0);
  ASSERT_EQ(AddNodes(shop.ctx, 1, first, 3, 1), 0);
  // AddNodes returning 0 does not mean the tags have joined. The table fills while polling, and
  // five polls are enough for three tags.
  shop.Polls(5);
  const GatewayEntry& gateway = shop.Gateway(1);
  // ASSERT, because the loop below indexes the table up to 2.
  ASSERT_EQ(gateway.node_tbl_len(), 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(gateway.node_tbl[k]->ieee_addr, SimDefaultTagAddr(k));
    // Ids start at 1 while table positions start at 0, so position 2 holds node 3.
    EXPECT_EQ(gateway.node_tbl[k]->node_id, k + 1);
    EXPECT_EQ(gateway.node_tbl[k]->screen_type, 1);
    EXPECT_EQ(shop.Dongle(kSimPrimaryUsbId).pan().nodes[k].node_id, k + 1);
  }
  EXPECT_TRUE(
      shop.Logged(Pane::kInteraction, "Add node(0xAABBCCDDEEFF0001) to gateway(0x0001) Success!"));
  EXPECT_TRUE(shop.Logged(Pane::kInteraction, "Node id is: 0003"));
  // No admission may stay pending once all three tags have been answered.
  EXPECT_EQ(shop.registry.adding_node_tbl_len(), 0);

  // A tag that nobody reaches is answered with a failure.
  IeeeAddr stranger{0x42, 0, 0, 0, 0, 0, 0, 0x11};
  // The request itself is accepted; the failure arrives with the polls. Addresses are stored
  // lowest byte first, so 0x42 in front and 0x11 at the end are logged as 0x1100000000000042.
  ASSERT_EQ(AddNodes(shop.ctx, 1, stranger, 1, 1), 0);
  shop.Polls(2);
  EXPECT_TRUE(
      shop.Logged(Pane::kInteraction, "Add node(0x1100000000000042) to gateway(0x0001) error!"));
  EXPECT_EQ(shop.Gateway(1).node_tbl_len(), 3);
}

TEST(SimEndToEnd, ARefusedParameterFailsAddGateway) {
  Shop shop;
  // The refusal has to be in place before AddGateway sends its parameters. One refused parameter
  // must fail the whole operation and leave no entry in the gateway table.
  shop.Dongle(kSimPrimaryUsbId).RefuseParameter(GW_CMD_SET_GW_ID, true);
  EXPECT_NE(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId}), 0);
  const std::vector<std::string> messages = shop.log.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "log1");
  EXPECT_EQ(shop.registry.gateway_tbl_len(), 0);
}

TEST(SimEndToEnd, RefreshTagsPutsTheBankImageOnEveryTag) {
  Shop shop;
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId}), 0);
  IeeeAddr first = SimDefaultTagAddr(0);
  ASSERT_EQ(AddNodes(shop.ctx, 1, first, 2, 1), 0);
  shop.Polls(3);
  // Exactly one delivery fails, which accounts for both the error line for node 1 and the retry
  // count of 1 checked at the end.
  shop.Dongle(kSimPrimaryUsbId).FailNextDeliveries(1);
  ASSERT_EQ(RefreshTags(shop.ctx, 1, 1, 2, 3, 0, false), 0);
  // Twenty polls leave room for two tags plus the repeated delivery.
  shop.Polls(20);

  const DataRef frame = ImageFrame(shop.registry, 3, 1);
  // An empty frame has to stop the test here, as the next line reads through its pointer.
  ASSERT_TRUE(frame);
  const std::vector<uint8_t> expected(frame.bytes.get(), frame.bytes.get() + frame.size);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const SimTag& tag = *shop.sim->FindTag(SimDefaultTagAddr(k));
    // Holds for node 1 as well, although its first delivery failed, so the retry must have carried
    // the complete image.
    EXPECT_EQ(tag.image, expected);
    EXPECT_EQ(tag.Picture().white, UnpackFrame(expected, GeometryOf(1)).white);
  }
  EXPECT_TRUE(
      shop.Logged(Pane::kInteraction, "Send data to node(0x0001) of gateway(0x0001) error !"));
  EXPECT_TRUE(
      shop.Logged(Pane::kInteraction, "All nodes have been updated, toatal retry times = 1"));
}

TEST(SimEndToEnd, NodeStatisticReachesTheNodeTable) {
  Shop shop;
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId}), 0);
  IeeeAddr first = SimDefaultTagAddr(0);
  ASSERT_EQ(AddNodes(shop.ctx, 1, first, 2, 1), 0);
  shop.Polls(3);
  // Set after the tags have joined, because the values are filed under node ids 1 and 2, which
  // land at table positions 0 and 1.
  shop.Dongle(kSimPrimaryUsbId).SetNodeStatistic(1, 0x2A);
  shop.Dongle(kSimPrimaryUsbId).SetNodeStatistic(2, 0x07);
  ASSERT_EQ(RequestNodeStatistic(shop.ctx, 1), 0);
  shop.Polls(2);
  EXPECT_EQ(shop.Gateway(1).node_tbl[0]->statistic, 0x2A);
  EXPECT_EQ(shop.Gateway(1).node_tbl[1]->statistic, 0x07);
  EXPECT_TRUE(shop.Logged(Pane::kInteraction, "Node(0x0001)statistic :002A"));
}

TEST(SimEndToEnd, ImmigrateAndPurge) {
  Shop shop;
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId}), 0);
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{2}, PanId{0x5678}, 20, UsbId{kSimStandbyUsbId}), 0);
  IeeeAddr first = SimDefaultTagAddr(0);
  ASSERT_EQ(AddNodes(shop.ctx, 1, first, 2, 1), 0);
  shop.Polls(3);
  // Tag 1 became node 2 on gateway 1, so this moves node 2 from gateway 1 to gateway 2.
  ASSERT_EQ(ImmigrateNode(shop.ctx, 1, 2, 2), 0);
  shop.Polls(4);
  ASSERT_EQ(shop.Gateway(2).node_tbl_len(), 1);
  EXPECT_EQ(shop.Gateway(2).node_tbl[0]->ieee_addr, SimDefaultTagAddr(1));
  // Ids belong to a gateway: the tag was node 2 before, and gets 1 here because gateway 2 had no
  // nodes.
  EXPECT_EQ(shop.Gateway(2).node_tbl[0]->node_id, 1);
  EXPECT_EQ(shop.Dongle(kSimStandbyUsbId).pan().nodes.size(), 1u);
  EXPECT_EQ(shop.Dongle(kSimPrimaryUsbId).FindNode(2), nullptr) << "the old gateway let it go";

  // The purge has to use the new pair, gateway 2 and node 1, not the ids from before the move.
  ASSERT_EQ(PurgeNodeData(shop.ctx, 2, 1), 0);
  shop.Polls(2);
  EXPECT_TRUE(shop.Logged(Pane::kInteraction,
                          "Purge data designated to node(0x0001) of gateway(0x0002) success!"));
}

TEST(SimEndToEnd, FailoverRecoversThePanIntoTheStandbyDongle) {
  Shop shop;
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 80, UsbId{kSimPrimaryUsbId}), 0);
  IeeeAddr first = SimDefaultTagAddr(0);
  ASSERT_EQ(AddNodes(shop.ctx, 1, first, 3, 1), 0);
  shop.Polls(4);
  // The recovered PAN is compared with this table below, so it must be complete before the dongle
  // is pulled.
  ASSERT_EQ(shop.Gateway(1).node_tbl_len(), 3);
  // Names the dongle to fail over to. It is set before the primary goes away, and reads 0 again
  // once the recovery is confirmed.
  shop.registry.second_usb_id = kSimStandbyUsbId;

  shop.sim->Detach(kSimPrimaryUsbId);
  shop.Polls(10);
  EXPECT_EQ(shop.Gateway(1).usb_id, kSimStandbyUsbId);
  EXPECT_EQ(shop.registry.second_usb_id, 0) << "the recovery was confirmed";
  const SimPan& recovered = shop.Dongle(kSimStandbyUsbId).pan();
  EXPECT_EQ(recovered.pan_id, 0x1234);
  EXPECT_EQ(recovered.gw_id, 1);
  EXPECT_EQ(recovered.channel, 80);
  ASSERT_EQ(recovered.nodes.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    // Recovery has to keep the ids the host already uses; giving out new ones would make the
    // registry address the wrong tags.
    EXPECT_EQ(recovered.nodes[k].node_id, shop.Gateway(1).node_tbl[k]->node_id);
    EXPECT_EQ(recovered.nodes[k].ieee_addr, SimDefaultTagAddr(k));
    EXPECT_EQ(recovered.nodes[k].screen_type, 1);
  }
  EXPECT_TRUE(shop.Logged(Pane::kInteraction, "Enable second device!   USB ID:0xCC02"));
  // Removes the snapshot written during the failover so that it does not stay behind in the temp
  // directory.
  std::filesystem::remove(SnapshotFilePath(shop.ctx.settings, 1));
}

TEST(SimEndToEnd, SnapshotOfTheHostParsesBackIntoTheSamePan) {
  Shop shop;
  GatewayEntry gateway;
  // The high and low bytes differ in 0xBEEF and 0x0102, so a swapped byte order on either side
  // would show.
  gateway.pan_id = 0xBEEF;
  gateway.gw_id = 0x0102;
  gateway.channel = 45;
  // The ids are unsorted and one needs two bytes, which checks that rows keep the table order and
  // the full id width.
  for (uint16_t id : {7, 1, 0x1234}) {
    auto node = std::make_unique<NodeEntry>();
    node->node_id = id;
    node->screen_type = static_cast<uint8_t>(id % 3);
    // The remainder keeps the index within the 36 default tags: 0x1234 is 4660, and 4660 % 36 is
    // 16, so the nodes get tags 7, 1 and 16.
    node->ieee_addr = SimDefaultTagAddr(id % 36);
    AppendNode(gateway, std::move(node));
  }
  PanSnapshot snapshot{};
  ASSERT_EQ(BuildPanSnapshot(gateway, snapshot), 0);
  // The host builds the bytes and the simulator parses them, so a layout change on one side alone
  // fails here.
  const std::optional<SimPan> pan = ParsePanSnapshot(snapshot);
  ASSERT_TRUE(pan.has_value());
  EXPECT_EQ(pan->pan_id, 0xBEEF);
  EXPECT_EQ(pan->gw_id, 0x0102);
  EXPECT_EQ(pan->channel, 45);
  ASSERT_EQ(pan->nodes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pan->nodes[i].node_id, gateway.node_tbl[i]->node_id);
    EXPECT_EQ(pan->nodes[i].screen_type, gateway.node_tbl[i]->screen_type);
    EXPECT_EQ(pan->nodes[i].ieee_addr, gateway.node_tbl[i]->ieee_addr);
  }
}

TEST(SimEndToEnd, StallsMakeTheSendersGiveUp) {
  Shop shop;
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId}), 0);
  const GatewayEntry& gateway = shop.Gateway(1);

  // Holds back the replies, so the sender runs out of patience even though the dongle is attached.
  shop.Dongle(kSimPrimaryUsbId).StallUpstream(true);
  EXPECT_EQ(SetChannel(shop.ctx, gateway, 15), kNoAnswer);
  shop.Dongle(kSimPrimaryUsbId).StallUpstream(false);
  // The late reply is still in line and answers the next parameter command.
  EXPECT_EQ(SetChannel(shop.ctx, gateway, 20), 0);

  shop.Dongle(kSimPrimaryUsbId).StallDownstream(true);
  // The limit of 100 ends the loop should the ring never report itself full.
  int placed = 0;
  while (SendNodeStatisticRequest(shop.ctx, gateway) && placed < 100) ++placed;
  // Equal read and write indices mean an empty ring, so one of the eight slots has to stay free.
  EXPECT_EQ(placed, 7) << "a ring of depth 8 holds seven frames";
}

TEST(SimEndToEnd, PollCycleSeesHotPlugAndAForeignId) {
  Shop shop;
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1A}, 10, UsbId{kSimPrimaryUsbId}), 0);
  shop.Polls(1);
  shop.sim->Detach(kSimPrimaryUsbId);
  shop.Polls(1);
  shop.sim->Reattach(kSimPrimaryUsbId);
  shop.Polls(2);
  // Changes the ID the dongle reports, not the one it opens under, so the poll has to notice the
  // mismatch by reading it.
  shop.Dongle(kSimPrimaryUsbId).ReportUsbIdAs(0x0BAD);
  shop.Polls(1);
  const std::vector<std::string> expected = {"Pan:1A OK ", "Pan:1A ERROR ", "Pan:1A ERROR ",
                                             "Pan:1A OK ", "Pan:1A ERROR "};
  // One line per poll: OK while attached, ERROR when unplugged, ERROR then OK for the two polls
  // after the replug, and ERROR for the foreign ID.
  EXPECT_EQ(shop.log.Lines(Pane::kPanStatus), expected);
}

TEST(SimEndToEnd, NodeDataReachesTheLowPowerLog) {
  Shop shop;
  ASSERT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId}), 0);
  IeeeAddr first = SimDefaultTagAddr(0);
  ASSERT_EQ(AddNodes(shop.ctx, 1, first, 1, 1), 0);
  shop.Polls(2);
  // The voltage is set before data reports are switched on, so the first report already carries
  // 2875.
  shop.sim->FindTag(SimDefaultTagAddr(0))->battery_mv = 2875;
  shop.Dongle(kSimPrimaryUsbId).SetNodeDataPeriod(100);
  shop.Polls(8);
  EXPECT_TRUE(shop.Logged(Pane::kLowPower, "Receive Data from Node(0x0001) of Gateway(0x0001)!"));
  EXPECT_TRUE(shop.Logged(Pane::kLowPower, "Baterry Voltage:2875 mv"));
}

// One scripted morning in the shop; returns every transfer the host made.
std::vector<UsbTransfer> Morning(int nodes) {
  SimOptions options;
  options.record_transfers = true;
  // The fixed seed makes the random delivery failures repeat from run to run; without it the
  // transfer logs could not be compared.
  options.seed = 99;
  Shop shop(options);
  shop.Dongle(kSimPrimaryUsbId).SetFailureProbability(0.3);
  // EXPECT rather than ASSERT throughout, because gtest's fatal checks need a function that
  // returns void.
  EXPECT_EQ(AddGateway(shop.ctx, GatewayId{1}, PanId{0x1234}, 10, UsbId{kSimPrimaryUsbId}), 0);
  IeeeAddr first = SimDefaultTagAddr(0);
  EXPECT_EQ(AddNodes(shop.ctx, 1, first, nodes, 1), 0);
  // Scales with the script: four tags get six polls.
  shop.Polls(nodes + 2);
  EXPECT_EQ(RefreshTags(shop.ctx, 1, 1, nodes, 1, 100, false), 0);
  shop.Polls(60);
  EXPECT_EQ(RequestNodeStatistic(shop.ctx, 1), 0);
  shop.Polls(3);
  // Returned by value, since the Shop and its simulator end with this function.
  return shop.sim->transfers();
}

TEST(SimEndToEnd, TheSameScriptGivesTheSameTransfers) {
  const std::vector<UsbTransfer> first = Morning(4);
  const std::vector<UsbTransfer> second = Morning(4);
  // Two empty logs would also be equal, so a substantial length is required first.
  ASSERT_GT(first.size(), 100u);
  EXPECT_TRUE(first == second);
  EXPECT_FALSE(first == Morning(5)) << "the log does tell scripts apart";
}

}  // namespace
}  // namespace shelvane
