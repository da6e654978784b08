// The simulated shop of the dialog tests.
#include "sim_shop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "host/poll_cycle.h"
#include "registry/registry.h"
#include "ui/dialogs.h"

namespace shelvane {

// Gives each dialog test a folder of its own and drives the simulated shop by hand. It must be
// built while a test is running, because the folder is named after the current test. OpenGateway
// fills in the two setting dialogs and relies on Run to let the tags join; time and polling
// advance together in Run.
SimShop::SimShop() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  snapshot_dir = testing::TempDir() + "shelvane_ui_" + test->test_suite_name() + "_" + test->name();
  std::filesystem::remove_all(snapshot_dir);
  std::filesystem::create_directories(snapshot_dir);
  ctx.settings.snapshot_dir = snapshot_dir;
}

SimShop::~SimShop() {
  // With an error code the removal does not throw on a file system error, which in a destructor
  // would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(snapshot_dir, ignored);
}

void SimShop::Run(uint32_t ms) {
  // Time goes in whole steps of 20 ms, rounded up: Run(50) makes three cycles and advances 60 ms.
  for (uint32_t elapsed = 0; elapsed < ms; elapsed += 20) {
    clock.Advance(20);
    PollCycle(ctx);
  }
}

GatewayEntry& SimShop::OpenGateway(uint16_t gw_id, uint16_t pan_id, const std::string& usb_id,
                                   int tags) {
  GatewaySettingFields gateway;
  gateway.gateway_id = std::to_string(gw_id);
  gateway.pan_id = std::to_string(pan_id);
  gateway.usb_id = usb_id;
  EXPECT_TRUE(GatewaySettingOk(ctx, gateway));
  GatewayEntry* entry = FindGateway(registry, gw_id);
  // A failed EXPECT does not stop the function, and a reference cannot be returned without an
  // entry, so this throws.
  if (entry == nullptr) throw std::runtime_error("gateway " + usb_id + " did not open");
  if (tags > 0) {
    NodeSettingFields nodes;
    nodes.number = std::to_string(tags);
    nodes.gateway_id = std::to_string(gw_id);
    EXPECT_TRUE(NodeSettingOk(ctx, nodes));
    Run(1000);
    EXPECT_EQ(entry->node_tbl_len(), tags);
  }
  // Drops what the setup logged, so a test sees only its own calls.
  log.Clear();
  return *entry;
}

}  // namespace shelvane
