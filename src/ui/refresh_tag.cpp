// The Refresh Tag dialog's handlers: picture file, threshold and OK.
#include "ui/refresh_tag.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/file_name.h"
#include "operations/tag_content_operations.h"
#include "ui/field_reading.h"

namespace shelvane {
namespace {

// The file name's extension from its last dot on, lower-cased; empty when the
// last dot lies in a folder name or there is none.
std::string LowerExtension(const std::string& path) {
  const std::size_t at = path.find_last_of("./\\");
  if (at == std::string::npos || path[at] != '.') return {};
  std::string extension = path.substr(at);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Converts the source at the dialog's threshold; packs image 0 of the
// 2.9-inch bank unless the source is too small, which the operator is told.
void ConvertAndPack(Context& ctx, RefreshTagState& state) {
  state.preview = ConvertPicture(state.source, state.threshold);
  if (state.source.width < kMinPictureWidth || state.source.height < kMinPictureHeight) {
    ctx.log.ShowMessage(kPictureTooSmallText);
    return;
  }
  PackTagImage(state.preview, ctx.registry.image_bank.MutableFrame(0, kTagImageScreenType));
}

}  // namespace

std::optional<PictureFormat> PictureFormatOf(const std::string& path) {
  const std::string extension = LowerExtension(path);
  if (extension.find("jpg") != std::string::npos) return PictureFormat::kJpeg;
  if (extension.find("bmp") != std::string::npos) return PictureFormat::kBmp;
  return std::nullopt;
}

void OpenPictureFile(Context& ctx, RefreshTagState& state, PictureDecoder& decoder,
                     const std::string& path) {
  state.threshold = std::clamp(state.threshold, kThresholdMin, kThresholdMax);
  std::error_code error_code;
  if (!std::filesystem::exists(FilePath(path), error_code)) return;
  const std::optional<PictureFormat> format = PictureFormatOf(path);
  if (!format) {
    ConvertAndPack(ctx, state);
    return;
  }
  RgbRaster decoded;
  std::string error;
  if (!decoder.Decode(path, *format, decoded, error)) {
    ctx.log.ShowMessage(error);
    return;
  }
  state.source = std::move(decoded);
  ConvertAndPack(ctx, state);
}

void ThresholdChanged(Context& ctx, RefreshTagState& state, int position) {
  state.threshold = std::clamp(position, kThresholdMin, kThresholdMax);
  state.threshold_text = Dec(state.threshold);
  ConvertAndPack(ctx, state);
}

bool RefreshTagOk(Context& ctx, RefreshTagState& state, const HideDialog& hide) {
  const int32_t delay_ms = ReadIntegerLenient(state.delay);
  const auto read = ReadIntegers(state.gateway_id, state.node_id, state.number, state.image_id);
  const bool all = state.all;
  if (!read) {
    ctx.log.ShowMessage(kErrorInputText);
    return false;
  }
  const auto& [gateway_id, node_id, number, image_id] = *read;
  if (RefreshTags(ctx, Cut16(gateway_id), Cut16(node_id), Whole32(number), Whole32(image_id),
                  delay_ms, all) != kStatusOk) {
    return false;
  }
  ctx.log.ShowMessage("Image Loading_gateway Success!");
  if (hide) hide();
  return true;
}

}  // namespace shelvane
