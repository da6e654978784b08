// The runner tests' harness.
#include "cli_harness.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/script.h"

namespace shelvane {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "shelvane-cli-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  EXPECT_FALSE(path_.empty()) << "no scratch folder";
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

RunnerTest::RunnerTest()
    : sim_(Simulator::MakeDefault(clock_, SimMode::kDeterministic)),
      log_(out_, false),
      host_(*sim_, clock_, log_),
      registry_(host_.registry()),
      ctx_(host_.context()),
      runner_(host_, decoder_, &clock_, sim_.get()) {
  ctx_.settings.snapshot_dir = scratch_.path();
}

Lines RunnerTest::Run(std::string_view script) {
  out_.str("");
  std::vector<ScriptLine> lines;
  ScriptError error;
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
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool MakePicture(const std::string& args, const std::string& path, const std::string& format) {
  const std::string program = SHELVANE_IMAGEMAGICK_CONVERT;
  if (program.empty() || program.find("NOTFOUND") != std::string::npos) {
    ADD_FAILURE() << "ImageMagick's convert is not installed";
    return false;
  }
  const std::string target = format.empty() ? path : format + ":" + path;
  const std::string command = "'" + program + "' " + args + " '" + target + "'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return status == 0;
}

ProgramResult RunProgram(const std::string& args, const std::string& err_file) {
  std::string command = std::string("'") + SHELVANE_CLI_PATH + "' " + args;
  command += err_file.empty() ? " 2>/dev/null" : " 2>'" + err_file + "'";
  ProgramResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return result;
  }
  std::string text;
  std::array<char, 4096> chunk{};
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = SplitLines(text);
  return result;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

}  // namespace shelvane
