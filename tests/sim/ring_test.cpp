// The dongle as the host sees it through the USB calls: memory map, hot-plug
// and the firmware's half of the ring discipline.
#include <gtest/gtest.h>

#include "link/dongle_map.h"
#include "sim/simulator.h"
#include "sim_host.h"

namespace shelvane {
namespace {

// Exercises the dongle at the level of the USB calls: raw reads and writes of its memory, handles
// across unplugging, and the two rings that carry commands down and reports up. The host advances
// the downstream write index and the upstream read index, and the firmware advances the other two,
// so many checks simply read the descriptors back. ReadVia covers plain memory access, while
// SimHost places and takes whole frames. Stalling one direction lets frames pile up, which is how
// the tests reach full rings and wrapped slots.
std::vector<uint8_t> ReadVia(Simulator& sim, uint32_t handle, uint16_t address, uint32_t length,
                             uint32_t* count = nullptr) {
  // The 0xEE filling makes bytes that the read did not touch visible to the caller.
  std::vector<uint8_t> bytes(length, 0xEE);
  const uint32_t n = sim.usb_read_mem(handle, address, bytes.data(), length, kUsbMode);
  if (count != nullptr) *count = n;
  return bytes;
}

TEST(SimRing, MemoryMapOfANewDongle) {
  ManualClock clock;
  Simulator sim(clock);
  sim.AttachDongle(0xCC01);
  // The second dongle differs from the defaults in every ring value, so descriptors with fixed
  // contents would fail.
  RingGeometry geometry;
  geometry.downstream_base = 0x8400;
  geometry.downstream_entry_size = 20;
  geometry.downstream_depth = 4;
  geometry.upstream_base = 0x8500;
  geometry.upstream_entry_size = 40;
  geometry.upstream_depth = 6;
  sim.AttachDongle(0x1234, geometry);

  struct Case {
    uint16_t usb_id;
    uint16_t address;
    std::vector<uint8_t> expected;
  };
  // A descriptor holds the base address low byte first, then entry size, depth and two index
  // bytes. Base 0x8400 reads 0x00, 0x84, and both indices are 0 on a new dongle.
  const Case cases[] = {
      {0xCC01, kUsbIdAddress, {0x01, 0xCC}},
      {0xCC01, kDownstreamDescriptor, {0x00, 0x81, 16, 8, 0, 0}},
      {0xCC01, kUpstreamDescriptor, {0x00, 0x82, 32, 16, 0, 0}},
      {0x1234, kUsbIdAddress, {0x34, 0x12}},
      {0x1234, kDownstreamDescriptor, {0x00, 0x84, 20, 4, 0, 0}},
      {0x1234, kUpstreamDescriptor, {0x00, 0x85, 40, 6, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.usb_id << " @" << c.address);
    const uint32_t handle = sim.usb_open(c.usb_id);
    // Handle 0 means that no dongle answered, so the reads below would be pointless.
    ASSERT_NE(handle, 0u);
    uint32_t count = 0;
    EXPECT_EQ(ReadVia(sim, handle, c.address, static_cast<uint32_t>(c.expected.size()), &count),
              c.expected);
    EXPECT_EQ(count, c.expected.size());
  }
}

TEST(SimRing, TransfersStopAtTheEndOfMemory) {
  ManualClock clock;
  Simulator sim(clock);
  sim.AttachDongle(0xCC01);
  const uint32_t handle = sim.usb_open(0xCC01);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4};
  // Only 0xFFFE and 0xFFFF are left, so two of the four bytes are written and the count says so.
  EXPECT_EQ(sim.usb_write_mem(handle, 0xFFFE, bytes.data(), 4, kUsbMode), 2u);
  uint32_t count = 0;
  const std::vector<uint8_t> back = ReadVia(sim, handle, 0xFFFE, 4, &count);
  EXPECT_EQ(count, 2u);
  // The last two bytes keep their filling, which shows that the short read did not wrap round to
  // address 0.
  EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 0xEE, 0xEE}));
  uint8_t beyond[2] = {};
  // Calls the simulator directly, because ReadVia takes a 16-bit address and would turn 0x10000
  // into 0.
  EXPECT_EQ(sim.usb_read_mem(handle, 0x10000, beyond, 2, kUsbMode), 0u);
}

TEST(SimRing, HotPlugAnswersAsAnAbsentDongle) {
  ManualClock clock;
  Simulator sim(clock);
  sim.AttachDongle(0xCC01);
  EXPECT_EQ(sim.usb_open(0xCC02), 0u);
  const uint32_t first = sim.usb_open(0xCC01);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(sim.usb_open(0xABCDCC01), first) << "only the lower 16 bits name the dongle";

  SimHost host(sim, 0xCC01);
  // Stores a PAN before the unplugging, for the last check of this test.
  ASSERT_TRUE(host.Send(EncodeSetPanId(0x4321)));
  ASSERT_TRUE(host.Take().has_value());

  sim.Detach(0xCC01);
  EXPECT_EQ(sim.usb_open(0xCC01), 0u);
  // Starts at 7 so that the 0 expected below must come from the call.
  uint32_t count = 7;
  EXPECT_EQ(ReadVia(sim, first, kUsbIdAddress, 2, &count), (std::vector<uint8_t>{0xEE, 0xEE}));
  EXPECT_EQ(count, 0u);
  const uint8_t junk[2] = {9, 9};
  EXPECT_EQ(sim.usb_write_mem(first, 0x9000, junk, 2, kUsbMode), 0u);

  sim.Reattach(0xCC01);
  const uint32_t second = sim.usb_open(0xCC01);
  ASSERT_NE(second, 0u);
  // Every plugging-in needs a handle of its own, otherwise a host that missed the unplugging would
  // carry on unnoticed.
  EXPECT_NE(second, first);
  EXPECT_EQ(ReadVia(sim, first, kUsbIdAddress, 2, &count), (std::vector<uint8_t>{0xEE, 0xEE}))
      << "a handle from before the unplugging stays dead";
  // The two 9s sent while the dongle was away must not turn up after the replug.
  EXPECT_EQ(ReadVia(sim, second, 0x9000, 2), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(sim.FindDongle(0xCC01)->pan().pan_id, 0x4321) << "the PAN survives a replug";
}

TEST(SimRing, FirmwareWritesOnlyItsOwnIndexBytes) {
  ManualClock clock;
  Simulator sim(clock);
  sim.AttachDongle(0xCC01);
  SimHost host(sim, 0xCC01);
  ASSERT_TRUE(host.Send(EncodeSetGwId(7)));
  // Host wrote downstream write index 1; the firmware consumed (read index 1)
  // and produced (upstream write index 1), leaving the host's bytes alone.
  EXPECT_EQ(host.Read(kDownstreamDescriptor, 6), (std::vector<uint8_t>{0x00, 0x81, 16, 8, 1, 1}));
  EXPECT_EQ(host.Read(kUpstreamDescriptor, 6), (std::vector<uint8_t>{0x00, 0x82, 32, 16, 1, 0}));
  std::optional<ReportFrame> reply = host.Take();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)[0], GW_CMD_SET_GW_ID);
  EXPECT_EQ((*reply)[2], 0);
  // Taking the report moves the last byte, the host's read index, from 0 to 1. It now equals the
  // write index, so the ring is empty and the next Take finds nothing.
  EXPECT_EQ(host.Read(kUpstreamDescriptor, 6), (std::vector<uint8_t>{0x00, 0x82, 32, 16, 1, 1}));
  EXPECT_FALSE(host.Take().has_value());
}

TEST(SimRing, SmallRingsFillAndDrainInOrder) {
  ManualClock clock;
  Simulator sim(clock);
  RingGeometry geometry;
  // Only the depths change; base and entry size keep their defaults, which the slot addresses
  // further down rely on.
  geometry.downstream_depth = 4;
  geometry.upstream_depth = 4;
  SimDongle& dongle = sim.AttachDongle(0xCC01, geometry);
  SimHost host(sim, 0xCC01);

  // While stalled, the firmware leaves the frames in the ring, so it can be filled.
  dongle.StallDownstream(true);
  for (uint8_t channel = 1; channel <= 3; ++channel) {
    EXPECT_TRUE(host.Send(EncodeSetChannel(channel)));
  }
  EXPECT_FALSE(host.Send(EncodeSetChannel(4))) << "depth 4 holds three frames";
  EXPECT_TRUE(dongle.commands().empty());

  dongle.StallDownstream(false);
  // Gives the firmware a turn to work off the three waiting frames.
  sim.Step();
  ASSERT_EQ(dongle.commands().size(), 3u);
  // Index 2 is the third command and carries channel 3, so the frames were consumed in the order
  // sent.
  EXPECT_EQ(dongle.commands()[2][kCmdPayload], 3);
  // Slots wrap: the fourth and fifth frames go into slots 3 and 0.
  EXPECT_TRUE(host.Send(EncodeSetChannel(4)));
  EXPECT_TRUE(host.Send(EncodeSetChannel(5)));
  // Slot 3 starts at 0x8100 + 3 * 16 = 0x8130. After it the write index returns to 0, so channel 5
  // overwrites the first slot, which has long been consumed.
  EXPECT_EQ(host.Read(0x8100 + 3 * 16, 3), (std::vector<uint8_t>{GW_CMD_SET_CHANNEL, 1, 4}));
  EXPECT_EQ(host.Read(0x8100, 3), (std::vector<uint8_t>{GW_CMD_SET_CHANNEL, 1, 5}));

  // Five replies, an upstream ring that holds three: the rest wait their turn.
  EXPECT_EQ(dongle.reports().size(), 3u);
  // Each report taken frees a slot for a waiting one, so a single drain yields all five. The
  // history shows 3 before it and 5 after, since a report counts only once it is in the ring.
  EXPECT_EQ(host.TakeAll().size(), 5u);
  EXPECT_EQ(dongle.reports().size(), 5u);
  EXPECT_EQ(dongle.pan().channel, 5);
}

TEST(SimRing, TheFrameHistoryKeepsTheLatestFramesAndCountsAll) {
  ManualClock clock;
  Simulator sim(clock);
  SimDongle& dongle = sim.AttachDongle(0xCC01);
  SimHost host(sim, 0xCC01);
  // Several times the history size, so old frames have to be dropped repeatedly, plus 3 so that
  // the run does not end on an exact multiple.
  constexpr int kFrames = 5 * static_cast<int>(kSimHistoryFrames) + 3;
  for (int i = 0; i < kFrames; ++i) {
    // Channels run from 0 to 80 and start over, so neighbouring frames always differ and a swapped
    // order would be noticed.
    ASSERT_TRUE(host.Send(EncodeSetChannel(static_cast<uint8_t>(i % 81))));
    sim.Step();
    // Emptying the ring each round keeps replies from backing up and distorting the report
    // history.
    host.TakeAll();
    // The history may grow to twice kSimHistoryFrames but no further, while the check after the
    // loop requires at least one full kSimHistoryFrames to remain.
    ASSERT_LE(dongle.commands().size(), 2 * kSimHistoryFrames);
    ASSERT_LE(dongle.reports().size(), 2 * kSimHistoryFrames);
  }
  // The counters cover all frames, including those already dropped from the history.
  EXPECT_EQ(dongle.command_count(), static_cast<uint64_t>(kFrames));
  EXPECT_EQ(dongle.report_count(), static_cast<uint64_t>(kFrames));
  ASSERT_GE(dongle.commands().size(), kSimHistoryFrames);
  // The newest frame is last, and the ones before it are in order.
  EXPECT_EQ(dongle.commands().back(), EncodeSetChannel(static_cast<uint8_t>((kFrames - 1) % 81)));
  EXPECT_EQ(dongle.commands()[dongle.commands().size() - 2],
            EncodeSetChannel(static_cast<uint8_t>((kFrames - 2) % 81)));
}

TEST(SimRing, UpstreamSlotsAreSpacedByTheEntrySize) {
  ManualClock clock;
  Simulator sim(clock);
  RingGeometry geometry;
  geometry.upstream_base = 0x8300;
  // Set apart from the default of 32, so a fixed slot spacing would put the second frame in the
  // wrong place.
  geometry.upstream_entry_size = 40;
  geometry.upstream_depth = 4;
  SimDongle& dongle = sim.AttachDongle(0xCC01, geometry);
  SimHost host(sim, 0xCC01);
  ReportFrame frame{};
  for (uint8_t code = 1; code <= 3; ++code) {
    frame[0] = code;
    EXPECT_TRUE(dongle.InjectReport(frame));
  }
  frame[0] = 4;
  EXPECT_FALSE(dongle.InjectReport(frame)) << "a full ring takes no frame";
  // Codes 1 to 3 come out in order and 4 never appears, so the refused frame did not overwrite a
  // slot.
  for (uint8_t code = 1; code <= 3; ++code) {
    std::optional<ReportFrame> taken = host.Take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ((*taken)[0], code);
  }
  frame[0] = 0x44;
  EXPECT_TRUE(sim.InjectReport(0xCC01, frame));
  // The fourth accepted frame goes into slot 3, at 0x8300 + 3 * 40 = 0x8378.
  EXPECT_EQ(host.Read(0x8300 + 3 * 40, 1), (std::vector<uint8_t>{0x44}));
  // With slot 3 filled, the write index wraps from 3 to 0 and not to 4.
  EXPECT_EQ(host.Read(kUpstreamDescriptor + kRingWriteIndex, 1), (std::vector<uint8_t>{0}));
}

TEST(SimRing, StallsAndAForeignUsbId) {
  ManualClock clock;
  Simulator sim(clock);
  SimDongle& dongle = sim.AttachDongle(0xCC01);
  SimHost host(sim, 0xCC01);

  dongle.StallUpstream(true);
  ASSERT_TRUE(host.Send(EncodeSetPanId(0x0101)));
  EXPECT_EQ(dongle.commands().size(), 1u) << "commands are still consumed";
  EXPECT_FALSE(host.Take().has_value());
  dongle.StallUpstream(false);
  // The reply was held back, not lost, and can be taken once the stall ends.
  EXPECT_TRUE(host.Take().has_value());

  dongle.ReportUsbIdAs(0xBEEF);
  // Stored low byte first, so 0xBEEF reads as 0xEF, 0xBE.
  EXPECT_EQ(host.Read(kUsbIdAddress, 2), (std::vector<uint8_t>{0xEF, 0xBE}));
  EXPECT_NE(sim.usb_open(0xCC01), 0u) << "the dongle still opens under its own ID";
}

TEST(SimRing, AWriteIndexOutsideTheRingIsNotFollowed) {
  ManualClock clock;
  Simulator sim(clock);
  SimDongle& dongle = sim.AttachDongle(0xCC01);
  SimHost host(sim, 0xCC01);
  // The default downstream ring has 8 slots, so valid indices are 0 to 7. Following 200 would take
  // memory beyond the ring for commands.
  host.Write(kDownstreamWriteIndex, {200});
  EXPECT_TRUE(dongle.commands().empty());
  // The read index stays at 0, so the firmware did not advance towards the bad value.
  EXPECT_EQ(host.Read(kDownstreamDescriptor + kRingReadIndex, 1), (std::vector<uint8_t>{0}));
}

}  // namespace
}  // namespace shelvane
