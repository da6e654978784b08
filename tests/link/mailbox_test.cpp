// The two rings: exactly the transfers of each ring operation, the index
// arithmetic at the wrap, full and empty rings, and rings of depth 0.
#include "link/mailbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <optional>
#include <vector>

#include "link/command_frames.h"
#include "link/dongle_map.h"
#include "support/test_context.h"
#include "support/transfer_shape.h"

namespace shelvane {
namespace {

constexpr uint16_t kUsbId = 0xCC01;

// Each byte is one more than the byte before it, so a frame that is shifted, cut short or written
// to the wrong slot can't look right: 0x40 gives 0x40 to 0x4F.
CommandFrame NumberedFrame(uint8_t first) {
  CommandFrame frame;
  std::iota(frame.begin(), frame.end(), first);
  return frame;
}

// The context must be declared before the reference, because members are initialised in that order
// and AddGateway needs it. SetUp empties the record, so that each test sees only its own
// transfers.
struct MailboxTest : ::testing::Test {
  TestContext t;
  GatewayEntry& gateway = t.AddGateway(1, kUsbId);
  void SetUp() override { t.usb.ClearTransfers(); }
};

TEST_F(MailboxTest, PutCommandAtEachRingState) {
  // The five numbers of a RingSetup are base address, entry size, depth, write index and read
  // index.
  struct Case {
    const char* name;
    RingSetup ring;
    int result;
    std::optional<uint32_t> slot;  // where the frame goes, none when refused
    uint8_t new_write_index;
  };
  // The ring is full when (write index + 1) modulo depth equals the read index, so one slot always
  // stays free and equal indexes can mean empty. With depth 6 and write index 5 the frame goes to
  // 0x8100 + 5 * 16 = 0x8150 and the new index is 0. With depth 1 the next index is 0 again, which
  // is the read index. Depth 0 must be refused before the modulo, which would divide by zero.
  const Case cases[] = {
      {"empty ring, slot 0", {0x8100, 16, 4, 0, 0}, 16, 0x8100, 1},
      {"entry size spaces the slots", {0x9000, 40, 8, 3, 1}, 16, 0x9000 + 3 * 40, 4},
      {"write index 5 of depth 6 wraps to 0", {0x8100, 16, 6, 5, 2}, 16, 0x8100 + 5 * 16, 0},
      {"full: next index meets the read index", {0x8100, 16, 4, 3, 0}, 0, std::nullopt, 0},
      {"full in the middle", {0x8100, 16, 8, 4, 5}, 0, std::nullopt, 0},
      {"depth 0 refuses", {0x8100, 16, 0, 0, 0}, 0, std::nullopt, 0},
      {"depth 0 refuses even with differing indexes", {0x8100, 16, 0, 3, 1}, 0, std::nullopt, 0},
      {"depth 1 is always full", {0x8100, 16, 1, 0, 0}, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.usb.SetRing(kUsbId, kDownstreamDescriptor, c.ring);
    t.usb.ClearTransfers();
    const CommandFrame frame = NumberedFrame(0x40);
    EXPECT_EQ(PutCommand(t.ctx, gateway, frame), c.result);

    // The order matters: the write index goes last, so the gateway can't see a slot announced
    // before its frame is there. It is written as a single byte, which leaves the read index
    // beside it alone. A refused command ends after the descriptor has been read.
    std::vector<TransferShape> expected = {Read(kDownstreamDescriptor, 6)};
    if (c.slot) {
      expected.push_back(Write(*c.slot, 16));
      expected.push_back(Write(kDownstreamWriteIndex, 1));
    }
    EXPECT_THAT(Shapes(t.usb.transfers()), ::testing::ElementsAreArray(expected));
    for (const UsbTransfer& transfer : t.usb.transfers()) {
      EXPECT_EQ(transfer.handle, gateway.usb_handle);
      EXPECT_EQ(transfer.mode, kUsbMode);
    }
    if (c.slot) {
      EXPECT_EQ(t.usb.ReadBytes(kUsbId, *c.slot, 16),
                std::vector<uint8_t>(frame.begin(), frame.end()));
      EXPECT_EQ(t.usb.transfers().back().bytes, std::vector<uint8_t>{c.new_write_index});
    }
    // The read index belongs to the gateway and is never written.
    EXPECT_EQ(t.usb.Ring(kUsbId, kDownstreamDescriptor).read_index, c.ring.read_index);
  }
}

// Three frames bring the write index to 3, and the next index 0 meets the read index. Once the
// read index is 1, the fourth frame fits into slot 3 and the write index wraps to 0. The next one
// would then be 1, so the ring is full again.
TEST_F(MailboxTest, DepthFourHoldsThreeFramesUntilTheGatewayTakesOne) {
  t.usb.SetRing(kUsbId, kDownstreamDescriptor, {0x8100, 16, 4, 0, 0});
  for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(PutCommand(t.ctx, gateway, NumberedFrame(i)), 16);
  EXPECT_EQ(PutCommand(t.ctx, gateway, NumberedFrame(9)), 0);
  EXPECT_EQ(PutCommand(t.ctx, gateway, NumberedFrame(9)), 0);
  EXPECT_EQ(t.usb.Ring(kUsbId, kDownstreamDescriptor).write_index, 3);

  // The gateway consumes slot 0; the fourth frame then goes into slot 3.
  RingSetup ring = t.usb.Ring(kUsbId, kDownstreamDescriptor);
  ring.read_index = 1;
  t.usb.SetRing(kUsbId, kDownstreamDescriptor, ring);
  EXPECT_EQ(PutCommand(t.ctx, gateway, NumberedFrame(7)), 16);
  EXPECT_EQ(t.usb.ReadBytes(kUsbId, 0x8100 + 3 * 16, 1), std::vector<uint8_t>{7});
  EXPECT_EQ(t.usb.Ring(kUsbId, kDownstreamDescriptor).write_index, 0);
  EXPECT_EQ(PutCommand(t.ctx, gateway, NumberedFrame(8)), 0);
}

TEST_F(MailboxTest, GetReportAtEachRingState) {
  // The length is the size of the caller's buffer and decides how many bytes are read. The entry
  // size only decides where the slots lie, so the two may differ.
  struct Case {
    const char* name;
    RingSetup ring;
    uint32_t length;
    int result;
    std::optional<uint32_t> slot;           // frame read, none when the ring is empty
    std::optional<uint8_t> new_read_index;  // index written, none when nothing is taken
  };
  constexpr uint16_t kBase = 0x8200;
  // Slot 3 with 32-byte entries lies at 3 * 32 = 96 after the base, and at depth 4 the next index
  // is (3 + 1) modulo 4 = 0. Equal indexes mean empty, whatever the depth, and then no frame is
  // read.
  const Case cases[] = {
      {"slot 3 of depth 8", {kBase, 32, 8, 5, 3}, 32, 32, kBase + 96, 4},
      {"slot 3 of depth 4 wraps to 0", {kBase, 32, 4, 1, 3}, 32, 32, kBase + 96, 0},
      {"parameter reply reads 16 bytes", {kBase, 32, 8, 1, 0}, 16, 16, kBase, 1},
      {"entry size 40 spaces the slots", {kBase, 40, 8, 0, 2}, 32, 32, kBase + 80, 3},
      {"empty ring", {kBase, 32, 8, 6, 6}, 32, 0, std::nullopt, std::nullopt},
      {"empty ring of depth 0", {kBase, 32, 0, 0, 0}, 32, 0, std::nullopt, std::nullopt},
      // The frame is read before the depth is checked.
      {"depth 0 with differing indexes", {kBase, 32, 0, 2, 1}, 32, 0, kBase + 32, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.usb.SetRing(kUsbId, kUpstreamDescriptor, c.ring);
    if (c.slot) {
      std::vector<uint8_t> report(c.length);
      std::iota(report.begin(), report.end(), uint8_t{0x80});
      t.usb.WriteBytes(kUsbId, *c.slot, report);
    }
    t.usb.ClearTransfers();
    // The filler 0xEE does not occur in the report, whose bytes run from 0x80 to at most 0x9F, so
    // the comparison below can't pass on bytes that were never read.
    std::vector<uint8_t> buffer(c.length, 0xEE);
    EXPECT_EQ(GetReport(t.ctx, gateway, buffer), c.result);

    // The read index is written only after the frame has been copied, because moving it gives the
    // slot back to the gateway, which may then overwrite it.
    std::vector<TransferShape> expected = {Read(kUpstreamDescriptor, 6)};
    if (c.slot) expected.push_back(Read(*c.slot, c.length));
    if (c.new_read_index) expected.push_back(Write(kUpstreamReadIndex, 1));
    EXPECT_THAT(Shapes(t.usb.transfers()), ::testing::ElementsAreArray(expected));
    if (c.new_read_index) {
      EXPECT_EQ(t.usb.transfers().back().bytes, std::vector<uint8_t>{*c.new_read_index});
      EXPECT_EQ(buffer, t.usb.ReadBytes(kUsbId, *c.slot, c.length));
    }
    EXPECT_EQ(t.usb.Ring(kUsbId, kUpstreamDescriptor).write_index, c.ring.write_index);
  }
}

// A failed open replaces the old handle 77 by 0, so no stale handle stays behind. For an open, the
// record's handle holds the USB ID that was asked for.
TEST_F(MailboxTest, OpenDongleStoresTheHandleOrZero) {
  GatewayEntry other;
  other.usb_id = 0x0BAD;
  other.usb_handle = 77;
  OpenDongle(t.ctx, other);
  EXPECT_EQ(other.usb_handle, 0u);

  gateway.usb_handle = 0;
  OpenDongle(t.ctx, gateway);
  EXPECT_EQ(gateway.usb_handle, t.usb.HandleOf(kUsbId));
  EXPECT_NE(gateway.usb_handle, 0u);

  ASSERT_EQ(t.usb.transfer_count(), 2u);
  EXPECT_EQ(t.usb.transfers()[0].call, UsbCall::kOpen);
  EXPECT_EQ(t.usb.transfers()[0].handle, 0x0BADu);
  EXPECT_EQ(t.usb.transfers()[1].handle, kUsbId);
}

// Neither operation opens the dongle again: an open would show up in the list of transfers. The
// descriptor read moves no bytes, both return 0 without going on to a slot, and the stored handle
// stays for the caller to renew with OpenDongle.
TEST_F(MailboxTest, RingOperationsUseTheStoredHandleOfADetachedDongle) {
  const uint32_t handle = gateway.usb_handle;
  t.usb.Detach(kUsbId);
  std::array<uint8_t, 32> buffer{};
  EXPECT_EQ(PutCommand(t.ctx, gateway, NumberedFrame(0)), 0);
  EXPECT_EQ(GetReport(t.ctx, gateway, buffer), 0);
  EXPECT_EQ(gateway.usb_handle, handle);
  EXPECT_THAT(Shapes(t.usb.transfers()),
              ::testing::ElementsAre(Read(kDownstreamDescriptor, 6), Read(kUpstreamDescriptor, 6)));
}

}  // namespace
}  // namespace shelvane
