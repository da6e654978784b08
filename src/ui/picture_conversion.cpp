// Grey threshold conversion and packing of the 2.9-inch tag image.
#include "ui/picture_conversion.h"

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
  const uint64_t sum = r * kRedWeight + g * kGreenWeight + b * kBlueWeight;
  return static_cast<uint8_t>(sum >> kWeightScale);
}

MonoRaster ConvertPicture(const RgbRaster& source, int threshold) {
  MonoRaster preview;
  preview.width = kConversionWidth;
  preview.height = kConversionHeight;
  preview.white.assign(static_cast<std::size_t>(kConversionWidth) * kConversionHeight, true);
  for (int y = 0; y < kConversionHeight && y < source.height; ++y) {
    for (int x = 0; x < kConversionWidth && x < source.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * source.width + x) * 3;
      // A raster whose bytes stop short leaves its missing pixels white.
      if (at + 2 >= source.rgb.size()) continue;
      const int grey = GreyLevel(source.rgb[at], source.rgb[at + 1], source.rgb[at + 2]);
      preview.white[static_cast<std::size_t>(y) * kConversionWidth + x] = grey > threshold;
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
