// The file calls of the snapshot writer, one per step of its safe write, so
// that a test can make any step fail. pan_snapshot_posix.cpp and
// pan_snapshot_windows.cpp give the platform's own.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "registry/pan_snapshot.h"

namespace shelvane {

// Each call returns false with the system's error text in `error`. Names are
// UTF-8. One file at a time is open for writing, from Create to Close.
class SnapshotFiles {
 public:
  virtual ~SnapshotFiles() = default;
  // Creates the folder and its parents when missing.
  virtual bool MakeFolder(const std::string& dir, std::string& error) = 0;
  // The bytes of `path` from `offset` on; none when the file does not exist
  // or is shorter.
  virtual bool ReadFrom(const std::string& path, std::uint64_t offset, std::vector<uint8_t>& tail,
                        std::string& error) = 0;
  // Opens `path` for writing, emptied or new.
  virtual bool Create(const std::string& path, std::string& error) = 0;
  virtual bool Write(std::span<const uint8_t> bytes, std::string& error) = 0;
  // Pushes the open file's bytes to the disk.
  virtual bool Flush(std::string& error) = 0;
  virtual bool Close(std::string& error) = 0;
  // Puts `from` in the place of `to` in one step.
  virtual bool Replace(const std::string& from, const std::string& to, std::string& error) = 0;
  // Makes the folder's new entry durable.
  virtual bool FlushFolder(const std::string& dir, std::string& error) = 0;
  // Removes a file, if it is there; errors are not reported.
  virtual void Remove(const std::string& path) = 0;
};

std::unique_ptr<SnapshotFiles> PlatformSnapshotFiles();

// What the POSIX and the Windows files share: their C calls on a file
// descriptor set errno, and a write may take the bytes a part at a time.
inline std::string ErrnoText(int number) {
  return std::generic_category().message(number);
}

// True for a call that returned 0; else false with errno's text in `error`.
inline bool ZeroOrErrno(int result, std::string& error) {
  if (result == 0) return true;
  error = ErrnoText(errno);
  return false;
}

// Writes all of `bytes` through `put(bytes)`, the platform's write on the
// open file, which returns how many bytes it took or a negative number with
// errno set. A write that a signal interrupted is made again.
template <typename Put>
bool WriteAll(std::span<const uint8_t> bytes, Put put, std::string& error) {
  while (!bytes.empty()) {
    const auto taken = put(bytes);
    if (taken < 0 && errno == EINTR) continue;
    if (taken <= 0) {
      error = taken < 0 ? ErrnoText(errno) : std::string("nothing written");
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(taken));
  }
  return true;
}

// Writes the snapshot as the first 4096 bytes of the file at `path`, keeping
// whatever an existing file holds past them. The new content goes to a
// temporary file beside it, which is flushed and then renamed over the old
// one, and the folder is flushed: at every moment the file is either the old
// one or the new one, whole. On a failure the old file stays as it was and
// the temporary file is removed.
bool WriteSnapshotFile(SnapshotFiles& files, const std::string& path, const PanSnapshot& snapshot,
                       std::string& error);

}  // namespace shelvane
