// The runner tests' harness, POSIX half: the scratch folder, ImageMagick and
// the built program through the shell.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "cli_harness.h"

namespace shelvane {

// Runs external programs for the tests by composing one shell line at a time and reading back the
// exit status and, for the built program, its standard output. mkdtemp fills in the X's in place,
// hence the writable, null-terminated buffer; if it fails, path_ stays empty and the test is
// marked failed.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "shelvane-cli-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  EXPECT_FALSE(path_.empty()) << "no scratch folder";
}

bool MakePicture(const std::string& args, const std::string& path, const std::string& format) {
  const std::string program = SHELVANE_IMAGEMAGICK_CONVERT;
  if (program.empty() || program.find("NOTFOUND") != std::string::npos) {
    ADD_FAILURE() << "ImageMagick's convert is not installed";
    return false;
  }
  const std::string target = format.empty() ? path : format + ":" + path;
  // The program and target are quoted, but args goes in as written, so the shell splits it and
  // strips the quotes the tests put there.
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
  // A program ended by a signal has no exit status of its own and gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = SplitLines(text);
  return result;
}

}  // namespace shelvane
