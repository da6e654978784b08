// The default shop of the deterministic simulator (two dongles, 36 tags) with
// what a host puts around it: a manual clock, a registry, a recording log, the
// context over them, and poll cycles on demand. The benches of the operation,
// report, simulator and dialog tests build on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/context.h"
#include "sim/simulator.h"
#include "support/recording_log.h"

namespace shelvane {

struct SimBench {
  explicit SimBench(const SimOptions& options = {});
  SimBench(const SimBench&) = delete;
  SimBench& operator=(const SimBench&) = delete;

  // `cycles` poll cycles, each followed by 20 ms, as the main window's timer
  // runs them.
  void Polls(int cycles);
  // Whether `line` is among the lines of `pane`.
  bool Logged(Pane pane, const std::string& line) const;
  SimDongle& Dongle(uint16_t usb_id) { return *sim->FindDongle(usb_id); }

  ManualClock clock;
  std::unique_ptr<Simulator> sim;
  Registry registry;
  RecordingLog log;
  Context ctx;
};

}  // namespace shelvane
