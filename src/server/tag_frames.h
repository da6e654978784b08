// Frames for tags: a picture converted for a tag's own screen with the
// conversion a client asks for, a label drawn from a template, and their
// delivery in one label update batch per gateway.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/network_events.h"
#include "link/context.h"
#include "picture/fonts.h"
#include "picture/label_template.h"
#include "picture/picture_conversion.h"
#include "picture/screen_picture.h"
#include "reports/label_update.h"

namespace shelvane {

// Reads ?dither=&threshold=&fit=&rotate= as a client wrote them (empty: not
// given); false with the refused field's name.
bool ReadPictureChoices(std::string_view dither, std::string_view threshold, std::string_view fit,
                        std::string_view rotate, PictureChoices& choices, std::string& field);

// "bmp", "jpeg", "png" or "gif" for the Content-Type of a picture.
bool PictureFormatOfType(std::string_view content_type, std::string& format);
// The same from the first bytes of the picture.
bool SniffPictureFormat(std::string_view bytes, std::string& format);

// The frame of `screen_type` showing `picture`; nothing, with the reason,
// for a screen whose pictures have no known layout.
std::optional<SharedBytes> MakeTagFrame(const RgbRaster& picture, uint8_t screen_type,
                                        const PictureChoices& choices, std::string& reason);

// What draws labels: the fonts (used by one thread at a time, hence the
// lock) and the decoder of pictures inside templates.
struct LabelPainter {
  const Fonts* fonts = nullptr;  // null: no label can be drawn
  ImageBytesDecoder decode_image;
  std::mutex mutex;
};

// A label from {"template": {...}, "fields": {...}} for a tag of
// `screen_type`; `defaults` fill fields the request does not name. Nothing,
// with the refused field ("template" or "fields") and the reason, when it
// cannot be drawn.
std::optional<SharedBytes> RenderLabelFrame(LabelPainter& painter, const nlohmann::json& label,
                                            uint8_t screen_type, const LabelFields& defaults,
                                            std::string& field, std::string& reason);

// The lower-case hexadecimal SHA-256 of a frame.
std::string FrameDigest(const std::vector<uint8_t>& bytes);

struct TagFrame {
  IeeeAddr ieee{};
  uint16_t gw_id = 0;
  uint16_t node_id = 0;
  uint8_t screen_type = 0;
  SharedBytes frame;
};

// Sends each tag its own frame: one label update batch per gateway (in the
// order the gateways first appear), at the protocol's pacing. Returns the
// first status that is not 0, else 0.
int DeliverFrames(Context& ctx, const std::vector<TagFrame>& frames,
                  const ShownFrameDigest& shown = {});

}  // namespace shelvane
