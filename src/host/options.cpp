// The shared program options: the parser and the help lines.
#include "host/options.h"

#include <array>
#include <initializer_list>

namespace shelvane {
namespace {

struct HelpLines {
  uint8_t programs;  // Program bits
  std::string_view text;
};

constexpr uint8_t Bits(std::initializer_list<Program> programs) {
  uint8_t bits = 0;
  for (Program p : programs) bits = static_cast<uint8_t>(bits | static_cast<uint8_t>(p));
  return bits;
}

constexpr uint8_t kAll = Bits({Program::kWindows, Program::kRunner, Program::kServer});
constexpr uint8_t kTimed = Bits({Program::kRunner, Program::kServer});

constexpr std::array<HelpLines, 9> kHelp = {{
    {kAll,
     "  --usb-library PATH     use the vendor USB library at PATH instead of the\n"
     "                         built-in gateway simulator\n"},
    {kAll, "  --snapshot-dir DIR     folder of the PAN snapshot files\n"},
    {kAll,
     "  --state-dir DIR        keep the tables, the tag states and the audit log in\n"
     "                         DIR/shelvane.db across restarts\n"},
    {kTimed,
     "  --clock virtual|real   simulated or wall-clock time (default: virtual on the\n"
     "                         simulator, real on a vendor library)\n"},
    {Bits({Program::kRunner}), "  --status-log           also print the PAN status log\n"},
    {kAll,
     "  --trace FILE           write every USB transfer to FILE, one line each (with\n"
     "                         its time in milliseconds on wall-clock time)\n"},
    {kAll,
     "  --sim-dongles N        give the built-in simulator N dongles, CC01 upward\n"
     "                         (default 2)\n"},
    {kAll, "  --help                 print this help and exit\n"},
    {kAll, "  --version              print the version and exit\n"},
}};

}  // namespace

bool ParseProgramOptions(std::span<const std::string> args, ProgramOptions& options,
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
        name != "--trace" && name != "--sim-dongles" && name != "--state-dir") {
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
    } else if (name == "--state-dir") {
      options.state_dir = value;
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
    if (name == "--state-dir" && value.empty()) {
      error = "option --state-dir needs a folder name";
      return false;
    }
    if ((name == "--usb-library" || name == "--trace") && value.empty()) {
      error = "option " + std::string(name) + " needs a file name";
      return false;
    }
    // An empty folder would quietly mean the default one.
    if (name == "--snapshot-dir" && value.empty()) {
      error = "option --snapshot-dir needs a folder name";
      return false;
    }
  }
  options.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return true;
}

std::string ProgramOptionsHelp(Program program) {
  std::string text;
  for (const HelpLines& lines : kHelp) {
    if ((lines.programs & static_cast<uint8_t>(program)) != 0) text += lines.text;
  }
  return text;
}

}  // namespace shelvane
