// File names inside the programs are UTF-8 text. FilePath makes the path the
// file calls take from one: on Windows it reaches the wide file calls intact
// instead of passing through the ANSI code page, which holds few names
// beyond ASCII; elsewhere the bytes stay as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace shelvane {

inline std::filesystem::path FilePath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The way back: a path as UTF-8 text.
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace shelvane
