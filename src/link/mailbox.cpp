// The two rings in dongle memory. The host writes only its own index byte, and
// only after the frame itself has been moved.
#include "link/mailbox.h"

#include <array>

#include "link/dongle_map.h"

namespace shelvane {

namespace {

using Descriptor = std::array<uint8_t, kRingDescriptorSize>;

Descriptor ReadDescriptor(Context& ctx, uint32_t handle, uint16_t address) {
  Descriptor d{};
  ctx.usb.usb_read_mem(handle, address, d.data(), kRingDescriptorSize, kUsbMode);
  return d;
}

uint32_t SlotAddress(const Descriptor& d, uint8_t index) {
  const uint32_t base = d[kRingBaseLow] | (static_cast<uint32_t>(d[kRingBaseHigh]) << 8);
  return base + static_cast<uint32_t>(index) * d[kRingEntrySize];
}

uint8_t NextIndex(uint8_t index, uint8_t depth) {
  return static_cast<uint8_t>((index + 1) % depth);
}

}  // namespace

int PutCommand(Context& ctx, const GatewayEntry& gateway, std::span<const uint8_t> frame) {
  const uint32_t handle = gateway.usb_handle;
  const Descriptor d = ReadDescriptor(ctx, handle, kDownstreamDescriptor);
  const uint8_t depth = d[kRingDepth];
  if (depth == 0) return 0;
  const uint8_t write_index = d[kRingWriteIndex];
  const uint8_t next = NextIndex(write_index, depth);
  if (next == d[kRingReadIndex]) return 0;
  ctx.usb.usb_write_mem(handle, SlotAddress(d, write_index), frame.data(),
                        static_cast<uint32_t>(frame.size()), kUsbMode);
  ctx.usb.usb_write_mem(handle, kDownstreamWriteIndex, &next, 1, kUsbMode);
  return static_cast<int>(frame.size());
}

int GetReport(Context& ctx, const GatewayEntry& gateway, std::span<uint8_t> buffer) {
  const uint32_t handle = gateway.usb_handle;
  const Descriptor d = ReadDescriptor(ctx, handle, kUpstreamDescriptor);
  const uint8_t read_index = d[kRingReadIndex];
  if (d[kRingWriteIndex] == read_index) return 0;
  ctx.usb.usb_read_mem(handle, SlotAddress(d, read_index), buffer.data(),
                       static_cast<uint32_t>(buffer.size()), kUsbMode);
  // The frame is read before the depth is looked at: a ring of depth 0 that
  // shows differing indexes still costs one frame read, but no index write.
  const uint8_t depth = d[kRingDepth];
  if (depth == 0) return 0;
  const uint8_t next = NextIndex(read_index, depth);
  ctx.usb.usb_write_mem(handle, kUpstreamReadIndex, &next, 1, kUsbMode);
  return static_cast<int>(buffer.size());
}

void OpenDongle(Context& ctx, GatewayEntry& gateway) {
  gateway.usb_handle = ctx.usb.usb_open(gateway.usb_id);
}

}  // namespace shelvane
