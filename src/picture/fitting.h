// Bringing a picture to a screen's size: rotation by quarter turns, then the
// dialog's top-left crop, a scale that keeps the aspect, or a stretch.
#pragma once

#include <optional>
#include <string_view>

#include "picture/frame_packing.h"
#include "picture/grey_raster.h"

namespace shelvane {

enum class Fit { kCrop, kScale, kStretch };

// "crop", "scale", "stretch"; none for other text.
std::optional<Fit> ParseFit(std::string_view name);
// 0, 90, 180 or 270 from its decimal text; none for other text.
std::optional<int> ParseRotation(std::string_view degrees);

// Turned clockwise by 0, 90, 180 or 270 degrees (other values: unchanged).
GreyRaster Rotate(const GreyRaster& picture, int degrees);
MonoRaster Rotate(const MonoRaster& picture, int degrees);

// The picture on a width x height area. Crop: the top-left part, white where
// the picture ends. Scale: as large as fits with its aspect kept, centred,
// white margins. Stretch: to the whole area. Scaling averages the grey levels
// a target pixel covers, in integers.
GreyRaster FitTo(const GreyRaster& picture, int width, int height, Fit fit);

}  // namespace shelvane
