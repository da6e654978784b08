// The vendor's USB library on POSIX systems: a shared object named by the user
// that exports usb_open, usb_read_mem and usb_write_mem with the C ABI.
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "link/vendor_library.h"

namespace shelvane {

namespace {

using UsbOpenFn = uint32_t (*)(uint32_t usb_id);
using UsbReadMemFn = uint32_t (*)(uint32_t handle, uint32_t address, uint8_t* buffer,
                                  uint32_t length, uint32_t mode);
using UsbWriteMemFn = uint32_t (*)(uint32_t handle, uint32_t address, const uint8_t* buffer,
                                   uint32_t length, uint32_t mode);

struct LibraryCloser {
  void operator()(void* library) const { dlclose(library); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

class SharedObjectLibrary final : public UsbLibrary {
 public:
  SharedObjectLibrary(LibraryHandle library, UsbOpenFn open, UsbReadMemFn read, UsbWriteMemFn write)
      : library_(std::move(library)), open_(open), read_(read), write_(write) {}

  uint32_t usb_open(uint32_t usb_id) override { return open_(usb_id); }
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t mode) override {
    return read_(handle, address, buffer, length, mode);
  }
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t mode) override {
    return write_(handle, address, buffer, length, mode);
  }

 private:
  LibraryHandle library_;
  UsbOpenFn open_;
  UsbReadMemFn read_;
  UsbWriteMemFn write_;
};

template <typename Fn>
Fn Lookup(void* library, const std::string& path, const char* name, std::string& error) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    if (error.empty()) error = path + " has no symbol " + name;
    return nullptr;
  }
  // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

std::unique_ptr<UsbLibrary> LoadVendorLibrary(const std::string& path, std::string& error) {
  error.clear();
  // dlopen searches the library path for a name without a slash; a name that
  // is a file here means that file, as the user sees it.
  std::string target = path;
  std::error_code ec;
  if (path.find('/') == std::string::npos && std::filesystem::is_regular_file(path, ec)) {
    target = "./" + path;
  }
  LibraryHandle library(dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return nullptr;
  }
  auto open = Lookup<UsbOpenFn>(library.get(), path, "usb_open", error);
  auto read = Lookup<UsbReadMemFn>(library.get(), path, "usb_read_mem", error);
  auto write = Lookup<UsbWriteMemFn>(library.get(), path, "usb_write_mem", error);
  if (open == nullptr || read == nullptr || write == nullptr) return nullptr;
  return std::make_unique<SharedObjectLibrary>(std::move(library), open, read, write);
}

}  // namespace shelvane
