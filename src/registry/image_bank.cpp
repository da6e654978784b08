// The image banks and the one frame packing of every screen size: columns from
// the rightmost, each column top to bottom in bytes of 8 rows, the most
// significant bit the upper pixel, 1 for white.
#include "registry/image_bank.h"

#include <algorithm>
#include <cstddef>

#include "registry/builtin_pictures.h"

namespace shelvane {

namespace {

constexpr int kBankCount = 3;

std::size_t FrameByte(const TagGeometry& g, int x, int y) {
  return static_cast<std::size_t>(g.width - 1 - x) * g.bytes_per_column +
         static_cast<std::size_t>(y / 8);
}

int FrameBit(int y) {
  return 7 - (y % 8);
}

// Draws a built-in picture straight into its frame: all white, then the ink.
void DrawBuiltInFrame(const TagGeometry& g, int digit, std::span<uint8_t> frame) {
  std::fill(frame.begin(), frame.end(), uint8_t{0xFF});
  const int height = g.bytes_per_column * 8;
  for (const InkRect& r : DigitPictureInk(g.width, g.height, digit)) {
    for (int x = std::max(0, r.x); x < std::min(g.width, r.x + r.width); ++x) {
      for (int y = std::max(0, r.y); y < std::min(height, r.y + r.height); ++y) {
        uint8_t& byte = frame[FrameByte(g, x, y)];
        byte = static_cast<uint8_t>(byte & ~(1u << FrameBit(y)));
      }
    }
  }
}

}  // namespace

DataRef RefTo(const CustomData& buffer) {
  if (!buffer) return {};
  return DataRef{std::shared_ptr<const uint8_t>(buffer, buffer->data()), buffer->size()};
}

TagGeometry GeometryOf(uint8_t screen_type) {
  switch (screen_type) {
    case 0:
      return {212, 104, 13};
    case 2:
      return {300, 400, 50};
    default:
      return {296, 128, 16};
  }
}

void PackFrame(const MonoRaster& raster, const TagGeometry& geometry, std::span<uint8_t> frame) {
  // Rows that the raster does not hold (or holds only in part) are white.
  const std::size_t pixels = raster.white.size();
  const auto row_of = [&](int y) -> const uint8_t* {
    if (raster.width <= 0 || y >= raster.height) return nullptr;
    const std::size_t start = static_cast<std::size_t>(y) * raster.width;
    return start + raster.width <= pixels ? raster.white.data() + start : nullptr;
  };
  const int known_columns = std::min(geometry.width, std::max(raster.width, 0));
  const auto bpc = static_cast<std::size_t>(geometry.bytes_per_column);
  for (int band = 0; band < geometry.bytes_per_column; ++band) {
    const uint8_t* rows[8];
    bool whole_band = true;
    for (int k = 0; k < 8; ++k) {
      rows[k] = row_of(band * 8 + k);
      whole_band = whole_band && rows[k] != nullptr;
    }
    // Column x lands at byte (width - 1 - x) * bytes_per_column + band.
    std::size_t index = FrameByte(geometry, 0, band * 8);
    for (int x = 0; x < geometry.width; ++x, index -= bpc) {
      unsigned byte = 0;
      if (x >= known_columns) {
        byte = 0xFF;
      } else if (whole_band) {
        for (int k = 0; k < 8; ++k) byte |= static_cast<unsigned>(rows[k][x] != 0) << (7 - k);
      } else {
        for (int k = 0; k < 8; ++k) {
          byte |= static_cast<unsigned>(rows[k] == nullptr || rows[k][x] != 0) << (7 - k);
        }
      }
      if (index < frame.size()) frame[index] = static_cast<uint8_t>(byte);
    }
  }
}

MonoRaster UnpackFrame(std::span<const uint8_t> frame, const TagGeometry& geometry) {
  MonoRaster raster;
  raster.width = geometry.width;
  raster.height = geometry.bytes_per_column * 8;
  raster.white.assign(static_cast<std::size_t>(raster.width) * raster.height, true);
  for (int x = 0; x < raster.width; ++x) {
    for (int y = 0; y < raster.height; ++y) {
      const std::size_t index = FrameByte(geometry, x, y);
      if (index >= frame.size()) continue;
      const bool white = (frame[index] >> FrameBit(y)) & 1u;
      raster.white[static_cast<std::size_t>(y) * raster.width + x] = white ? 1 : 0;
    }
  }
  return raster;
}

uint16_t ImageSize(uint8_t screen_type) {
  switch (screen_type) {
    case 0:
      return 2756;
    case 2:
      return 15000;
    default:
      return 4736;
  }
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
    auto bank = std::make_shared<std::vector<uint8_t>>(frame_size * BankFrames(screen_type));
    for (int k = 0; k < BankFrames(screen_type); ++k) {
      DrawBuiltInFrame(geometry, k, std::span<uint8_t>(bank->data() + frame_size * k, frame_size));
    }
    banks_[static_cast<std::size_t>(type)] = std::move(bank);
  }
}

DataRef ImageBanks::Frame(int32_t image_id, uint8_t screen_type) const {
  if (screen_type >= kBankCount || image_id < 0 || image_id >= BankFrames(screen_type)) return {};
  const auto& bank = banks_[screen_type];
  const std::size_t frame_size = ImageSize(screen_type);
  const uint8_t* start = bank->data() + frame_size * static_cast<std::size_t>(image_id);
  return DataRef{std::shared_ptr<const uint8_t>(bank, start), frame_size};
}

std::span<uint8_t> ImageBanks::MutableFrame(int32_t image_id, uint8_t screen_type) {
  if (screen_type >= kBankCount || image_id < 0 || image_id >= BankFrames(screen_type)) return {};
  const auto& bank = banks_[screen_type];
  const std::size_t frame_size = ImageSize(screen_type);
  return std::span<uint8_t>(bank->data() + frame_size * static_cast<std::size_t>(image_id),
                            frame_size);
}

}  // namespace shelvane
