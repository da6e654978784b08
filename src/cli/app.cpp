// Start-up of shelvane-cli: options, the USB backend, the clock, the trace,
// then the script line by line.
#include "cli/app.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/file_name.h"
#include "cli/console_log.h"
#include "cli/runner.h"
#include "cli/script.h"
#include "cli/state_commands.h"
#include "cli/verbs.h"
#include "host/host.h"
#include "host/options.h"
#include "picture_qt/qt_picture_decoder.h"
#include "store/program_state.h"

namespace shelvane {
namespace {

constexpr std::string_view kUsage =
    "Usage: shelvane-cli [OPTIONS] SCRIPT          (SCRIPT - reads standard input)\n"
    "       shelvane-cli [OPTIONS] convert [--threshold N] [--preview PNG] PICTURE FRAME\n"
    "       shelvane-cli [OPTIONS] convert [--threshold N] [--dither MODE] [--fit "
    "crop|scale|stretch]\n"
    "                    [--rotate DEG] [--screen 2.1|2.9|4.2] [--preview PNG] PICTURE FRAME\n"
    "       shelvane-cli [OPTIONS] render --template T.json [--fields F.json] [--screen S]\n"
    "                    [--dither MODE] [--fonts DIR] PREVIEW.png [FRAME]\n";

constexpr std::string_view kUsageTail =
    "\n"
    "Runs the operator's actions of SCRIPT, one per line, on the built-in gateway\n"
    "simulator or on the dongles of a vendor USB library, and prints what the\n"
    "operator would see. convert packs a BMP or JPEG picture into the 4736-byte\n"
    "image of a 2.9-inch tag; with the new options it makes a BMP, JPEG, PNG or GIF\n"
    "picture for any screen with dithering (threshold, floyd-steinberg, atkinson,\n"
    "ordered), a fit and a rotation. render draws a label template with its fields.\n"
    "backup and restore save and put back the state folder\n"
    "(shelvane.db and the PAN snapshots) as one archive; export-tags and import-tags\n"
    "write and read the tag inventory as CSV.\n"
    "\n"
    "Options:\n";

// A script larger than this is refused rather than read without end.
constexpr std::size_t kScriptLimit = 64u << 20;
constexpr const char* kScriptTooLarge = "larger than 64 MiB";

std::string SystemReason() {
  return errno != 0 ? std::generic_category().message(errno) : std::string("unknown error");
}

// Reads at most one byte past the limit, so that an endless source ends too.
// False with the reason when the source fails or is too large.
bool ReadScript(std::istream& in, std::string& text, std::string& reason) {
  text.clear();
  std::array<char, 1 << 16> chunk{};
  errno = 0;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (text.size() > kScriptLimit) {
      reason = kScriptTooLarge;
      return false;
    }
  }
  // Standard input reads through C's stdin, whose error the stream does not
  // keep: a folder given as standard input reads as empty otherwise.
  if (in.bad() || (&in == &std::cin && std::ferror(stdin) != 0)) {
    reason = SystemReason();
    return false;
  }
  return true;
}

// Only a regular file is read, so that a folder, a FIFO or a device is refused
// before it is opened.
bool ReadScriptFile(const std::string& name, std::string& text, std::string& reason) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(FilePath(name), ec);
  if (!std::filesystem::exists(status)) {
    reason = ec ? ec.message() : std::generic_category().message(ENOENT);
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    reason = "not a regular file";
    return false;
  }
  if (std::filesystem::file_size(FilePath(name), ec) > kScriptLimit) {
    reason = kScriptTooLarge;
    return false;
  }
  errno = 0;
  std::ifstream file(FilePath(name), std::ios::binary);
  if (!file) {
    reason = SystemReason();
    return false;
  }
  return ReadScript(file, text, reason);
}

// True while everything written so far reached the output and the trace; else
// the reason is told on `err`.
bool WritesHeld(std::ostream& out, std::ostream& err, Backend& backend) {
  errno = 0;
  out.flush();
  if (!out) {
    err << "shelvane-cli: cannot write the output: " << SystemReason() << "\n";
    return false;
  }
  std::string reason;
  if (!backend.FlushTrace(reason)) {
    err << "shelvane-cli: cannot write the trace file: " << reason << "\n";
    return false;
  }
  return true;
}

// Where a line's number is reported: the script's name, "-" for standard input.
void ReportBadLine(std::ostream& err, const std::string& script, int line,
                   const std::string& reason) {
  err << script << ":" << line << ": " << reason << "\n";
}

// A script line as the audit log keeps it: "add-node ieee=... number=3".
std::string ActionText(const ScriptLine& line) {
  std::string text = line.verb;
  for (const auto& [key, value] : line.args) text += " " + key + "=" + value;
  return text;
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
    out << kUsage << kStateCommandsUsage << kUsageTail << ProgramOptionsHelp(Program::kRunner)
        << VerbsHelp();
    return kExitOk;
  }
  if (options.version) {
    out << "shelvane-cli " << SHELVANE_VERSION << "\n";
    return kExitOk;
  }
  if (!options.arguments.empty() && options.arguments.front() == "render") {
    return RunRender(std::span(options.arguments).subspan(1), err);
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
  std::string reason;
  if (script_name == "-") {
    if (!ReadScript(in, text, reason)) {
      err << "shelvane-cli: cannot read the script from standard input: " << reason << "\n";
      return kExitCannotStart;
    }
  } else if (!ReadScriptFile(script_name, text, reason)) {
    err << "shelvane-cli: cannot read the script " << script_name << ": " << reason << "\n";
    return kExitCannotStart;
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

  // On wall-clock time the lines come as the session goes: each is flushed.
  ConsoleOperatorLog log(out, options.status_log, !options.UsesVirtualClock());
  Backend::Failure failure = Backend::Failure::kNone;
  const std::unique_ptr<Host> host = Host::FromOptions(options, log, failure, error);
  if (failure == Backend::Failure::kVendorLibrary) {
    err << "shelvane-cli: " << error << "\n";
    return kExitCannotStart;
  }
  if (failure == Backend::Failure::kTraceFile) {
    err << "shelvane-cli: cannot write the trace file " << options.trace_file << ": " << error
        << "\n";
    return kExitCannotStart;
  }

  // The tag inventory always; the store only with a state folder.
  const std::unique_ptr<ProgramState> state =
      ProgramState::Make(options.state_dir, *host, "runner", error);
  if (!state) {
    err << "shelvane-cli: " << error << "\n";
    return kExitCannotStart;
  }

  QtPictureDecoder decoder;
  ScriptRunner runner(*host, decoder, host->backend()->manual_clock(),
                      host->backend()->simulator());
  runner.SetNotes(err);
  const TagInventory& inventory = state->inventory();
  runner.SetShownFrames(
      [&inventory](const GatewayEntry&, const NodeEntry& node) -> std::optional<Sha256Digest> {
        const TagState* tag = inventory.Current(node.ieee_addr);
        if (tag == nullptr || !tag->shown || tag->shown_kind != ContentKind::kImage) {
          return std::nullopt;
        }
        return tag->shown_sha256;
      });
  for (const ScriptLine& line : lines) {
    if (line.verb != "run") state->Action(ActionText(line));
    const bool done = runner.Execute(line, error);
    if (!WritesHeld(out, err, *host->backend())) return kExitCannotStart;
    if (!done) {
      ReportBadLine(err, script_name, line.number, error);
      return runner.picture_refused() ? kExitCannotStart : kExitBadLine;
    }
  }
  return WritesHeld(out, err, *host->backend()) ? kExitOk : kExitCannotStart;
}

}  // namespace shelvane
