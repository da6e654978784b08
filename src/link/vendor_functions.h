// The three functions the vendor's library exports with the C ABI, and the
// UsbLibrary that calls them for as long as it keeps their module loaded.
// vendor_library_posix.cpp and vendor_library_windows.cpp find them.
#pragma once

#include <cstdint>
#include <utility>

#include "link/usb_library.h"

namespace shelvane {

using UsbOpenFn = uint32_t (*)(uint32_t usb_id);
using UsbReadMemFn = uint32_t (*)(uint32_t handle, uint32_t address, uint8_t* buffer,
                                  uint32_t length, uint32_t mode);
using UsbWriteMemFn = uint32_t (*)(uint32_t handle, uint32_t address, const uint8_t* buffer,
                                   uint32_t length, uint32_t mode);

struct VendorFunctions {
  UsbOpenFn open = nullptr;
  UsbReadMemFn read_mem = nullptr;
  UsbWriteMemFn write_mem = nullptr;
};

// The mode a transfer hands the library: the caller's, or always kUsbMode.
enum class VendorMode : uint8_t { kAsCalled, kAlwaysOne };

// `Module` owns the loaded library and unloads it when destroyed, after the
// last call through its functions.
template <typename Module>
class LoadedVendorLibrary final : public UsbLibrary {
 public:
  LoadedVendorLibrary(Module module, VendorFunctions functions, VendorMode mode)
      : module_(std::move(module)), functions_(functions), mode_(mode) {}

  uint32_t usb_open(uint32_t usb_id) override { return functions_.open(usb_id); }
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t mode) override {
    return functions_.read_mem(handle, address, buffer, length, ModeFor(mode));
  }
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t mode) override {
    return functions_.write_mem(handle, address, buffer, length, ModeFor(mode));
  }

 private:
  uint32_t ModeFor(uint32_t asked) const {
    return mode_ == VendorMode::kAlwaysOne ? kUsbMode : asked;
  }

  Module module_;
  VendorFunctions functions_;
  VendorMode mode_;
};

}  // namespace shelvane
