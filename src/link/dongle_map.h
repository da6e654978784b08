// The dongle memory map shared by the host and the gateway firmware.
#pragma once

#include <cstdint>

namespace shelvane {

inline constexpr uint32_t kDongleMemorySize = 0x10000;
inline constexpr uint16_t kUsbIdAddress = 0x7E;            // 2 bytes, low byte first
inline constexpr uint16_t kDownstreamDescriptor = 0x8004;  // 6 bytes
inline constexpr uint16_t kDownstreamWriteIndex = 0x8008;  // byte 4 of that descriptor
inline constexpr uint16_t kUpstreamDescriptor = 0x800A;    // 6 bytes
inline constexpr uint16_t kUpstreamReadIndex = 0x800F;     // byte 5 of that descriptor

// Ring descriptor bytes.
inline constexpr int kRingBaseLow = 0;
inline constexpr int kRingBaseHigh = 1;
inline constexpr int kRingEntrySize = 2;
inline constexpr int kRingDepth = 3;
inline constexpr int kRingWriteIndex = 4;
inline constexpr int kRingReadIndex = 5;
inline constexpr int kRingDescriptorSize = 6;

// The control area: the USB ID and the two ring descriptors. Data that the
// host writes where a gateway asks must not cover any of it, or the link dies.
inline constexpr bool CoversControlArea(uint32_t address, uint32_t length) {
  const auto overlaps = [address, length](uint32_t begin, uint32_t end) {
    return length > 0 && address < end && begin < address + length;
  };
  return overlaps(kUsbIdAddress, kUsbIdAddress + 2u) ||
         overlaps(kDownstreamDescriptor, kUpstreamDescriptor + kRingDescriptorSize);
}

inline constexpr uint32_t kCommandFrameSize = 16;
inline constexpr uint32_t kReportFrameSize = 32;
inline constexpr uint32_t kParameterReplySize = 16;

}  // namespace shelvane
