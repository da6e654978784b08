// Addresses and identifiers that every layer shares.
#pragma once

#include <array>
#include <cstdint>

namespace shelvane {

using IeeeAddr = std::array<uint8_t, 8>;  // least significant byte first

}  // namespace shelvane

namespace shelvane {

// Identifiers that an operation takes side by side, each a type of its own so
// that two of them given in the wrong order do not compile.
struct GatewayId {
  uint16_t value = 0;
  bool operator==(const GatewayId&) const = default;
};
struct PanId {
  uint16_t value = 0;
  bool operator==(const PanId&) const = default;
};
struct UsbId {
  uint16_t value = 0;
  bool operator==(const UsbId&) const = default;
};
struct NodeId {
  uint16_t value = 0;
  bool operator==(const NodeId&) const = default;
};

}  // namespace shelvane
