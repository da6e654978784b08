// The hardening bench: the deterministic simulator with a row of dongles and
// their tags, the host's clock, USB and log watched for silent waits, and a
// hook to unplug a dongle at any USB step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hardening/wait_watch.h"
#include "host/poll_cycle.h"
#include "link/context.h"
#include "sim/simulator.h"
#include "support/recording_log.h"
#include "support/registry_invariants.h"

namespace shelvane {

inline constexpr uint16_t kHardFirstUsbId = 0xCD01;
inline constexpr uint16_t kHardStandbyUsbId = 0xCDFF;

// Tag k (from 0) of dongle d: addresses 5A 5A ... d k_high k_low, unique per dongle.
inline IeeeAddr HardTagAddr(int dongle, int k) {
  return {static_cast<uint8_t>(k & 0xFF),
          static_cast<uint8_t>(k >> 8),
          static_cast<uint8_t>(dongle),
          0x5A,
          0x5A,
          0x5A,
          0x5A,
          0x5A};
}

// The longest silence a host that keeps its bounds can show: one send bound,
// plus one pacing step of a run (at most 300 ms) that may come just before it,
// plus the tick at which the give-up is noticed.
inline uint32_t AllowedSilenceMs(const Settings& settings) {
  return settings.send_bound_ms + 300 + 1;
}

// Passes every call on to the simulator, spoiling reads as a test asks.
class FaultyTransfers final : public UsbLibrary {
 public:
  explicit FaultyTransfers(UsbLibrary& inner) : inner_(inner) {}

  // The count a read reports, from the length asked and the count the
  // dongle gave; the bytes themselves are left as read.
  std::function<uint32_t(uint32_t asked, uint32_t got)> read_count;
  // One read in `garbage_every` (0: none) has its bytes replaced by noise.
  uint32_t garbage_every = 0;
  // Runs after each read, with its address: a test can change dongle memory
  // under the host there.
  std::function<void(uint32_t address)> after_read;

  uint32_t usb_open(uint32_t usb_id) override { return inner_.usb_open(usb_id); }
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t mode) override {
    uint32_t got = inner_.usb_read_mem(handle, address, buffer, length, mode);
    if (garbage_every != 0 && ++reads_ % garbage_every == 0) {
      for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(Noise());
    }
    if (read_count) got = read_count(length, got);
    if (after_read) after_read(address);
    return got;
  }
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t mode) override {
    return inner_.usb_write_mem(handle, address, buffer, length, mode);
  }

 private:
  uint32_t Noise() {
    noise_ = noise_ * 1103515245u + 12345u;
    return noise_ >> 16;
  }
  UsbLibrary& inner_;
  uint64_t reads_ = 0;
  uint32_t noise_ = 7;
};

template <typename Log>
struct HardShopT {
  HardShopT(int dongles, int tags_per_dongle, SimOptions options = {})
      : sim(std::make_unique<Simulator>(manual, options)) {
    for (int d = 0; d < dongles; ++d) {
      sim->AttachDongle(UsbId(d));
      for (int k = 0; k < tags_per_dongle; ++k) sim->AddTag(UsbId(d), HardTagAddr(d, k), 1);
    }
    ctx.settings.snapshot_dir = testing::TempDir();
  }
  HardShopT(const HardShopT&) = delete;
  HardShopT& operator=(const HardShopT&) = delete;

  static uint16_t UsbId(int dongle) { return static_cast<uint16_t>(kHardFirstUsbId + dongle); }

  // `cycles` poll cycles 20 ms apart, as the main window's timer runs them.
  void Polls(int cycles) {
    for (int i = 0; i < cycles; ++i) {
      PollCycle(ctx);
      manual.Advance(20);
    }
  }

  // Unplugs the dongle just before the host's USB call number `step`
  // (counted from now); it stays unplugged until Reattach.
  void DetachAtStep(uint16_t usb_id, uint64_t step) {
    const uint64_t at = usb.calls() + step;
    usb.before_call = [this, usb_id, at](uint64_t call) {
      if (call != at) return;
      sim->Detach(usb_id);
      detached_at_call = call;
    };
  }

  std::vector<std::string> Faults() const { return RegistryFaults(registry); }

  ManualClock manual;
  std::unique_ptr<Simulator> sim;
  WaitWatch watch;
  WatchedClock clock{manual, watch};
  FaultyTransfers faults{*sim};
  WatchedUsb usb{faults, watch};
  Log recording;
  WatchedLog log{recording, watch};
  Registry registry;
  Context ctx{registry, usb, log, clock, Settings{}};
  uint64_t detached_at_call = UINT64_MAX;
};

using HardShop = HardShopT<RecordingLog>;

}  // namespace shelvane
