// The state folder's lock as DIR\lock opened without sharing: released by the
// system when the program ends in any way.
#include <windows.h>

#include <filesystem>

#include "store/state_lock.h"

namespace shelvane {

std::unique_ptr<StateLock> StateLock::Take(const std::string& state_dir, std::string& error) {
  std::error_code code;
  const std::filesystem::path folder(
      std::u8string(reinterpret_cast<const char8_t*>(state_dir.data()), state_dir.size()));
  std::filesystem::create_directories(folder, code);
  const std::filesystem::path path = folder / "lock";
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError() == ERROR_SHARING_VIOLATION
                ? "the state folder " + state_dir + " is in use by another program"
                : "cannot open " + path.string();
    return nullptr;
  }
  std::unique_ptr<StateLock> lock(new StateLock());
  lock->handle_ = handle;
  return lock;
}

StateLock::~StateLock() {
  CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace shelvane
