/*
 * Gives a test a folder of its own and drives a store by hand: opening leaves a failure message in
 * `error`, and a step publishes its events to the inventory, commits them with that updated
 * inventory, then publishes the snapshot.
 */
#include "store_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace shelvane {

TempDir::TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path root =
      std::filesystem::temp_directory_path() /
      ("shelvane-store-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  path_ = (root / (std::string(info->test_suite_name()) + "." + info->name())).string();
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code code;
  // The overload with an error code keeps a failed removal from throwing out of the destructor,
  // which would end the process.
  std::filesystem::remove_all(path_, code);
}

StoreRig::StoreRig(const std::string& state_dir) {
  ctx.settings.snapshot_dir = state_dir + "/pan";
  store = Store::Open(state_dir, error);
}

void StoreRig::Step(std::initializer_list<NetworkEvent> events) {
  const std::vector<NetworkEvent> list(events);
  for (const NetworkEvent& event : list) inventory.Publish(event);
  store->CommitStep(list, inventory, now);
  inventory.PublishSnapshot();
}

}  // namespace shelvane
