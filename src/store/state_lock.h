// One program at a time writes a state folder: the one holding the lock on
// DIR/lock. A backup or an export reads without it.
#pragma once

#include <memory>
#include <string>

namespace shelvane {

class StateLock {
 public:
  // Null with `error` set when another program holds the folder.
  static std::unique_ptr<StateLock> Take(const std::string& state_dir, std::string& error);
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  StateLock() = default;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace shelvane
