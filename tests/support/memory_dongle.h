// In-memory dongles for tests: a 64 KiB memory per attached USB ID, with a
// record of every transfer in the order it was made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "link/usb_library.h"
#include "link/usb_transfer.h"

namespace shelvane {

struct RingSetup {
  uint16_t base = 0;
  uint8_t entry_size = 0;
  uint8_t depth = 0;
  uint8_t write_index = 0;
  uint8_t read_index = 0;
};

class MemoryDongles final : public UsbLibrary {
 public:
  // Attaches a dongle with zeroed memory and its USB ID at 0x7E. A dongle
  // already attached under that ID is replaced; every attachment gets a new handle.
  void Attach(uint16_t usb_id);
  void Detach(uint16_t usb_id);
  bool IsAttached(uint16_t usb_id) const;
  // Handle of the current attachment, 0 when not attached.
  uint32_t HandleOf(uint16_t usb_id) const;

  // Memory of an attached dongle (throws std::out_of_range otherwise). Not recorded.
  std::span<uint8_t> Memory(uint16_t usb_id);
  std::vector<uint8_t> ReadBytes(uint16_t usb_id, uint32_t address, uint32_t length);
  void WriteBytes(uint16_t usb_id, uint32_t address, std::span<const uint8_t> bytes);
  void SetRing(uint16_t usb_id, uint16_t descriptor_address, const RingSetup& ring);
  RingSetup Ring(uint16_t usb_id, uint16_t descriptor_address);

  const std::vector<UsbTransfer>& transfers() const { return transfers_; }
  std::size_t transfer_count() const { return transfers_.size(); }
  void ClearTransfers() { transfers_.clear(); }
  // Runs after each recorded transfer, e.g. to play the gateway's part.
  std::function<void(const UsbTransfer&)> on_transfer;

  uint32_t usb_open(uint32_t usb_id) override;
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t mode) override;
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t mode) override;

 private:
  struct Dongle {
    uint32_t handle = 0;
    std::vector<uint8_t> memory;
  };
  Dongle* ByHandle(uint32_t handle);
  void Record(UsbTransfer transfer);

  std::map<uint16_t, Dongle> dongles_;
  uint32_t next_handle_ = 1;
  std::vector<UsbTransfer> transfers_;
};

}  // namespace shelvane
