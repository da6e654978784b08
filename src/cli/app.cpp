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
#include "cli/runner.h"
#include "cli/script.h"
#include "cli/state_commands.h"
#include "cli/verbs.h"
#include "host/backend.h"
#include "host/options.h"
#include "picture_qt/qt_picture_decoder.h"
#include "registry/registry.h"

namespace shelvane {
namespace {

constexpr std::string_view kUsage =
    "Usage: shelvane-cli [OPTIONS] SCRIPT          (SCRIPT - reads standard input)\n"
    "       shelvane-cli [OPTIONS] convert [--threshold N] [--preview PNG] PICTURE FRAME\n";

constexpr std::string_view kUsageTail =
    "\n"
    "Runs the operator's actions of SCRIPT, one per line, on the built-in gateway\n"
    "simulator or on the dongles of a vendor USB library, and prints what the\n"
    "operator would see. convert packs a BMP or JPEG picture into the 4736-byte\n"
    "image of a 2.9-inch tag. backup and restore save and put back the state folder\n"
    "(shelvane.db and the PAN snapshots) as one archive; export-tags and import-tags\n"
    "write and read the tag inventory as CSV.\n"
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
    out << kUsage << kStateCommandsUsage << kUsageTail << ProgramOptionsHelp(Program::kRunner);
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
  if (!options.arguments.empty() && IsStateCommand(options.arguments.front())) {
    return RunStateCommand(options, in, out, err);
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

  Backend::Failure failure = Backend::Failure::kNone;
  const std::unique_ptr<Backend> backend = Backend::Make(options, failure, error);
  if (failure == Backend::Failure::kVendorLibrary) {
    err << "shelvane-cli: " << error << "\n";
    return kExitCannotStart;
  }
  if (failure == Backend::Failure::kTraceFile) {
    err << "shelvane-cli: cannot write the trace file " << options.trace_file << "\n";
    return kExitCannotStart;
  }

  Registry registry;
  ConsoleOperatorLog log(out, options.status_log);
  Context ctx{registry, backend->usb(), log, backend->clock(), Settings{}};
  ctx.settings.snapshot_dir = options.snapshot_dir;
  QtPictureDecoder decoder;
  ScriptRunner runner(ctx, decoder, backend->manual_clock(), backend->simulator());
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
