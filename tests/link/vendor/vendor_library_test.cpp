// Loading the vendor library from a shared object, driving both rings through
// it, and the errors for files that cannot serve.
#include "link/vendor_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <numeric>
#include <string>

#include "link/context.h"
#include "link/dongle_map.h"
#include "link/mailbox.h"
#include "link/senders.h"
#include "support/recording_log.h"

namespace shelvane {
namespace {

using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// Loads the fake vendor library as a real shared object and runs the mailbox code through the
// function pointers it yields. The tests write ring descriptors straight into the dongle's memory,
// let the senders and GetReport work on them, then read the memory back. Others check the error
// text for files that cannot be loaded or lack a function, and how a bare file name is resolved. A
// descriptor is six bytes: the base address with its low byte first, entry size, depth, write
// index and read index.
void WriteDescriptor(UsbLibrary& usb, uint32_t handle, uint16_t address,
                     std::array<uint8_t, 6> descriptor) {
  usb.usb_write_mem(handle, address, descriptor.data(), 6, kUsbMode);
}

TEST(VendorLibrary, DrivesTheMailboxThroughTheSharedObject) {
  // Starts non-empty to show that a successful load clears the text.
  std::string error = "stale";
  std::unique_ptr<UsbLibrary> usb = LoadVendorLibrary(FAKE_USB_VENDOR_PATH, error);
  ASSERT_NE(usb, nullptr) << error;
  EXPECT_EQ(error, "");

  Registry registry;
  RecordingLog log;
  ManualClock clock;
  Context ctx{registry, *usb, log, clock, Settings{}};
  GatewayEntry gateway;
  gateway.usb_id = 0x1234;
  OpenDongle(ctx, gateway);
  // The fake opens just 0xCC01 and returns 0 for other IDs, so 0 stands for a dongle that is not
  // open.
  EXPECT_EQ(gateway.usb_handle, 0u);
  gateway.usb_id = 0xCC01;
  OpenDongle(ctx, gateway);
  ASSERT_NE(gateway.usb_handle, 0u);
  const uint32_t handle = gateway.usb_handle;

  // Downstream ring at 0x8100, entries of 16 bytes, depth 4, write index 3.
  WriteDescriptor(*usb, handle, kDownstreamDescriptor, {0x00, 0x81, 16, 4, 3, 1});
  // The write index 3 wraps to 0, which differs from the read index 1, so the frame fits and goes
  // into slot 3.
  EXPECT_TRUE(SendUpdateDelay(ctx, gateway, 0x01020304));
  std::array<uint8_t, 16> slot{};
  usb->usb_read_mem(handle, 0x8100 + 3 * 16, slot.data(), 16, kUsbMode);
  EXPECT_THAT(slot, ElementsAreArray(EncodeUpdateDelay(0x01020304)));
  // Preset to a value the test does not expect, so a read that delivers nothing cannot pass for
  // index 0.
  uint8_t write_index = 0xFF;
  usb->usb_read_mem(handle, kDownstreamWriteIndex, &write_index, 1, kUsbMode);
  EXPECT_EQ(write_index, 0);

  // Upstream ring at 0x8200, entries of 32 bytes, depth 8, one report in slot 6.
  WriteDescriptor(*usb, handle, kUpstreamDescriptor, {0x00, 0x82, 32, 8, 7, 6});
  std::array<uint8_t, 32> report{};
  std::iota(report.begin(), report.end(), uint8_t{1});
  usb->usb_write_mem(handle, 0x8200 + 6 * 32, report.data(), 32, kUsbMode);
  std::array<uint8_t, 32> taken{};
  EXPECT_EQ(GetReport(ctx, gateway, taken), 32);
  EXPECT_EQ(taken, report);
  // After the first report the read index 7 equals the write index, so the ring is empty and the
  // result is 0.
  EXPECT_EQ(GetReport(ctx, gateway, taken), 0);
  uint8_t read_index = 0xFF;
  usb->usb_read_mem(handle, kUpstreamReadIndex, &read_index, 1, kUsbMode);
  EXPECT_EQ(read_index, 7);
}

TEST(VendorLibrary, FilesThatCannotServeAreNamedInTheError) {
  const std::string missing = "/nonexistent/libno_such_vendor.so";
  const std::string without_write = FAKE_USB_VENDOR_WITHOUT_WRITE_PATH;
  const std::string not_a_library = NOT_A_LIBRARY_PATH;
  struct Case {
    std::string path;
    std::string error_start;
  };
  const Case cases[] = {
      {missing, "cannot load " + missing + ": "},
      {not_a_library, "cannot load " + not_a_library + ": "},
      {without_write, without_write + " has no symbol usb_write_mem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(LoadVendorLibrary(c.path, error), nullptr);
    // Just the start is compared for load failures, because the system's own reason follows the
    // colon and its wording varies.
    EXPECT_THAT(error, StartsWith(c.error_start));
  }
  std::string error;
  ASSERT_EQ(LoadVendorLibrary(without_write, error), nullptr);
  EXPECT_EQ(error, without_write + " has no symbol usb_write_mem");
  ASSERT_EQ(LoadVendorLibrary(missing, error), nullptr);
  EXPECT_GT(error.size(), ("cannot load " + missing + ": ").size());
}

TEST(VendorLibrary, ABareNameOfAFileHereLoadsThatFile) {
  const std::filesystem::path library(FAKE_USB_VENDOR_PATH);
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is restored before the first ASSERT,
  // since a failed ASSERT returns at once and would leave later tests in the wrong directory.
  std::filesystem::current_path(library.parent_path());
  std::string error;
  const std::unique_ptr<UsbLibrary> usb = LoadVendorLibrary(library.filename().string(), error);
  // A bare name that is no file here is still searched on the library path.
  std::string missing_error;
  const std::unique_ptr<UsbLibrary> missing =
      LoadVendorLibrary("libshelvane-no-such-vendor.so", missing_error);
  std::filesystem::current_path(before);
  ASSERT_NE(usb, nullptr) << error;
  EXPECT_NE(usb->usb_open(0xCC01), 0u);
  EXPECT_EQ(missing, nullptr);
  EXPECT_THAT(missing_error, StartsWith("cannot load libshelvane-no-such-vendor.so: "));
}

}  // namespace
}  // namespace shelvane
