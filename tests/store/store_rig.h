// A state folder of its own per test, and the pieces a program puts around a
// store: a simulator, a registry, an inventory on a test-owned wall clock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "inventory/tag_inventory.h"
#include "link/context.h"
#include "sim/simulator.h"
#include "store/store.h"
#include "support/recording_log.h"

namespace shelvane {

// A fresh empty folder under the test temp folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct StoreRig {
  explicit StoreRig(const std::string& state_dir);
  WallMs now = 1'700'000'000'000;
  ManualClock clock;
  Simulator sim{clock};
  Registry registry;
  RecordingLog log;
  Context ctx{registry, sim, log, clock, Settings{}};
  TagInventory inventory{[this] { return now; }};
  std::unique_ptr<Store> store;
  std::string error;
  // Publishes `events` to the inventory and ends the step.
  void Step(std::initializer_list<NetworkEvent> events);
};

inline IeeeAddr Tag(uint8_t n) {
  return {n, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
}

inline SharedBytes Bytes(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

}  // namespace shelvane
