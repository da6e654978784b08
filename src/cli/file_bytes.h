// Whole files of the runner's sub-commands and verbs, with UTF-8 names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shelvane {

bool ReadFileBytes(const std::string& path, std::string& bytes);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace shelvane
