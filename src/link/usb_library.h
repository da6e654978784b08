// The vendor's USB access library: three calls over a dongle's memory.
#pragma once

#include <cstdint>

namespace shelvane {

// Every transfer passes the constant 1 as `mode`.
inline constexpr uint32_t kUsbMode = 1;

class UsbLibrary {
 public:
  virtual ~UsbLibrary() = default;
  // Handle of the dongle with this USB ID (lower 16 bits significant), 0 when absent.
  virtual uint32_t usb_open(uint32_t usb_id) = 0;
  // Number of bytes read into `buffer`.
  virtual uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                                uint32_t mode) = 0;
  virtual uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer,
                                 uint32_t length, uint32_t mode) = 0;
};

}  // namespace shelvane
