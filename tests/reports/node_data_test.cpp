// Node data reports: the header line's pane, and the two decoded kinds.
#include "reports/node_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/host_rings.h"

namespace shelvane {
namespace {

using Lines = std::vector<std::string>;

// Checks how a node data report becomes log lines in two panes. The table test runs whole frames
// through HandleNodeData, which writes a header line and then whatever lines the value yields. The
// second test gives DecodeNodeData the bare bytes: kind, length, then the value with its low byte
// first. A kind or length that does not fit leaves the header standing alone.
TEST(HandleNodeData, LinesGoToThePaneOfTheirKind) {
  const std::string header = "Receive Data from Node(0x00A7) of Gateway(0x0C0D)!";
  const std::vector<uint8_t> eight = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  struct Case {
    const char* name;
    ReportFrame frame;
    Lines interaction;
    Lines low_power;
  };
  // Values are little-endian: B8 0B reads as 0x0BB8, which is 3000, and bytes 01 to 04 read as
  // 0x04030201. The kind alone picks the pane, so a battery report with length 4 still puts its
  // header in the low power pane.
  const Case cases[] = {
      {"battery", NodeData(0xA7, 1, 2, {0xB8, 0x0B}), {}, {header, "Baterry Voltage:3000 mv"}},
      {"battery, largest value",
       NodeData(0xA7, 1, 2, {0xFF, 0xFF}),
       {},
       {header, "Baterry Voltage:65535 mv"}},
      {"battery kind with length 4", NodeData(0xA7, 1, 4, {0xB8, 0x0B}), {}, {header}},
      {"clock values",
       NodeData(0xA7, 4, 8, eight),
       {header, "Current 32K Tick: 0x04030201", "Update Moment: 0x08070605"},
       {}},
      {"clock kind with length 6", NodeData(0xA7, 4, 6, eight), {header}, {}},
      {"kind 2", NodeData(0xA7, 2, 2, {0xB8, 0x0B}), {header}, {}},
      {"kind 3", NodeData(0xA7, 3, 8, eight), {header}, {}},
      {"kind 0", NodeData(0xA7, 0, 0, {}), {header}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    // No node of that id is known anywhere: the lines are the same.
    GatewayEntry& gateway = t.AddGateway(0x0C0D, 0xCC01);
    HandleNodeData(t.ctx, gateway, c.frame);
    EXPECT_EQ(t.log.Lines(Pane::kInteraction), c.interaction);
    EXPECT_EQ(t.log.Lines(Pane::kLowPower), c.low_power);
    EXPECT_TRUE(t.log.Messages().empty());
  }
}

TEST(DecodeNodeData, ShortInputIsNotReadPastItsEnd) {
  TestContext t;
  const std::vector<uint8_t> battery = {1, 2, 0xB8};      // value cut short
  const std::vector<uint8_t> clock = {4, 8, 1, 2, 3, 4};  // value cut short
  DecodeNodeData(t.ctx, battery);
  DecodeNodeData(t.ctx, clock);
  DecodeNodeData(t.ctx, std::span<const uint8_t>());
  EXPECT_TRUE(t.log.calls().empty());
  // Bytes 10 27 read as 0x2710, which is 10000. This is the shortest complete battery value, so
  // the length check must not refuse an exact fit.
  const std::vector<uint8_t> exact = {1, 2, 0x10, 0x27};
  DecodeNodeData(t.ctx, exact);
  EXPECT_EQ(t.log.Lines(Pane::kLowPower), (Lines{"Baterry Voltage:10000 mv"}));
}

}  // namespace
}  // namespace shelvane
