// The runner tests' harness: the parts that do not depend on the system.
#include "cli_harness.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/file_name.h"
#include "cli/app.h"
#include "cli/script.h"

namespace shelvane {

// Runs scripts and command lines inside the test process and hands their output back as lines. A
// fixture wires simulator, log, host and runner together; Run parses a script, executes it line by
// line and splits what the log wrote to the shared stream. Cli instead calls the program's entry
// with streams of its own. The scratch folder goes away here with its contents, and a failed
// removal is ignored because a destructor must not throw.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Members are built in the order the class declares them, and each initializer uses earlier ones:
// the simulator needs the clock, the host needs the simulator and log, and the two references
// point into the host. Reordering the declarations would break this.
RunnerTest::RunnerTest()
    : sim_(Simulator::MakeDefault(clock_, SimMode::kDeterministic)),
      log_(out_, false),
      host_(*sim_, clock_, log_),
      registry_(host_.registry()),
      ctx_(host_.context()),
      runner_(host_, decoder_, &clock_, sim_.get()) {
  ctx_.settings.snapshot_dir = scratch_.path();
}

CliResult Cli(const std::vector<std::string>& args, std::istream& in) {
  std::ostringstream out;
  std::ostringstream err;
  CliResult result;
  result.exit_code = RunCli(args, in, out, err);
  result.out = SplitLines(out.str());
  result.err = err.str();
  return result;
}

CliResult Cli(const std::vector<std::string>& args, const std::string& input) {
  std::istringstream in(input);
  return Cli(args, in);
}

Lines RunnerTest::Run(std::string_view script) {
  // Drops the output of an earlier Run; the simulator, clock and registry keep their state between
  // runs.
  out_.str("");
  std::vector<ScriptLine> lines;
  ScriptError error;
  // A script that does not parse is not executed at all, whereas a line failing later stops the
  // run but still returns the output so far.
  if (!ParseScript(script, lines, error)) {
    ADD_FAILURE() << "line " << error.line << ": " << error.reason;
    return {};
  }
  for (const ScriptLine& line : lines) {
    std::string reason;
    if (!runner_.Execute(line, reason)) {
      ADD_FAILURE() << "line " << line.number << ": " << reason;
      break;
    }
  }
  return SplitLines(out_.str());
}

Lines RunnerTest::RunFrom(std::string_view script, std::string_view from) {
  Lines lines = Run(script);
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (*it == from) return Lines(it, lines.end());
  }
  ADD_FAILURE() << "no line \"" << from << "\" in the output";
  return lines;
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Text after the last line feed still counts as a line: "a\n\nb" gives "a", "" and "b", while
    // "a\n" gives just "a".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  // A file that cannot be opened yields an empty vector, not a failure.
  std::ifstream file(FilePath(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

}  // namespace shelvane
