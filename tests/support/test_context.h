// A test fixture: registry, in-memory dongles, recording log, manual clock and
// the context that bundles them.
#pragma once

#include <cstdint>
#include <memory>

#include "context.h"
#include "link/dongle_map.h"
#include "link/memory_dongle.h"
#include "support/recording_log.h"

namespace shelvane {

// Rings of the dongles that TestContext attaches.
inline constexpr RingSetup kTestDownstreamRing{0x8100, 16, 8, 0, 0};
inline constexpr RingSetup kTestUpstreamRing{0x8200, 32, 8, 0, 0};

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
};

}  // namespace shelvane
