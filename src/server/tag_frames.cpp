// Tag frames: threshold conversion at the tag's geometry and the per-tag
// announcement batch.
#include "server/tag_frames.h"

#include <array>
#include <cstdio>

#include "base/status.h"
#include "link/command_frames.h"
#include "link/senders.h"
#include "ui/field_reading.h"
#include "ui/refresh_tag.h"

namespace shelvane {
namespace {

constexpr uint32_t kAnnouncePacingMs = 200;

std::string NoGatewayText(uint16_t gw_id) {
  return "Can't find a gateway, ID = 0x" + Hex4(gw_id);
}

}  // namespace

bool ReadFrameOptions(std::string_view dither, std::string_view threshold, std::string_view fit,
                      FrameRequest& request, std::string& field) {
  if (!dither.empty() && dither != "threshold") {
    field = "dither";
    return false;
  }
  if (!threshold.empty()) {
    const IntReading reading = ReadInteger(threshold);
    if (!reading.valid || reading.value < kThresholdMin || reading.value > kThresholdMax) {
      field = "threshold";
      return false;
    }
    request.threshold = static_cast<int>(reading.value);
  }
  if (!fit.empty() && fit != "crop") {
    field = "fit";
    return false;
  }
  return true;
}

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

bool SniffPictureFormat(std::string_view bytes, std::string& format) {
  if (bytes.substr(0, 2) == "BM") {
    format = "bmp";
  } else if (bytes.substr(0, 3) == "\xFF\xD8\xFF") {
    format = "jpeg";
  } else if (bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n") {
    format = "png";
  } else if (bytes.substr(0, 4) == "GIF8") {
    format = "gif";
  } else {
    return false;
  }
  return true;
}

SharedBytes MakeTagFrame(const RgbRaster& picture, uint8_t screen_type,
                         const FrameRequest& request) {
  const TagGeometry geometry = GeometryOf(screen_type);
  MonoRaster raster;
  raster.width = geometry.width;
  raster.height = geometry.height;
  raster.white.assign(static_cast<std::size_t>(geometry.width) * geometry.height, 1);
  // The picture's top-left part, as the Refresh Tag dialog takes it.
  for (int y = 0; y < geometry.height && y < picture.height; ++y) {
    for (int x = 0; x < geometry.width && x < picture.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 3;
      const uint8_t grey = GreyLevel(picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]);
      raster.white[static_cast<std::size_t>(y) * geometry.width + x] =
          grey > request.threshold ? 1 : 0;
    }
  }
  auto frame = std::make_shared<std::vector<uint8_t>>(geometry.frame_size());
  PackFrame(raster, geometry, *frame);
  return frame;
}

std::optional<SharedBytes> RenderLabelFrame(const nlohmann::json& label, uint8_t screen_type,
                                            std::string& field) {
  (void)label;
  (void)screen_type;
  field = "template";
  return std::nullopt;
}

namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t Rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

}  // namespace

std::string FrameDigest(const std::vector<uint8_t>& bytes) {
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<uint8_t> data(bytes);
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  data.push_back(0x80);
  while (data.size() % 64 != 56) data.push_back(0);
  for (int i = 7; i >= 0; --i) data.push_back(static_cast<uint8_t>(bits >> (i * 8)));
  for (std::size_t block = 0; block < data.size(); block += 64) {
    std::array<uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
      const uint8_t* p = &data[block + i * 4];
      w[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    for (std::size_t i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<uint32_t, 8> v = h;
    for (std::size_t i = 0; i < 64; ++i) {
      const uint32_t s1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
      const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + s1 + ch + kRound[i] + w[i];
      const uint32_t s0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
      const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const uint32_t t2 = s0 + maj;
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (std::size_t i = 0; i < 8; ++i) h[i] += v[i];
  }
  std::string text;
  char hex[9];
  for (const uint32_t word : h) {
    std::snprintf(hex, sizeof hex, "%08x", word);
    text += hex;
  }
  return text;
}

int DeliverFrames(Context& ctx, const std::vector<TagFrame>& frames) {
  BatchCounters& batch = ctx.registry.batch;
  int32_t announced = 0;
  bool first = true;
  for (const TagFrame& tag : frames) {
    GatewayEntry* gateway = FindGateway(ctx.registry, tag.gw_id);
    if (gateway == nullptr) {
      ctx.log.ShowMessage(NoGatewayText(tag.gw_id));
      return kStatusNoGateway;
    }
    NodeEntry* node = FindNode(*gateway, tag.node_id);
    if (node == nullptr || node->ieee_addr != tag.ieee) {
      ctx.log.AppendLine(Pane::kInteraction,
                         "Node(0x" + Hex4(tag.node_id) + ") is not in the Node Table, skipped");
      continue;
    }
    if (!first) ctx.clock.Sleep(kAnnouncePacingMs);
    first = false;
    node->data_pending = 1;
    node->data_type = 1;
    node->data_len = static_cast<uint16_t>(tag.frame->size());
    node->data = RefTo(tag.frame);
    node->update_moment = ctx.clock.GetTickCount();
    node->retry_count = 0;
    if (SendFrame(ctx, *gateway,
                  EncodeDataUpdate(node->node_id, node->data_type, node->data_len))) {
      ++announced;
    } else {
      ctx.log.AppendLine(Pane::kInteraction, DoesNotAnswerText(*gateway));
    }
  }
  batch.batch_total = announced;
  batch.batch_active = 1;
  batch.batch_updated = 0;
  batch.batch_success = 0;
  batch.batch_retry_times = 0;
  ctx.log.AppendLine(Pane::kInteraction,
                     Dec(static_cast<int64_t>(frames.size())) + " nodes need to be update...");
  return kStatusOk;
}

}  // namespace shelvane
