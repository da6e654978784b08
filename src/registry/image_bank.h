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

 private:
  std::array<std::shared_ptr<std::vector<uint8_t>>, 3> banks_;
};

}  // namespace shelvane
