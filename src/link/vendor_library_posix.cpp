// The vendor's USB library on POSIX systems: a shared object named by the user
// that exports usb_open, usb_read_mem and usb_write_mem with the C ABI.
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "link/vendor_functions.h"
#include "link/vendor_library.h"

namespace shelvane {

namespace {

struct LibraryCloser {
  void operator()(void* library) const { dlclose(library); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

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
  const VendorFunctions functions{
      Lookup<UsbOpenFn>(library.get(), path, "usb_open", error),
      Lookup<UsbReadMemFn>(library.get(), path, "usb_read_mem", error),
      Lookup<UsbWriteMemFn>(library.get(), path, "usb_write_mem", error)};
  if (functions.open == nullptr || functions.read_mem == nullptr ||
      functions.write_mem == nullptr) {
    return nullptr;
  }
  return std::make_unique<LoadedVendorLibrary<LibraryHandle>>(std::move(library), functions,
                                                              VendorMode::kAsCalled);
}

}  // namespace shelvane
