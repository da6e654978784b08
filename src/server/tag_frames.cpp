// Tag frames: conversion, labels and the per-gateway batches.
#include "server/tag_frames.h"

#include <array>

#include "base/sha256.h"
#include "operations/tag_content_operations.h"
#include "picture/label_template.h"
#include "picture/screens.h"
#include "ui/field_reading.h"
#include "ui/refresh_tag.h"

namespace shelvane {

namespace {

// Sets `value` from `text` when the text is given; false, with `field` set to
// `name`, when `parse` does not take it.
template <typename T, typename Parse>
bool ReadChoice(std::string_view text, const char* name, Parse parse, T& value,
                std::string& field) {
  // Empty text leaves `value` as the caller set it and does not call `parse`, so a default
  // survives a parameter that was not given.
  if (text.empty()) return true;
  const std::optional<T> parsed = parse(text);
  if (!parsed) {
    field = name;
    return false;
  }
  value = *parsed;
  return true;
}

// Read as the Refresh Tag dialog's threshold: an integer, 10 to 250.
std::optional<int> ParseThreshold(std::string_view text) {
  const IntReading reading = ReadInteger(text);
  if (!reading.valid || reading.value < kThresholdMin || reading.value > kThresholdMax) {
    return std::nullopt;
  }
  // The range was checked first, so the cast to int cannot change the value.
  return static_cast<int>(reading.value);
}

}  // namespace

// The chain stops at the first refused field. Choices read before it are already written, so after
// false `choices` may hold a mix of new and old values; a caller should drop it.
bool ReadPictureChoices(std::string_view dither, std::string_view threshold, std::string_view fit,
                        std::string_view rotate, PictureChoices& choices, std::string& field) {
  return ReadChoice(dither, "dither", ParseDitherMode, choices.dither, field) &&
         ReadChoice(threshold, "threshold", ParseThreshold, choices.threshold, field) &&
         ReadChoice(fit, "fit", ParseFit, choices.fit, field) &&
         ReadChoice(rotate, "rotate", ParseRotation, choices.rotate, field);
}

// "image/png ; q=1" is cut at ";" to "image/png ", trimmed to "image/png" and gives "png". Without
// a ";" the whole text is kept. The match is exact, so letter case counts, and `format` is
// untouched on false.
bool PictureFormatOfType(std::string_view content_type, std::string& format) {
  // Parameters after ";" do not matter.
  content_type = content_type.substr(0, content_type.find(';'));
  while (!content_type.empty() && content_type.back() == ' ') content_type.remove_suffix(1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes = {
      {{"image/bmp", "bmp"}, {"image/jpeg", "jpeg"}, {"image/png", "png"}, {"image/gif", "gif"}}};
  for (const auto& [type, name] : kTypes) {
    if (content_type == type) {
      format = name;
      return true;
    }
  }
  return false;
}

// `substr` shortens to what is there, so empty or very short input matches nothing instead of
// reading past its end.
bool SniffPictureFormat(std::string_view bytes, std::string& format) {
  if (bytes.substr(0, 2) == "BM") {
    format = "bmp";
  } else if (bytes.substr(0, 3) == "\xFF\xD8\xFF") {
    format = "jpeg";
  } else if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) {
    format = "png";
  } else if (bytes.substr(0, 4) == "GIF8") {
    // GIF87a and GIF89a share these four bytes, so both match.
    format = "gif";
  } else {
    return false;
  }
  return true;
}

std::optional<SharedBytes> MakeTagFrame(const RgbRaster& picture, uint8_t screen_type,
                                        const PictureChoices& choices, std::string& reason) {
  // PictureGeometry is handed `reason` to fill; nothing is converted without a geometry. The same
  // geometry then serves both the conversion and the packing, which must agree on the layout.
  const std::optional<TagGeometry> geometry = PictureGeometry(ScreenNameOf(screen_type), reason);
  if (!geometry) return std::nullopt;
  return std::make_shared<const std::vector<uint8_t>>(
      FrameOf(PictureForScreen(picture, choices, *geometry), *geometry));
}

// The checks run from the request to the drawing: template, fields, fonts, rendering. The first
// that fails sets `field` and ends the call.
std::optional<SharedBytes> RenderLabelFrame(LabelPainter& painter, const nlohmann::json& label,
                                            uint8_t screen_type, const LabelFields& defaults,
                                            std::string& field, std::string& reason) {
  // The order matters: `at` throws for a missing key, so `contains` has to come before it.
  if (!label.is_object() || !label.contains("template") || !label.at("template").is_object()) {
    field = "template";
    reason = "the template must be a JSON object";
    return std::nullopt;
  }
  LabelTemplate parsed;
  // The parser takes text, so the JSON part is written back to text first.
  if (!ParseLabelTemplate(label.at("template").dump(), parsed, reason)) {
    field = "template";
    return std::nullopt;
  }
  LabelFields fields = defaults;
  if (label.contains("fields")) {
    LabelFields given;
    if (!ParseLabelFields(label.at("fields").dump(), given, reason)) {
      field = "fields";
      return std::nullopt;
    }
    // Given fields win over defaults: with defaults a=1, b=2 and a given b=3, the label is drawn
    // with a=1, b=3. A name the defaults lack is added.
    for (auto& [name, value] : given) fields[name] = std::move(value);
  }
  // This must stay ahead of the dereference of `painter.fonts` below. Coming after the parsing, it
  // lets a bad template be reported as such even when there are no fonts.
  if (painter.fonts == nullptr) {
    field = "template";
    reason = "labels cannot be drawn: the fonts were not found";
    return std::nullopt;
  }
  LabelOverrides overrides;
  // Drawn for the screen the tag has, whatever the template names.
  overrides.screen = ScreenNameOf(screen_type);
  RenderedLabel rendered;
  {
    // Held for the drawing only. `rendered` belongs to this call, so its frame is packed after the
    // lock is released and other labels wait less.
    std::lock_guard lock(painter.mutex);
    const LabelTools tools{*painter.fonts, painter.decode_image};
    if (!RenderLabel(parsed, fields, overrides, tools, rendered, reason)) {
      field = "template";
      return std::nullopt;
    }
  }
  return std::make_shared<const std::vector<uint8_t>>(FrameOf(rendered.picture, rendered.geometry));
}

std::string FrameDigest(const std::vector<uint8_t>& bytes) {
  return Sha256Hex(Sha256Of(bytes));
}

int DeliverFrames(Context& ctx, const std::vector<TagFrame>& frames,
                  const ShownFrameDigest& shown) {
  // Only the gateway, the node and the frame go on; the address and screen type are not needed for
  // sending. The order of `frames` is kept, since it decides the order of the gateways.
  std::vector<GatewayNodeFrame> tags;
  tags.reserve(frames.size());
  for (const TagFrame& frame : frames) {
    tags.push_back({frame.gw_id, NodeFrame{frame.node_id, frame.frame}});
  }
  return DeliverTagFramesPerGateway(ctx, tags, 0, shown);
}

}  // namespace shelvane
