// A gateway on an in-memory dongle for the label update tests, with reports
// handed over as a poll cycle would.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "reports/dispatcher.h"
#include "reports/host_rings.h"

namespace shelvane {

inline constexpr uint16_t kBatchUsbId = 0xCC01;

struct Batch {
  explicit Batch(uint8_t channel = 10)
      : gateway(t.AddGateway(0x0102, kBatchUsbId, 0x1234, channel)) {
    t.ctx.settings.send_bound_ms = 5;
  }
  // A report handled the way a poll cycle would hand it over.
  void Report(const ReportFrame& frame) {
    InjectReport(t.usb, kBatchUsbId, frame);
    DispatchReport(t.ctx, gateway);
  }
  void Result(uint16_t node_id, uint8_t status) {
    Report(ResultReport(GW_RESU_RSP_DATA_RESULT, status, node_id));
  }
  std::vector<CommandFrame> Commands() { return TakeCommands(t.usb, kBatchUsbId); }
  TestContext t;
  GatewayEntry& gateway;
};

inline void ExpectDataUpdate(const CommandFrame& frame, uint16_t node_id, uint8_t type,
                             uint16_t len) {
  EXPECT_EQ(frame[kCmdCode], GW_CMD_DATA_UPDATE);
  EXPECT_EQ(frame[2] | (frame[3] << 8), node_id);
  EXPECT_EQ(frame[4], type);
  EXPECT_EQ(frame[5] | (frame[6] << 8), len);
}

}  // namespace shelvane
