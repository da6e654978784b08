// Snapshot folder and disk flush on Windows: the snapshots go to the root of
// drive D, and _commit pushes the file's buffers to the disk.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "registry/pan_snapshot.h"
#include "registry/pan_snapshot_platform.h"

namespace shelvane {

std::string DefaultSnapshotDir() {
  return "d:\\";
}

bool SyncFileToDisk(const std::string& path, std::string& error) {
  const int fd = _open(path.c_str(), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    error = std::generic_category().message(errno);
    return false;
  }
  const int committed = _commit(fd);
  const int commit_errno = errno;
  _close(fd);
  if (committed != 0) {
    error = std::generic_category().message(commit_errno);
    return false;
  }
  return true;
}

}  // namespace shelvane
