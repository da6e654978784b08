// Test stand-in for the vendor's QZ_USB2.0.DLL: usb_open, usb_read_mem and
// usb_write_mem over the in-memory dongles, exported by ordinal only through a
// module-definition file, and a few named calls for the tests.
#include "fake_vendor_dll.h"

#include <cstdint>

#include "support/memory_dongle.h"

namespace {

using shelvane::MemoryDongles;
using shelvane::RingSetup;
using shelvane::fake_vendor::Transfer;

// Exported C calls carry no context, so the dongles live as long as the module.
MemoryDongles& Dongles() {
  static MemoryDongles dongles;
  return dongles;
}

}  // namespace

extern "C" {

uint32_t usb_open(uint32_t usb_id) {
  return Dongles().usb_open(usb_id);
}

uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                      uint32_t mode) {
  return Dongles().usb_read_mem(handle, address, buffer, length, mode);
}

uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                       uint32_t mode) {
  return Dongles().usb_write_mem(handle, address, buffer, length, mode);
}

void fake_dongle_attach(uint32_t usb_id) {
  Dongles().Attach(static_cast<uint16_t>(usb_id));
}

uint32_t fake_dongle_handle_of(uint32_t usb_id) {
  return Dongles().HandleOf(static_cast<uint16_t>(usb_id));
}

uint8_t* fake_dongle_memory(uint32_t usb_id) {
  const auto key = static_cast<uint16_t>(usb_id);
  return Dongles().IsAttached(key) ? Dongles().Memory(key).data() : nullptr;
}

void fake_dongle_set_ring(uint32_t usb_id, uint32_t descriptor_address, const RingSetup* ring) {
  Dongles().SetRing(static_cast<uint16_t>(usb_id), static_cast<uint16_t>(descriptor_address),
                    *ring);
}

int fake_dongle_transfer(uint32_t index, Transfer* out) {
  if (index >= Dongles().transfer_count()) return 0;
  const shelvane::UsbTransfer& t = Dongles().transfers()[index];
  *out = {static_cast<uint32_t>(t.call), t.handle, t.address, t.length, t.result, t.mode};
  return 1;
}

void fake_dongle_reset() {
  Dongles() = MemoryDongles();
}

}  // extern "C"
