// Ring buffers in dongle memory: the host produces into the downstream ring
// and consumes from the upstream ring, writing only its own index byte.
#pragma once

#include <cstdint>
#include <span>

#include "link/context.h"

namespace shelvane {

// Places one command frame into the gateway's downstream ring. Returns the
// number of bytes placed, or 0 when the ring is full or has no slots.
int PutCommand(Context& ctx, const GatewayEntry& gateway, std::span<const uint8_t> frame);

// Takes one frame of buffer.size() bytes from the upstream ring. Returns the
// length when a frame was taken, 0 otherwise.
int GetReport(Context& ctx, const GatewayEntry& gateway, std::span<uint8_t> buffer);

// usb_handle = usb_open(usb_id); 0 means the dongle is absent.
void OpenDongle(Context& ctx, GatewayEntry& gateway);

}  // namespace shelvane
