// A USB library that passes every call on to another one, so that a test can
// look at (or interfere with) the calls of the code under test.
#pragma once

#include <cstdint>

#include "link/usb_library.h"

namespace shelvane {

class ForwardingUsb : public UsbLibrary {
 public:
  explicit ForwardingUsb(UsbLibrary& inner) : inner_(inner) {}

  uint32_t usb_open(uint32_t usb_id) override {
    BeforeCall();
    return inner_.usb_open(usb_id);
  }
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t mode) override {
    BeforeCall();
    return inner_.usb_read_mem(handle, address, buffer, length, mode);
  }
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t mode) override {
    BeforeCall();
    const uint32_t result = inner_.usb_write_mem(handle, address, buffer, length, mode);
    AfterWrite(address, length);
    return result;
  }

 protected:
  // Runs before every call is passed on.
  virtual void BeforeCall() {}
  // Runs after a write has been passed on.
  virtual void AfterWrite(uint32_t /*address*/, uint32_t /*length*/) {}

 private:
  UsbLibrary& inner_;
};

}  // namespace shelvane
