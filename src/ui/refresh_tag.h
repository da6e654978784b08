// The Refresh Tag dialog without widgets: opening a picture, moving the
// threshold, and OK, which starts sending an image to a run of tags.
#pragma once

#include <optional>
#include <string>

#include "link/context.h"
#include "picture/picture_conversion.h"
#include "picture/picture_decoder.h"
#include "ui/dialogs.h"

namespace shelvane {

inline constexpr int kThresholdMin = 10;
inline constexpr int kThresholdMax = 250;
inline constexpr int kThresholdInitial = 160;
inline constexpr const char* kPictureTooSmallText = "image shold be larger than 296 x 128 !";

// What the dialog keeps while the program runs.
struct RefreshTagState {
  // Blank white until a picture has been opened.
  RgbRaster source = FilledRaster(kConversionWidth, kConversionHeight, 0xFF, 0xFF, 0xFF);
  // Output of the last conversion; empty (0 x 0) before the first one.
  MonoRaster preview;
  int threshold = kThresholdInitial;  // the track bar's position
  std::string gateway_id = "1";       // "Target Gateway ID"
  std::string node_id = "1";          // "Target Node ID"
  std::string number = "1";
  std::string image_id = "0";
  std::string delay = "0";  // "Delay(mS)"
  bool all = false;         // "All Refresh"
  // The threshold as its field shows it; only a move of the track bar
  // writes it, so a text the operator types there stays.
  std::string threshold_text = "160";
};

// The decoder that "Open File..." takes for a file name: its extension (from
// the last dot, lower-cased) containing "jpg" gives JPEG, else containing
// "bmp" gives BMP; nothing otherwise, and the current picture is kept.
std::optional<PictureFormat> PictureFormatOf(const std::string& path);

// "Open File..." once the operator has picked `path`: a file that does not
// exist is ignored silently; the extension (from the last dot, lower-cased)
// containing "jpg" decodes as JPEG, else containing "bmp" as BMP, else the
// current source is kept; a decoder error is shown and ends the handling.
// Then converts, and packs image 0 of the 2.9-inch bank unless the source is
// smaller than 296 x 128.
void OpenPictureFile(Context& ctx, RefreshTagState& state, PictureDecoder& decoder,
                     const std::string& path);

// The track bar moved to `position` (held to 10..250, as the track bar
// does): shows it as the threshold text, re-converts, size test, packs.
void ThresholdChanged(Context& ctx, RefreshTagState& state, int position);

// OK: returns true when the dialog is to hide (after calling `hide`).
bool RefreshTagOk(Context& ctx, RefreshTagState& state, const HideDialog& hide = {});

}  // namespace shelvane
