// The firmware's reading of PAN snapshots, including malformed ones, and the
// default shop that the program starts on.
#include <gtest/gtest.h>

#include "registry/pan_snapshot.h"
#include "sim/simulator.h"

namespace shelvane {
namespace {

// Builds PAN snapshots byte by byte and checks what ParsePanSnapshot makes of them: right fields
// for good input, no value when the announced rows do not fit. Header and Row supply the two parts
// of a snapshot, an 8-byte header and rows of 11 bytes. The last test leaves parsing aside and
// checks the dongles, tags and addresses of the default simulator.
std::vector<uint8_t> Header(uint16_t count) {
  std::vector<uint8_t> bytes = {0x12,
                                0x34,
                                0x00,
                                0x01,
                                0x50,
                                0x00,
                                static_cast<uint8_t>(count >> 8),
                                static_cast<uint8_t>(count)};
  return bytes;
}

// The node id goes low byte first, unlike the count in the header: 0x0201 becomes 0x01, 0x02. The
// eight address bytes count up from the seed, so a shifted read shows at once.
std::vector<uint8_t> Row(uint16_t node_id, uint8_t screen_type, uint8_t addr_seed) {
  std::vector<uint8_t> row = {static_cast<uint8_t>(node_id), static_cast<uint8_t>(node_id >> 8),
                              screen_type};
  for (uint8_t i = 0; i < 8; ++i) row.push_back(static_cast<uint8_t>(addr_seed + i));
  return row;
}

TEST(SimSnapshot, ReadsHeaderAndRows) {
  std::vector<uint8_t> bytes = Header(2);
  for (uint8_t b : Row(5, 1, 0x10)) bytes.push_back(b);
  for (uint8_t b : Row(0x0201, 2, 0xA0)) bytes.push_back(b);
  // The zeros after the second row must not turn into nodes: the count of 2 ends the reading.
  bytes.resize(kPanSnapshotSize, 0);
  const std::optional<SimPan> pan = ParsePanSnapshot(bytes);
  ASSERT_TRUE(pan.has_value());
  const SimPan expected{0x1234,
                        0x0001,
                        80,
                        0,
                        {{5, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 1, 0},
                         {0x0201, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}, 2, 0}}};
  EXPECT_EQ(*pan, expected);
}

TEST(SimSnapshot, SizesAndCounts) {
  struct Case {
    const char* name;
    std::size_t size;
    uint16_t count;
    bool readable;
    std::size_t nodes;
  };
  // One row needs 8 + 11 = 19 bytes, so 18 are refused. 371 rows take 4089 bytes and a 372nd would
  // need 4100. The count 0x0100 must give 256 nodes; read low byte first it would give 1.
  const Case cases[] = {
      {"empty input", 0, 0, false, 0},
      {"header cut short", 7, 0, false, 0},
      {"bare header, no nodes", 8, 0, true, 0},
      {"one row announced, none present", 8, 1, false, 0},
      {"one row, one byte short", 18, 1, false, 0},
      {"one row exactly", 19, 1, true, 1},
      {"full snapshot, most rows", kPanSnapshotSize, kMaxSnapshotRows, true, 371},
      {"one row more than fits", kPanSnapshotSize, kMaxSnapshotRows + 1, false, 0},
      {"count with the high byte set", kPanSnapshotSize, 0x0100, true, 256},
      {"largest count", kPanSnapshotSize, 0xFFFF, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = Header(c.count);
    // Filled rows are identical down to the address, yet each must count as a node.
    bytes.resize(c.size, 0x01);
    const std::optional<SimPan> pan = ParsePanSnapshot(bytes);
    ASSERT_EQ(pan.has_value(), c.readable);
    if (pan) {
      EXPECT_EQ(pan->nodes.size(), c.nodes);
    }
  }
}

// Arbitrary input of every length up to a little past a snapshot: a reading
// is either refused or covers exactly the announced rows (run under the
// sanitizers, any read past the input also fails).
TEST(SimSnapshot, ArbitraryBytesAreReadWithinBounds) {
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  int readable = 0;
  for (std::size_t size = 0; size < kPanSnapshotSize + 16; size += 7) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = next();
    // A random 16-bit count seldom fits, so the even sizes get one below 50. Size 714 gets 14
    // rows, which need 162 bytes; from 547 bytes on (8 + 49 * 11) such a count fits every time.
    if (size >= 8 && size % 2 == 0) {
      bytes[6] = 0;
      bytes[7] = static_cast<uint8_t>(size % 50);  // counts that may fit
    }
    const std::optional<SimPan> pan = ParsePanSnapshot(bytes);
    if (!pan) continue;
    ++readable;
    const std::size_t count = (bytes[6] << 8) | bytes[7];
    EXPECT_EQ(pan->nodes.size(), count);
    EXPECT_LE(kSnapshotHeaderSize + count * kSnapshotRowSize, size);
    if (count > 0) {
      // Checks the last row, where a wrong row size would add up: with two rows its screen type is
      // at 8 + 11 + 2 = 21.
      EXPECT_EQ(pan->nodes.back().screen_type, bytes[8 + (count - 1) * 11 + 2]);
    }
  }
  EXPECT_GT(readable, 100) << "the input mix must reach the row reader";
}

TEST(SimDefaultShop, TwoDonglesAndThirtySixTagsInReachOfBoth) {
  ManualClock clock;
  const std::unique_ptr<Simulator> sim = Simulator::MakeDefault(clock, SimMode::kDeterministic);
  EXPECT_NE(sim->usb_open(0xCC01), 0u);
  EXPECT_NE(sim->usb_open(0xCC02), 0u);
  EXPECT_EQ(sim->usb_open(0xCC03), 0u);
  EXPECT_EQ(sim->tags().size(), 36u);
  EXPECT_EQ(SimDefaultTagAddr(0), (IeeeAddr{0x01, 0x00, 0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa}));
  EXPECT_EQ(SimDefaultTagAddr(35), (IeeeAddr{0x24, 0x00, 0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa}));
  // The low byte comes first: 0xEEFF0001 + 0xFFFF is 0xEF000000, so the carry runs into the fourth
  // byte.
  EXPECT_EQ(SimDefaultTagAddr(0xFFFF), (IeeeAddr{0x00, 0x00, 0x00, 0xef, 0xdd, 0xcc, 0xbb, 0xaa}))
      << "the address counts on across its bytes";
  for (int k = 0; k < 36; ++k) {
    SCOPED_TRACE(k);
    const SimTag* tag = sim->FindTag(SimDefaultTagAddr(k));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->screen_type, 1);
    EXPECT_TRUE(sim->InRange(*tag, 0xCC01));
    EXPECT_TRUE(sim->InRange(*tag, 0xCC02));
  }
  EXPECT_EQ(sim->FindTag(SimDefaultTagAddr(36)), nullptr);
}

}  // namespace
}  // namespace shelvane
