// Dongles that are memory only: no firmware behind the rings and nothing
// recorded, so that a benchmark measures the host alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/dongle_map.h"
#include "link/usb_library.h"

namespace shelvane {

class FlatDongles final : public UsbLibrary {
 public:
  // A dongle with zeroed memory, its USB ID at 0x7E and the given rings
  // (downstream at `down_base`, 16-byte slots; upstream at `up_base`, 32-byte
  // slots; both 8 deep). Returns its handle.
  uint32_t Attach(uint16_t usb_id, uint16_t down_base = 0x8100, uint16_t up_base = 0x8200) {
    memories_.emplace_back(kDongleMemorySize);
    std::vector<uint8_t>& m = memories_.back();
    m[kUsbIdAddress] = static_cast<uint8_t>(usb_id);
    m[kUsbIdAddress + 1] = static_cast<uint8_t>(usb_id >> 8);
    const uint8_t down[] = {
        static_cast<uint8_t>(down_base), static_cast<uint8_t>(down_base >> 8), 16, 8, 0, 0};
    const uint8_t up[] = {
        static_cast<uint8_t>(up_base), static_cast<uint8_t>(up_base >> 8), 32, 8, 0, 0};
    std::memcpy(m.data() + kDownstreamDescriptor, down, sizeof down);
    std::memcpy(m.data() + kUpstreamDescriptor, up, sizeof up);
    handles_[usb_id] = static_cast<uint32_t>(memories_.size());
    return handles_[usb_id];
  }
  std::vector<uint8_t>& Memory(uint32_t handle) { return memories_[handle - 1]; }

  uint32_t usb_open(uint32_t usb_id) override { return handles_[usb_id & 0xFFFF]; }
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t) override {
    if (handle == 0 || handle > memories_.size()) return 0;
    const uint32_t n = Fit(address, length);
    std::memcpy(buffer, memories_[handle - 1].data() + address, n);
    return n;
  }
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t) override {
    if (handle == 0 || handle > memories_.size()) return 0;
    const uint32_t n = Fit(address, length);
    std::memcpy(memories_[handle - 1].data() + address, buffer, n);
    return n;
  }

 private:
  static uint32_t Fit(uint32_t address, uint32_t length) {
    return address >= kDongleMemorySize ? 0 : std::min(length, kDongleMemorySize - address);
  }
  std::vector<std::vector<uint8_t>> memories_;
  std::vector<uint32_t> handles_ = std::vector<uint32_t>(0x10000, 0);
};

}  // namespace shelvane
