// One call of the USB library as a recording backend keeps it: the
// simulator's transfer log and the in-memory test dongles share this record.
#pragma once

#include <cstdint>
#include <vector>

namespace shelvane {

enum class UsbCall : uint8_t { kOpen, kRead, kWrite };

struct UsbTransfer {
  UsbCall call = UsbCall::kOpen;
  uint32_t handle = 0;  // the USB ID for kOpen
  uint32_t address = 0;
  uint32_t length = 0;
  uint32_t result = 0;
  uint32_t mode = 0;
  std::vector<uint8_t> bytes;  // written, or read back
  uint32_t tick = 0;           // the clock's tick, where the backend has a clock
  bool operator==(const UsbTransfer&) const = default;
};

}  // namespace shelvane
