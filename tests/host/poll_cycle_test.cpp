// The poll cycle: status lines, presence test, one report per present
// gateway, the failover state table, and cycles nested in message boxes.
#include "host/poll_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "registry/pan_snapshot.h"
#include "reports/host_rings.h"

namespace shelvane {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Runs PollCycle on in-memory dongles and compares what it leaves behind: lines in the log panes,
// the registry's loss state, the gateway entry, commands in a dongle's ring and a snapshot file on
// disk. A test adds gateways, then detaches the primary or changes the ID it answers with, and
// polls. usb_lost, miss_count and second_usb_id belong to the registry, not to one gateway, so an
// outcome depends on earlier cycles and on the other gateways of the same cycle. A message box can
// call PollCycle again through the log's on_message hook, which the last two tests use.
constexpr uint16_t kPrimary = 0xCC01;
constexpr uint16_t kStandby = 0xCC02;

// Gives a dongle both ring descriptors along with its attachment, for a stand-by that has no
// gateway entry yet or a primary that comes back after Detach.
void AttachWithRings(MemoryDongles& usb, uint16_t usb_id) {
  usb.Attach(usb_id);
  usb.SetRing(usb_id, kDownstreamDescriptor, kTestDownstreamRing);
  usb.SetRing(usb_id, kUpstreamDescriptor, kTestUpstreamRing);
}

class PollCycleTest : public testing::Test {
 protected:
  // Leaves dir_ absent rather than empty, so a failover has to create the snapshot folder itself.
  // FailoverStateTable also calls this by hand between rows, so it must stay repeatable.
  void SetUp() override {
    // The test's name is part of the path, so two tests of this fixture never share snapshot
    // files.
    dir_ = fs::temp_directory_path() /
           ("shelvane_poll_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    t_.ctx.settings.snapshot_dir = dir_.string();
    t_.ctx.settings.send_bound_ms = 5;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The primary gateway, with two nodes, and an attached stand-by dongle.
  GatewayEntry& Shop() {
    GatewayEntry& gateway = t_.AddGateway(1, kPrimary, 0x1234, 80);
    AddTestNode(gateway, 1, 1);
    AddTestNode(gateway, 2, 0);
    // The dongle is only attached here. A test that wants a failover to it must also put its ID
    // into second_usb_id.
    AttachWithRings(t_.usb, kStandby);
    return gateway;
  }
  fs::path SnapshotPath(uint16_t gw_id) const { return dir_ / ("pan" + Dec(gw_id) + ".bin"); }
  // A failover counts only when the entry carries the stand-by's ID, the snapshot file exists and
  // the stand-by holds exactly one command, the recover-PAN one.
  bool FailedOver(const GatewayEntry& gateway) {
    if (gateway.usb_id != kStandby || !fs::exists(SnapshotPath(gateway.gw_id))) return false;
    // A detached stand-by has no ring to look into, so the ID and the file have to be enough.
    if (!t_.usb.IsAttached(kStandby)) return true;
    return TakeCommands(t_.usb, kStandby) == std::vector<CommandFrame>{EncodeRecoverPan()};
  }

  TestContext t_;
  fs::path dir_;
};

TEST_F(PollCycleTest, AnEmptyTableDoesNothing) {
  PollCycle(t_.ctx);
  EXPECT_TRUE(t_.log.calls().empty());
  EXPECT_TRUE(t_.usb.transfers().empty());
}

TEST_F(PollCycleTest, StatusLineShowsThePanIdInAtLeastTwoDigits) {
  struct Case {
    uint16_t pan_id;
    const char* line;
  };
  // Short IDs are padded to two digits and longer ones are not padded to four: 0x0A gives "0A",
  // 0x0100 gives "100". The trailing space is part of the line.
  const Case cases[] = {{0x0A, "Pan:0A OK "},   {0x1234, "Pan:1234 OK "},
                        {0x00AB, "Pan:AB OK "}, {0x0100, "Pan:100 OK "},
                        {0, "Pan:00 OK "},      {0xFFFF, "Pan:FFFF OK "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh context for each row, hiding nothing from earlier rows: the pane must hold exactly
    // this row's line.
    TestContext t;
    t.AddGateway(1, kPrimary, c.pan_id);
    PollCycle(t.ctx);
    EXPECT_EQ(t.log.Lines(Pane::kPanStatus), (Lines{c.line}));
    // Each line is selected as it is appended.
    ASSERT_GE(t.log.calls().size(), 2u);
    EXPECT_EQ(t.log.calls()[1], (LogCall{LogCallKind::kSelectLastLine, Pane::kPanStatus, {}}));
  }
}

// What happens to the primary before the cycle: nothing, unplugged, answering with the stand-by's
// ID, or still plugged in while the entry's handle is 0.
enum class Event : uint8_t { kPresent, kAbsent, kOtherId, kStaleHandle };

TEST_F(PollCycleTest, FailoverStateTable) {
  struct Case {
    const char* name;
    uint8_t usb_lost;
    int32_t miss_count;
    uint16_t second_usb_id;
    Event event;
    uint8_t usb_lost_after;
    int32_t miss_count_after;
    bool fails_over;
    const char* line;
  };
  // An absence sets usb_lost and adds one to miss_count, and the failover comes when the count
  // becomes exactly 5: 4 to 5 switches, 5 to 6 does not. A wrong answer leaves the count alone and
  // switches at once, but only if usb_lost was already set and a stand-by is named; that path puts
  // the count back to 0, while the fifth absence leaves it at 5.
  const Case cases[] = {
      {"present resets both", 1, 3, kStandby, Event::kPresent, 0, 0, false, "Pan:1234 OK "},
      {"absent counts", 0, 3, kStandby, Event::kAbsent, 1, 4, false, "Pan:1234 ERROR "},
      {"fifth absence fails over", 1, 4, kStandby, Event::kAbsent, 1, 5, true, "Pan:1234 ERROR "},
      {"fifth absence without stand-by", 1, 4, 0, Event::kAbsent, 1, 5, false, "Pan:1234 ERROR "},
      {"sixth absence", 1, 5, kStandby, Event::kAbsent, 1, 6, false, "Pan:1234 ERROR "},
      {"other ID after a loss", 1, 3, kStandby, Event::kOtherId, 1, 0, true, "Pan:1234 ERROR "},
      {"other ID, never lost", 0, 3, kStandby, Event::kOtherId, 0, 3, false, "Pan:1234 ERROR "},
      {"other ID without stand-by", 1, 3, 0, Event::kOtherId, 1, 3, false, "Pan:1234 ERROR "},
      {"stale handle after a loss", 1, 2, kStandby, Event::kStaleHandle, 1, 0, true,
       "Pan:1234 ERROR "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the folder is renewed by hand; otherwise a row could find the
    // pan1.bin of an earlier failover.
    TearDown();
    SetUp();
    // Without this, Shop() would add a second gateway to the old one and the cycle would write two
    // status lines.
    t_.registry.gateway_tbl.clear();
    t_.log.Clear();
    GatewayEntry& gateway = Shop();
    t_.registry.usb_lost = c.usb_lost;
    t_.registry.miss_count = c.miss_count;
    t_.registry.second_usb_id = c.second_usb_id;
    // Every row has a report waiting, so a missing "Purge" line means that the presence check kept
    // the cycle from taking it.
    InjectReport(t_.usb, kPrimary, ResultReport(GW_RESU_RSP_PURGE_DATA, 0, 7));
    if (c.event == Event::kAbsent) t_.usb.Detach(kPrimary);
    // The ID is stored low byte first, so 02 CC reads as 0xCC02, which is not the primary's
    // 0xCC01.
    if (c.event == Event::kOtherId)
      t_.usb.WriteBytes(kPrimary, kUsbIdAddress, std::vector<uint8_t>{0x02, 0xCC});
    if (c.event == Event::kStaleHandle) gateway.usb_handle = 0;

    PollCycle(t_.ctx);

    EXPECT_EQ(t_.log.Lines(Pane::kPanStatus), (Lines{c.line}));
    EXPECT_EQ(t_.registry.usb_lost, c.usb_lost_after);
    EXPECT_EQ(t_.registry.miss_count, c.miss_count_after);
    EXPECT_EQ(FailedOver(gateway), c.fails_over);
    // The report is taken only after a successful presence check.
    const Lines interaction = t_.log.Lines(Pane::kInteraction);
    EXPECT_EQ(std::count_if(interaction.begin(), interaction.end(),
                            [](const std::string& line) { return line.starts_with("Purge"); }),
              c.event == Event::kPresent ? 1 : 0);
    // A dongle that answers with another USB ID is named once.
    EXPECT_EQ(interaction.size(), c.event == Event::kOtherId ? 1u : interaction.size());
    // The handle reflects this cycle's state.
    EXPECT_EQ(gateway.usb_handle, t_.usb.HandleOf(gateway.usb_id));
    fs::remove_all(dir_);
  }
}

TEST_F(PollCycleTest, FiveAbsentCyclesFailOverOnceToTheStandby) {
  GatewayEntry& gateway = Shop();
  t_.registry.second_usb_id = kStandby;
  // A cycle with the primary present comes first, so the count of absences starts from 0.
  PollCycle(t_.ctx);
  t_.usb.Detach(kPrimary);
  t_.log.Clear();
  // Four absences bring miss_count to 4, one short of the failover.
  for (int cycle = 1; cycle <= 4; ++cycle) PollCycle(t_.ctx);
  EXPECT_EQ(gateway.usb_id, kPrimary);
  EXPECT_FALSE(fs::exists(SnapshotPath(1)));

  PollCycle(t_.ctx);  // the fifth
  EXPECT_EQ(gateway.usb_id, kStandby);
  // The entry must hold the stand-by's handle already at the end of the switching cycle, so that
  // the next cycle can read through it.
  EXPECT_EQ(gateway.usb_handle, t_.usb.HandleOf(kStandby));
  EXPECT_EQ(TakeCommands(t_.usb, kStandby), (std::vector<CommandFrame>{EncodeRecoverPan()}));
  PanSnapshot expected;
  BuildPanSnapshot(gateway, expected);
  std::ifstream file(SnapshotPath(1), std::ios::binary);
  const std::vector<uint8_t> file_bytes{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  EXPECT_EQ(file_bytes, std::vector<uint8_t>(expected.begin(), expected.end()));
  // The cycle that switches still reports ERROR, because its line tells the result for the
  // primary.
  EXPECT_EQ(t_.log.Lines(Pane::kPanStatus), Lines(5, "Pan:1234 ERROR "));
  EXPECT_TRUE(t_.log.Lines(Pane::kInteraction).empty());

  PollCycle(t_.ctx);  // the stand-by answers
  EXPECT_EQ(t_.log.Lines(Pane::kPanStatus).back(), "Pan:1234 OK ");
  // Only a successful presence check clears the count here; the switch itself left it at 5.
  EXPECT_EQ(t_.registry.miss_count, 0);
}

TEST_F(PollCycleTest, AnAbsentStandbyIsFailedOverToOnceAndLogged) {
  GatewayEntry& gateway = Shop();
  // With both dongles gone the switch still takes place, and the missing stand-by shows up as one
  // line in the interaction pane.
  t_.usb.Detach(kStandby);
  t_.usb.Detach(kPrimary);
  t_.registry.second_usb_id = kStandby;
  for (int cycle = 1; cycle <= 5; ++cycle) PollCycle(t_.ctx);
  EXPECT_EQ(gateway.usb_id, kStandby);
  EXPECT_TRUE(fs::exists(SnapshotPath(1)));
  EXPECT_EQ(t_.log.Lines(Pane::kInteraction), (Lines{"Gateway(0x0001) does not answer!"}));

  // The file is deleted so that a second failover would be seen by its coming back.
  fs::remove(SnapshotPath(1));
  for (int cycle = 6; cycle <= 12; ++cycle) PollCycle(t_.ctx);
  EXPECT_FALSE(fs::exists(SnapshotPath(1)));
  EXPECT_EQ(t_.log.Lines(Pane::kInteraction).size(), 1u);
  EXPECT_EQ(t_.log.Lines(Pane::kPanStatus), Lines(12, "Pan:1234 ERROR "));
  // The count runs on past 5 to 12. Since only the step to exactly 5 switches, cycles 6 to 12 do
  // not repeat the failover.
  EXPECT_EQ(t_.registry.miss_count, 12);
}

// Within each cycle gateway 1 raises the shared count to 1 and gateway 2, polled after it, sets it
// back to 0. The count never reaches 5, so the lost gateway is not switched even after ten
// absences.
TEST_F(PollCycleTest, APresentGatewayKeepsTheSharedCountBelowFive) {
  GatewayEntry& lost = t_.AddGateway(1, kPrimary, 0x0001);
  t_.AddGateway(2, 0xCC03, 0x0002);
  AttachWithRings(t_.usb, kStandby);
  t_.registry.second_usb_id = kStandby;
  t_.usb.Detach(kPrimary);
  for (int cycle = 0; cycle < 10; ++cycle) {
    PollCycle(t_.ctx);
    EXPECT_EQ(t_.registry.miss_count, 0);
  }
  EXPECT_EQ(lost.usb_id, kPrimary);
  EXPECT_FALSE(fs::exists(SnapshotPath(1)));
  const Lines lines = t_.log.Lines(Pane::kPanStatus);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "Pan:01 ERROR ");
  EXPECT_EQ(lines[1], "Pan:02 OK ");
}

TEST_F(PollCycleTest, TheFirstCycleAfterAnAbsenceReadsWithTheStoredHandle) {
  GatewayEntry& gateway = t_.AddGateway(1, kPrimary, 0x1234);
  t_.usb.Detach(kPrimary);
  PollCycle(t_.ctx);
  EXPECT_EQ(gateway.usb_handle, 0u);
  AttachWithRings(t_.usb, kPrimary);
  // Drops the transfers of the first cycle, so that index 1 below belongs to the second.
  t_.usb.ClearTransfers();
  PollCycle(t_.ctx);
  ASSERT_GE(t_.usb.transfers().size(), 2u);
  const UsbTransfer& read = t_.usb.transfers()[1];
  EXPECT_EQ(read.call, UsbCall::kRead);
  EXPECT_EQ(read.address, kUsbIdAddress);
  // The read still goes out with the 0 stored during the absence, so this cycle reports ERROR
  // although the dongle is back. The handle is renewed in the same cycle, and the third one
  // succeeds.
  EXPECT_EQ(read.handle, 0u);
  PollCycle(t_.ctx);
  EXPECT_EQ(t_.log.Lines(Pane::kPanStatus),
            (Lines{"Pan:1234 ERROR ", "Pan:1234 ERROR ", "Pan:1234 OK "}));
}

TEST_F(PollCycleTest, EachPresentGatewayGivesAtMostOneReportPerCycle) {
  t_.AddGateway(1, kPrimary, 0x0001);
  GatewayEntry& wrong = t_.AddGateway(2, 0xCC03, 0x0002);
  for (uint16_t node : {1, 2})
    InjectReport(t_.usb, kPrimary, ResultReport(GW_RESU_RSP_PURGE_DATA, 0, node));
  // This report is never taken, because gateway 2 answers with 0xCC04 in all three cycles and
  // fails the check each time.
  InjectReport(t_.usb, 0xCC03, ResultReport(GW_RESU_RSP_PURGE_DATA, 0, 3));
  t_.usb.WriteBytes(0xCC03, kUsbIdAddress, std::vector<uint8_t>{0x04, 0xCC});
  PollCycle(t_.ctx);
  const std::string other_id = "Gateway(0x0002)'s dongle answers with USB ID 0xCC04, not 0xCC03";
  EXPECT_EQ(t_.log.Lines(Pane::kInteraction),
            (Lines{"Purge data designated to node(0x0001) of gateway(0x0001) success!", other_id}));
  // The second cycle takes node 2's report and the third finds none, so the pane grows from 2
  // lines to 3.
  PollCycle(t_.ctx);
  PollCycle(t_.ctx);
  // The other USB ID is told once, not in every cycle.
  EXPECT_EQ(t_.log.Lines(Pane::kInteraction).size(), 3u);
  EXPECT_EQ(wrong.usb_id, 0xCC03);
}

TEST_F(PollCycleTest, AnotherUsbIdIsToldOnceUntilTheRightOneAnswers) {
  GatewayEntry& gateway = Shop();
  const std::string told = "Gateway(0x0001)'s dongle answers with USB ID 0xBEEF, not 0xCC01";
  struct Step {
    std::vector<uint8_t> id_bytes;
    std::size_t lines_after;
  };
  // EF BE reads as 0xBEEF. The first wrong answer is told, the second is silent, the right ID in
  // step three arms the message again, and step four tells it a second time.
  const Step steps[] = {{{0xEF, 0xBE}, 1}, {{0xEF, 0xBE}, 1}, {{0x01, 0xCC}, 1}, {{0xEF, 0xBE}, 2}};
  for (const Step& step : steps) {
    t_.usb.WriteBytes(kPrimary, kUsbIdAddress, step.id_bytes);
    PollCycle(t_.ctx);
    EXPECT_EQ(t_.log.Lines(Pane::kInteraction), Lines(step.lines_after, told));
  }
  EXPECT_EQ(t_.log.Lines(Pane::kPanStatus),
            (Lines{"Pan:1234 ERROR ", "Pan:1234 ERROR ", "Pan:1234 OK ", "Pan:1234 ERROR "}));
  EXPECT_EQ(gateway.usb_id, kPrimary);
}

TEST_F(PollCycleTest, CyclesNestedInBoxesKeepEachReportAndTheTable) {
  GatewayEntry& first = t_.AddGateway(1, kPrimary, 0x0001, 10);
  GatewayEntry& second = t_.AddGateway(2, kStandby, 0x0002, 20);
  AddTestNode(first, 1, 1);
  AddTestNode(second, 5, 2);
  AddTestNode(second, 6, 2);
  InjectReport(t_.usb, kPrimary, RecoverRequestReport(0x9000));
  InjectReport(t_.usb, kStandby, RecoverRequestReport(0xA000));
  bool nested = false;
  // The first box runs a whole poll cycle, then gateways are added, which
  // moves the table's storage, before the box closes.
  t_.log.on_message = [&](std::string_view) {
    // The nested cycle opens the second gateway's box, which arrives here again; the flag is set
    // before the nested PollCycle so that this box closes at once.
    if (nested) return;
    nested = true;
    PollCycle(t_.ctx);
    for (uint16_t k = 0; k < 20; ++k) t_.AddGateway(0x100 + k, 0xD000 + k, 0x100 + k);
  };
  PollCycle(t_.ctx);

  for (const GatewayEntry* gateway : {&first, &second}) {
    SCOPED_TRACE(gateway->gw_id);
    // Each request names its own address, so a snapshot built from the wrong entry or written to
    // the wrong dongle would show.
    const uint16_t address = gateway == &first ? 0x9000 : 0xA000;
    PanSnapshot expected;
    BuildPanSnapshot(*gateway, expected);
    EXPECT_EQ(t_.usb.ReadBytes(gateway->usb_id, address, kPanSnapshotSize),
              std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(TakeCommands(t_.usb, gateway->usb_id),
              (std::vector<CommandFrame>{EncodeRecoverPanData()}));
  }
  // Two boxes, not more: each report is consumed before its box opens, so neither the nested cycle
  // nor the rest of the outer one handles it again.
  EXPECT_EQ(t_.log.Messages(), Lines(2, "Recover Pan Cmd get!"));
  // Outer: first; nested: first and second; outer again: second and the 20 added.
  const Lines lines = t_.log.Lines(Pane::kPanStatus);
  // 1 outer line, 2 nested, then 1 and 20 outer make 24. The last added gateway has k = 19, so its
  // PAN ID is 0x100 + 0x13 = 0x113.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[1], "Pan:01 OK ");
  EXPECT_EQ(lines[2], "Pan:02 OK ");
  EXPECT_EQ(lines[23], "Pan:113 OK ");
}

TEST_F(PollCycleTest, AFailoverGoesOnWhenTheSnapshotFileCannotBeWritten) {
  GatewayEntry& gateway = Shop();
  t_.registry.second_usb_id = kStandby;
  // With a loss already recorded, one wrong answer is enough for the failover, so a single cycle
  // does.
  t_.registry.usb_lost = 1;
  // A regular file stands where a folder is needed, so "blocker/sub" cannot be created and writing
  // the snapshot fails.
  const fs::path blocker = dir_ / "blocker";
  fs::create_directories(dir_);
  std::ofstream(blocker) << "x";
  t_.ctx.settings.snapshot_dir = (blocker / "sub").string();
  int nested_cycles = 0;
  // No guard against recursion is needed: the nested cycle finds the stand-by answering and opens
  // no box. nested_cycles proves it ran once.
  t_.log.on_message = [&](std::string_view) {
    ++nested_cycles;
    PollCycle(t_.ctx);  // the gateway already answers under the stand-by ID
  };
  t_.usb.WriteBytes(kPrimary, kUsbIdAddress, std::vector<uint8_t>{0x00, 0x00});

  PollCycle(t_.ctx);

  ASSERT_EQ(t_.log.Messages().size(), 1u);
  EXPECT_NE(t_.log.Messages()[0].find((blocker / "sub" / "pan1.bin").string()), std::string::npos);
  EXPECT_EQ(nested_cycles, 1);
  EXPECT_EQ(gateway.usb_id, kStandby);
  EXPECT_EQ(TakeCommands(t_.usb, kStandby), (std::vector<CommandFrame>{EncodeRecoverPan()}));
  // The ERROR line is written before the box opens, and the OK line comes from the nested cycle
  // inside it.
  EXPECT_EQ(t_.log.Lines(Pane::kPanStatus), (Lines{"Pan:1234 ERROR ", "Pan:1234 OK "}));
}

}  // namespace
}  // namespace shelvane
