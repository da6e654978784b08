// The firmware's answer to each command, frame by frame.
#include <gtest/gtest.h>

#include "registry/pan_snapshot.h"
#include "sim/simulator.h"
#include "sim_host.h"

namespace shelvane {
namespace {

// Sends single command frames to a simulated dongle through SimHost, with no registry or poll
// cycle in between, and checks the report that answers each one. A test usually goes through
// Exchange, reads the code, status and echoed fields out of the report, and then compares the
// dongle's own PAN to see that a refusal changed nothing. gtest builds a new fixture per test, so
// ids start at 1 each time. PAN recovery is the one exchange in two steps: the first command
// yields an address, the host writes the snapshot there, and the second command makes the dongle
// load it.
class SimFirmware : public testing::Test {
 protected:
  SimFirmware() : sim_(clock_) {
    sim_.AttachDongle(0xCC01);
    sim_.AttachDongle(0xCC02);
    // These four tags are within reach of both dongles, so tests about range add or remove tags
    // themselves.
    for (int k = 0; k < 4; ++k) sim_.AddTagEverywhere(SimDefaultTagAddr(k), 1);
  }
  // Only 0xCC01 and 0xCC02 are attached; another ID would dereference a null result.
  SimDongle& dongle(uint16_t usb_id = 0xCC01) { return *sim_.FindDongle(usb_id); }
  // Sends one frame and returns the one report that answers it.
  ReportFrame Exchange(SimHost& host, const CommandFrame& frame) {
    // Non-fatal checks, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(host.Send(frame));
    std::vector<ReportFrame> reports = host.TakeAll();
    EXPECT_EQ(reports.size(), 1u);
    // A missing report has already failed the size check; the zeroed frame keeps callers from
    // reading the front of an empty vector.
    return reports.empty() ? ReportFrame{} : reports.front();
  }
  // Returns the id found in the report without looking at the status, so it suits only tags that
  // are expected to be admitted.
  uint16_t Add(SimHost& host, int k, uint8_t screen_type = 1) {
    return Le16(Exchange(host, EncodeAddNode(SimDefaultTagAddr(k), screen_type)), kRptNodeNodeId);
  }

  // Declared ahead of sim_, whose constructor takes it; members are built in declaration order.
  ManualClock clock_;
  Simulator sim_;
};

TEST_F(SimFirmware, ParametersAreRepliedAndTaken) {
  SimHost host(sim_, 0xCC01);
  struct Case {
    const char* name;
    CommandFrame frame;
    uint8_t code;
  };
  const Case cases[] = {
      {"pan id", EncodeSetPanId(0x1234), GW_CMD_SET_PAN_ID},
      {"gw id", EncodeSetGwId(0x0102), GW_CMD_SET_GW_ID},
      {"channel", EncodeSetChannel(80), GW_CMD_SET_CHANNEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportFrame reply = Exchange(host, c.frame);
    // A parameter reply repeats the command's code in byte 0 and carries the status in byte 2,
    // where 0 means taken.
    EXPECT_EQ(reply[0], c.code);
    EXPECT_EQ(reply[2], 0);
  }
  // Checked after the loop, so it also shows that a later command does not disturb the values set
  // earlier.
  EXPECT_EQ(dongle().pan().pan_id, 0x1234);
  EXPECT_EQ(dongle().pan().gw_id, 0x0102);
  EXPECT_EQ(dongle().pan().channel, 80);
}

TEST_F(SimFirmware, RefusedParametersKeepTheOldValue) {
  SimHost host(sim_, 0xCC01);
  dongle().RefuseNextParameters(1);
  EXPECT_EQ(Exchange(host, EncodeSetPanId(0x1111))[2], kSimFailure);
  // Still the value of a new dongle, so the refused 0x1111 was not stored.
  EXPECT_EQ(dongle().pan().pan_id, 0);
  EXPECT_EQ(Exchange(host, EncodeSetPanId(0x2222))[2], 0) << "only the next one is refused";
  EXPECT_EQ(dongle().pan().pan_id, 0x2222);

  // Unlike the counted refusal above, this one stays on for its code until it is switched off,
  // hence two refused commands in a row.
  dongle().RefuseParameter(GW_CMD_SET_CHANNEL, true);
  EXPECT_EQ(Exchange(host, EncodeSetChannel(10))[2], kSimFailure);
  EXPECT_EQ(Exchange(host, EncodeSetChannel(15))[2], kSimFailure);
  EXPECT_EQ(Exchange(host, EncodeSetGwId(3))[2], 0) << "other codes are accepted";
  dongle().RefuseParameter(GW_CMD_SET_CHANNEL, false);
  EXPECT_EQ(Exchange(host, EncodeSetChannel(20))[2], 0);
  // 20 is the only channel that was accepted; 10 and 15 must have left no trace.
  EXPECT_EQ(dongle().pan().channel, 20);
}

TEST_F(SimFirmware, AddNodeGivesTheNextIdAndEchoesTheScreenType) {
  SimHost host(sim_, 0xCC01);
  const ReportFrame first = Exchange(host, EncodeAddNode(SimDefaultTagAddr(0), 1));
  EXPECT_EQ(first[kRptCode], GW_RESU_RSP_ADD_NODE);
  EXPECT_EQ(first[kRptNodeStatus], 0);
  EXPECT_EQ(AddrAt(first, kRptNodeAddr), SimDefaultTagAddr(0));
  // Spells the bytes out to pin the order on the wire, lowest byte first; the check above compares
  // only against the helper that made the address.
  EXPECT_EQ(AddrAt(first, kRptNodeAddr),
            (IeeeAddr{0x01, 0x00, 0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa}));
  EXPECT_EQ(Le16(first, kRptNodeNodeId), 1);
  EXPECT_EQ(first[kRptNodeScreenType], 1);

  // Type 2 differs from the first command's type 1, so a constant in the reply would not pass as
  // an echo.
  const ReportFrame second = Exchange(host, EncodeAddNode(SimDefaultTagAddr(1), 2));
  EXPECT_EQ(Le16(second, kRptNodeNodeId), 2);
  EXPECT_EQ(second[kRptNodeScreenType], 2);

  EXPECT_EQ(Add(host, 0), 1) << "an address it already holds keeps its id";
  // Adding the same address again must not create a second row.
  ASSERT_EQ(dongle().pan().nodes.size(), 2u);
  EXPECT_EQ(dongle().FindNode(2)->screen_type, 2);
  EXPECT_EQ(dongle().FindNode(2)->ieee_addr, SimDefaultTagAddr(1));
}

TEST_F(SimFirmware, TagsOutOfRangeAreNotAdmitted) {
  SimHost host(sim_, 0xCC01);
  SimHost standby(sim_, 0xCC02);
  const IeeeAddr far{0x99, 0, 0, 0, 0, 0, 0, 0};
  // Within reach of 0xCC02 only, so the same address fails on one dongle and succeeds on the
  // other.
  sim_.AddTag(0xCC02, far, 0);

  struct Case {
    const char* name;
    SimHost* host;
    IeeeAddr addr;
    uint8_t status;
  };
  const Case cases[] = {
      {"unknown address", &host, IeeeAddr{1, 2, 3, 4, 5, 6, 7, 8}, kSimFailure},
      {"reached by CC02 only, asked on CC01", &host, far, kSimFailure},
      {"reached by CC02 only, asked on CC02", &standby, far, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportFrame report = Exchange(*c.host, EncodeAddNode(c.addr, 0));
    EXPECT_EQ(report[kRptCode], GW_RESU_RSP_ADD_NODE);
    EXPECT_EQ(report[kRptNodeStatus], c.status);
    // The address comes back even on failure, which lets the host tell which request was refused.
    EXPECT_EQ(AddrAt(report, kRptNodeAddr), c.addr);
  }
  // Refused additions must not leave a row behind.
  EXPECT_TRUE(dongle(0xCC01).pan().nodes.empty());
  EXPECT_EQ(dongle(0xCC02).pan().nodes.size(), 1u);
}

TEST_F(SimFirmware, RemoveNodeFreesItsId) {
  SimHost host(sim_, 0xCC01);
  Add(host, 0);
  Add(host, 1);
  const ReportFrame removed = Exchange(host, EncodeRemoveNode(1));
  EXPECT_EQ(removed[kRptCode], GW_RESU_RSP_REMOVE_NODE);
  EXPECT_EQ(removed[kRptNodeStatus], 0);
  // The command carries only the id, so the firmware has to look up the address before it drops
  // the row.
  EXPECT_EQ(AddrAt(removed, kRptNodeAddr), SimDefaultTagAddr(0));
  EXPECT_EQ(Le16(removed, kRptNodeNodeId), 1);
  EXPECT_EQ(dongle().FindNode(1), nullptr);
  // Node 2 is still taken and id 1 has just been freed, so tag 2 receives 1 and not 3.
  EXPECT_EQ(Add(host, 2), 1) << "the lowest free id is given out again";

  const ReportFrame unknown = Exchange(host, EncodeRemoveNode(0x77));
  EXPECT_EQ(unknown[kRptNodeStatus], kSimFailure);
  EXPECT_EQ(Le16(unknown, kRptNodeNodeId), 0x77);
  // Tag 1 as node 2 and tag 2 as node 1; the failed removal took neither.
  EXPECT_EQ(dongle().pan().nodes.size(), 2u);
}

TEST_F(SimFirmware, ImmigrateNodeJoinsTheNewGateway) {
  SimHost old_gateway(sim_, 0xCC01);
  SimHost new_gateway(sim_, 0xCC02);
  // Takes id 1 on the new gateway, so the tag that moves over has to be given 2.
  Add(new_gateway, 3);
  Add(old_gateway, 0);
  const uint16_t old_id = Add(old_gateway, 1);
  // Sent to the new gateway, not the old one; the old PAN, gateway and node id travel along as
  // arguments.
  const ReportFrame moved =
      Exchange(new_gateway, EncodeImmigrateNode(SimDefaultTagAddr(1), 0x1234, 1, old_id));
  EXPECT_EQ(moved[kRptCode], GW_RESU_RSP_IMMIGRATE_NODE);
  EXPECT_EQ(moved[kRptNodeStatus], 0);
  EXPECT_EQ(AddrAt(moved, kRptNodeAddr), SimDefaultTagAddr(1));
  EXPECT_EQ(Le16(moved, kRptNodeNodeId), 2);
  ASSERT_NE(dongle(0xCC02).FindNode(2), nullptr);
  EXPECT_EQ(dongle(0xCC02).FindNode(2)->ieee_addr, SimDefaultTagAddr(1));
  // The command has no screen type among its arguments, yet the new row must end up with one.
  EXPECT_EQ(dongle(0xCC02).FindNode(2)->screen_type, 1);

  // Out of reach of the new gateway, the tag cannot follow, and the table keeps just tags 3 and 1.
  sim_.RemoveTagFromRange(SimDefaultTagAddr(0), 0xCC02);
  const ReportFrame refused =
      Exchange(new_gateway, EncodeImmigrateNode(SimDefaultTagAddr(0), 0x1234, 1, 1));
  EXPECT_EQ(refused[kRptNodeStatus], kSimFailure);
  EXPECT_EQ(dongle(0xCC02).pan().nodes.size(), 2u);
}

TEST_F(SimFirmware, PurgeAnswersForKnownAndUnknownNodes) {
  SimHost host(sim_, 0xCC01);
  Add(host, 0);
  struct Case {
    uint16_t node_id;
    uint8_t status;
  };
  // Node 1 was admitted above and 9 was not; both get a report with their id, and only the status
  // differs.
  for (const Case c : {Case{1, 0}, Case{9, kSimFailure}}) {
    SCOPED_TRACE(c.node_id);
    const ReportFrame report = Exchange(host, EncodePurgeData(c.node_id));
    EXPECT_EQ(report[kRptCode], GW_RESU_RSP_PURGE_DATA);
    EXPECT_EQ(report[kRptResultStatus], c.status);
    EXPECT_EQ(Le16(report, kRptResultNodeId), c.node_id);
  }
}

TEST_F(SimFirmware, NodeStatisticBlockIsIndexedByNodeId) {
  SimHost host(sim_, 0xCC01);
  for (int k = 0; k < 3; ++k) Add(host, k);
  dongle().SetNodeStatistic(1, 0x11);
  dongle().SetNodeStatistic(3, 0x33);
  ReportFrame report = Exchange(host, EncodeNodeStatistic());
  EXPECT_EQ(report[kRptCode], GW_RESU_RSP_NODE_STATISTIC);
  EXPECT_EQ(Le16(report, kRptStatCount), 3);
  // The report gives a count and an address, and the host reads the block itself. A node's byte
  // sits at its id minus 1, and node 2, which was never set, reads 0.
  EXPECT_EQ(host.Read(Le16(report, kRptStatAddress), 3), (std::vector<uint8_t>{0x11, 0, 0x33}));

  // With node 1 gone, node 3's byte still sits at offset 2.
  Exchange(host, EncodeRemoveNode(1));
  report = Exchange(host, EncodeNodeStatistic());
  // The count follows the highest id and not the number of nodes: two nodes remain, but node 3
  // still needs three bytes.
  EXPECT_EQ(Le16(report, kRptStatCount), 3);
  EXPECT_EQ(host.Read(Le16(report, kRptStatAddress), 3), (std::vector<uint8_t>{0, 0, 0x33}));

  Exchange(host, EncodeRemoveNode(2));
  Exchange(host, EncodeRemoveNode(3));
  // With the last node gone there is no highest id, and the count falls to 0.
  EXPECT_EQ(Le16(Exchange(host, EncodeNodeStatistic()), kRptStatCount), 0);
}

// A snapshot laid out byte by byte: big-endian header, little-endian rows.
std::vector<uint8_t> SnapshotBytes(uint16_t pan_id, uint16_t gw_id, uint8_t channel,
                                   const std::vector<SimNode>& nodes, uint16_t count) {
  // Starts zeroed, so header byte 5 and the rows that are not filled read as 0.
  std::vector<uint8_t> bytes(kPanSnapshotSize, 0);
  bytes[0] = static_cast<uint8_t>(pan_id >> 8);
  bytes[1] = static_cast<uint8_t>(pan_id);
  bytes[2] = static_cast<uint8_t>(gw_id >> 8);
  bytes[3] = static_cast<uint8_t>(gw_id);
  bytes[4] = channel;
  // The count is a separate argument and not taken from nodes, so a test can claim more rows than
  // it writes.
  bytes[6] = static_cast<uint8_t>(count >> 8);
  bytes[7] = static_cast<uint8_t>(count);
  std::size_t at = kSnapshotHeaderSize;
  for (const SimNode& node : nodes) {
    // Low byte first, the reverse of the header: id 0x0102 becomes 0x02, 0x01.
    bytes[at] = static_cast<uint8_t>(node.node_id);
    bytes[at + 1] = static_cast<uint8_t>(node.node_id >> 8);
    bytes[at + 2] = node.screen_type;
    // The address follows two id bytes and one type byte, and is copied in its stored order.
    std::copy(node.ieee_addr.begin(), node.ieee_addr.end(), bytes.begin() + at + 3);
    at += kSnapshotRowSize;
  }
  return bytes;
}

TEST_F(SimFirmware, RecoverPanRebuildsThePanFromTheSnapshot) {
  SimHost host(sim_, 0xCC02);
  const ReportFrame request = Exchange(host, EncodeRecoverPan());
  EXPECT_EQ(request[kRptCode], GW_RESU_RSP_RECOVER_PAN_REQ);
  // The dongle decides where the snapshot goes, so the address is read from its report and not
  // assumed.
  const uint16_t address = Le16(request, kRptRecoverAddress);

  // The ids leave gaps and one needs two bytes, so renumbering or a lost high byte would show in
  // the comparison below.
  const std::vector<SimNode> nodes = {{5, SimDefaultTagAddr(0), 1, 0},
                                      {0x0102, SimDefaultTagAddr(1), 2, 0}};
  host.Write(address, SnapshotBytes(0x1234, 1, 80, nodes, 2));
  // Must come after the write, because this command makes the dongle read the snapshot.
  const ReportFrame done = Exchange(host, EncodeRecoverPanData());
  EXPECT_EQ(done[kRptCode], GW_RESU_RSP_RECOVER_PAN_DONE);
  EXPECT_EQ(dongle(0xCC02).pan(), (SimPan{0x1234, 1, 80, 0, nodes}));
  // Ids 5 and 0x0102 are taken, so the lowest free one is 1.
  EXPECT_EQ(Add(host, 2), 1) << "ids go on from the recovered table";
  // Tag 0 came in with the snapshot and keeps its id 5 when it is added again.
  EXPECT_EQ(Add(host, 0), 5);
}

TEST_F(SimFirmware, AnUnreadableSnapshotIsNotConfirmed) {
  SimHost host(sim_, 0xCC01);
  // Gives the dongle a recognizable PAN, so that the last check can tell whether the rejected
  // snapshot overwrote it.
  Exchange(host, EncodeSetPanId(0x0A0A));
  const uint16_t address = Le16(Exchange(host, EncodeRecoverPan()), kRptRecoverAddress);
  // One row more than a snapshot can hold, which makes the header invalid whatever the rows
  // contain.
  host.Write(address, SnapshotBytes(0x1234, 1, 80, {}, kMaxSnapshotRows + 1));
  // Sent without Exchange, which would fail the test when no report comes back.
  ASSERT_TRUE(host.Send(EncodeRecoverPanData()));
  EXPECT_TRUE(host.TakeAll().empty());
  EXPECT_EQ(dongle().pan().pan_id, 0x0A0A);
}

}  // namespace
}  // namespace shelvane
