// Threshold, Floyd-Steinberg, Atkinson and Bayer 4 x 4 dithering.
#include "picture/dithering.h"

#include <array>
#include <cstdint>
#include <vector>

namespace shelvane {
namespace {

constexpr int kMidGrey = kWhiteGrey / 2;

MonoRaster BlankLike(const GreyRaster& picture) {
  MonoRaster out;
  out.width = picture.width;
  out.height = picture.height;
  out.white.assign(picture.grey.size(), 1);
  return out;
}

MonoRaster Threshold(const GreyRaster& picture, int threshold) {
  MonoRaster out = BlankLike(picture);
  for (std::size_t i = 0; i < picture.grey.size(); ++i) {
    out.white[i] = picture.grey[i] > threshold ? 1 : 0;
  }
  return out;
}

// One neighbour of an error diffusion: offset and share in 1/divisor.
struct Spread {
  int dx;
  int dy;
  int share;
};

// Error diffusion in scan order; errors are kept in integers scaled by the
// divisor so that no rounding drifts from one machine to another.
template <std::size_t N>
MonoRaster Diffuse(const GreyRaster& picture, const std::array<Spread, N>& spreads, int divisor,
                   int rows_ahead) {
  MonoRaster out = BlankLike(picture);
  const int w = picture.width;
  if (w <= 0) return out;
  // Error rows for the current line and the lines below it, 2 columns margin.
  const int margin = 2;
  const auto row_size = static_cast<std::size_t>(w + 2 * margin);
  std::vector<std::vector<int>> error(static_cast<std::size_t>(rows_ahead + 1),
                                      std::vector<int>(row_size, 0));
  for (int y = 0; y < picture.height; ++y) {
    std::vector<int>& here = error[0];
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const int value = picture.grey[i] * divisor + here[static_cast<std::size_t>(x + margin)];
      const bool white = value > kMidGrey * divisor;
      out.white[i] = white ? 1 : 0;
      const int residual = (value - (white ? kWhiteGrey * divisor : 0)) / divisor;
      for (const Spread& s : spreads) {
        error[static_cast<std::size_t>(s.dy)][static_cast<std::size_t>(x + s.dx + margin)] +=
            residual * s.share;
      }
    }
    // Move the lines up; the new last line starts without error.
    for (std::size_t r = 0; r + 1 < error.size(); ++r) error[r].swap(error[r + 1]);
    std::fill(error.back().begin(), error.back().end(), 0);
  }
  return out;
}

constexpr std::array<Spread, 4> kFloydSteinberg = {{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
// Atkinson passes on 6/8 of the error, which keeps highlights and shadows open.
constexpr std::array<Spread, 6> kAtkinson = {
    {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}};

constexpr std::array<std::array<int, 4>, 4> kBayer4 = {
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

// White where the grey is above the cell's level, the levels spread evenly
// over 0..254: grey * 16 > (2b + 1) * 127.
MonoRaster Ordered(const GreyRaster& picture) {
  MonoRaster out = BlankLike(picture);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * picture.width + x;
      const int level = kBayer4[static_cast<std::size_t>(y & 3)][static_cast<std::size_t>(x & 3)];
      out.white[i] = picture.grey[i] * 16 > (2 * level + 1) * kMidGrey ? 1 : 0;
    }
  }
  return out;
}

}  // namespace

std::optional<DitherMode> ParseDitherMode(std::string_view name) {
  for (DitherMode mode : {DitherMode::kThreshold, DitherMode::kFloydSteinberg,
                          DitherMode::kAtkinson, DitherMode::kOrdered}) {
    if (DitherModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

std::string_view DitherModeName(DitherMode mode) {
  switch (mode) {
    case DitherMode::kFloydSteinberg:
      return "floyd-steinberg";
    case DitherMode::kAtkinson:
      return "atkinson";
    case DitherMode::kOrdered:
      return "ordered";
    case DitherMode::kThreshold:
      break;
  }
  return "threshold";
}

MonoRaster Dither(const GreyRaster& picture, DitherMode mode, int threshold) {
  switch (mode) {
    case DitherMode::kFloydSteinberg:
      return Diffuse(picture, kFloydSteinberg, 16, 1);
    case DitherMode::kAtkinson:
      return Diffuse(picture, kAtkinson, 8, 2);
    case DitherMode::kOrdered:
      return Ordered(picture);
    case DitherMode::kThreshold:
      break;
  }
  return Threshold(picture, threshold);
}

}  // namespace shelvane
