// The USB trace: every call passes through unchanged and leaves one line.
#include "link/usb_trace.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <vector>

namespace shelvane {
namespace {

// A dongle of 256 bytes at handle 7, answering to USB ID 0xCC01.
class FakeUsb final : public UsbLibrary {
 public:
  std::array<uint8_t, 256> memory{};
  // An ID other than 0xCC01 gets 0, a handle that the read and write below refuse by moving
  // nothing and returning 0.
  uint32_t usb_open(uint32_t usb_id) override { return usb_id == 0xCC01 ? 7 : 0; }
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t) override {
    if (handle != 7) return 0;
    uint32_t n = 0;
    // Stops at the end of memory, so a read can come back short and leaves the rest of the buffer
    // untouched.
    for (; n < length && address + n < memory.size(); ++n) buffer[n] = memory[address + n];
    return n;
  }
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t) override {
    if (handle != 7) return 0;
    uint32_t n = 0;
    for (; n < length && address + n < memory.size(); ++n) memory[address + n] = buffer[n];
    return n;
  }
};

TEST(UsbTrace, WritesOneLinePerCall) {
  FakeUsb fake;
  // Two different bytes pin the order in the trace: lowest address first, 01CC.
  fake.memory[0x7E] = 0x01;
  fake.memory[0x7F] = 0xCC;
  std::ostringstream out;
  TracingUsbLibrary trace(fake, out);

  EXPECT_EQ(trace.usb_open(0xCC01), 7U);
  // The ID needs five hex digits, so a trace that cut it to 16 bits would print 2345 and fail.
  EXPECT_EQ(trace.usb_open(0x12345), 0U);
  std::array<uint8_t, 2> id{};
  EXPECT_EQ(trace.usb_read_mem(7, 0x7E, id.data(), 2, kUsbMode), 2U);
  EXPECT_EQ(id[0], 0x01);
  EXPECT_EQ(id[1], 0xCC);
  // 0x0A and 0x00 show that each byte keeps its leading zero: 0AFF00.
  const std::array<uint8_t, 3> frame = {0x0A, 0xFF, 0x00};
  EXPECT_EQ(trace.usb_write_mem(7, 0x10, frame.data(), 3, kUsbMode), 3U);
  EXPECT_EQ(fake.memory[0x11], 0xFF);
  std::array<uint8_t, 4> tail{};
  // Only 0xFE and 0xFF exist, so 2 of the 4 bytes arrive, and the line must list the bytes read,
  // not the length asked.
  EXPECT_EQ(trace.usb_read_mem(7, 0xFE, tail.data(), 4, kUsbMode), 2U);
  // `id` still holds 01CC from the first read; the empty bytes= proves that a failed read does not
  // log stale buffer contents.
  EXPECT_EQ(trace.usb_read_mem(0, 0x7E, id.data(), 2, kUsbMode), 0U);

  EXPECT_EQ(out.str(),
            "usb_open usb_id=CC01 result=00000007\n"
            "usb_open usb_id=12345 result=00000000\n"
            "usb_read_mem handle=00000007 address=007E length=2 result=2 bytes=01CC\n"
            "usb_write_mem handle=00000007 address=0010 length=3 result=3 bytes=0AFF00\n"
            "usb_read_mem handle=00000007 address=00FE length=4 result=2 bytes=0000\n"
            "usb_read_mem handle=00000000 address=007E length=2 result=0 bytes=\n");
}

TEST(UsbTrace, TimedLinesStartWithMillisecondsSinceTheFirstCall) {
  FakeUsb fake;
  std::ostringstream out;
  // Microseconds of a clock that does not start at zero.
  const std::vector<int64_t> times = {5'000'000, 5'000'250, 5'003'004, 6'234'567, 5'012'345'678};
  std::size_t next = 0;
  // The clock hands out one entry per reading. Five entries serve five calls, so a second reading
  // within a call would shift the later stamps and run past the end of `times`.
  TracingUsbLibrary trace(fake, out, [&] { return times[next++]; });
  std::array<uint8_t, 2> id{};
  trace.usb_open(0xCC01);
  trace.usb_read_mem(7, 0x7E, id.data(), 2, kUsbMode);
  // 5'003'004 - 5'000'000 = 3004 microseconds, printed 3.004: the fraction is padded to three
  // digits.
  trace.usb_write_mem(7, 0x10, id.data(), 1, kUsbMode);
  trace.usb_open(0xCC02);
  // The difference, 5'007'345'678 microseconds, does not fit in 32 bits, so narrower arithmetic
  // would show here.
  trace.usb_open(0xCC01);
  EXPECT_EQ(out.str(),
            "0.000 usb_open usb_id=CC01 result=00000007\n"
            "0.250 usb_read_mem handle=00000007 address=007E length=2 result=2 bytes=0000\n"
            "3.004 usb_write_mem handle=00000007 address=0010 length=1 result=1 bytes=00\n"
            "1234.567 usb_open usb_id=CC02 result=00000000\n"
            "5007345.678 usb_open usb_id=CC01 result=00000007\n");
}

}  // namespace
}  // namespace shelvane
