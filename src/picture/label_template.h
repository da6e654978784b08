// Label templates: a JSON description of a tag's picture (texts, prices,
// barcodes, rectangles, lines, images), with {name} fields filled from data,
// drawn one pixel a tag pixel for the screen it names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/barcode.h"
#include "picture/dithering.h"
#include "picture/fitting.h"
#include "picture/fonts.h"
#include "picture/frame_packing.h"
#include "picture/picture_conversion.h"

namespace shelvane {

// The values that fill a template's {name} fields.
using LabelFields = std::map<std::string, std::string>;

// A JSON object whose values are texts or numbers; false with the reason.
bool ParseLabelFields(std::string_view json, LabelFields& out, std::string& error);

// Decodes the bytes of an image element (a picture file's content).
using ImageBytesDecoder =
    std::function<bool(const std::vector<uint8_t>& bytes, RgbRaster& out, std::string& error)>;

enum class TextAlign { kLeft, kCentre, kRight };

// One element as the template gives it; texts keep their {name} fields.
struct LabelElement {
  std::string type;  // "text", "price", "barcode", "rect", "line", "image"
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;  // text: the text; price: the amount; barcode: the data
  int size = 0;      // pixels; 0 = as large as the box takes
  bool bold = false;
  bool fit = false;
  bool antialiased = false;
  TextAlign align = TextAlign::kLeft;
  std::string currency;
  Symbology symbology = Symbology::kCode128;
  bool fill = false;
  int thickness = 1;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::vector<uint8_t> image;  // the picture file's bytes
  std::optional<DitherMode> dither;
  Fit image_fit = Fit::kScale;
};

struct LabelTemplate {
  std::string screen = "2.9";
  int rotate = 0;
  DitherMode dither = DitherMode::kThreshold;
  std::vector<LabelElement> elements;
};

// Reads a template; false with the reason (naming the element) when a key has
// the wrong kind of value or a name is unknown.
bool ParseLabelTemplate(std::string_view json, LabelTemplate& out, std::string& error);

// Choices of the caller that win over the template's own.
struct LabelOverrides {
  std::string screen;                // empty: the template's
  std::optional<DitherMode> dither;  // none: the template's
};

struct RenderedLabel {
  std::string screen;
  TagGeometry geometry{};
  MonoRaster picture;  // geometry.width x geometry.height, as the tag shows it
};

struct LabelTools {
  const Fonts& fonts;
  ImageBytesDecoder decode_image;  // may be empty: then images are refused
};

// Draws the template with its fields for its screen. False with the reason,
// "element N (TYPE): ..." for an element, when a field is missing, data cannot
// be encoded, something does not fit, or the screen takes no picture.
bool RenderLabel(const LabelTemplate& label, const LabelFields& fields,
                 const LabelOverrides& overrides, const LabelTools& tools, RenderedLabel& out,
                 std::string& error);

// The {name} fields of `text` filled from `fields` ("{{" and "}}" give the
// braces themselves); false with the reason for a field that is not there.
bool FillFields(std::string_view text, const LabelFields& fields, std::string& out,
                std::string& error);

// The bytes of a base64 text (blanks and line breaks ignored); false when it
// is not base64.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out);

}  // namespace shelvane
