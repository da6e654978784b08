// Frames for tags: a picture converted to a tag's own screen, the options of
// that conversion as a client writes them, and their delivery.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/network_events.h"
#include "link/context.h"
#include "picture/picture_conversion.h"

namespace shelvane {

struct FrameRequest {
  int threshold = 160;
};

// Reads ?dither=&threshold=&fit=; false with the refused field's name.
bool ReadFrameOptions(std::string_view dither, std::string_view threshold, std::string_view fit,
                      FrameRequest& request, std::string& field);

// "bmp", "jpeg", "png" or "gif" for the Content-Type of a picture.
bool PictureFormatOfType(std::string_view content_type, std::string& format);
// The same from the first bytes of the picture.
bool SniffPictureFormat(std::string_view bytes, std::string& format);

// The frame of `screen_type` showing `picture`.
SharedBytes MakeTagFrame(const RgbRaster& picture, uint8_t screen_type,
                         const FrameRequest& request);

// A label from {"template", "fields"}; nothing, with the refused field, when
// it cannot be made.
std::optional<SharedBytes> RenderLabelFrame(const nlohmann::json& label, uint8_t screen_type,
                                            std::string& field);

// The lower-case hexadecimal SHA-256 of a frame.
std::string FrameDigest(const std::vector<uint8_t>& bytes);

struct TagFrame {
  IeeeAddr ieee{};
  uint16_t gw_id = 0;
  uint16_t node_id = 0;
  uint8_t screen_type = 0;
  SharedBytes frame;
};

// Sends each tag its own frame: one label update batch per gateway at the
// protocol's pacing. Returns the operation status.
int DeliverFrames(Context& ctx, const std::vector<TagFrame>& frames);

}  // namespace shelvane
