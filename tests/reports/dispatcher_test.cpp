// The report dispatcher: every report code with the lines it writes, the
// pending node tables, statistics, and the recovery exchange.
#include "reports/dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registry/pan_snapshot.h"
#include "reports/host_rings.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;

// Feeds the dispatcher report frames and checks the effects on the log, the registry and the
// dongle's memory. A report is injected into the dongle's ring, DispatchReport takes it off and
// acts on its code for the gateway it was given, and a closing step scrolls the four panes.
// Handlers that cannot find their node show a message box and return before that step, so the
// scroll tells the two paths apart. Other work can run while a message box is open, so the tables
// may change in the middle of a handler.
constexpr uint16_t kUsb = 0xCC01;
constexpr uint16_t kGwId = 0x0102;

struct Dispatch {
  Dispatch() : gateway(t.AddGateway(kGwId, kUsb, 0x1234, 10)) {}
  void Run(const ReportFrame& frame) {
    InjectReport(t.usb, kUsb, frame);
    DispatchReport(t.ctx, gateway);
  }
  // The scroll step: the four panes in order, as the last four calls.
  bool Scrolled() const {
    const std::vector<LogCall>& calls = t.log.calls();
    // With fewer calls than panes the unsigned subtraction below would wrap and index far outside
    // the log.
    if (calls.size() < kAllPanes.size()) return false;
    for (std::size_t i = 0; i < kAllPanes.size(); ++i) {
      const LogCall& call = calls[calls.size() - kAllPanes.size() + i];
      if (call.kind != LogCallKind::kSelectLastLine || call.pane != kAllPanes[i]) return false;
    }
    return true;
  }
  // Has to stay ahead of gateway: members are initialised in declaration order, and gateway refers
  // to an entry that t creates.
  TestContext t;
  GatewayEntry& gateway;
};

TEST(DispatchReport, AnEmptyRingDoesNothing) {
  Dispatch d;
  DispatchReport(d.t.ctx, d.gateway);
  EXPECT_TRUE(d.t.log.calls().empty());
}

TEST(DispatchReport, EachLoggingCodeWritesItsLinesAndScrolls) {
  // Stored lowest byte first and printed highest first, so these bytes read AABBCCDDEEFF0001 in
  // the log.
  const IeeeAddr addr = {0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
  // The payload is little-endian: 0xB8, 0x0B is 0x0BB8, or 3000 mV.
  const ReportFrame battery = NodeData(0x0031, 1, 2, {0xB8, 0x0B});
  struct Case {
    const char* name;
    ReportFrame frame;
    Lines interaction;
    Lines low_power;
  };
  const Case cases[] = {
      {"remove node",
       NodeReport(GW_RESU_RSP_REMOVE_NODE, 1, addr, 0x0042),
       {"Remove Node(0xAABBCCDDEEFF0001) node_id=0042from gateway(0x0102) Success!"},
       {}},
      {"purge data success",
       ResultReport(GW_RESU_RSP_PURGE_DATA, 0, 0x0A0B),
       {"Purge data designated to node(0x0A0B) of gateway(0x0102) success!"},
       {}},
      {"purge data error",
       ResultReport(GW_RESU_RSP_PURGE_DATA, 3, 0x0007),
       {"Purge data designated to node(0x0007) of gateway(0x0102) error!"},
       {}},
      {"node data, battery",
       battery,
       {},
       {"Receive Data from Node(0x0031) of Gateway(0x0102)!", "Baterry Voltage:3000 mv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatch d;
    d.Run(c.frame);
    EXPECT_EQ(d.t.log.Lines(Pane::kInteraction), c.interaction);
    EXPECT_EQ(d.t.log.Lines(Pane::kLowPower), c.low_power);
    EXPECT_TRUE(d.t.log.Messages().empty());
    EXPECT_TRUE(d.Scrolled());
  }
}

// The codes left out are the ten with an action: 12, 13, 14, 19 to 23, 25 and 27. The frame names
// node 1, which is in the table, so a code wired to a node handler by mistake could find its node
// and would show up in the log or the table length.
TEST(DispatchReport, CodesWithoutAnActionOnlyScroll) {
  std::vector<int> codes;
  for (int code = 0; code <= 11; ++code) codes.push_back(code);
  for (int code : {15, 16, 17, 18, 24, 26}) codes.push_back(code);
  // The counter is an int, as a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 28; code <= 255; ++code) codes.push_back(code);
  for (int code : codes) {
    SCOPED_TRACE(code);
    Dispatch d;
    AddTestNode(d.gateway, 1);
    ReportFrame frame = NodeReport(static_cast<uint8_t>(code), 0, TestAddr(1), 1);
    d.Run(frame);
    EXPECT_EQ(d.t.log.calls().size(), kAllPanes.size());
    EXPECT_TRUE(d.Scrolled());
    EXPECT_EQ(d.gateway.node_tbl_len(), 1);
  }
}

TEST(DispatchReport, TakesOneReportPerCall) {
  Dispatch d;
  InjectReport(d.t.usb, kUsb, ResultReport(GW_RESU_RSP_PURGE_DATA, 0, 1));
  InjectReport(d.t.usb, kUsb, ResultReport(GW_RESU_RSP_PURGE_DATA, 0, 2));
  DispatchReport(d.t.ctx, d.gateway);
  EXPECT_EQ(d.t.log.Lines(Pane::kInteraction).size(), 1u);
  DispatchReport(d.t.ctx, d.gateway);
  EXPECT_EQ(d.t.log.Lines(Pane::kInteraction).size(), 2u);
}

// Which pending table holds the node before the report.
enum class Pending : uint8_t { kNone, kAdding, kImmigrating };

// Each report code searches only its own pending table: a node waiting in the other one is not
// found, gets a message box and stays where it is. Status 0 moves the entry to the gateway's table
// with the node id from the frame. The error statuses take it out of the pending table without
// placing it. Only an add copies the screen type from the frame; an immigrating node keeps the 3
// it had.
TEST(DispatchReport, PendingNodesFollowTheirReports) {
  const IeeeAddr addr = TestAddr(0x21);
  const std::string digits = "AABBCCDDEEFF0021";
  struct Case {
    const char* name;
    Pending pending;
    ReportFrame frame;
    Lines lines;
    Lines messages;
    bool joins;  // the node is appended to the reporting gateway's table
    uint8_t screen_type;
    bool scrolled;
  };
  const Case cases[] = {
      {"add success",
       Pending::kAdding,
       NodeReport(GW_RESU_RSP_ADD_NODE, 0, addr, 0x0007, 2),
       {"Add node(0x" + digits + ") to gateway(0x0102) Success!", "Node id is: 0007"},
       {},
       true,
       2,
       true},
      {"add error",
       Pending::kAdding,
       NodeReport(GW_RESU_RSP_ADD_NODE, 1, addr, 0x0007, 2),
       {"Add node(0x" + digits + ") to gateway(0x0102) error!"},
       {},
       false,
       0,
       true},
      {"add unknown",
       Pending::kImmigrating,
       NodeReport(GW_RESU_RSP_ADD_NODE, 0, addr, 0x0007, 2),
       {},
       {"Invalid GW_RESU_RSP_ADD_NODE!"},
       false,
       0,
       false},
      {"immigrate success keeps the screen type",
       Pending::kImmigrating,
       NodeReport(GW_RESU_RSP_IMMIGRATE_NODE, 0, addr, 0x0009, 1),
       {"Immigrate node(0x" + digits + ") to gateway(0x0102) Success!", "Node id is:0009"},
       {},
       true,
       3,
       true},
      {"immigrate error",
       Pending::kImmigrating,
       NodeReport(GW_RESU_RSP_IMMIGRATE_NODE, 2, addr, 0x0009, 1),
       {"Immigrate node(0x" + digits + ") to gateway(0x0102) error!"},
       {},
       false,
       0,
       true},
      {"immigrate unknown",
       Pending::kAdding,
       NodeReport(GW_RESU_RSP_IMMIGRATE_NODE, 0, addr, 0x0009, 1),
       {},
       {"Invalid GW_RESU_RSP_IMMIGRATE_NODE !\n"},
       false,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatch d;
    AddTestNode(d.gateway, 1);
    auto node = std::make_unique<NodeEntry>();
    node->ieee_addr = addr;
    node->screen_type = 3;
    // Ownership moves away below, and in the error cases the entry does not join the gateway's
    // table, so this pointer is only compared, not followed.
    const NodeEntry* pending = node.get();
    if (c.pending == Pending::kAdding) AppendAddingNode(d.t.registry, std::move(node));
    if (c.pending == Pending::kImmigrating) AppendImmigratingNode(d.t.registry, std::move(node));

    d.Run(c.frame);

    EXPECT_EQ(d.t.log.Lines(Pane::kInteraction), c.lines);
    EXPECT_EQ(d.t.log.Messages(), c.messages);
    EXPECT_EQ(d.Scrolled(), c.scrolled);
    const bool taken = c.messages.empty();
    EXPECT_EQ(d.t.registry.adding_node_tbl_len() + d.t.registry.immigrating_node_tbl_len(),
              taken ? 0 : 1);
    ASSERT_EQ(d.gateway.node_tbl_len(), c.joins ? 2 : 1);
    if (c.joins) {
      const NodeEntry& joined = *d.gateway.node_tbl[1];
      EXPECT_EQ(&joined, pending);  // the same entry moved
      EXPECT_EQ(joined.node_id, Le16(c.frame, kRptNodeNodeId));
      EXPECT_EQ(joined.screen_type, c.screen_type);
    }
  }
}

// Both pending nodes have the same address, so arrival order decides and the entry with screen
// type 0 goes first. The pending tables belong to the registry rather than to a gateway, and the
// node joins the gateway that is passed to DispatchReport.
TEST(DispatchReport, TheFirstOfTwoEqualAddressesIsTakenIntoTheReportingGateway) {
  Dispatch d;
  GatewayEntry& other = d.t.AddGateway(0x0200, 0xCC02, 0x2222, 20);
  for (uint8_t screen : {0, 2}) {
    auto node = std::make_unique<NodeEntry>();
    node->ieee_addr = TestAddr(5);
    node->screen_type = screen;
    AppendAddingNode(d.t.registry, std::move(node));
  }
  const NodeEntry* second = d.t.registry.adding_node_tbl[1].get();
  InjectReport(d.t.usb, 0xCC02, NodeReport(GW_RESU_RSP_ADD_NODE, 0, TestAddr(5), 0x0003, 1));
  DispatchReport(d.t.ctx, other);
  EXPECT_EQ(other.node_tbl_len(), 1);
  EXPECT_EQ(d.gateway.node_tbl_len(), 0);
  ASSERT_EQ(d.t.registry.adding_node_tbl_len(), 1);
  EXPECT_EQ(d.t.registry.adding_node_tbl[0].get(), second);
  EXPECT_EQ(d.t.log.Lines(Pane::kInteraction)[0],
            "Add node(0xAABBCCDDEEFF0005) to gateway(0x0200) Success!");
}

// A count unequal to the number of nodes adds the invalid line, but the statistics are still
// applied. The read is capped at 36 bytes, and a count of 0 reads nothing, so node 1 then gets the
// 0x99 left in the buffer. Node n takes byte n - 1; ids outside 1 to 36 get none.
TEST(DispatchReport, NodeStatisticsAreReadAndApplied) {
  const Lines header = {"Gateway(0x0102)'s node statistic info:"};
  const std::string invalid = "Invalid Node Statistic Information!\n";
  struct Case {
    const char* name;
    std::vector<uint16_t> node_ids;
    uint16_t count;
    uint32_t read_length;  // 0: nothing read
    Lines lines;
  };
  const Case cases[] = {
      {"count matches",
       {1, 2, 3},
       3,
       3,
       {header[0], "Node(0x0001)statistic :0011", "Node(0x0002)statistic :0022",
        "Node(0x0003)statistic :0033"}},
      {"count differs", {2}, 3, 3, {invalid, header[0], "Node(0x0002)statistic :0022"}},
      {"count 0, no nodes", {}, 0, 0, header},
      {"count 0 with nodes keeps the old buffer",
       {1},
       0,
       0,
       {invalid, header[0], "Node(0x0001)statistic :0099"}},
      {"count beyond the buffer reads 36 bytes",
       {36},
       100,
       36,
       {invalid, header[0], "Node(0x0024)statistic :0064"}},
      {"node ids outside 1 to 36",
       {0, 37, 0x0100},
       3,
       3,
       {header[0], "Node(0x0000)statistic : none received", "Node(0x0025)statistic : none received",
        "Node(0x0100)statistic : none received"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatch d;
    for (uint16_t id : c.node_ids) AddTestNode(d.gateway, id).statistic = 0x5C;
    d.t.registry.node_stat_buf[0] = 0x99;  // from an earlier report
    std::vector<uint8_t> block(200);
    // Byte i is 0x11 * (i + 1) cut to 8 bits: bytes 0 to 2 are 0x11, 0x22 and 0x33, and byte 35 is
    // 0x264 cut to 0x64, the value expected for node 36. The block of 200 is longer than the
    // largest count, 100, so a read past the cap would still find data.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x11 * (i + 1));
    d.t.usb.WriteBytes(kUsb, 0x9000, block);
    d.t.usb.ClearTransfers();

    d.Run(StatisticReport(c.count, 0x9000));

    EXPECT_EQ(d.t.log.Lines(Pane::kInteraction), c.lines);
    EXPECT_TRUE(d.Scrolled());
    uint32_t read = 0;
    for (const UsbTransfer& transfer : d.t.usb.transfers()) {
      if (transfer.call == UsbCall::kRead && transfer.address == 0x9000) read += transfer.length;
    }
    EXPECT_EQ(read, c.read_length);
    for (const auto& node : d.gateway.node_tbl) {
      uint8_t expected = 0x5C;
      // expected keeps 0x5C when the id has no statistic, so such a node must still hold the value
      // set before the report.
      NodeStatistic(d.t.registry, node->node_id, expected);
      EXPECT_EQ(node->statistic, expected) << node->node_id;
    }
  }
}

TEST(DispatchReport, AStatisticBlockPastTheLastAddressIsDropped) {
  Dispatch d;
  AddTestNode(d.gateway, 1).statistic = 0x5C;
  d.t.usb.ClearTransfers();
  d.Run(StatisticReport(1, 0xFFFF));  // one byte at 0xFFFF still fits
  EXPECT_EQ(d.gateway.node_tbl[0]->statistic, 0);
  d.t.log.Clear();
  // Two bytes from 0xFFFF would need address 0x10000, which 16 bits cannot hold. The whole block
  // is dropped, with no header and no node lines, but the panes still scroll.
  d.Run(StatisticReport(2, 0xFFFF));
  EXPECT_EQ(
      d.t.log.Lines(Pane::kInteraction),
      (Lines{"Invalid Node Statistic Information!\n",
             "Report 22 of gateway(0x0102) names memory 0xFFFF + 2 bytes past 0xFFFF, dropped"}));
  EXPECT_TRUE(d.Scrolled());
}

TEST(DispatchReport, RecoverRequestWritesTheSnapshotBuiltAfterTheBox) {
  Dispatch d;
  AddTestNode(d.gateway, 1);
  // Poll cycles nested in the box may change the table: the snapshot must
  // be the one of the table as the box closes.
  d.t.log.on_message = [&](std::string_view) { AddTestNode(d.gateway, 2, 0); };
  d.Run(RecoverRequestReport(0xA000));

  EXPECT_EQ(d.t.log.Messages(), (Lines{"Recover Pan Cmd get!"}));
  PanSnapshot expected;
  BuildPanSnapshot(d.gateway, expected);
  // Byte 7 is the low byte of the node count, and 2 shows that the node added while the box was
  // open is part of the expected snapshot.
  EXPECT_EQ(expected[7], 2);
  EXPECT_EQ(d.t.usb.ReadBytes(kUsb, 0xA000, kPanSnapshotSize),
            std::vector<uint8_t>(expected.begin(), expected.end()));
  const std::vector<CommandFrame> commands = TakeCommands(d.t.usb, kUsb);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0][kCmdCode], GW_CMD_RECOVER_PAN_DATA);
  EXPECT_TRUE(d.Scrolled());
}

TEST(DispatchReport, RecoverRequestOutOfMemoryOrUnansweredIsLogged) {
  {
    SCOPED_TRACE("area past 0xFFFF");
    Dispatch d;
    // 4096 is 0x1000, so the last byte would lie at 0x10000, one past the end.
    d.Run(RecoverRequestReport(0xF001));
    EXPECT_EQ(
        d.t.log.Lines(Pane::kInteraction),
        (Lines{
            "Report 25 of gateway(0x0102) names memory 0xF001 + 4096 bytes past 0xFFFF, dropped"}));
    EXPECT_TRUE(TakeCommands(d.t.usb, kUsb).empty());
  }
  // The area is 0x1000 bytes long, so a start below the control area can still run into it: 0x7100
  // reaches to 0x80FF. Each of these is refused with no snapshot byte written and no command sent.
  for (const uint16_t address : {0x0000, 0x0070, 0x7100, 0x8000, 0x800F}) {
    SCOPED_TRACE("over the control area at " + Hex4(address));
    Dispatch d;
    // Everything but the upstream read index, which moves as the report is taken.
    const auto memory = [&] {
      std::vector<uint8_t> bytes = d.t.usb.ReadBytes(kUsb, 0x0000, 0x10000);
      bytes[kUpstreamReadIndex] = 0;
      return bytes;
    };
    // Injecting changes the dongle's memory too, so the report goes in before the copy is taken.
    InjectReport(d.t.usb, kUsb, RecoverRequestReport(address));
    const std::vector<uint8_t> before = memory();
    DispatchReport(d.t.ctx, d.gateway);
    EXPECT_EQ(d.t.log.Lines(Pane::kInteraction),
              (Lines{"Report 25 of gateway(0x0102) names memory 0x" + Hex4(address) +
                     " + 4096 bytes over the dongle's control area, dropped"}));
    EXPECT_TRUE(memory() == before);
    EXPECT_TRUE(TakeCommands(d.t.usb, kUsb).empty());
  }
  {
    SCOPED_TRACE("more nodes than rows");
    Dispatch d;
    // The snapshot has room for 371 rows. Bytes 6 and 7 hold the number written, high byte first:
    // 0x01, 0x73 is 371, not 372.
    for (int k = 1; k <= 372; ++k) AddTestNode(d.gateway, static_cast<uint16_t>(k));
    d.Run(RecoverRequestReport(0xA000));
    EXPECT_EQ(d.t.log.Lines(Pane::kInteraction),
              (Lines{"PAN snapshot of gateway(0x0102): 1 nodes did not fit"}));
    EXPECT_EQ(d.t.usb.ReadBytes(kUsb, 0xA006, 2), (std::vector<uint8_t>{0x01, 0x73}));
  }
  {
    SCOPED_TRACE("downstream ring without room");
    Dispatch d;
    // Bounds the wait for room in the ring, after which the send gives up with the log line below.
    d.t.ctx.settings.send_bound_ms = 5;
    d.t.usb.SetRing(kUsb, kDownstreamDescriptor, {0x8100, 16, 0, 0, 0});
    d.Run(RecoverRequestReport(0xA000));
    EXPECT_EQ(d.t.log.Lines(Pane::kInteraction), (Lines{"Gateway(0x0102) does not answer!"}));
    EXPECT_EQ(d.t.log.Messages(), (Lines{"Recover Pan Cmd get!"}));
  }
}

// Whether a stand-by dongle is set decides the outcome: if so, usb_lost is cleared and the
// gateway's own dongle, 0xCC01, is named in the log; if not, usb_lost stays 1. recovery_asked does
// not change that and only adds a line when a stand-by is cleared without a request. Both
// second_usb_id and recovery_asked end up cleared in each case.
TEST(DispatchReport, RecoverDoneEndsTheStandbyArrangement) {
  struct Case {
    const char* name;
    uint16_t second_usb_id;
    Lines lines;
    uint8_t usb_lost_after;
    bool asked = true;  // a recovery sent GW_CMD_RECOVER_PAN
  };
  const Case cases[] = {
      {"stand-by set", 0xCC02, {"Enable second device!   USB ID:0xCC01"}, 0},
      {"no stand-by", 0, {}, 1},
      {"stand-by set, no recovery asked",
       0xCC02,
       {"Enable second device!   USB ID:0xCC01",
        "Stand-by dongle 0xCC02 cleared by a report of gateway(0x0102) that no recovery asked for"},
       0,
       false},
      {"no stand-by, no recovery asked", 0, {}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatch d;
    d.gateway.recovery_asked = c.asked;
    d.t.registry.second_usb_id = c.second_usb_id;
    d.t.registry.usb_lost = 1;
    d.Run(Report(GW_RESU_RSP_RECOVER_PAN_DONE));
    EXPECT_EQ(d.t.log.Messages(), (Lines{"Recover Pan Info Success!"}));
    EXPECT_EQ(d.t.log.Lines(Pane::kInteraction), c.lines);
    EXPECT_EQ(d.t.registry.second_usb_id, 0);
    EXPECT_EQ(d.t.registry.usb_lost, c.usb_lost_after);
    EXPECT_FALSE(d.gateway.recovery_asked);
    EXPECT_TRUE(d.Scrolled());
  }
}

// Node 9 is not in the table, which holds only node 1. The handler returns early for either code:
// a message box, no pane line and no scroll.
TEST(DispatchReport, DataReportsOfUnknownNodesAreAbandonedWithoutScrolling) {
  for (ReportCode code : {GW_RESU_RSP_DATA_RESULT, GW_RESU_RSP_DATA_REQ}) {
    SCOPED_TRACE(static_cast<int>(code));
    Dispatch d;
    AddTestNode(d.gateway, 1);
    ReportFrame frame =
        code == GW_RESU_RSP_DATA_REQ ? DataRequestReport(9, 0x9000) : ResultReport(code, 0, 9);
    d.Run(frame);
    EXPECT_EQ(d.t.log.Messages(), (Lines{"Invalid GW_RESU_RSP_DATA_REQ !"}));
    EXPECT_TRUE(d.t.log.Lines(Pane::kInteraction).empty());
    EXPECT_FALSE(d.Scrolled());
  }
}

}  // namespace
}  // namespace shelvane
