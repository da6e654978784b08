// File helpers of the store.
#include "store/file_io.h"

#include <fstream>
#include <iterator>

namespace shelvane {

// Turns UTF-8 names into paths through char8_t, which std::filesystem reads as UTF-8 on each
// platform, and moves whole files between disk and byte vectors.
std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path target = Utf8Path(path);
  std::filesystem::path temporary = target;
  // A sibling is on the same file system as the target, so the rename can replace it in one step.
  temporary += ".part";
  {
    // The inner scope closes the file before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return false;
  }
  std::error_code code;
  std::filesystem::rename(temporary, target, code);
  return !code;
}

}  // namespace shelvane
