// Snapshot folder and disk flush on POSIX systems: the folder follows the XDG
// base directory rules, the flush is fsync.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "registry/pan_snapshot.h"
#include "registry/pan_snapshot_platform.h"

namespace shelvane {

std::string DefaultSnapshotDir() {
  // XDG_DATA_HOME counts only when it is an absolute path.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return std::string(data_home) + "/shelvane";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : ".";
  }
  return std::string(home) + "/.local/share/shelvane";
}

bool SyncFileToDisk(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) {
    error = std::generic_category().message(errno);
    return false;
  }
  const int synced = fsync(fd);
  const int sync_errno = errno;
  close(fd);
  if (synced != 0) {
    error = std::generic_category().message(sync_errno);
    return false;
  }
  return true;
}

}  // namespace shelvane
