// Node operations end to end on the simulated dongles: the runs, their
// pacing on the manual clock, the answers that complete them, and where
// every node stands when a run stops.
#include "operations/node_operations.h"

#include <gtest/gtest.h>

#include "link/dongle_map.h"
#include "ops_shop.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;
using Ids = std::vector<uint16_t>;

// Keeps the table's order, so comparing the result also checks the order in which the nodes were
// appended.
std::vector<IeeeAddr> Addresses(const NodeTable& table) {
  std::vector<IeeeAddr> addrs;
  for (const auto& node : table) addrs.push_back(node->ieee_addr);
  return addrs;
}

// Ticks at which command frames were written into a downstream ring, and
// whether anything of a poll cycle (USB ID check, report ring) was touched.
struct RingTraffic {
  // Holds one tick for a write that starts inside the ring, so its length also tells how many such
  // writes there were.
  std::vector<uint32_t> command_ticks;
  // Set by a read as well as by a write of the three polling addresses, since TrafficOf does not
  // look at the kind of call for them.
  bool polled = false;
};
// Reads the simulator's recorded transfers, so the bench must be built with record_transfers on.
// Without it the result would look like a quiet bus.
RingTraffic TrafficOf(const Simulator& sim) {
  RingTraffic traffic;
  const RingGeometry ring{};
  for (const UsbTransfer& t : sim.transfers()) {
    if (t.address == kUsbIdAddress || t.address == kUpstreamDescriptor ||
        t.address == kUpstreamReadIndex) {
      traffic.polled = true;
    }
    // First address past the ring: the base plus entry size times depth. It is excluded below, so
    // a write that starts right behind the ring is not taken for a command.
    const uint32_t ring_end =
        ring.downstream_base + uint32_t{ring.downstream_entry_size} * ring.downstream_depth;
    const bool into_ring = t.address >= ring.downstream_base && t.address < ring_end;
    if (t.call == UsbCall::kWrite && into_ring) traffic.command_ticks.push_back(t.tick);
  }
  return traffic;
}

// AddNodes advances the address in the caller's buffer, so a row gives both the nodes admitted and
// the address left behind.
TEST(AddNodes, AdmitsARunOfConsecutiveAddresses) {
  struct Case {
    const char* typed;
    // Zero and negative counts are accepted: they admit nothing, leave the address as it was and
    // still return kStatusOk.
    int32_t count;
    std::vector<const char*> admitted;  // as typed
    const char* after;
    // In a run of two or more a wait follows each node, the last one included, so three nodes give
    // three sleeps. A single node gives none.
    std::vector<uint32_t> sleeps;
  };
  const Case cases[] = {
      {"aabbccddeeff00fe",
       3,
       {"aabbccddeeff00fe", "aabbccddeeff00ff", "aabbccddeeff0100"},
       "aabbccddeeff0101",
       {150, 150, 150}},
      // The carry stops after byte 1.
      {"aabbccddeeffffff",
       2,
       {"aabbccddeeffffff", "aabbccddeeff0000"},
       "aabbccddeeff0001",
       {150, 150}},
      {"aabbccddeeff0001", 1, {"aabbccddeeff0001"}, "aabbccddeeff0002", {}},
      {"aabbccddeeff0001", 0, {}, "aabbccddeeff0001", {}},
      {"aabbccddeeff0001", -5, {}, "aabbccddeeff0001", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " x " + std::to_string(c.count));
    OpsShop shop;
    shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
    const std::size_t before = shop.Commands(kSimPrimaryUsbId).size();
    IeeeAddr addr = Typed(c.typed);

    ASSERT_EQ(AddNodes(shop.ctx, 1, addr, c.count, 2), kStatusOk);

    // The buffer ends one past the last node sent. From 00FE, three nodes take 00FE, 00FF and
    // 0100, which leaves 0101. From FFFF in the low two bytes, two nodes take FFFF and 0000, which
    // leaves 0001 with byte 2 unchanged.
    EXPECT_EQ(addr, Typed(c.after));
    std::vector<IeeeAddr> expected;
    Lines lines;
    for (const char* typed : c.admitted) {
      expected.push_back(Typed(typed));
      lines.push_back("Node(0x" + AddressDigits(Typed(typed)) +
                      " )is adding to gateway ID = 0x0001");
    }
    EXPECT_EQ(Addresses(shop.registry.adding_node_tbl), expected);
    for (const auto& node : shop.registry.adding_node_tbl) {
      // A pending node has ID 0, because the gateway gives the real one only with its answer.
      EXPECT_EQ(node->node_id, 0);
      EXPECT_EQ(node->screen_type, 0);
    }
    EXPECT_EQ(shop.log.Lines(Pane::kInteraction), lines);
    EXPECT_TRUE(shop.log.Messages().empty());
    const std::vector<CommandFrame>& frames = shop.Commands(kSimPrimaryUsbId);
    // Ends the test on a wrong count, since the loop below indexes the frames that follow the
    // setup's own.
    ASSERT_EQ(frames.size(), before + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(frames[before + i], EncodeAddNode(expected[i], 2));
    }
    EXPECT_EQ(shop.clock.sleeps(), c.sleeps);
  }
}

// The address is advanced in place, so the line has to be written before that happens. Otherwise
// the first node would be logged as 00FF.
TEST(AddNodes, TheFirstLineShowsTheAddressAsTyped) {
  OpsShop shop;
  shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  IeeeAddr addr = Typed("aabbccddeeff00fe");
  ASSERT_EQ(AddNodes(shop.ctx, 1, addr, 3, 1), kStatusOk);
  EXPECT_EQ(shop.log.Lines(Pane::kInteraction).at(0),
            "Node(0xAABBCCDDEEFF00FE )is adding to gateway ID = 0x0001");
}

// AddNodes only sends the commands and fills the adding table. The polls take in the answers, and
// they move the nodes over in the order they were sent.
TEST(AddNodes, NodesJoinTheNodeTableWhenTheGatewayAnswers) {
  OpsShop shop;
  const GatewayEntry& gateway = shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  IeeeAddr addr = SimDefaultTagAddr(0);
  ASSERT_EQ(AddNodes(shop.ctx, 1, addr, 3, 1), kStatusOk);
  EXPECT_EQ(shop.registry.adding_node_tbl_len(), 3);
  EXPECT_EQ(gateway.node_tbl_len(), 0);

  shop.Polls(4);
  EXPECT_EQ(shop.registry.adding_node_tbl_len(), 0);
  EXPECT_EQ(shop.NodeIds(gateway.node_tbl), (Ids{1, 2, 3}));
  EXPECT_EQ(
      Addresses(gateway.node_tbl),
      (std::vector<IeeeAddr>{SimDefaultTagAddr(0), SimDefaultTagAddr(1), SimDefaultTagAddr(2)}));
}

TEST(AddNodes, WaitsWithoutPolling) {
  SimOptions options;
  options.record_transfers = true;
  OpsShop shop(options);
  shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  // The setup polls while it opens the gateway. Those transfers would set the polled flag, so they
  // are dropped before the run.
  shop.sim->ClearTransfers();
  const uint32_t start = shop.clock.GetTickCount();
  IeeeAddr addr = SimDefaultTagAddr(0);

  ASSERT_EQ(AddNodes(shop.ctx, 1, addr, 3, 1), kStatusOk);

  const RingTraffic traffic = TrafficOf(*shop.sim);
  // The three frames go out at 0, 150 and 300 ms from the start. The wait after the last one
  // brings the whole run to 450 ms.
  EXPECT_EQ(traffic.command_ticks, (std::vector<uint32_t>{start, start + 150, start + 300}));
  EXPECT_FALSE(traffic.polled);
  EXPECT_EQ(shop.clock.GetTickCount() - start, 450u);
  // The answers wait in the report ring for the next poll cycles.
  EXPECT_EQ(shop.registry.adding_node_tbl_len(), 3);
}

TEST(AddNodes, AbsentGatewayChangesNothing) {
  OpsShop shop;
  shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  IeeeAddr addr = Typed("aabbccddeeff0001");
  // AddNodes reports an absent gateway as kStatusNoGatewayAlt, where the other node operations
  // tested here use kStatusNoGateway. Callers that compare the status have to keep the two apart.
  EXPECT_EQ(AddNodes(shop.ctx, 9, addr, 3, 1), kStatusNoGatewayAlt);
  EXPECT_EQ(shop.log.Messages(), (Lines{"Can't find a gateway ID = 0x0009"}));
  EXPECT_EQ(addr, Typed("aabbccddeeff0001"));
  EXPECT_EQ(shop.registry.adding_node_tbl_len(), 0);
  EXPECT_TRUE(shop.log.Lines(Pane::kInteraction).empty());
}

TEST(AddNodes, AGatewayThatTakesNothingStopsTheRunAtThatNode) {
  OpsShop shop;
  const GatewayEntry& gateway = shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId);
  // Room for two frames, so the third of the four nodes is the first that is not taken.
  shop.JamDownstream(gateway, 2);
  IeeeAddr addr = Typed("aabbccddeeff0001");

  EXPECT_EQ(AddNodes(shop.ctx, 1, addr, 4, 1), kStatusDongle);

  EXPECT_EQ(shop.log.Messages(), (Lines{"Gateway(0x0001) does not answer!"}));
  // The first two are pending; the third was never sent, is in no table, and
  // the buffer names it, so that the operator can go on from there.
  EXPECT_EQ(Addresses(shop.registry.adding_node_tbl),
            (std::vector<IeeeAddr>{Typed("aabbccddeeff0001"), Typed("aabbccddeeff0002")}));
  EXPECT_EQ(shop.log.Lines(Pane::kInteraction).size(), 2u);
  // The address moves on only after a node's command has been taken, so it stops at the third node
  // and not behind it.
  EXPECT_EQ(addr, Typed("aabbccddeeff0003"));

  // The dongle must run again before its command list shows the two frames that did fit into the
  // ring.
  shop.Dongle(kSimPrimaryUsbId).StallDownstream(false);
  std::vector<IeeeAddr> sent;
  for (const CommandFrame& frame : shop.Commands(kSimPrimaryUsbId)) {
    // The list also holds the setup's frames and those that filled the ring, so only the add
    // commands are compared.
    if (frame[kCmdCode] != GW_CMD_ADD_NODE) continue;
    IeeeAddr carried{};
    std::copy_n(frame.begin() + kCmdPayload, carried.size(), carried.begin());
    sent.push_back(carried);
  }
  EXPECT_EQ(sent, (std::vector<IeeeAddr>{Typed("aabbccddeeff0001"), Typed("aabbccddeeff0002")}));
}

// Gateway 1 with the default tags 0 to 3 admitted: node IDs 1, 2, 3, 4.
struct FourNodes {
  // The gateway reference is bound after the shop is built, because it is declared after it. The
  // count is taken last, so that Sent leaves out the four admissions.
  FourNodes() : gateway(shop.OpenGateway(1, 0x0001, kSimPrimaryUsbId, 4)) {
    sent_before = shop.Commands(kSimPrimaryUsbId).size();
  }
  std::vector<CommandFrame> Sent() {
    const std::vector<CommandFrame>& all = shop.Commands(kSimPrimaryUsbId);
    return {all.begin() + static_cast<std::ptrdiff_t>(sent_before), all.end()};
  }
  OpsShop shop;
  GatewayEntry& gateway;
  std::size_t sent_before = 0;
};

// A run is a first ID and a count, and the IDs follow one another. The pacing is that of AddNodes:
// one wait per node in a run of two or more, none for a single node.
TEST(RemoveNodes, TakesARunOut) {
  struct Case {
    uint16_t first;
    int32_t count;
    Ids left;
    std::vector<uint32_t> sleeps;
  };
  const Case cases[] = {
      {2, 2, {1, 4}, {150, 150}},       {1, 2, {3, 4}, {150, 150}}, {3, 2, {1, 2}, {150, 150}},
      {1, 4, {}, {150, 150, 150, 150}}, {4, 1, {1, 2, 3}, {}},      {1, 0, {1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " x " + std::to_string(c.count));
    FourNodes fresh;
    ASSERT_EQ(RemoveNodes(fresh.shop.ctx, 1, c.first, c.count), kStatusOk);
    EXPECT_EQ(fresh.shop.NodeIds(fresh.gateway.node_tbl), c.left);
    EXPECT_EQ(fresh.gateway.node_tbl_len(), static_cast<int32_t>(c.left.size()));
    std::vector<CommandFrame> expected;
    for (int32_t i = 0; i < c.count; ++i) {
      expected.push_back(EncodeRemoveNode(static_cast<uint16_t>(c.first + i)));
    }
    EXPECT_EQ(fresh.Sent(), expected);
    EXPECT_EQ(fresh.shop.clock.sleeps(), c.sleeps);
    // A removal that succeeds writes nothing to any log, not even to the interaction log that
    // AddNodes uses.
    EXPECT_TRUE(fresh.shop.log.calls().empty());
  }
}

// The search for the next node goes on from where the last one was found. Node 3 now stands last,
// so node 4, which stands before it, is not found although it is in the table.
TEST(RemoveNodes, SearchesOnlyForward) {
  FourNodes f;
  // Remove node 3, then admit its tag again: the gateway gives it the free
  // ID 3, and it stands last. The table reads 1, 2, 4, 3.
  ASSERT_EQ(RemoveNodes(f.shop.ctx, 1, 3, 1), kStatusOk);
  f.shop.Admit(1, 2, 1);
  ASSERT_EQ(f.shop.NodeIds(f.gateway.node_tbl), (Ids{1, 2, 4, 3}));
  // Counts again, because the removal and the admission above have sent commands of their own that
  // the last check must not see.
  f.sent_before = f.shop.Commands(kSimPrimaryUsbId).size();

  EXPECT_EQ(RemoveNodes(f.shop.ctx, 1, 3, 2), kStatusNoNode);

  EXPECT_EQ(f.shop.log.Messages(), (Lines{"Can't find a node, ID = 0x0004"}));
  // Node 3 stays removed after the failure: a run that stops does not put back what it has already
  // taken out.
  EXPECT_EQ(f.shop.NodeIds(f.gateway.node_tbl), (Ids{1, 2, 4}));
  EXPECT_EQ(f.Sent(), (std::vector<CommandFrame>{EncodeRemoveNode(3)}));
}

TEST(RemoveNodes, Refusals) {
  struct Case {
    const char* name;
    uint16_t gw_id;
    uint16_t first;
    const char* message;
    int status;
    Ids left;
  };
  const Case cases[] = {
      {"absent gateway", 9, 1, "Can't find a gateway ID = 0x0009", kStatusNoGateway, {1, 2, 3, 4}},
      {"first node absent", 1, 7, "Can't find a node, ID = 0x0007", kStatusNoNode, {1, 2, 3, 4}},
      {"run runs past the table", 1, 3, "Can't find a node, ID = 0x0005", kStatusNoNode, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FourNodes fresh;
    // The count is 3 in all rows. Starting at 3 in a table of four, nodes 3 and 4 go and the
    // search for 5 fails.
    EXPECT_EQ(RemoveNodes(fresh.shop.ctx, c.gw_id, c.first, 3), c.status);
    EXPECT_EQ(fresh.shop.log.Messages(), (Lines{c.message}));
    EXPECT_EQ(fresh.shop.NodeIds(fresh.gateway.node_tbl), c.left);
    // The frames sent must equal the nodes that are gone: none in the first two rows and two in
    // the last.
    EXPECT_EQ(fresh.Sent().size(), 4 - c.left.size());
  }
}

TEST(RemoveNodes, StopsWhereTheGatewayTakesNothing) {
  FourNodes f;
  // One free place in the ring lets the removal of node 1 through and stops the run at node 2.
  f.shop.JamDownstream(f.gateway, 1);
  f.sent_before = f.shop.Commands(kSimPrimaryUsbId).size();

  EXPECT_EQ(RemoveNodes(f.shop.ctx, 1, 1, 3), kStatusDongle);

  EXPECT_EQ(f.shop.log.Messages(), (Lines{"Gateway(0x0001) does not answer!"}));
  // Node 1 went; node 2, whose removal was not taken, keeps its place.
  EXPECT_EQ(f.shop.NodeIds(f.gateway.node_tbl), (Ids{2, 3, 4}));
  f.shop.Dongle(kSimPrimaryUsbId).StallDownstream(false);
  const std::vector<CommandFrame> sent = f.Sent();
  // The list also holds the frames that filled the ring, so the two removals are counted one by
  // one instead of comparing the whole list.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), EncodeRemoveNode(1)), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), EncodeRemoveNode(2)), 0);
}

TEST(PurgeNodeData, ClearsThePendingData) {
  FourNodes f;
  // Index 1 is node ID 2. The pending data is written straight into the entry, so that the purge
  // is the only command the test sends.
  NodeEntry& node = *f.gateway.node_tbl[1];
  node.data_pending = 1;
  node.data_type = 1;
  node.data_len = ImageSize(1);
  node.data = ImageFrame(f.shop.registry, 3, 1);

  ASSERT_EQ(PurgeNodeData(f.shop.ctx, 1, 2), kStatusOk);

  EXPECT_EQ(node.data_pending, 0);
  EXPECT_EQ(node.data_type, 0);
  EXPECT_EQ(node.data_len, 0);
  // The reference to the image has to go as well as the numbers, or the entry would still point at
  // data that is no longer pending.
  EXPECT_FALSE(node.data);
  EXPECT_EQ(f.Sent(), (std::vector<CommandFrame>{EncodePurgeData(2)}));
  EXPECT_TRUE(f.shop.log.calls().empty());
}

// These refusals are lines in the interaction log and raise no message box, unlike those of
// RemoveNodes. The rows can share one bench because a refusal changes nothing but the log, which
// is cleared for each row.
TEST(PurgeNodeData, RefusalsGoToTheInteractionLog) {
  FourNodes f;
  struct Case {
    uint16_t gw_id;
    uint16_t node_id;
    const char* line;
    int status;
  };
  const Case cases[] = {
      {9, 2, "Can't find a gateway, ID = 0x0009", kStatusNoGateway},
      {1, 7, "Can't find a node, ID = 0x0007", kStatusNoNode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    f.shop.log.Clear();
    EXPECT_EQ(PurgeNodeData(f.shop.ctx, c.gw_id, c.node_id), c.status);
    EXPECT_EQ(f.shop.log.Lines(Pane::kInteraction), (Lines{c.line}));
    EXPECT_TRUE(f.shop.log.Messages().empty());
    EXPECT_TRUE(f.Sent().empty());
  }
}

// The entry may be cleared only once the gateway has taken the purge. Until then the dongle may
// still hold the data, and the registry has to go on saying so.
TEST(PurgeNodeData, APurgeNotTakenKeepsTheDataRecorded) {
  FourNodes f;
  NodeEntry& node = *f.gateway.node_tbl[0];
  node.data_pending = 1;
  node.data_type = 2;
  node.data_len = 3;
  const CustomData bytes = std::make_shared<const std::vector<uint8_t>>(3, 0x5A);
  node.data = RefTo(bytes);
  f.shop.JamDownstream(f.gateway, 0);

  EXPECT_EQ(PurgeNodeData(f.shop.ctx, 1, 1), kStatusDongle);

  EXPECT_EQ(f.shop.log.Messages(), (Lines{"Gateway(0x0001) does not answer!"}));
  EXPECT_EQ(node.data_pending, 1);
  EXPECT_EQ(node.data_type, 2);
  EXPECT_EQ(node.data_len, 3);
  // Compares the addresses and not the contents, so the entry must still refer to the very buffer
  // it was given. The local `bytes` keeps that buffer alive for the comparison.
  EXPECT_EQ(node.data.bytes.get(), bytes->data());
}

}  // namespace
}  // namespace shelvane
