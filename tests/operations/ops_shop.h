// The operations' test bench: the deterministic simulator with its two
// dongles and 36 tags, a recording log, a manual clock and poll cycles on
// demand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/poll_cycle.h"
#include "link/context.h"
#include "link/senders.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "sim/simulator.h"
#include "support/recording_log.h"
#include "support/sim_bench.h"

namespace shelvane {

struct OpsShop : SimBench {
  OpsShop() : OpsShop(SimOptions{}) {}
  explicit OpsShop(SimOptions options) : SimBench(options) {
    ctx.settings.snapshot_dir = testing::TempDir();
    // Short, so that a gateway that takes nothing gives up quickly.
    ctx.settings.send_bound_ms = 40;
  }

  // A gateway added through AddGateway, with the default tags `first_tag`
  // onward admitted into its Node Table. The log and the recorded sleeps are
  // cleared afterwards, so that a test sees only what it does itself.
  GatewayEntry& OpenGateway(uint16_t gw_id, uint16_t pan_id, uint16_t usb_id, int tags = 0,
                            int first_tag = 0) {
    EXPECT_EQ(AddGateway(ctx, GatewayId{gw_id}, PanId{pan_id}, 10, UsbId{usb_id}), 0);
    GatewayEntry& gateway = *registry.gateway_tbl.back();
    Admit(gw_id, first_tag, tags);
    return gateway;
  }
  // Admits `count` default tags from `first_tag` on and polls until the
  // gateway has answered for all of them.
  void Admit(uint16_t gw_id, int first_tag, int count) {
    IeeeAddr addr = SimDefaultTagAddr(first_tag);
    EXPECT_EQ(AddNodes(ctx, gw_id, addr, count, 1), 0);
    for (int i = 0; i < 200 && registry.adding_node_tbl_len() > 0; ++i) Polls(1);
    EXPECT_EQ(registry.adding_node_tbl_len(), 0);
    Polls(2);
    log.Clear();
    clock.ClearSleeps();
  }

  // Every command the dongle has taken from its ring, once it has run.
  const std::vector<CommandFrame>& Commands(uint16_t usb_id) {
    sim->Step();
    return Dongle(usb_id).commands();
  }
  std::vector<uint8_t> CommandCodes(uint16_t usb_id) {
    std::vector<uint8_t> codes;
    for (const CommandFrame& frame : Commands(usb_id)) codes.push_back(frame[kCmdCode]);
    return codes;
  }

  std::vector<uint16_t> NodeIds(const NodeTable& table) const {
    std::vector<uint16_t> ids;
    for (const auto& node : table) ids.push_back(node->node_id);
    return ids;
  }

  // Stops the dongle taking commands and fills its downstream ring until
  // only `room` frames still fit.
  void JamDownstream(const GatewayEntry& gateway, int room) {
    sim->Step();
    Dongle(gateway.usb_id).StallDownstream(true);
    const int capacity = RingGeometry{}.downstream_depth - 1;
    for (int i = 0; i < capacity - room; ++i) {
      ASSERT_TRUE(SendFrame(ctx, gateway, EncodeNodeStatistic()));
    }
  }
};

// The tag address typed as 16 hexadecimal digits, byte 0 the last two.
inline IeeeAddr Typed(const std::string& digits) {
  IeeeAddr addr{};
  for (int i = 0; i < 8; ++i) {
    addr[7 - i] = static_cast<uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
  }
  return addr;
}

}  // namespace shelvane
