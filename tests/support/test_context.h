// A test fixture: registry, in-memory dongles, recording log, manual clock and
// the context that bundles them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "link/command_frames.h"
#include "link/context.h"
#include "link/dongle_map.h"
#include "support/memory_dongle.h"
#include "support/recording_log.h"

namespace shelvane {

// Rings of the dongles that TestContext attaches.
inline constexpr RingSetup kTestDownstreamRing{0x8100, 16, 8, 0, 0};
inline constexpr RingSetup kTestUpstreamRing{0x8200, 32, 8, 0, 0};

// Plays the gateway's consumer side: takes every command frame waiting in the
// downstream ring, oldest first.
inline std::vector<CommandFrame> TakeCommands(MemoryDongles& usb, uint16_t usb_id) {
  std::vector<CommandFrame> frames;
  RingSetup ring = usb.Ring(usb_id, kDownstreamDescriptor);
  while (ring.depth != 0 && ring.read_index != ring.write_index) {
    const std::vector<uint8_t> bytes =
        usb.ReadBytes(usb_id, ring.base + ring.read_index * ring.entry_size, kCommandFrameSize);
    CommandFrame frame{};
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    frames.push_back(frame);
    ring.read_index = static_cast<uint8_t>((ring.read_index + 1) % ring.depth);
  }
  usb.SetRing(usb_id, kDownstreamDescriptor, ring);
  return frames;
}

struct TestContext {
  Registry registry;
  MemoryDongles usb;
  RecordingLog log;
  ManualClock clock;
  Context ctx{registry, usb, log, clock, Settings{}};

  // Attaches a dongle with the test rings, and appends a gateway opened on it.
  GatewayEntry& AddGateway(uint16_t gw_id, uint16_t usb_id, uint16_t pan_id = 0,
                           uint8_t channel = 0) {
    usb.Attach(usb_id);
    usb.SetRing(usb_id, kDownstreamDescriptor, kTestDownstreamRing);
    usb.SetRing(usb_id, kUpstreamDescriptor, kTestUpstreamRing);
    auto gateway = std::make_unique<GatewayEntry>();
    gateway->gw_id = gw_id;
    gateway->usb_id = usb_id;
    gateway->pan_id = pan_id;
    gateway->channel = channel;
    gateway->usb_handle = usb.HandleOf(usb_id);
    return AppendGateway(registry, std::move(gateway));
  }

  // Plays the gateway's producer side: puts a frame (at most the slot size)
  // into the upstream ring and advances its write index. False when full.
  bool QueueReport(uint16_t usb_id, std::span<const uint8_t> frame) {
    RingSetup ring = usb.Ring(usb_id, kUpstreamDescriptor);
    if (ring.depth == 0 || (ring.write_index + 1) % ring.depth == ring.read_index) return false;
    const std::size_t length = std::min<std::size_t>(frame.size(), kReportFrameSize);
    usb.WriteBytes(usb_id, ring.base + ring.write_index * ring.entry_size, frame.first(length));
    ring.write_index = static_cast<uint8_t>((ring.write_index + 1) % ring.depth);
    usb.SetRing(usb_id, kUpstreamDescriptor, ring);
    return true;
  }

  std::vector<CommandFrame> TakeCommands(uint16_t usb_id) {
    return shelvane::TakeCommands(usb, usb_id);
  }
};

}  // namespace shelvane
