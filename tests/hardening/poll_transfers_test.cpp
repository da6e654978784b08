// What one poll cycle costs on the wire, per gateway: two usb_open, the 2-byte
// USB ID read when the dongle is there, and the mailbox's own transfers when
// a report waits; nothing else.
#include <gtest/gtest.h>

#include <vector>

#include "host/poll_cycle.h"
#include "reports/report_frame.h"
#include "support/test_context.h"
#include "support/transfer_shape.h"

namespace shelvane {
namespace {

const TransferShape kOpen{UsbCall::kOpen, 0, 0};

// The USB IDs passed to usb_open, in order.
std::vector<uint32_t> OpenedIds(const std::vector<UsbTransfer>& transfers) {
  std::vector<uint32_t> ids;
  for (const UsbTransfer& t : transfers)
    if (t.call == UsbCall::kOpen) ids.push_back(t.handle);
  return ids;
}

TEST(PollCycleTransfers, ExactlyThoseOfEachGatewaysState) {
  TestContext t;
  t.AddGateway(1, 0xAA01);  // absent by the time of the cycle
  t.AddGateway(2, 0xAA02);  // present, empty upstream ring
  t.AddGateway(3, 0xAA03);  // present, one report waiting
  t.AddGateway(4, 0xAA04);  // present, a report of a code without action
  t.usb.Detach(0xAA01);
  ReportFrame removed{};
  removed[kRptCode] = GW_RESU_RSP_REMOVE_NODE;
  ASSERT_TRUE(t.QueueReport(0xAA03, removed));
  ReportFrame idle{};
  idle[kRptCode] = 16;
  ASSERT_TRUE(t.QueueReport(0xAA04, idle));
  t.usb.ClearTransfers();

  PollCycle(t.ctx);

  const uint32_t up_slot0 = kTestUpstreamRing.base;
  const std::vector<TransferShape> expected = {kOpen,
                                               kOpen,
                                               kOpen,
                                               Read(kUsbIdAddress, 2),
                                               Read(kUpstreamDescriptor, 6),
                                               kOpen,
                                               kOpen,
                                               Read(kUsbIdAddress, 2),
                                               Read(kUpstreamDescriptor, 6),
                                               Read(up_slot0, kReportFrameSize),
                                               Write(kUpstreamReadIndex, 1),
                                               kOpen,
                                               kOpen,
                                               Read(kUsbIdAddress, 2),
                                               Read(kUpstreamDescriptor, 6),
                                               Read(up_slot0, kReportFrameSize),
                                               Write(kUpstreamReadIndex, 1),
                                               kOpen};
  EXPECT_EQ(Shapes(t.usb.transfers()), expected);
  EXPECT_EQ(OpenedIds(t.usb.transfers()), (std::vector<uint32_t>{0xAA01, 0xAA01, 0xAA02, 0xAA02,
                                                                 0xAA03, 0xAA03, 0xAA04, 0xAA04}));
  // Every transfer passes the constant mode and the stored handle.
  for (const UsbTransfer& transfer : t.usb.transfers()) {
    if (transfer.call == UsbCall::kOpen) continue;
    EXPECT_EQ(transfer.mode, kUsbMode);
    EXPECT_NE(transfer.handle, 0u);
  }
}

TEST(PollCycleTransfers, TheSameEveryCycleWhileNothingChanges) {
  TestContext t;
  for (uint16_t g = 0; g < 8; ++g) t.AddGateway(g, static_cast<uint16_t>(0xAB00 + g));
  PollCycle(t.ctx);
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    t.usb.ClearTransfers();
    PollCycle(t.ctx);
    const std::vector<UsbTransfer>& transfers = t.usb.transfers();
    ASSERT_EQ(transfers.size(), 8u * 4u);
    for (std::size_t g = 0; g < 8; ++g) {
      const auto usb_id = static_cast<uint16_t>(0xAB00 + g);
      const std::vector<UsbTransfer> mine(
          transfers.begin() + static_cast<std::ptrdiff_t>(4 * g),
          transfers.begin() + static_cast<std::ptrdiff_t>(4 * g + 4));
      EXPECT_EQ(Shapes(mine), (std::vector<TransferShape>{kOpen, Read(kUsbIdAddress, 2),
                                                          Read(kUpstreamDescriptor, 6), kOpen}));
      EXPECT_EQ(OpenedIds(mine), (std::vector<uint32_t>{usb_id, usb_id}));
      EXPECT_EQ(mine[1].handle, t.usb.HandleOf(usb_id));
    }
  }
}

}  // namespace
}  // namespace shelvane
