// Addresses and identifiers that every layer shares.
#pragma once

#include <array>
#include <cstdint>

namespace shelvane {

using IeeeAddr = std::array<uint8_t, 8>;  // least significant byte first

}  // namespace shelvane
