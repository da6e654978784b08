// Start-up of shelvane-cli: options, the USB backend, the clock, the trace,
// then the script line by line.
#include "cli/app.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "base/file_name.h"
#include "cli/console_log.h"
#include "cli/options.h"
#include "cli/runner.h"
#include "cli/script.h"
#include "cli/verbs.h"
#include "link/usb_trace.h"
#include "link/vendor_library.h"
#include "registry/registry.h"
#include "sim/simulator.h"
#include "ui/qt/picture_decoder.h"

namespace shelvane {
namespace {

constexpr std::string_view kUsage =
    "Usage: shelvane-cli [OPTIONS] SCRIPT          (SCRIPT - reads standard input)\n"
    "       shelvane-cli [OPTIONS] convert [--threshold N] [--preview PNG] PICTURE FRAME\n"
    "\n"
    "Runs the operator's actions of SCRIPT, one per line, on the built-in gateway\n"
    "simulator or on the dongles of a vendor USB library, and prints what the\n"
    "operator would see. convert packs a BMP or JPEG picture into the 4736-byte\n"
    "image of a 2.9-inch tag.\n"
    "\n"
    "Options:\n";

bool ReadWhole(std::istream& in, std::string& text) {
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Where a line's number is reported: the script's name, "-" for standard input.
void ReportBadLine(std::ostream& err, const std::string& script, int line,
                   const std::string& reason) {
  err << script << ":" << line << ": " << reason << "\n";
}

}  // namespace

int RunCli(std::span<const std::string> args, std::istream& in, std::ostream& out,
           std::ostream& err) {
  ProgramOptions options;
  std::string error;
  if (!ParseProgramOptions(args, options, error)) {
    err << "shelvane-cli: " << error << "\n"
        << "Try shelvane-cli --help.\n";
    return kExitCannotStart;
  }
  if (options.help) {
    out << kUsage << kProgramOptionsHelp;
    return kExitOk;
  }
  if (options.version) {
    out << "shelvane-cli " << SHELVANE_VERSION << "\n";
    return kExitOk;
  }
  if (!options.arguments.empty() && options.arguments.front() == "convert") {
    QtPictureDecoder decoder;
    return RunConvert(std::span(options.arguments).subspan(1), decoder, out, err);
  }
  if (options.arguments.size() != 1) {
    err << "shelvane-cli: " << (options.arguments.empty() ? "no script given" : "one script only")
        << "\n"
        << "Try shelvane-cli --help.\n";
    return kExitCannotStart;
  }

  const std::string& script_name = options.arguments.front();
  std::string text;
  if (script_name == "-") {
    if (!ReadWhole(in, text)) {
      err << "shelvane-cli: cannot read the script from standard input\n";
      return kExitCannotStart;
    }
  } else {
    std::ifstream file(FilePath(script_name), std::ios::binary);
    if (!file || !ReadWhole(file, text)) {
      err << "shelvane-cli: cannot read the script " << script_name << "\n";
      return kExitCannotStart;
    }
  }
  std::vector<ScriptLine> lines;
  ScriptError script_error;
  if (!ParseScript(text, lines, script_error)) {
    ReportBadLine(err, script_name, script_error.line, script_error.reason);
    return kExitBadLine;
  }
  if (!options.UsesSimulator()) {
    for (const ScriptLine& line : lines) {
      if (IsSimulatorVerb(line.verb)) {
        ReportBadLine(err, script_name, line.number, line.verb + " needs the built-in simulator");
        return kExitBadLine;
      }
    }
  }

  std::unique_ptr<ManualClock> manual_clock;
  std::unique_ptr<SteadyClock> steady_clock;
  Clock* clock = nullptr;
  if (options.UsesVirtualClock()) {
    manual_clock = std::make_unique<ManualClock>();
    clock = manual_clock.get();
  } else {
    steady_clock = std::make_unique<SteadyClock>();
    clock = steady_clock.get();
  }

  std::unique_ptr<Simulator> sim;
  std::unique_ptr<UsbLibrary> vendor;
  UsbLibrary* usb = nullptr;
  if (options.UsesSimulator()) {
    sim = Simulator::MakeDefault(
        *clock, options.UsesVirtualClock() ? SimMode::kDeterministic : SimMode::kRealTime);
    usb = sim.get();
  } else {
    vendor = LoadVendorLibrary(options.usb_library, error);
    if (vendor == nullptr) {
      err << "shelvane-cli: " << error << "\n";
      return kExitCannotStart;
    }
    usb = vendor.get();
  }

  std::ofstream trace_file;
  std::unique_ptr<TracingUsbLibrary> trace;
  if (!options.trace_file.empty()) {
    trace_file.open(FilePath(options.trace_file), std::ios::binary | std::ios::trunc);
    if (!trace_file) {
      err << "shelvane-cli: cannot write the trace file " << options.trace_file << "\n";
      return kExitCannotStart;
    }
    trace = std::make_unique<TracingUsbLibrary>(*usb, trace_file);
    usb = trace.get();
  }

  Registry registry;
  ConsoleOperatorLog log(out, options.status_log);
  Context ctx{registry, *usb, log, *clock, Settings{}};
  ctx.settings.snapshot_dir = options.snapshot_dir;
  QtPictureDecoder decoder;
  ScriptRunner runner(ctx, decoder, manual_clock.get(), sim.get());
  for (const ScriptLine& line : lines) {
    const bool done = runner.Execute(line, error);
    out.flush();
    if (!done) {
      ReportBadLine(err, script_name, line.number, error);
      return kExitBadLine;
    }
  }
  return kExitOk;
}

}  // namespace shelvane
