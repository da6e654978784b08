// The host's end of a simulated dongle for the simulator's tests: command
// frames down, report frames up, through the USB calls only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "link/command_frames.h"
#include "reports/report_frame.h"
#include "sim/simulator.h"

namespace shelvane {

class SimHost {
 public:
  SimHost(Simulator& sim, uint16_t usb_id);
  uint32_t handle() const { return handle_; }
  // False when the downstream ring had no room.
  bool Send(const CommandFrame& frame);
  // The next report frame, if the upstream ring holds one.
  std::optional<ReportFrame> Take();
  // Every report waiting now.
  std::vector<ReportFrame> TakeAll();
  std::vector<uint8_t> Read(uint16_t address, uint32_t length);
  void Write(uint16_t address, const std::vector<uint8_t>& bytes);

 private:
  Simulator& sim_;
  uint32_t handle_;
};

}  // namespace shelvane
