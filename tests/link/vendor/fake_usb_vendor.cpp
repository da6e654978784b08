// A stand-in for the vendor's USB library: one dongle with USB ID 0xCC01 and
// 64 KiB of memory, behind the three C functions of the library's ABI.
#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr uint32_t kUsbId = 0xCC01;
constexpr uint32_t kHandle = 0x5100;
constexpr uint32_t kMemorySize = 0x10000;

std::array<uint8_t, kMemorySize> memory = {};

uint32_t InRange(uint32_t handle, uint32_t address, uint32_t length, uint32_t mode) {
  if (handle != kHandle || mode != 1 || address >= kMemorySize) return 0;
  return std::min(length, kMemorySize - address);
}

}  // namespace

extern "C" uint32_t usb_open(uint32_t usb_id) {
  return (usb_id & 0xFFFF) == kUsbId ? kHandle : 0;
}

extern "C" uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer,
                                 uint32_t length, uint32_t mode) {
  const uint32_t n = InRange(handle, address, length, mode);
  if (n != 0) std::copy_n(memory.begin() + address, n, buffer);
  return n;
}

#ifndef FAKE_USB_WITHOUT_WRITE
extern "C" uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer,
                                  uint32_t length, uint32_t mode) {
  const uint32_t n = InRange(handle, address, length, mode);
  if (n != 0) std::copy_n(buffer, n, memory.begin() + address);
  return n;
}
#endif
