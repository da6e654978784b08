// The state folder's lock as flock(2) on DIR/lock: released by the kernel
// when the program ends in any way.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "store/state_lock.h"

namespace shelvane {

std::unique_ptr<StateLock> StateLock::Take(const std::string& state_dir, std::string& error) {
  std::error_code code;
  std::filesystem::create_directories(state_dir, code);
  const std::string path = state_dir + "/lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open " + path;
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    error = "the state folder " + state_dir + " is in use by another program";
    return nullptr;
  }
  std::unique_ptr<StateLock> lock(new StateLock());
  lock->fd_ = fd;
  return lock;
}

StateLock::~StateLock() {
  ::close(fd_);
}

}  // namespace shelvane
