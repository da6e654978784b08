// Black and white from grey levels: the dialog's threshold, two error
// diffusions and an ordered dither, all on the exact integer grey.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "picture/frame_packing.h"
#include "picture/grey_raster.h"

namespace shelvane {

enum class DitherMode { kThreshold, kFloydSteinberg, kAtkinson, kOrdered };

// The threshold that the Refresh Tag dialog starts with.
inline constexpr int kDefaultThreshold = 160;

// "threshold", "floyd-steinberg", "atkinson", "ordered"; none for other text.
std::optional<DitherMode> ParseDitherMode(std::string_view name);
std::string_view DitherModeName(DitherMode mode);

// Threshold: white where grey > threshold, exactly as the dialog. The others
// spread each pixel's error between black 0 and white 254 (the grey of pure
// white), so a white or black area stays clean and a grey one keeps its mean
// brightness; `threshold` is used by the threshold mode only.
MonoRaster Dither(const GreyRaster& picture, DitherMode mode, int threshold = kDefaultThreshold);

}  // namespace shelvane
