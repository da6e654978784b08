// UTF-8 names and std::filesystem paths, through the char8_t forms of the
// standard library, which convert on Windows and pass the bytes elsewhere.
#include "base/file_names.h"

namespace shelvane {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace shelvane
