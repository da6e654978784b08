// Shared pieces of the runner tests: a runner on the deterministic simulator
// whose output lines a test can read back, a scratch folder, pictures made by
// ImageMagick, and the built program.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console_log.h"
#include "cli/runner.h"
#include "host/host.h"
#include "link/clock.h"
#include "link/context.h"
#include "picture_qt/qt_picture_decoder.h"
#include "registry/registry.h"
#include "sim/simulator.h"

namespace shelvane {

using Lines = std::vector<std::string>;

// A folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The runner as shelvane-cli builds it on the simulator with the virtual clock.
class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest();

  // Runs the script's lines and returns the output lines they produced.
  Lines Run(std::string_view script);
  // Runs the script and returns only the lines from the first one equal to
  // `from` on (all of them when `from` is empty); fails when none is.
  Lines RunFrom(std::string_view script, std::string_view from);

  ScratchDir scratch_;
  ManualClock clock_;
  std::unique_ptr<Simulator> sim_;
  std::ostringstream out_;
  ConsoleOperatorLog log_;
  Host host_;
  Registry& registry_;
  Context& ctx_;
  QtPictureDecoder decoder_;
  ScriptRunner runner_;
};

// Splits output into its lines (the last line feed ends the last line).
Lines SplitLines(const std::string& text);

// shelvane-cli's entry run in this process, with what it wrote.
struct CliResult {
  int exit_code = -1;
  Lines out;
  std::string err;
};
CliResult Cli(const std::vector<std::string>& args, std::istream& in);
CliResult Cli(const std::vector<std::string>& args, const std::string& input = "");

// Runs ImageMagick's convert with `args` and the output file `path` after
// them, written in `format` ("BMP3", "JPEG"...; empty: by the file's name);
// false when it failed or is not installed.
bool MakePicture(const std::string& args, const std::string& path, const std::string& format = "");

struct ProgramResult {
  int exit_code = -1;
  Lines out;
};
// Runs the built shelvane-cli with `args` (passed to the shell as written) and
// collects its standard output; standard error goes to `err_file` when given.
ProgramResult RunProgram(const std::string& args, const std::string& err_file = "");

std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace shelvane
