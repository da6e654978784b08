// Quarter-turn rotation and fitting by crop, scale or stretch.
#include "picture/fitting.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace shelvane {
namespace {

// `cells` points to the member that holds the pixels, so one body turns both the grey and the
// black and white rasters. Turns are clockwise.
template <typename Raster, typename Cells>
Raster Turned(const Raster& picture, int degrees, Cells Raster::*cells) {
  // Any other angle, 0 included, gives back an unchanged copy.
  if (degrees != 90 && degrees != 180 && degrees != 270) return picture;
  const int w = picture.width;
  const int h = picture.height;
  Raster out;
  out.width = degrees == 180 ? w : h;
  out.height = degrees == 180 ? h : w;
  (out.*cells).resize((picture.*cells).size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int tx = 0;
      int ty = 0;
      if (degrees == 90) {
        // In a picture 3 wide and 2 high, the top left pixel goes to (1, 0), the top right corner
        // of the 2 x 3 result; at 270 degrees it goes to (0, 2), the bottom left.
        tx = h - 1 - y;
        ty = x;
      } else if (degrees == 180) {
        tx = w - 1 - x;
        ty = h - 1 - y;
      } else {
        tx = y;
        ty = w - 1 - x;
      }
      (out.*cells)[static_cast<std::size_t>(ty) * out.width + tx] =
          (picture.*cells)[static_cast<std::size_t>(y) * w + x];
    }
  }
  return out;
}

// Resamples `picture` onto a w x h block: each target pixel is the mean of the
// source area it covers (box filter), weighted in 1/(w*h) source units so that
// the arithmetic stays exact.
void Resample(const GreyRaster& picture, int w, int h, GreyRaster& out, int left, int top) {
  const int64_t sw = picture.width;
  const int64_t sh = picture.height;
  for (int ty = 0; ty < h; ++ty) {
    // Source rows [ty*sh/h, (ty+1)*sh/h) in units of 1/h.
    const int64_t y0 = ty * sh;
    // Scaling the coordinates by the target size keeps every edge whole. Going from 3 columns to
    // 2, target 0 covers units 0 to 3 while each source column is 2 units wide, so column 0 weighs
    // 2 and column 1 weighs 1: greys 100 and 40 give 240 / 3 = 80.
    const int64_t y1 = (ty + 1) * sh;
    for (int tx = 0; tx < w; ++tx) {
      const int64_t x0 = tx * sw;
      const int64_t x1 = (tx + 1) * sw;
      int64_t sum = 0;
      int64_t area = 0;
      for (int64_t sy = y0 / h; sy * h < y1 && sy < sh; ++sy) {
        const int64_t wy = std::min(y1, (sy + 1) * h) - std::max(y0, sy * h);
        for (int64_t sx = x0 / w; sx * w < x1 && sx < sw; ++sx) {
          const int64_t wx = std::min(x1, (sx + 1) * w) - std::max(x0, sx * w);
          sum += wx * wy * picture.grey[static_cast<std::size_t>(sy * sw + sx)];
          area += wx * wy;
        }
      }
      // Adding half the area rounds the mean to the nearest grey instead of down.
      out.grey[static_cast<std::size_t>(top + ty) * out.width + (left + tx)] =
          static_cast<uint8_t>(area > 0 ? (sum + area / 2) / area : kWhiteGrey);
    }
  }
}

}  // namespace

std::optional<Fit> ParseFit(std::string_view name) {
  if (name == "crop") return Fit::kCrop;
  if (name == "scale") return Fit::kScale;
  if (name == "stretch") return Fit::kStretch;
  return std::nullopt;
}

std::optional<int> ParseRotation(std::string_view degrees) {
  for (int d : {0, 90, 180, 270}) {
    // Compares with the plain decimal text, so "090" or "+90" is refused.
    if (degrees == std::to_string(d)) return d;
  }
  return std::nullopt;
}

GreyRaster Rotate(const GreyRaster& picture, int degrees) {
  return Turned(picture, degrees, &GreyRaster::grey);
}

MonoRaster Rotate(const MonoRaster& picture, int degrees) {
  return Turned(picture, degrees, &MonoRaster::white);
}

GreyRaster FitTo(const GreyRaster& picture, int width, int height, Fit fit) {
  // Starting from white gives the margins of crop and scale their colour, and it is also the
  // answer when the picture is empty.
  GreyRaster out = FilledGrey(width, height, kWhiteGrey);
  if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0) return out;
  if (fit == Fit::kCrop) {
    // Crop keeps the top left corner at its original size; a smaller picture leaves white to the
    // right and below.
    const int columns = std::min(width, picture.width);
    for (int y = 0; y < std::min(height, picture.height); ++y) {
      const uint8_t* row = picture.grey.data() + static_cast<std::size_t>(y) * picture.width;
      std::copy(row, row + columns, out.grey.data() + static_cast<std::size_t>(y) * width);
    }
    return out;
  }
  if (fit == Fit::kStretch) {
    Resample(picture, width, height, out, 0, 0);
    return out;
  }
  // Scale: the larger side that fits, the other by the same factor (rounded).
  int w = width;
  // Tries the full width first. A 300 x 200 picture for 200 x 100 gets a height of 133, which is
  // too much, so the height becomes 100 and the width 150, with 25 white columns on each side.
  int h = static_cast<int>((static_cast<int64_t>(picture.height) * width + picture.width / 2) /
                           picture.width);
  if (h > height) {
    h = height;
    w = static_cast<int>((static_cast<int64_t>(picture.width) * height + picture.height / 2) /
                         picture.height);
  }
  // A very flat picture can round to 0: 1000 x 1 at width 200 gives height 0, which is raised to 1
  // so that a line remains.
  w = std::clamp(w, 1, width);
  h = std::clamp(h, 1, height);
  Resample(picture, w, h, out, (width - w) / 2, (height - h) / 2);
  return out;
}

}  // namespace shelvane
