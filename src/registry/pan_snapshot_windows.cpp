// Snapshot folder and files on Windows: the snapshots go to the root of drive
// D; the safe write's flush is _commit, and the replacement is MoveFileEx with
// write-through, which makes the folder's new entry durable as well.
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/windows_text.h"
#include "registry/pan_snapshot.h"
#include "registry/pan_snapshot_platform.h"

namespace shelvane {
namespace {

// File names are UTF-8; the wide file calls take them whole.
std::wstring Wide(const std::string& utf8) {
  return WideFrom(utf8, CP_UTF8);
}

class WindowsSnapshotFiles final : public SnapshotFiles {
 public:
  ~WindowsSnapshotFiles() override {
    if (fd_ >= 0) _close(fd_);
  }

  bool MakeFolder(const std::string& dir, std::string& error) override {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(Wide(dir)), ec);
    if (ec) error = ec.message();
    return !ec;
  }

  bool ReadFrom(const std::string& path, std::uint64_t offset, std::vector<uint8_t>& tail,
                std::string& error) override {
    tail.clear();
    int fd = -1;
    const errno_t opened =
        _wsopen_s(&fd, Wide(path).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, _S_IREAD);
    if (opened != 0) {
      if (opened == ENOENT) return true;
      error = ErrnoText(opened);
      return false;
    }
    bool ok = _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0;
    uint8_t chunk[4096];
    while (ok) {
      const int got = _read(fd, chunk, sizeof chunk);
      if (got < 0) ok = false;
      if (got <= 0) break;
      tail.insert(tail.end(), chunk, chunk + got);
    }
    if (!ok) error = ErrnoText(errno);
    _close(fd);
    return ok;
  }

  bool Create(const std::string& path, std::string& error) override {
    const errno_t opened =
        _wsopen_s(&fd_, Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYRW,
                  _S_IREAD | _S_IWRITE);
    if (opened != 0) {
      fd_ = -1;
      error = ErrnoText(opened);
    }
    return fd_ >= 0;
  }

  bool Write(std::span<const uint8_t> bytes, std::string& error) override {
    return WriteAll(
        bytes,
        [this](std::span<const uint8_t> part) {
          return _write(fd_, part.data(), static_cast<unsigned>(part.size()));
        },
        error);
  }

  bool Flush(std::string& error) override { return ZeroOrErrno(_commit(fd_), error); }

  bool Close(std::string& error) override {
    const int closed = _close(fd_);
    fd_ = -1;
    return ZeroOrErrno(closed, error);
  }

  bool Replace(const std::string& from, const std::string& to, std::string& error) override {
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    error = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }

  // MoveFileEx with MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
  bool FlushFolder(const std::string&, std::string&) override { return true; }

  void Remove(const std::string& path) override { _wremove(Wide(path).c_str()); }

 private:
  int fd_ = -1;
};

}  // namespace

std::string DefaultSnapshotDir() {
  return "d:\\";
}

std::unique_ptr<SnapshotFiles> PlatformSnapshotFiles() {
  return std::make_unique<WindowsSnapshotFiles>();
}

}  // namespace shelvane
