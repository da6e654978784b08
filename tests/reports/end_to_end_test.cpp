// Report handling end to end on the deterministic simulator: a gateway and
// its nodes built through the registry and the senders, then poll cycles
// until the gateway's reports have been handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/poll_cycle.h"
#include "link/mailbox.h"
#include "link/senders.h"
#include "registry/pan_snapshot.h"
#include "reports/label_update.h"
#include "sim/simulator.h"
#include "support/recording_log.h"
#include "support/sim_bench.h"

namespace shelvane {
namespace {

namespace fs = std::filesystem;

// Drives whole exchanges between the host code and simulated dongles and tags, then compares what
// the registry and log say with what the simulator holds. The fixture prepares a snapshot
// directory; a test then adds a gateway, admits tags, starts a batch or a request, polls until the
// registry or the log shows the end, and asserts. Faults such as a failed delivery or a detached
// dongle are arranged after admission, because the tags have to join first and their node ids are
// known only then. Looping tests build a new fixture for each case, so counters and log lines do
// not carry over.
struct Shop : SimBench {
  Shop() {
    // The directory carries the name of the running test, so two different tests do not share
    // snapshots. A test that builds several fixtures in a loop reuses the name, which works
    // because each one is destroyed before the next is built.
    dir = fs::temp_directory_path() /
          ("shelvane_e2e_" +
           std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of an interrupted run go first, or an old pan1.bin could be taken for this run's
    // snapshot.
    fs::remove_all(dir);
    ctx.settings.snapshot_dir = dir.string();
  }
  ~Shop() { fs::remove_all(dir); }

  // A gateway as AddGateway would leave it: parameters accepted, then listed.
  GatewayEntry& AddGateway(uint16_t gw_id, uint16_t pan_id, uint8_t channel, uint16_t usb_id) {
    auto entry = std::make_unique<GatewayEntry>();
    entry->gw_id = gw_id;
    entry->pan_id = pan_id;
    entry->channel = channel;
    entry->usb_id = usb_id;
    // Both calls work on the entry while this function still owns it. The move into the registry
    // comes last, and callers keep the reference that returns.
    OpenDongle(ctx, *entry);
    EXPECT_NE(entry->usb_handle, 0u);
    EXPECT_EQ(SetGatewayParameters(ctx, *entry), 0);
    return AppendGateway(registry, std::move(entry));
  }
  // Nodes sent to the gateway and waiting in the Adding Node Table, then
  // polled until the gateway has answered for each.
  void AdmitTags(GatewayEntry& gateway, int count) {
    for (int k = 0; k < count; ++k) {
      auto node = std::make_unique<NodeEntry>();
      node->ieee_addr = SimDefaultTagAddr(k);
      // The table takes ownership here, so the request is built from the returned reference and
      // not from the pointer that was moved.
      const NodeEntry& pending = AppendAddingNode(registry, std::move(node));
      EXPECT_TRUE(SendAddNode(ctx, gateway, pending, 1));
    }
    // An empty table ends the wait, but it does not show that nodes were accepted; tests that
    // depend on it look at node_tbl.
    PollUntil([&] { return registry.adding_node_tbl_len() == 0; });
  }
  void Poll() { Polls(1); }
  void PollUntil(const std::function<bool()>& done, int limit = 2000) {
    // The condition is tested before each cycle, so one that already holds costs no poll. The
    // assertion evaluates it once more, so it has to be repeatable. A failed ASSERT_TRUE leaves
    // just this function, and the calling test goes on.
    for (int i = 0; i < limit && !done(); ++i) Poll();
    ASSERT_TRUE(done()) << "not reached within " << limit << " cycles";
  }
  int CountLogged(const std::string& line) const {
    const std::vector<std::string> lines = log.Lines(Pane::kInteraction);
    // Whole lines are compared, so numbers, spacing and spelling all have to match exactly.
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  // The result is dereferenced directly, so k has to name a tag that the simulator holds.
  const SimTag& Tag(int k) { return *sim->FindTag(SimDefaultTagAddr(k)); }

  fs::path dir;
};

TEST(ReportsEndToEnd, AdmittedNodesJoinWithTheGatewaysIds) {
  Shop shop;
  GatewayEntry& gateway = shop.AddGateway(1, 0x1234, 10, kSimPrimaryUsbId);
  shop.AdmitTags(gateway, 3);
  const SimPan& pan = shop.Dongle(kSimPrimaryUsbId).pan();
  // Both sizes are asserted first because the loop indexes the two lists by the same k. That also
  // pins the order: entry k has to be the same tag in the dongle's PAN and in the registry.
  ASSERT_EQ(pan.nodes.size(), 3u);
  ASSERT_EQ(gateway.node_tbl_len(), 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const NodeEntry& node = *gateway.node_tbl[k];
    EXPECT_EQ(node.ieee_addr, SimDefaultTagAddr(k));
    EXPECT_EQ(node.node_id, pan.nodes[k].node_id);
    EXPECT_EQ(node.screen_type, 1);
    EXPECT_TRUE(shop.Logged(
        Pane::kInteraction,
        "Add node(0x" + AddressDigits(SimDefaultTagAddr(k)) + ") to gateway(0x0001) Success!"));
    EXPECT_TRUE(shop.Logged(Pane::kInteraction, "Node id is: " + Hex4(node.node_id)));
  }
}

TEST(ReportsEndToEnd, ImageBatchWithOneFailurePerChannelMode) {
  struct Case {
    const char* name;
    uint8_t auto_channel;
    uint8_t channel_after;
    const char* end_line;
  };
  // The same single failure ends differently: manual mode stays on channel 10 and totals one
  // retry, while automatic mode moves to channel 15 and closes with a total of 0, although the
  // node's own retry_count is 1 in both.
  const Case cases[] = {
      {"manual", 0, 10, "All nodes have been updated, toatal retry times = 1"},
      {"automatic", 1, 15, "All nodes have been updated, toatal retry times = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shop shop;
    shop.registry.auto_channel = c.auto_channel;
    GatewayEntry& gateway = shop.AddGateway(1, 0x1234, 10, kSimPrimaryUsbId);
    shop.AdmitTags(gateway, 3);
    const uint16_t first = gateway.node_tbl[0]->node_id;
    // The hop takes the next upstream frame as the gateway's reply, so the
    // failure goes to the last node, behind which no other report waits.
    const uint16_t failing = gateway.node_tbl[2]->node_id;
    // The single entry fails the first delivery to this node. The retry goes through, which is why
    // its tag holds the full image at the end.
    shop.Dongle(kSimPrimaryUsbId).SetDeliveryPattern(failing, {true});

    // Image 3 goes to a run of three consecutive node ids from the first one, with no delay. The
    // run has to end on the failing node.
    StartLabelUpdate(shop.ctx, gateway, 3, first, 3, 0);
    EXPECT_TRUE(shop.Logged(Pane::kInteraction, "3 nodes need to be update..."));
    shop.PollUntil([&] { return shop.registry.batch.batch_active == 0; });

    EXPECT_TRUE(shop.Logged(Pane::kInteraction, c.end_line));
    EXPECT_EQ(
        shop.CountLogged("Send data to node(0x" + Hex4(failing) + ") of gateway(0x0001) error !"),
        1);
    // Failed results are numbered too: two deliveries and then the last node's failure make 3.
    EXPECT_EQ(shop.CountLogged("It's the 3th updated node"), 1);
    EXPECT_EQ(shop.Logged(Pane::kInteraction, "New Channel:2415MHz"), c.auto_channel == 1);
    EXPECT_EQ(gateway.channel, c.channel_after);
    // A hop has to reach the dongle as well as the registry entry.
    EXPECT_EQ(shop.Dongle(kSimPrimaryUsbId).pan().channel, c.channel_after);
    EXPECT_EQ(FindNode(gateway, failing)->retry_count, 1);
    EXPECT_TRUE(shop.log.Messages().empty());

    const DataRef frame = ImageFrame(shop.registry, 3, 1);
    const std::vector<uint8_t> sent(frame.bytes.get(), frame.bytes.get() + frame.size);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(shop.Tag(k).image, sent);
      EXPECT_EQ(shop.Tag(k).Picture().white, UnpackFrame(sent, GeometryOf(1)).white);
    }
  }
}

TEST(ReportsEndToEnd, ATagOutOfRangeIsGivenUpAndTheBatchCloses) {
  for (uint8_t auto_channel : {0, 1}) {
    SCOPED_TRACE(auto_channel ? "automatic" : "manual");
    Shop shop;
    shop.registry.auto_channel = auto_channel;
    GatewayEntry& gateway = shop.AddGateway(1, 0x1234, 10, kSimPrimaryUsbId);
    shop.AdmitTags(gateway, 3);
    // The last of the run, as the hop takes the next upstream frame for its
    // reply and no other result waits behind this one's.
    const uint16_t gone = gateway.node_tbl[2]->node_id;
    // The tag has already joined, so its node stays in the table and is still announced, but no
    // simulated dongle can deliver to it.
    shop.sim->RemoveTagFromRange(SimDefaultTagAddr(2), kSimPrimaryUsbId);
    shop.sim->RemoveTagFromRange(SimDefaultTagAddr(2), kSimStandbyUsbId);

    StartLabelUpdate(shop.ctx, gateway, 2, gateway.node_tbl[0]->node_id, 3, 0);
    // Ten minutes of poll cycles, as the shop that found the batch never closing.
    shop.PollUntil([&] { return shop.registry.batch.batch_active == 0; }, 30000);
    // The extra cycles run after the close, so that a late retry or a second closing line would
    // upset the exact counts below.
    for (int i = 0; i < 500; ++i) shop.Poll();

    const std::string error = "Send data to node(0x" + Hex4(gone) + ") of gateway(0x0001) error !";
    EXPECT_EQ(shop.CountLogged(error), 20);
    EXPECT_EQ(
        shop.CountLogged("Node(0x" + Hex4(gone) + ") of gateway(0x0001) given up after 20 retries"),
        1);
    // Two deliveries and 20 failures make 22 numbered results.
    EXPECT_EQ(shop.CountLogged("It's the 22th updated node"), 1);
    EXPECT_EQ(
        shop.CountLogged(auto_channel ? "All nodes have been updated, toatal retry times = 0"
                                      : "All nodes have been updated, toatal retry times = 20"),
        1);
    // The twentieth failure gives the node up instead of counting another retry, so its own count
    // ends at 19 while the manual total says 20.
    EXPECT_EQ(FindNode(gateway, gone)->retry_count, 19);
    EXPECT_EQ(shop.CountLogged("New Channel:2425MHz") > 0, auto_channel == 1);
    const DataRef frame = ImageFrame(shop.registry, 2, 1);
    const std::vector<uint8_t> sent(frame.bytes.get(), frame.bytes.get() + frame.size);
    EXPECT_EQ(shop.Tag(0).image, sent);
    EXPECT_EQ(shop.Tag(1).image, sent);
    EXPECT_TRUE(shop.Tag(2).image.empty());
  }
}

TEST(ReportsEndToEnd, CustomisedDataStatisticsAndBattery) {
  Shop shop;
  GatewayEntry& gateway = shop.AddGateway(2, 0x0A0A, 20, kSimPrimaryUsbId);
  shop.AdmitTags(gateway, 3);

  const CustomData data = std::make_shared<const std::vector<uint8_t>>(
      std::vector<uint8_t>{'p', 'r', 'i', 'c', 'e', 7});
  // The last argument is the data length: five letters and the 7 make 6 bytes.
  StartCustDataUpdate(shop.ctx, gateway, gateway.node_tbl[0]->node_id, 3, data, 6);
  EXPECT_TRUE(shop.Logged(Pane::kInteraction, "3 nodes need  custdata Update..."));
  shop.PollUntil([&] { return shop.registry.batch.batch_active == 0; });
  for (int k = 0; k < 3; ++k) EXPECT_EQ(shop.Tag(k).custom_data, *data) << k;
  // Customised data whose moment has passed is applied without this line, which is logged for
  // images.
  EXPECT_FALSE(shop.Logged(Pane::kInteraction, "Instant update"));

  // One more delivery to the second node gives the nodes different statistics.
  StartCustDataUpdate(shop.ctx, gateway, gateway.node_tbl[1]->node_id, 1, data, 6);
  // Starting has opened the batch again, so this wait cannot end on the close of the first one.
  shop.PollUntil([&] { return shop.registry.batch.batch_active == 0; });
  ASSERT_TRUE(SendNodeStatisticRequest(shop.ctx, gateway));
  const std::string header = "Gateway(0x0002)'s node statistic info:";
  // No poll follows the header, so the node lines checked below have to be logged in the same
  // cycle.
  shop.PollUntil([&] { return shop.Logged(Pane::kInteraction, header); });
  const SimDongle& dongle = shop.Dongle(kSimPrimaryUsbId);
  for (const auto& node : gateway.node_tbl) {
    SCOPED_TRACE(node->node_id);
    const uint8_t expected = dongle.FindNode(node->node_id)->statistic;
    EXPECT_EQ(node->statistic, expected);
    EXPECT_TRUE(shop.Logged(Pane::kInteraction,
                            "Node(0x" + Hex4(node->node_id) + ")statistic :" + Hex4(expected)));
  }
  // The second node has had two deliveries, the first node one.
  EXPECT_EQ(gateway.node_tbl[1]->statistic, gateway.node_tbl[0]->statistic + 1);

  // The test gives 2950 to this tag alone and before setting the period, so the logged voltage
  // points back to the first node.
  shop.sim->FindTag(SimDefaultTagAddr(0))->battery_mv = 2950;
  shop.Dongle(kSimPrimaryUsbId).SetNodeDataPeriod(100);
  const std::string from_first =
      "Receive Data from Node(0x" + Hex4(gateway.node_tbl[0]->node_id) + ") of Gateway(0x0002)!";
  shop.PollUntil([&] { return shop.Logged(Pane::kLowPower, "Baterry Voltage:2950 mv"); });
  EXPECT_TRUE(shop.Logged(Pane::kLowPower, from_first));
}

TEST(ReportsEndToEnd, FailoverRebuildsThePanInTheStandby) {
  Shop shop;
  GatewayEntry& gateway = shop.AddGateway(1, 0x1234, 10, kSimPrimaryUsbId);
  shop.AdmitTags(gateway, 3);
  shop.registry.second_usb_id = kSimStandbyUsbId;
  shop.sim->Detach(kSimPrimaryUsbId);
  // Messages and status lines checked below are counted from the detach.
  shop.log.Clear();

  // Four cycles leave the gateway on the lost dongle, and the fifth moves it to the stand-by.
  for (int cycle = 1; cycle <= 4; ++cycle) shop.Poll();
  EXPECT_EQ(gateway.usb_id, kSimPrimaryUsbId);
  shop.Poll();
  EXPECT_EQ(gateway.usb_id, kSimStandbyUsbId);

  // The file as written at the failover: big-endian header, one row per node, zeros.
  std::vector<uint8_t> expected = {0x12, 0x34, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x03};
  // A row is 11 bytes: the id with its low byte first, unlike the header, then the screen type and
  // 8 address bytes. Three rows after the 8 header bytes end at byte 41.
  for (const auto& node : gateway.node_tbl) {
    expected.push_back(static_cast<uint8_t>(node->node_id & 0xFF));
    expected.push_back(static_cast<uint8_t>(node->node_id >> 8));
    expected.push_back(node->screen_type);
    expected.insert(expected.end(), node->ieee_addr.begin(), node->ieee_addr.end());
  }
  expected.resize(kPanSnapshotSize, 0);
  std::ifstream file(shop.dir / "pan1.bin", std::ios::binary);
  // The braces keep this from being parsed as a function declaration.
  const std::vector<uint8_t> written{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
  EXPECT_EQ(written, expected);

  const std::string enabled = "Enable second device!   USB ID:0xCC02";
  shop.PollUntil([&] { return shop.Logged(Pane::kInteraction, enabled); });
  EXPECT_EQ(shop.log.Messages(),
            (std::vector<std::string>{"Recover Pan Cmd get!", "Recover Pan Info Success!"}));
  const std::vector<CommandFrame>& commands = shop.Dongle(kSimStandbyUsbId).commands();
  ASSERT_FALSE(commands.empty());
  // Recovery has to be the first command the stand-by receives, ahead of any other traffic.
  EXPECT_EQ(commands.front(), EncodeRecoverPan());
  // The stand-by is now in use, so no second device is left to fail over to.
  EXPECT_EQ(shop.registry.second_usb_id, 0);
  EXPECT_EQ(shop.registry.usb_lost, 0);

  const SimPan& rebuilt = shop.Dongle(kSimStandbyUsbId).pan();
  EXPECT_EQ(rebuilt.pan_id, 0x1234);
  EXPECT_EQ(rebuilt.gw_id, 1);
  EXPECT_EQ(rebuilt.channel, 10);
  ASSERT_EQ(rebuilt.nodes.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rebuilt.nodes[k].node_id, gateway.node_tbl[k]->node_id);
    EXPECT_EQ(rebuilt.nodes[k].ieee_addr, gateway.node_tbl[k]->ieee_addr);
    EXPECT_EQ(rebuilt.nodes[k].screen_type, gateway.node_tbl[k]->screen_type);
  }
  const std::vector<std::string> status = shop.log.Lines(Pane::kPanStatus);
  // Guards the two indexes below: entry 4 is the fifth status line since the detach, entry 5 the
  // sixth.
  ASSERT_GE(status.size(), 6u);
  EXPECT_EQ(status[4], "Pan:1234 ERROR ");
  EXPECT_EQ(status[5], "Pan:1234 OK ");

  // The recovered gateway serves its tags through the stand-by dongle.
  StartLabelUpdate(shop.ctx, gateway, 1, gateway.node_tbl[0]->node_id, 3, 0);
  shop.PollUntil([&] { return shop.registry.batch.batch_active == 0; });
  const DataRef frame = ImageFrame(shop.registry, 1, 1);
  EXPECT_EQ(shop.Tag(2).image,
            std::vector<uint8_t>(frame.bytes.get(), frame.bytes.get() + frame.size));
}

}  // namespace
}  // namespace shelvane
