// A plain tar (ustar) archive of a few regular files, written and read whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shelvane {

struct ArchiveFile {
  std::string name;  // at most 100 bytes, no folders
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> WriteTar(const std::vector<ArchiveFile>& files, int64_t mtime_s);
// False with `error` set for a truncated or damaged archive.
bool ReadTar(const std::vector<uint8_t>& archive, std::vector<ArchiveFile>& files,
             std::string& error);

}  // namespace shelvane
