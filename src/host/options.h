// Command-line options shared by the programs (shelvane, shelvane-cli and the
// server): which USB backend, where the PAN snapshots go, which clock, and the
// diagnostic outputs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shelvane {

enum class ClockChoice { kDefault, kVirtual, kReal };

// The built-in simulator's dongles are CC01 upward; 64 gateways and then some.
inline constexpr int kMaxSimDongles = 128;

struct ProgramOptions {
  std::string usb_library;   // empty: the built-in simulator
  std::string snapshot_dir;  // empty: the platform default
  ClockChoice clock = ClockChoice::kDefault;
  bool status_log = false;
  std::string trace_file;  // empty: no USB trace
  // The state folder of shelvane.db; empty: nothing kept, nothing written.
  std::string state_dir;
  int sim_dongles = 2;  // dongles of the built-in simulator
  bool help = false;
  bool version = false;
  // Everything after the options, starting at the first word that is not one.
  std::vector<std::string> arguments;

  bool UsesSimulator() const { return usb_library.empty(); }
  // The simulator runs on simulated time unless told otherwise, a vendor
  // library on wall-clock time.
  bool UsesVirtualClock() const {
    if (clock == ClockChoice::kDefault) return UsesSimulator();
    return clock == ClockChoice::kVirtual;
  }
};

// Reads the options at the front of `args` (the program name excluded). The
// options end at "--", at "-" or at the first word not starting with "--";
// "--name=value" and "--name value" are both accepted. Returns false with
// `error` set for an unknown option, a missing value or a bad --clock value.
bool ParseProgramOptions(std::span<const std::string> args, ProgramOptions& options,
                         std::string& error);

// The programs that share these options; each --help lists the options that
// the program takes.
enum class Program : uint8_t { kWindows = 1, kRunner = 2, kServer = 4 };

// The option lines of `program`'s --help text, each ending in a line feed.
std::string ProgramOptionsHelp(Program program);

}  // namespace shelvane
