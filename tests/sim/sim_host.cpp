// Host side of the rings for the simulator's tests.
#include "sim_host.h"

#include <gtest/gtest.h>

#include "link/dongle_map.h"

namespace shelvane {

// Plays the PC's side of a dongle's two rings. Send and Take read the ring descriptor afresh from
// dongle memory, so no index is kept here between calls. Send fills a slot and then moves the
// downstream write index; Take copies a slot out and then moves the upstream read index, which
// frees it. The handle opened here carries those USB calls.
SimHost::SimHost(Simulator& sim, uint16_t usb_id) : sim_(sim), handle_(sim.usb_open(usb_id)) {}

bool SimHost::Send(const CommandFrame& frame) {
  uint8_t d[kRingDescriptorSize] = {};
  sim_.usb_read_mem(handle_, kDownstreamDescriptor, d, kRingDescriptorSize, kUsbMode);
  const int depth = d[kRingDepth];
  // One slot stays free so that a full ring differs from an empty one: with depth 4, write index 3
  // and read index 0, (3 + 1) % 4 is 0 and the frame is refused. A depth of 0 is caught first,
  // since the modulo would divide by zero.
  if (depth == 0 || (d[kRingWriteIndex] + 1) % depth == d[kRingReadIndex]) return false;
  const uint32_t slot = (d[kRingBaseLow] | (d[kRingBaseHigh] << 8)) +
                        static_cast<uint32_t>(d[kRingWriteIndex]) * d[kRingEntrySize];
  sim_.usb_write_mem(handle_, slot, frame.data(), kCommandFrameSize, kUsbMode);
  const uint8_t next = static_cast<uint8_t>((d[kRingWriteIndex] + 1) % depth);
  // Moved only after the frame is in its slot, so the index never announces a slot with old bytes.
  sim_.usb_write_mem(handle_, kDownstreamWriteIndex, &next, 1, kUsbMode);
  return true;
}

std::optional<ReportFrame> SimHost::Take() {
  uint8_t d[kRingDescriptorSize] = {};
  sim_.usb_read_mem(handle_, kUpstreamDescriptor, d, kRingDescriptorSize, kUsbMode);
  const int depth = d[kRingDepth];
  if (depth == 0 || d[kRingWriteIndex] == d[kRingReadIndex]) return std::nullopt;
  ReportFrame frame{};
  const uint32_t slot = (d[kRingBaseLow] | (d[kRingBaseHigh] << 8)) +
                        static_cast<uint32_t>(d[kRingReadIndex]) * d[kRingEntrySize];
  sim_.usb_read_mem(handle_, slot, frame.data(), kReportFrameSize, kUsbMode);
  const uint8_t next = static_cast<uint8_t>((d[kRingReadIndex] + 1) % depth);
  sim_.usb_write_mem(handle_, kUpstreamReadIndex, &next, 1, kUsbMode);
  return frame;
}

std::vector<ReportFrame> SimHost::TakeAll() {
  // More frames than any ring holds means the firmware has lost its index.
  constexpr std::size_t kLimit = 256;
  std::vector<ReportFrame> frames;
  while (frames.size() < kLimit) {
    std::optional<ReportFrame> frame = Take();
    if (!frame) return frames;
    frames.push_back(*frame);
  }
  ADD_FAILURE() << "the upstream ring never runs empty";
  return frames;
}

std::vector<uint8_t> SimHost::Read(uint16_t address, uint32_t length) {
  std::vector<uint8_t> bytes(length, 0);
  sim_.usb_read_mem(handle_, address, bytes.data(), length, kUsbMode);
  return bytes;
}

void SimHost::Write(uint16_t address, const std::vector<uint8_t>& bytes) {
  sim_.usb_write_mem(handle_, address, bytes.data(), static_cast<uint32_t>(bytes.size()), kUsbMode);
}

}  // namespace shelvane
