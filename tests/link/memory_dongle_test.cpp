// The in-memory dongles: attachments and handles, memory access and the
// record of transfers.
#include "support/memory_dongle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "link/dongle_map.h"

namespace shelvane {
namespace {

using ::testing::ElementsAre;

// Attaching puts the USB ID into the memory, low byte first, so 0xCC01 is stored as 0x01, 0xCC.
// The range read at 0x8000 starts as zeros.
TEST(MemoryDongles, AttachedDongleHoldsItsUsbId) {
  MemoryDongles usb;
  usb.Attach(0xCC01);
  EXPECT_TRUE(usb.IsAttached(0xCC01));
  EXPECT_EQ(usb.ReadBytes(0xCC01, kUsbIdAddress, 2), (std::vector<uint8_t>{0x01, 0xCC}));
  EXPECT_EQ(usb.Memory(0xCC01).size(), kDongleMemorySize);
  EXPECT_EQ(usb.ReadBytes(0xCC01, 0x8000, 16), std::vector<uint8_t>(16, 0));
}

// Opening the same attachment again gives the same handle, while detaching and attaching gives a
// new one. Code that keeps a handle across a replug can thus be told from code that opens again.
TEST(MemoryDongles, OpenGivesAHandlePerAttachment) {
  MemoryDongles usb;
  usb.Attach(0x0001);
  usb.Attach(0x0002);
  const uint32_t first = usb.usb_open(1);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(usb.usb_open(1), first);
  EXPECT_EQ(usb.usb_open(0xFFFF0001u), first);  // only the lower 16 bits count
  EXPECT_NE(usb.usb_open(2), first);
  EXPECT_EQ(usb.usb_open(3), 0u);

  usb.Detach(1);
  EXPECT_EQ(usb.usb_open(1), 0u);
  usb.Attach(1);
  const uint32_t again = usb.usb_open(1);
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, first);
  EXPECT_NE(again, usb.usb_open(2));
}

// The dongle is attached again under the same USB ID, yet the old handle must reach neither its
// memory nor the caller's buffer. A result of 0 is the only sign of this, so callers have to check
// it. The second half repeats the transfers with the new handle to show that the handle alone made
// the difference.
TEST(MemoryDongles, StaleHandleMovesNothing) {
  MemoryDongles usb;
  usb.Attach(7);
  const uint32_t old_handle = usb.usb_open(7);
  usb.Detach(7);
  usb.Attach(7);
  const uint8_t bytes[2] = {0xAA, 0xBB};
  EXPECT_EQ(usb.usb_write_mem(old_handle, 0x100, bytes, 2, kUsbMode), 0u);
  EXPECT_EQ(usb.ReadBytes(7, 0x100, 2), (std::vector<uint8_t>{0, 0}));
  std::array<uint8_t, 2> buffer = {0x11, 0x22};
  EXPECT_EQ(usb.usb_read_mem(old_handle, kUsbIdAddress, buffer.data(), 2, kUsbMode), 0u);
  EXPECT_THAT(buffer, ElementsAre(0x11, 0x22));
  EXPECT_EQ(usb.usb_read_mem(0, kUsbIdAddress, buffer.data(), 2, kUsbMode), 0u);

  const uint32_t handle = usb.usb_open(7);
  EXPECT_EQ(usb.usb_write_mem(handle, 0x100, bytes, 2, kUsbMode), 2u);
  EXPECT_EQ(usb.usb_read_mem(handle, 0x100, buffer.data(), 2, kUsbMode), 2u);
  EXPECT_THAT(buffer, ElementsAre(0xAA, 0xBB));
}

TEST(MemoryDongles, RecordsEveryTransferInOrder) {
  MemoryDongles usb;
  usb.Attach(5);
  const uint32_t handle = usb.usb_open(5);
  const uint8_t bytes[3] = {1, 2, 3};
  usb.usb_write_mem(handle, 0x9000, bytes, 3, kUsbMode);
  std::array<uint8_t, 2> buffer{};
  usb.usb_read_mem(handle, kUsbIdAddress, buffer.data(), 2, kUsbMode);
  usb.usb_open(6);

  // For an open, the handle entry holds the requested USB ID and the result holds the handle, or 0
  // for the dongle 6 that isn't attached. For a read, the bytes are those that were delivered: the
  // ID 5 as 5, 0.
  const auto& t = usb.transfers();
  ASSERT_EQ(usb.transfer_count(), 4u);
  EXPECT_EQ(t[0].call, UsbCall::kOpen);
  EXPECT_EQ(t[0].handle, 5u);
  EXPECT_EQ(t[0].result, handle);
  EXPECT_EQ(t[1].call, UsbCall::kWrite);
  EXPECT_EQ(t[1].handle, handle);
  EXPECT_EQ(t[1].address, 0x9000u);
  EXPECT_EQ(t[1].length, 3u);
  EXPECT_EQ(t[1].result, 3u);
  EXPECT_EQ(t[1].mode, kUsbMode);
  EXPECT_THAT(t[1].bytes, ElementsAre(1, 2, 3));
  EXPECT_EQ(t[2].call, UsbCall::kRead);
  EXPECT_EQ(t[2].address, kUsbIdAddress);
  EXPECT_THAT(t[2].bytes, ElementsAre(5, 0));
  EXPECT_EQ(t[3].result, 0u);

  // Test-side access is not recorded.
  usb.WriteBytes(5, 0x10, bytes);
  usb.ReadBytes(5, 0x10, 3);
  EXPECT_EQ(usb.transfer_count(), 4u);
  usb.ClearTransfers();
  EXPECT_EQ(usb.transfer_count(), 0u);
}

// The memory ends at 0x10000. From 0xFFF8 only 8 of the 16 bytes fit, from 0xFFFC only 4, and from
// 0x10000 none. The result is the number of bytes moved, with no wrap to address 0. ReadBytes
// likewise returns fewer bytes than asked for, here an empty vector.
TEST(MemoryDongles, TransferAtTheEndOfMemoryStopsThere) {
  MemoryDongles usb;
  usb.Attach(5);
  const uint32_t handle = usb.usb_open(5);
  const std::vector<uint8_t> bytes(16, 0x5A);
  EXPECT_EQ(usb.usb_write_mem(handle, 0xFFF8, bytes.data(), 16, kUsbMode), 8u);
  EXPECT_EQ(usb.ReadBytes(5, 0xFFF0, 16).back(), 0x5A);
  std::vector<uint8_t> buffer(16, 0);
  EXPECT_EQ(usb.usb_read_mem(handle, 0xFFFC, buffer.data(), 16, kUsbMode), 4u);
  EXPECT_EQ(usb.usb_read_mem(handle, 0x10000, buffer.data(), 16, kUsbMode), 0u);
  EXPECT_EQ(usb.ReadBytes(5, 0x10008, 4).size(), 0u);
}

// The descriptor takes six bytes: the base address in two, low byte first, then entry size, depth,
// write index and read index in one each. This is the block that the ring operations read in one
// go.
TEST(MemoryDongles, RingDescriptorRoundTrip) {
  MemoryDongles usb;
  usb.Attach(5);
  usb.SetRing(5, kUpstreamDescriptor, {0x8234, 32, 16, 3, 9});
  EXPECT_EQ(usb.ReadBytes(5, kUpstreamDescriptor, 6),
            (std::vector<uint8_t>{0x34, 0x82, 32, 16, 3, 9}));
  const RingSetup ring = usb.Ring(5, kUpstreamDescriptor);
  EXPECT_EQ(ring.base, 0x8234);
  EXPECT_EQ(ring.entry_size, 32);
  EXPECT_EQ(ring.depth, 16);
  EXPECT_EQ(ring.write_index, 3);
  EXPECT_EQ(ring.read_index, 9);
}

TEST(MemoryDongles, HookRunsAfterEachTransfer) {
  MemoryDongles usb;
  usb.Attach(5);
  std::vector<std::size_t> seen;
  // The hook sees a count that already includes the current transfer, 1 after the open and 2 after
  // the read, so it can look up the newest entry in the record.
  usb.on_transfer = [&](const UsbTransfer&) { seen.push_back(usb.transfer_count()); };
  const uint32_t handle = usb.usb_open(5);
  std::array<uint8_t, 1> buffer{};
  usb.usb_read_mem(handle, 0, buffer.data(), 1, kUsbMode);
  EXPECT_THAT(seen, ElementsAre(1u, 2u));
}

}  // namespace
}  // namespace shelvane
