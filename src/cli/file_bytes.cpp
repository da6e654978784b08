// Whole-file reads and writes of the runner.
#include "cli/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace shelvane {

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  // Going through u8string makes the path read as UTF-8 on every platform; a plain narrow string
  // would be taken in the ANSI code page on Windows.
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())),
                    std::ios::binary | std::ios::trunc);
  // A failed open needs no test of its own: writing to the failed stream does nothing and the
  // final check returns false.
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace shelvane
