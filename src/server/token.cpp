// Making and reading the API token.
#include "server/token.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace shelvane {
namespace {

// Accepts exactly the form NewToken makes: 64 lower-case hexadecimal digits. Upper case is refused
// too, and LoadOrMakeToken then replaces the file.
bool ValidToken(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string NewToken() {
  // std::random_device draws from the system's source (getrandom, or
  // BCryptGenRandom on Windows).
  std::random_device source;
  std::string text;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    // Each draw gives 32 bits, written as 8 digits with the lowest four bits first: 0x1234abcd
    // becomes "dcba4321". Eight draws make the 64 digits.
    const uint32_t word = source();
    for (int k = 0; k < 8; ++k) text.push_back(kDigits[(word >> (k * 4)) & 0xF]);
  }
  return text;
}

bool WriteOwnerOnly(const std::filesystem::path& path, const std::string& text) {
#ifndef _WIN32
  // O_EXCL makes the call fail when the file exists, so a caller must remove an old one first. The
  // mode applies from creation on, so there is no moment with wider rights.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const std::string line = text + "\n";
  // A short write counts as a failure, and the file is closed either way.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const bool closed = ::close(fd) == 0;
  return written && closed;
#else
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text << "\n";
  return static_cast<bool>(file.flush());
#endif
}

}  // namespace

// `token` is set only on the paths that return true.
bool LoadOrMakeToken(const std::string& state_dir, std::string& token, std::string& error) {
  std::error_code ec;
  const std::filesystem::path dir(state_dir);
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    error = "cannot make the state folder " + state_dir;
    return false;
  }
  // The store and the token live here: a folder that cannot be written ends
  // the start now rather than at the first write.
  const std::filesystem::path probe = dir / ".write-probe";
  {
    std::ofstream file(probe, std::ios::binary | std::ios::trunc);
    file << "probe";
    // The stream buffers, so a write error may show only at the flush.
    if (!file.flush()) {
      error = "cannot write in the state folder " + state_dir;
      return false;
    }
  }
  // The block above has closed the probe by now; Windows does not delete a file that is open this
  // way.
  std::filesystem::remove(probe, ec);
  const std::filesystem::path path = dir / "api-token";
  if (std::filesystem::exists(path, ec)) {
    std::ifstream file(path, std::ios::binary);
    std::string text;
    std::getline(file, text);
    // An empty file ends with eof set and goes on to be replaced as damaged. A file that cannot be
    // opened fails without eof and is reported, so its token is not thrown away.
    if (!file && !file.eof()) {
      error = "cannot read " + path.string();
      return false;
    }
    if (ValidToken(text)) {
#ifndef _WIN32
      ::chmod(path.c_str(), 0600);
#endif
      token = text;
      return true;
    }
    // A damaged token file is replaced.
    std::filesystem::remove(path, ec);
  }
  const std::string made = NewToken();
  if (!WriteOwnerOnly(path, made)) {
    error = "cannot write the token file " + path.string() + " (is the state folder writable?)";
    return false;
  }
  token = made;
  return true;
}

}  // namespace shelvane
