// Tag pictures: the image banks and their frame sizes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "picture/frame_packing.h"

namespace shelvane {

// Bytes that a NodeEntry's `data` refers to. The owner (an image bank, or a
// customised-data buffer shared by a batch) lives as long as any reference.
struct DataRef {
  std::shared_ptr<const uint8_t> bytes;
  std::size_t size = 0;  // bytes available behind `bytes`
  explicit operator bool() const { return bytes != nullptr; }
};

using CustomData = std::shared_ptr<const std::vector<uint8_t>>;
DataRef RefTo(const CustomData& buffer);

// Frame size of a screen type: 0 gives 2756, 1 gives 4736, 2 gives 15000, any other 4736.
uint16_t ImageSize(uint8_t screen_type);
// Frames in the bank of a screen type: 6, 8, 4, and 0 for any other type.
int BankFrames(uint8_t screen_type);

// The three banks, preloaded with built-in pictures (image k shows a large
// digit k inside a frame line).
class ImageBanks {
 public:
  ImageBanks();
  // The frame of `image_id` in the bank of `screen_type`; empty when the bank
  // has no such frame (negative id, id at or past the bank's end, no bank).
  DataRef Frame(int32_t image_id, uint8_t screen_type) const;
  // Writable frame, for the picture converter; empty span when there is none.
  std::span<uint8_t> MutableFrame(int32_t image_id, uint8_t screen_type);
  // The frame's bytes as they are now, in a buffer of their own that later
  // writes do not change; the same buffer while anyone holds it and the frame
  // is not written again. Null when there is no such frame.
  std::shared_ptr<const std::vector<uint8_t>> Snapshot(int32_t image_id, uint8_t screen_type) const;

 private:
  std::array<std::shared_ptr<std::vector<uint8_t>>, 3> banks_;
  // Snapshots by bank and image id, not kept alive by the banks; a written
  // frame forgets its snapshot.
  mutable std::array<std::vector<std::weak_ptr<const std::vector<uint8_t>>>, 3> snapshots_;
};

}  // namespace shelvane
