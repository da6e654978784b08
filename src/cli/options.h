// Command-line options shared by shelvane and shelvane-cli: which USB backend,
// where the PAN snapshots go, which clock, and the diagnostic outputs.
#pragma once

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
  int sim_dongles = 2;     // dongles of the built-in simulator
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
inline bool ParseProgramOptions(std::span<const std::string> args, ProgramOptions& options,
                                std::string& error) {
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word.size() < 3 || word.substr(0, 2) != "--") break;
    std::string_view name = word;
    std::string value;
    bool has_value = false;
    if (const std::size_t eq = word.find('='); eq != std::string_view::npos) {
      name = word.substr(0, eq);
      value = std::string(word.substr(eq + 1));
      has_value = true;
    }
    if (name == "--help" || name == "--version" || name == "--status-log") {
      if (has_value) {
        error = "option " + std::string(name) + " takes no value";
        return false;
      }
      if (name == "--help") options.help = true;
      if (name == "--version") options.version = true;
      if (name == "--status-log") options.status_log = true;
      continue;
    }
    if (name != "--usb-library" && name != "--snapshot-dir" && name != "--clock" &&
        name != "--trace" && name != "--sim-dongles") {
      error = "unknown option " + std::string(name);
      return false;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (name == "--usb-library") {
      options.usb_library = value;
    } else if (name == "--snapshot-dir") {
      options.snapshot_dir = value;
    } else if (name == "--trace") {
      options.trace_file = value;
    } else if (name == "--sim-dongles") {
      const bool digits = !value.empty() && value.size() <= 3 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      options.sim_dongles = digits ? std::stoi(value) : 0;
      if (options.sim_dongles < 1 || options.sim_dongles > kMaxSimDongles) {
        error = "--sim-dongles takes a number from 1 to " + std::to_string(kMaxSimDongles) +
                ", not " + value;
        return false;
      }
    } else if (value == "virtual") {
      options.clock = ClockChoice::kVirtual;
    } else if (value == "real") {
      options.clock = ClockChoice::kReal;
    } else {
      error = "--clock takes virtual or real, not " + value;
      return false;
    }
    if ((name == "--usb-library" || name == "--trace") && value.empty()) {
      error = "option " + std::string(name) + " needs a file name";
      return false;
    }
  }
  options.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return true;
}

// The option lines of the --help text.
inline constexpr std::string_view kProgramOptionsHelp =
    "  --usb-library PATH     use the vendor USB library at PATH instead of the\n"
    "                         built-in gateway simulator\n"
    "  --snapshot-dir DIR     folder of the PAN snapshot files\n"
    "  --clock virtual|real   simulated or wall-clock time (default: virtual on the\n"
    "                         simulator, real on a vendor library)\n"
    "  --status-log           also print the PAN status log\n"
    "  --trace FILE           write every USB transfer to FILE, one line each\n"
    "  --sim-dongles N        give the built-in simulator N dongles, CC01 upward\n"
    "                         (default 2)\n"
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n";

}  // namespace shelvane
