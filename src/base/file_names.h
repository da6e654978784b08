// File and folder names are UTF-8 in the logic like every other text. This is
// where they become the paths of the file calls of std::filesystem, in the
// platform's own encoding (wide characters on Windows, bytes as they are
// elsewhere).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace shelvane {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace shelvane
