// The call, address and length of recorded transfers, for comparing a run of
// transfers with the one a test expects.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "support/memory_dongle.h"

namespace shelvane {

struct TransferShape {
  UsbCall call;
  uint32_t address;
  uint32_t length;
  bool operator==(const TransferShape&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TransferShape& t) {
  const char* names[] = {"open", "read", "write"};
  return out << names[static_cast<int>(t.call)] << "(0x" << std::hex << t.address << ", "
             << std::dec << t.length << ")";
}

inline TransferShape Read(uint32_t address, uint32_t length) {
  return {UsbCall::kRead, address, length};
}
inline TransferShape Write(uint32_t address, uint32_t length) {
  return {UsbCall::kWrite, address, length};
}

inline std::vector<TransferShape> Shapes(const std::vector<UsbTransfer>& transfers) {
  std::vector<TransferShape> shapes;
  for (const UsbTransfer& t : transfers) shapes.push_back({t.call, t.address, t.length});
  return shapes;
}

}  // namespace shelvane
