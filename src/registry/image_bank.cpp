// The image banks, preloaded with the built-in pictures.
#include "registry/image_bank.h"

#include <algorithm>
#include <cstddef>

#include "picture/screens.h"
#include "registry/builtin_pictures.h"

namespace shelvane {

namespace {

// Holds one memory block per screen type with its frames back to back, drawn once at construction
// and then handed out by image id. Frame gives a live view into the block, MutableFrame a writable
// one, and Snapshot a separate copy that is shared through a weak reference. MutableFrame drops
// that reference, so the next Snapshot copies the bytes anew. This count must agree with the array
// sizes in the class and with the cases of BankFrames.
constexpr int kBankCount = 3;

// Draws a built-in picture straight into its frame: all white, then the ink.
void DrawBuiltInFrame(const TagGeometry& g, int digit, std::span<uint8_t> frame) {
  std::fill(frame.begin(), frame.end(), uint8_t{0xFF});
  // The clip runs to the end of the column's bytes, not to g.height: 16 bytes a column allow y up
  // to 127.
  const int height = g.bytes_per_column * 8;
  for (const InkRect& r : DigitPictureInk(g.width, g.height, digit)) {
    for (int x = std::max(0, r.x); x < std::min(g.width, r.x + r.width); ++x) {
      for (int y = std::max(0, r.y); y < std::min(height, r.y + r.height); ++y) {
        InkFramePixel(g, x, y, frame);
      }
    }
  }
}

}  // namespace

DataRef RefTo(const CustomData& buffer) {
  if (!buffer) return {};
  // The pointer aims at the bytes but shares ownership of the whole vector, which therefore lives
  // as long as the reference.
  return DataRef{std::shared_ptr<const uint8_t>(buffer, buffer->data()), buffer->size()};
}

uint16_t ImageSize(uint8_t screen_type) {
  const ScreenFormat* screen = ScreenOfType(screen_type);
  return static_cast<uint16_t>(screen != nullptr ? screen->frame_size : 4736);
}

int BankFrames(uint8_t screen_type) {
  switch (screen_type) {
    case 0:
      return 6;
    case 1:
      return 8;
    case 2:
      return 4;
    default:
      return 0;
  }
}

ImageBanks::ImageBanks() {
  for (int type = 0; type < kBankCount; ++type) {
    const auto screen_type = static_cast<uint8_t>(type);
    const TagGeometry geometry = GeometryOf(screen_type);
    const std::size_t frame_size = ImageSize(screen_type);
    // Image k starts at frame_size * k: with frames of 2756 bytes, image 2 starts at byte 5512.
    auto bank = std::make_shared<std::vector<uint8_t>>(frame_size * BankFrames(screen_type));
    for (int k = 0; k < BankFrames(screen_type); ++k) {
      DrawBuiltInFrame(geometry, k, std::span<uint8_t>(bank->data() + frame_size * k, frame_size));
    }
    banks_[static_cast<std::size_t>(type)] = std::move(bank);
  }
}

DataRef ImageBanks::Frame(int32_t image_id, uint8_t screen_type) const {
  // The checks come before any indexing, since a negative id would turn into a huge offset once
  // cast.
  if (screen_type >= kBankCount || image_id < 0 || image_id >= BankFrames(screen_type)) return {};
  const auto& bank = banks_[screen_type];
  const std::size_t frame_size = ImageSize(screen_type);
  const uint8_t* start = bank->data() + frame_size * static_cast<std::size_t>(image_id);
  return DataRef{std::shared_ptr<const uint8_t>(bank, start), frame_size};
}

std::span<uint8_t> ImageBanks::MutableFrame(int32_t image_id, uint8_t screen_type) {
  if (screen_type >= kBankCount || image_id < 0 || image_id >= BankFrames(screen_type)) return {};
  auto& snapshots = snapshots_[screen_type];
  // The snapshot is forgotten when the span is handed out, not when bytes are written, so fetch a
  // new span for each round of writing. Holders of the old snapshot keep their bytes.
  if (static_cast<std::size_t>(image_id) < snapshots.size()) snapshots[image_id].reset();
  const auto& bank = banks_[screen_type];
  const std::size_t frame_size = ImageSize(screen_type);
  return std::span<uint8_t>(bank->data() + frame_size * static_cast<std::size_t>(image_id),
                            frame_size);
}

std::shared_ptr<const std::vector<uint8_t>> ImageBanks::Snapshot(int32_t image_id,
                                                                 uint8_t screen_type) const {
  const DataRef frame = Frame(image_id, screen_type);
  if (!frame) return nullptr;
  auto& snapshots = snapshots_[screen_type];
  // The list grows on demand, id 4 making it five long, which is why MutableFrame checks its size
  // first.
  if (snapshots.size() <= static_cast<std::size_t>(image_id)) snapshots.resize(image_id + 1);
  // Null when no snapshot was taken, when the frame was opened for writing since, or when the last
  // holder let go.
  std::shared_ptr<const std::vector<uint8_t>> snapshot = snapshots[image_id].lock();
  if (!snapshot) {
    snapshot = std::make_shared<const std::vector<uint8_t>>(frame.bytes.get(),
                                                            frame.bytes.get() + frame.size);
    snapshots[image_id] = snapshot;
  }
  return snapshot;
}

}  // namespace shelvane
