// The named calls of the test stand-in for QZ_USB2.0.DLL, through which the
// tests attach dongles and look at what the loaded library was asked to do.
#pragma once

#include <cstdint>

#include "support/memory_dongle.h"

namespace shelvane::fake_vendor {

// One call into the library as the library saw it; `call` holds a UsbCall.
struct Transfer {
  uint32_t call;
  uint32_t handle;  // the USB ID for an open
  uint32_t address;
  uint32_t length;
  uint32_t result;
  uint32_t mode;
};

// Names of the control exports and their types. Only plain C data crosses the
// DLL boundary: each side has its own copy of the C++ runtime.
inline constexpr char kAttachName[] = "fake_dongle_attach";
inline constexpr char kHandleOfName[] = "fake_dongle_handle_of";
inline constexpr char kMemoryName[] = "fake_dongle_memory";
inline constexpr char kSetRingName[] = "fake_dongle_set_ring";
inline constexpr char kTransferName[] = "fake_dongle_transfer";
inline constexpr char kResetName[] = "fake_dongle_reset";

using AttachFn = void (*)(uint32_t usb_id);
// Handle of an attached dongle, 0 for any other USB ID.
using HandleOfFn = uint32_t (*)(uint32_t usb_id);
// The 64 KiB memory of an attached dongle, null for any other USB ID.
using MemoryFn = uint8_t* (*)(uint32_t usb_id);
using SetRingFn = void (*)(uint32_t usb_id, uint32_t descriptor_address, const RingSetup* ring);
// 1 and *out filled when there is a transfer number `index`, 0 otherwise.
using TransferFn = int (*)(uint32_t index, Transfer* out);
// Detaches every dongle and forgets every transfer.
using ResetFn = void (*)();

}  // namespace shelvane::fake_vendor
