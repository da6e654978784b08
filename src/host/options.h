// Command-line options shared by the programs (shelvane, shelvane-cli and the
// server): which USB backend, where the PAN snapshots go, which clock, the
// diagnostic outputs, and the settings of health, give-up and audit.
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

// The settings an operator may set on every program: when a tag counts as
// silent or low, after how many retries a batch gives a node up, and how long
// the audit log keeps its lines.
struct SettingOptions {
  int32_t silent_after_hours = 24;
  int32_t low_battery_mv = 2400;
  int32_t give_up_after = 20;
  int32_t audit_retention_days = 90;
};

// Whether `name` ("--low-battery") is one of the setting options.
bool IsSettingOption(std::string_view name);
// Reads the value of a setting option into `settings`; false with `error` set
// when it is not a whole number within the option's range.
bool ParseSettingOption(std::string_view name, const std::string& value, SettingOptions& settings,
                        std::string& error);

struct ProgramOptions {
  std::string usb_library;   // empty: the built-in simulator
  std::string snapshot_dir;  // empty: the platform default
  ClockChoice clock = ClockChoice::kDefault;
  bool status_log = false;
  std::string trace_file;  // empty: no USB trace
  // The state folder of shelvane.db; empty: nothing kept, nothing written.
  std::string state_dir;
  int sim_dongles = 2;  // dongles of the built-in simulator
  SettingOptions settings;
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
// `error` set for an unknown option, a missing value or a bad value.
bool ParseProgramOptions(std::span<const std::string> args, ProgramOptions& options,
                         std::string& error);

// The programs that share these options; each --help lists the options that
// the program takes.
enum class Program : uint8_t { kWindows = 1, kRunner = 2, kServer = 4 };

// The option lines of `program`'s --help text, each ending in a line feed.
std::string ProgramOptionsHelp(Program program);
// The lines of the setting options alone, for a program with a parser of its
// own (the server).
std::string SettingOptionsHelp();

}  // namespace shelvane
