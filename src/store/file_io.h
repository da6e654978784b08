// Whole-file reads and writes with UTF-8 names, for the store's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace shelvane {

std::filesystem::path Utf8Path(const std::string& utf8);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// Writes a sibling file, flushes it and renames it over `path`.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace shelvane
