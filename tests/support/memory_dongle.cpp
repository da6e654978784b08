// In-memory dongles. Transfers that reach past the end of the 64 KiB memory
// move only the bytes inside it and report that count.
#include "support/memory_dongle.h"

#include <algorithm>
#include <utility>

#include "link/dongle_map.h"

namespace shelvane {

namespace {

// The start is tested first because the unsigned subtraction would wrap for an address past the
// end. Subtracting, rather than adding address and length, also avoids overflow for huge lengths.
// At 0xFFF0 a request for 0x20 bytes yields 0x10.
uint32_t InRange(uint32_t address, uint32_t length) {
  if (address >= kDongleMemorySize) return 0;
  return std::min(length, kDongleMemorySize - address);
}

}  // namespace

void MemoryDongles::Attach(uint16_t usb_id) {
  Dongle dongle;
  // Handles count upwards and are not given out again by Detach or a replacement, so a handle from
  // an earlier attachment stops matching instead of reaching the new dongle.
  dongle.handle = next_handle_++;
  dongle.memory.assign(kDongleMemorySize, 0);
  // The ID is stored low byte first: 0xB001 becomes 0x01, then 0xB0.
  dongle.memory[kUsbIdAddress] = static_cast<uint8_t>(usb_id & 0xFF);
  dongle.memory[kUsbIdAddress + 1] = static_cast<uint8_t>(usb_id >> 8);
  dongles_[usb_id] = std::move(dongle);
}

void MemoryDongles::Detach(uint16_t usb_id) {
  dongles_.erase(usb_id);
}

bool MemoryDongles::IsAttached(uint16_t usb_id) const {
  return dongles_.count(usb_id) != 0;
}

uint32_t MemoryDongles::HandleOf(uint16_t usb_id) const {
  auto it = dongles_.find(usb_id);
  return it == dongles_.end() ? 0 : it->second.handle;
}

// The span looks straight into the dongle's own memory, so it must not be kept across a Detach or
// a new Attach of the same ID.
std::span<uint8_t> MemoryDongles::Memory(uint16_t usb_id) {
  return dongles_.at(usb_id).memory;
}

std::vector<uint8_t> MemoryDongles::ReadBytes(uint16_t usb_id, uint32_t address, uint32_t length) {
  // The memory is looked up before the range is checked, so an ID that is not attached throws even
  // when no byte would be read.
  std::span<uint8_t> memory = Memory(usb_id);
  const uint32_t n = InRange(address, length);
  if (n == 0) return {};
  return std::vector<uint8_t>(memory.begin() + address, memory.begin() + address + n);
}

void MemoryDongles::WriteBytes(uint16_t usb_id, uint32_t address, std::span<const uint8_t> bytes) {
  std::span<uint8_t> memory = Memory(usb_id);
  const uint32_t n = InRange(address, static_cast<uint32_t>(bytes.size()));
  if (n == 0) return;
  std::copy_n(bytes.begin(), n, memory.begin() + address);
}

void MemoryDongles::SetRing(uint16_t usb_id, uint16_t descriptor_address, const RingSetup& ring) {
  // The order of these bytes must agree with the kRing offsets that Ring reads back with; the base
  // goes low byte first, so 0x1234 is stored as 0x34, 0x12.
  const uint8_t descriptor[kRingDescriptorSize] = {static_cast<uint8_t>(ring.base & 0xFF),
                                                   static_cast<uint8_t>(ring.base >> 8),
                                                   ring.entry_size,
                                                   ring.depth,
                                                   ring.write_index,
                                                   ring.read_index};
  WriteBytes(usb_id, descriptor_address, descriptor);
}

RingSetup MemoryDongles::Ring(uint16_t usb_id, uint16_t descriptor_address) {
  const std::vector<uint8_t> d = ReadBytes(usb_id, descriptor_address, kRingDescriptorSize);
  RingSetup ring;
  ring.base = static_cast<uint16_t>(d[kRingBaseLow] | (d[kRingBaseHigh] << 8));
  ring.entry_size = d[kRingEntrySize];
  ring.depth = d[kRingDepth];
  ring.write_index = d[kRingWriteIndex];
  ring.read_index = d[kRingReadIndex];
  return ring;
}

MemoryDongles::Dongle* MemoryDongles::ByHandle(uint32_t handle) {
  // usb_open returns 0 when nothing is attached, and handles start at 1, so 0 can be turned away
  // before the search.
  if (handle == 0) return nullptr;
  for (auto& [usb_id, dongle] : dongles_) {
    if (dongle.handle == handle) return &dongle;
  }
  return nullptr;
}

// The transfer is stored before the hook runs, and callers have already moved the bytes, so a hook
// sees both the complete record and the changed memory.
void MemoryDongles::Record(UsbTransfer transfer) {
  transfers_.push_back(std::move(transfer));
  if (on_transfer) on_transfer(transfers_.back());
}

uint32_t MemoryDongles::usb_open(uint32_t usb_id) {
  // Only the low 16 bits choose the dongle. A failed open is recorded too, with 0 as its result.
  const uint32_t handle = HandleOf(static_cast<uint16_t>(usb_id & 0xFFFF));
  Record({UsbCall::kOpen, usb_id, 0, 0, handle, 0, {}});
  return handle;
}

uint32_t MemoryDongles::usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer,
                                     uint32_t length, uint32_t mode) {
  // The result starts at 0 and stays there for an unknown handle: the caller's buffer is left
  // alone, but the attempt is still recorded.
  UsbTransfer transfer{UsbCall::kRead, handle, address, length, 0, mode, {}};
  if (Dongle* dongle = ByHandle(handle)) {
    const uint32_t n = InRange(address, length);
    if (n != 0) std::copy_n(dongle->memory.begin() + address, n, buffer);
    transfer.result = n;
    transfer.bytes.assign(buffer, buffer + n);
  }
  const uint32_t result = transfer.result;
  Record(std::move(transfer));
  return result;
}

uint32_t MemoryDongles::usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer,
                                      uint32_t length, uint32_t mode) {
  UsbTransfer transfer{UsbCall::kWrite, handle, address, length, 0, mode, {}};
  // A write records all the bytes the caller offered, even those past the end or sent to an
  // unknown handle; a read records only those that were moved. The result tells how many arrived.
  transfer.bytes.assign(buffer, buffer + length);
  if (Dongle* dongle = ByHandle(handle)) {
    const uint32_t n = InRange(address, length);
    if (n != 0) std::copy_n(buffer, n, dongle->memory.begin() + address);
    transfer.result = n;
  }
  // Taken before the record is moved away, so the hook cannot alter what the caller gets.
  const uint32_t result = transfer.result;
  Record(std::move(transfer));
  return result;
}

}  // namespace shelvane
