// The named calls of the test stand-in for QZ_USB2.0.DLL, through which the
// tests attach dongles and look at what the loaded library was asked to do.
#pragma once

#include <cstdint>

namespace shelvane::fake_vendor {

enum TransferKind : uint32_t { kOpen = 1, kRead = 2, kWrite = 3 };

// One call into the library as the library saw it.
struct Transfer {
  uint32_t kind;
  uint32_t handle;  // the USB ID for kOpen
  uint32_t address;
  uint32_t length;
  uint32_t mode;
};

// Every dongle's 64 KiB memory; the handle of a dongle is kHandleBase + its USB ID.
inline constexpr uint32_t kMemorySize = 0x10000;
inline constexpr uint32_t kHandleBase = 0x5000;

// Names of the control exports and their types.
inline constexpr char kAttachName[] = "fake_dongle_attach";
inline constexpr char kDetachName[] = "fake_dongle_detach";
inline constexpr char kMemoryName[] = "fake_dongle_memory";
inline constexpr char kTransferCountName[] = "fake_dongle_transfer_count";
inline constexpr char kTransferName[] = "fake_dongle_transfer";
inline constexpr char kResetName[] = "fake_dongle_reset";

using AttachFn = void (*)(uint32_t usb_id);
using DetachFn = void (*)(uint32_t usb_id);
// The memory of an attached dongle, null for any other USB ID.
using MemoryFn = uint8_t* (*)(uint32_t usb_id);
using TransferCountFn = uint32_t (*)();
// 1 and *out filled when `index` is below the count, 0 otherwise.
using TransferFn = int (*)(uint32_t index, Transfer* out);
// Detaches every dongle and forgets every transfer.
using ResetFn = void (*)();

}  // namespace shelvane::fake_vendor
