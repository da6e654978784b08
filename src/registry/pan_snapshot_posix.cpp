// Snapshot folder and files on POSIX systems: the folder follows the XDG base
// directory rules; the safe write's flushes are fsync of the file and of its
// folder, the replacement is rename.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "registry/pan_snapshot.h"
#include "registry/pan_snapshot_platform.h"

namespace shelvane {
namespace {

// Supplies the file steps that WriteSnapshotFile runs in order, and the folder the snapshots go to
// by default. Create, Write, Flush and Close share one descriptor, fd_, so they must be called in
// that order. ReadFrom and FlushFolder open and close descriptors of their own and leave fd_
// alone.
class PosixSnapshotFiles final : public SnapshotFiles {
 public:
  ~PosixSnapshotFiles() override {
    // Covers an object destroyed between Create and Close; Close sets fd_ to -1, so nothing is
    // closed twice.
    if (fd_ >= 0) close(fd_);
  }

  bool MakeFolder(const std::string& dir, std::string& error) override {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) error = ec.message();
    return !ec;
  }

  bool ReadFrom(const std::string& path, std::uint64_t offset, std::vector<uint8_t>& tail,
                std::string& error) override {
    tail.clear();
    // Not blocking, so that a FIFO in the file's place cannot hold the program.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // A missing file is no failure: the tail stays empty and the first snapshot is written
      // without one.
      if (errno == ENOENT) return true;
      error = ErrnoText(errno);
      return false;
    }
    struct stat status {};
    // open also succeeds on a directory or a device, so the type is checked on the descriptor
    // itself.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      error = "not a regular file";
      close(fd);
      return false;
    }
    bool ok = true;
    uint8_t chunk[4096];
    for (off_t at = static_cast<off_t>(offset);;) {
      // With offset 4096, a 5000-byte file gives 904 bytes and then 0, which ends the loop; a file
      // of 4096 bytes or fewer gives 0 at once.
      const ssize_t got = pread(fd, chunk, sizeof chunk, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = ErrnoText(errno);
        ok = false;
        break;
      }
      if (got == 0) break;
      tail.insert(tail.end(), chunk, chunk + got);
      at += got;
    }
    close(fd);
    return ok;
  }

  bool Create(const std::string& path, std::string& error) override {
    // O_TRUNC discards what an interrupted earlier write left under the temporary name.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error = ErrnoText(errno);
    return fd_ >= 0;
  }

  bool Write(std::span<const uint8_t> bytes, std::string& error) override {
    return WriteAll(
        bytes,
        [this](std::span<const uint8_t> part) { return write(fd_, part.data(), part.size()); },
        error);
  }

  bool Flush(std::string& error) override { return ZeroOrErrno(fsync(fd_), error); }

  bool Close(std::string& error) override {
    const int closed = close(fd_);
    // Forgotten even when close failed, because closing the same number again could hit a
    // descriptor opened since.
    fd_ = -1;
    return ZeroOrErrno(closed, error);
  }

  bool Replace(const std::string& from, const std::string& to, std::string& error) override {
    return ZeroOrErrno(rename(from.c_str(), to.c_str()), error);
  }

  bool FlushFolder(const std::string& dir, std::string& error) override {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      error = ErrnoText(errno);
      return false;
    }
    const int synced = fsync(fd);
    // Saved first, since close may overwrite errno.
    const int sync_errno = errno;
    close(fd);
    if (synced != 0) error = ErrnoText(sync_errno);
    return synced == 0;
  }

  void Remove(const std::string& path) override { unlink(path.c_str()); }

 private:
  int fd_ = -1;
};

}  // namespace

std::string DefaultSnapshotDir() {
  // XDG_DATA_HOME counts only when it is an absolute path.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // "/data" gives "/data/shelvane"; an unset, empty or relative value falls through to the home
  // folder.
  if (data_home != nullptr && data_home[0] == '/') return std::string(data_home) + "/shelvane";
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; the user's password entry is asked next, and without one the
  // path starts at the current folder.
  if (home == nullptr || home[0] == '\0') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : ".";
  }
  return std::string(home) + "/.local/share/shelvane";
}

std::unique_ptr<SnapshotFiles> PlatformSnapshotFiles() {
  return std::make_unique<PosixSnapshotFiles>();
}

}  // namespace shelvane
