// Test stand-in for the vendor's QZ_USB2.0.DLL: usb_open, usb_read_mem and
// usb_write_mem over in-memory dongles, exported by ordinal only through a
// module-definition file, and a few named calls for the tests.
#include "fake_vendor_dll.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

using shelvane::fake_vendor::kHandleBase;
using shelvane::fake_vendor::kMemorySize;
using shelvane::fake_vendor::Transfer;

struct Bench {
  std::map<uint16_t, std::vector<uint8_t>> dongles;  // by USB ID
  std::vector<Transfer> transfers;
};

// Exported C calls carry no context, so the dongles live as long as the module.
Bench& TheBench() {
  static Bench bench;
  return bench;
}

std::vector<uint8_t>* DongleOf(uint32_t handle) {
  if (handle < kHandleBase || handle - kHandleBase > 0xFFFF) return nullptr;
  auto found = TheBench().dongles.find(static_cast<uint16_t>(handle - kHandleBase));
  return found == TheBench().dongles.end() ? nullptr : &found->second;
}

// Bytes of a transfer that fit between `address` and the end of memory.
uint32_t Span(uint32_t address, uint32_t length) {
  return address >= kMemorySize ? 0 : std::min(length, kMemorySize - address);
}

}  // namespace

extern "C" {

uint32_t usb_open(uint32_t usb_id) {
  TheBench().transfers.push_back({shelvane::fake_vendor::kOpen, usb_id, 0, 0, 0});
  const auto key = static_cast<uint16_t>(usb_id);
  return TheBench().dongles.count(key) != 0 ? kHandleBase + key : 0;
}

uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                      uint32_t mode) {
  TheBench().transfers.push_back({shelvane::fake_vendor::kRead, handle, address, length, mode});
  std::vector<uint8_t>* memory = DongleOf(handle);
  if (memory == nullptr) return 0;
  const uint32_t count = Span(address, length);
  if (count != 0) std::memcpy(buffer, memory->data() + address, count);
  return count;
}

uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                       uint32_t mode) {
  TheBench().transfers.push_back({shelvane::fake_vendor::kWrite, handle, address, length, mode});
  std::vector<uint8_t>* memory = DongleOf(handle);
  if (memory == nullptr) return 0;
  const uint32_t count = Span(address, length);
  if (count != 0) std::memcpy(memory->data() + address, buffer, count);
  return count;
}

// A fresh dongle holds its own USB ID at 0x7E, low byte first, like the real one.
void fake_dongle_attach(uint32_t usb_id) {
  std::vector<uint8_t> memory(kMemorySize, 0);
  memory[0x7E] = static_cast<uint8_t>(usb_id);
  memory[0x7F] = static_cast<uint8_t>(usb_id >> 8);
  TheBench().dongles[static_cast<uint16_t>(usb_id)] = std::move(memory);
}

void fake_dongle_detach(uint32_t usb_id) {
  TheBench().dongles.erase(static_cast<uint16_t>(usb_id));
}

uint8_t* fake_dongle_memory(uint32_t usb_id) {
  auto found = TheBench().dongles.find(static_cast<uint16_t>(usb_id));
  return found == TheBench().dongles.end() ? nullptr : found->second.data();
}

uint32_t fake_dongle_transfer_count() {
  return static_cast<uint32_t>(TheBench().transfers.size());
}

int fake_dongle_transfer(uint32_t index, Transfer* out) {
  if (index >= TheBench().transfers.size()) return 0;
  *out = TheBench().transfers[index];
  return 1;
}

void fake_dongle_reset() {
  TheBench().dongles.clear();
  TheBench().transfers.clear();
}

}  // extern "C"
