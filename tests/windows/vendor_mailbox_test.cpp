// The gateway mailbox driven through the vendor library that the Windows
// loader took from the stand-in QZ_USB2.0.DLL: the same transfers, bytes and
// ring indexes as over the in-memory dongles linked into the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "fake_vendor_client.h"
#include "link/command_frames.h"
#include "link/context.h"
#include "link/dongle_map.h"
#include "link/mailbox.h"
#include "link/vendor_library.h"
#include "support/recording_log.h"
#include "support/transfer_shape.h"

namespace shelvane {
namespace {

constexpr uint16_t kUsbId = 0xCC01;
constexpr uint16_t kDownstreamBase = 0x9000;
constexpr uint16_t kUpstreamBase = 0xA000;

class VendorMailbox : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadVendorLibrary("", error_);
    ASSERT_NE(library_, nullptr) << error_;
    ASSERT_TRUE(vendor_.Bind(fake_vendor::ProgramFolder() / fake_vendor::kDllFileName));
    vendor_.reset();
    vendor_.attach(kUsbId);
    ctx_ = std::make_unique<Context>(Context{registry_, *library_, log_, clock_, Settings{}});
  }
  void TearDown() override {
    if (vendor_.ready()) vendor_.reset();
  }

  uint8_t* Memory() { return vendor_.memory(kUsbId); }

  std::string error_;
  std::unique_ptr<UsbLibrary> library_;
  fake_vendor::Client vendor_;
  Registry registry_;
  RecordingLog log_;
  ManualClock clock_;
  std::unique_ptr<Context> ctx_;
};

TEST_F(VendorMailbox, OpensTheDongleByItsUsbId) {
  GatewayEntry present;
  present.usb_id = kUsbId;
  OpenDongle(*ctx_, present);
  EXPECT_EQ(present.usb_handle, vendor_.handle_of(kUsbId));
  EXPECT_NE(present.usb_handle, 0u);

  GatewayEntry absent;
  absent.usb_id = 0xCC02;
  absent.usb_handle = 0x77;
  OpenDongle(*ctx_, absent);
  EXPECT_EQ(absent.usb_handle, 0u);
}

TEST_F(VendorMailbox, PutsCommandsAndTakesReports) {
  // Downstream: slot 3 of 4 is next and the gateway has read up to slot 1.
  // Upstream: the gateway has filled slot 3 and wrapped its write index to 0.
  const RingSetup downstream{kDownstreamBase, 16, 4, 3, 1};
  const RingSetup upstream{kUpstreamBase, 32, 4, 0, 3};
  vendor_.set_ring(kUsbId, kDownstreamDescriptor, &downstream);
  vendor_.set_ring(kUsbId, kUpstreamDescriptor, &upstream);
  std::array<uint8_t, kReportFrameSize> report{};
  std::iota(report.begin(), report.end(), uint8_t{0xA0});
  std::copy(report.begin(), report.end(), Memory() + kUpstreamBase + 3 * 32);

  GatewayEntry gateway;
  gateway.usb_id = kUsbId;
  OpenDongle(*ctx_, gateway);
  const uint32_t handle = gateway.usb_handle;
  ASSERT_NE(handle, 0u);

  const CommandFrame command = EncodeRemoveNode(0x1234);
  EXPECT_EQ(PutCommand(*ctx_, gateway, command), 16);
  EXPECT_TRUE(std::equal(command.begin(), command.end(), Memory() + kDownstreamBase + 3 * 16));
  EXPECT_EQ(Memory()[kDownstreamWriteIndex], 0);  // (3 + 1) mod 4

  std::array<uint8_t, kReportFrameSize> taken{};
  EXPECT_EQ(GetReport(*ctx_, gateway, taken), 32);
  EXPECT_EQ(taken, report);
  EXPECT_EQ(Memory()[kUpstreamReadIndex], 0);  // (3 + 1) mod 4

  // Now the downstream ring holds 3 frames of 4 and the upstream ring is empty.
  EXPECT_EQ(PutCommand(*ctx_, gateway, command), 0);
  EXPECT_EQ(GetReport(*ctx_, gateway, taken), 0);

  const std::vector<UsbTransfer> transfers = vendor_.Transfers();
  const std::vector<TransferShape> expected = {
      {UsbCall::kOpen, 0, 0},
      Read(kDownstreamDescriptor, 6),
      Write(kDownstreamBase + 3 * 16, 16),
      Write(kDownstreamWriteIndex, 1),
      Read(kUpstreamDescriptor, 6),
      Read(kUpstreamBase + 3 * 32, 32),
      Write(kUpstreamReadIndex, 1),
      Read(kDownstreamDescriptor, 6),
      Read(kUpstreamDescriptor, 6),
  };
  EXPECT_EQ(Shapes(transfers), expected);
  for (std::size_t i = 1; i < transfers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(transfers[i].handle, handle);
    EXPECT_EQ(transfers[i].mode, kUsbMode);
  }
  EXPECT_THAT(log_.calls(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace shelvane
