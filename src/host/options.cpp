// The shared program options: the parser and the help lines.
#include "host/options.h"

#include <array>
#include <initializer_list>

namespace shelvane {
namespace {

// Reads the command-line options shared by the programs and builds the help text that lists them.
// One table of setting options drives name lookup, range checks and help lines, so parser and help
// work from the same entries. ParseProgramOptions walks the words from the front, hands setting
// options to ParseSettingOption, stores the others itself and leaves the remaining words as
// arguments. A second table marks each help entry with program bits, which ProgramOptionsHelp uses
// to choose what to list. Errors come back as false with a text, and fields stored before the
// error stay changed.
struct HelpLines {
  uint8_t programs;  // Program bits
  std::string_view text;
};

// The setting options: each a whole number within its range.
struct SettingOption {
  std::string_view name;
  // A pointer to member, so one piece of parsing code can store into whichever field the entry
  // names.
  int32_t SettingOptions::*field;
  int32_t least;
  int32_t most;
  std::string_view help;
};

// The help texts repeat the bounds next to them and the defaults of SettingOptions as plain words,
// so a changed range or default must be changed there too. kHelp takes these entries by index: a
// new one needs both array sizes raised and a row of its own there.
constexpr std::array<SettingOption, 4> kSettingOptions = {{
    {"--silent-after", &SettingOptions::silent_after_hours, 1, 8760,
     "  --silent-after HOURS   a tag not heard from for HOURS is silent (default 24,\n"
     "                         1 to 8760)\n"},
    {"--low-battery", &SettingOptions::low_battery_mv, 0, 5000,
     "  --low-battery MV       a tag whose battery reads below MV millivolts runs low\n"
     "                         (default 2400, 0 to 5000; 0: never)\n"},
    {"--give-up-after", &SettingOptions::give_up_after, 1, 1000,
     "  --give-up-after N      a batch gives a node up after N failed deliveries\n"
     "                         (default 20, 1 to 1000)\n"},
    {"--audit-retention", &SettingOptions::audit_retention_days, 1, 36500,
     "  --audit-retention DAYS keep the audit log's lines for DAYS days (default 90,\n"
     "                         1 to 36500)\n"},
}};

// A linear search for the exact name; the pointer returned points into the constant table, so it
// stays valid for the whole run.
const SettingOption* FindSettingOption(std::string_view name) {
  for (const SettingOption& option : kSettingOptions)
    if (option.name == name) return &option;
  return nullptr;
}

// Joins programs into one mask at compile time: the runner (2) and the server (4) give 6.
constexpr uint8_t Bits(std::initializer_list<Program> programs) {
  uint8_t bits = 0;
  for (Program p : programs) bits = static_cast<uint8_t>(bits | static_cast<uint8_t>(p));
  return bits;
}

constexpr uint8_t kAll = Bits({Program::kWindows, Program::kRunner, Program::kServer});
constexpr uint8_t kTimed = Bits({Program::kRunner, Program::kServer});

// The rows are printed in this order. The masks decide only what is listed; the parser does not
// consult them.
constexpr std::array<HelpLines, 13> kHelp = {{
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
    {kAll, kSettingOptions[0].help},
    {kAll, kSettingOptions[1].help},
    {kAll, kSettingOptions[2].help},
    {kAll, kSettingOptions[3].help},
    {kAll, "  --help                 print this help and exit\n"},
    {kAll, "  --version              print the version and exit\n"},
}};

}  // namespace

bool IsSettingOption(std::string_view name) {
  return FindSettingOption(name) != nullptr;
}

// Leaves the settings untouched unless the value passes. Signs, spaces and an empty value are
// refused because only digits count, and leading zeros use up the five places: "00024" reads as
// 24, while "000024" is refused.
bool ParseSettingOption(std::string_view name, const std::string& value, SettingOptions& settings,
                        std::string& error) {
  const SettingOption* option = FindSettingOption(name);
  if (option == nullptr) {
    error = "unknown option " + std::string(name);
    return false;
  }
  // At most five digits: every range ends below 100000.
  const bool digits = !value.empty() && value.size() <= 5 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  // The length check has already run, so std::stol cannot overflow or throw here; -1 merely stands
  // in for text that is not a number.
  const int32_t number = digits ? static_cast<int32_t>(std::stol(value)) : -1;
  if (!digits || number < option->least || number > option->most) {
    error = std::string(name) + " takes a number from " + std::to_string(option->least) + " to " +
            std::to_string(option->most) + ", not " + (value.empty() ? "nothing" : value);
    return false;
  }
  settings.*option->field = number;
  return true;
}

// The index i always stands on the word being read, and after the loop on the first word that is
// not an option. A repeated option overwrites the earlier value.
bool ParseProgramOptions(std::span<const std::string> args, ProgramOptions& options,
                         std::string& error) {
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "--") {
      // Steps over the "--" itself, so it does not appear among the arguments; any other word that
      // ends the options is kept as the first argument.
      ++i;
      break;
    }
    if (word.size() < 3 || word.substr(0, 2) != "--") break;
    std::string_view name = word;
    std::string value;
    bool has_value = false;
    // Splits at the first equals sign only, so "--trace=a=b" gives the value "a=b". The flag
    // has_value tells "--trace=" with its empty value from "--trace", which takes the next word.
    if (const std::size_t eq = word.find('='); eq != std::string_view::npos) {
      name = word.substr(0, eq);
      value = std::string(word.substr(eq + 1));
      has_value = true;
    }
    // The flags do not end the parsing: an unknown option after --help still makes the call fail,
    // with options.help already set.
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
    const bool setting = IsSettingOption(name);
    if (!setting && name != "--usb-library" && name != "--snapshot-dir" && name != "--clock" &&
        name != "--trace" && name != "--sim-dongles" && name != "--state-dir") {
      error = "unknown option " + std::string(name);
      return false;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
      // Takes the next word whatever it looks like, so "--trace --help" names a file called
      // "--help". The increment makes the loop go on behind the value.
      value = args[++i];
    }
    if (setting) {
      if (!ParseSettingOption(name, value, options.settings, error)) return false;
    } else if (name == "--usb-library") {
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
      // Three digits are enough for the upper limit and keep std::stoi within range. Text that is
      // not a number becomes 0, which the range check below refuses.
      options.sim_dongles = digits ? std::stoi(value) : 0;
      if (options.sim_dongles < 1 || options.sim_dongles > kMaxSimDongles) {
        error = "--sim-dongles takes a number from 1 to " + std::to_string(kMaxSimDongles) +
                ", not " + value;
        return false;
      }
    } else if (value == "virtual") {
      // Only --clock gets this far: the check for unknown names and the branches above have taken
      // every other name.
      options.clock = ClockChoice::kVirtual;
    } else if (value == "real") {
      options.clock = ClockChoice::kReal;
    } else {
      error = "--clock takes virtual or real, not " + value;
      return false;
    }
    // The empty-value checks come after the assignment and so cover both spellings, "--state-dir="
    // and "--state-dir" followed by an empty word.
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

std::string SettingOptionsHelp() {
  std::string text;
  for (const SettingOption& option : kSettingOptions) text += option.help;
  return text;
}

std::string ProgramOptionsHelp(Program program) {
  std::string text;
  for (const HelpLines& lines : kHelp) {
    // The server's bit 4 meets the mask 6 of the clock lines, so they are listed; the window
    // program's bit 1 does not, so they are left out.
    if ((lines.programs & static_cast<uint8_t>(program)) != 0) text += lines.text;
  }
  return text;
}

}  // namespace shelvane
