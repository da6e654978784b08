// Grey threshold conversion and packing of the 2.9-inch tag image.
#include "picture/picture_conversion.h"

#include <algorithm>
#include <array>
#include <bit>

namespace shelvane {
namespace {

// Every weight is a double m * 2^e with a 53-bit m. All three are at least
// 2^-4, so each one times 2^kWeightScale is an exact integer; as they sum to
// less than 1, 255 times that sum stays below 2^64 and the whole weighted sum
// is exact in 64-bit unsigned arithmetic.
constexpr int kWeightScale = 56;

constexpr uint64_t ScaledWeight(double weight) {
  const auto bits = std::bit_cast<uint64_t>(weight);
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  // weight = mantissa * 2^(biased_exponent - 1075)
  const int shift = biased_exponent - 1075 + kWeightScale;
  return shift >= 0 ? mantissa << shift : mantissa >> -shift;
}

constexpr bool ExactlyScaled(double weight) {
  const auto bits = std::bit_cast<uint64_t>(weight);
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  return biased_exponent - 1075 + kWeightScale >= 0;
}

static_assert(ExactlyScaled(0.299) && ExactlyScaled(0.587) && ExactlyScaled(0.114));

constexpr uint64_t kRedWeight = ScaledWeight(0.299);
constexpr uint64_t kGreenWeight = ScaledWeight(0.587);
constexpr uint64_t kBlueWeight = ScaledWeight(0.114);

static_assert(kRedWeight + kGreenWeight + kBlueWeight < (uint64_t{1} << kWeightScale));

// value * weight for every byte value, so that a pixel costs three loads.
struct WeightTables {
  std::array<uint64_t, 256> red, green, blue;
};

constexpr WeightTables MakeWeightTables() {
  WeightTables t{};
  for (uint64_t v = 0; v < 256; ++v) {
    t.red[v] = v * kRedWeight;
    t.green[v] = v * kGreenWeight;
    t.blue[v] = v * kBlueWeight;
  }
  return t;
}

constexpr WeightTables kWeights = MakeWeightTables();

}  // namespace

RgbRaster FilledRaster(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  RgbRaster raster;
  raster.width = width;
  raster.height = height;
  const std::size_t pixels = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
  raster.rgb.reserve(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    raster.rgb.push_back(r);
    raster.rgb.push_back(g);
    raster.rgb.push_back(b);
  }
  return raster;
}

uint8_t GreyLevel(uint8_t r, uint8_t g, uint8_t b) {
  const uint64_t sum = kWeights.red[r] + kWeights.green[g] + kWeights.blue[b];
  return static_cast<uint8_t>(sum >> kWeightScale);
}

MonoRaster ConvertPicture(const RgbRaster& source, int threshold) {
  MonoRaster preview;
  preview.width = kConversionWidth;
  preview.height = kConversionHeight;
  preview.white.assign(static_cast<std::size_t>(kConversionWidth) * kConversionHeight, 1);
  if (source.width <= 0 || source.height <= 0) return preview;
  const std::size_t bytes = source.rgb.size();
  const auto stride = static_cast<std::size_t>(source.width) * 3;
  const int columns = std::min(kConversionWidth, source.width);
  for (int y = 0; y < kConversionHeight && y < source.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * stride;
    // A raster whose bytes stop short leaves its missing pixels white.
    if (row >= bytes) break;
    const int present = static_cast<int>(std::min<std::size_t>(columns, (bytes - row) / 3));
    const uint8_t* px = source.rgb.data() + row;
    uint8_t* out = preview.white.data() + static_cast<std::size_t>(y) * kConversionWidth;
    for (int x = 0; x < present; ++x, px += 3) {
      out[x] = GreyLevel(px[0], px[1], px[2]) > threshold ? 1 : 0;
    }
  }
  return preview;
}

void PackTagImage(const MonoRaster& preview, std::span<uint8_t> frame) {
  const TagGeometry geometry = GeometryOf(kTagImageScreenType);
  if (frame.size() != geometry.frame_size()) return;
  PackFrame(preview, geometry, frame);
}

}  // namespace shelvane
