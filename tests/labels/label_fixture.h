// Shared by the label tests: the fonts of the build and real barcode decoders
// reading a tag picture at the tag's own resolution.
#pragma once

#include <dmtx.h>
#include <gtest/gtest.h>
#include <zbar.h>

#include <memory>
#include <string>
#include <vector>

#include "picture/fonts.h"
#include "picture/frame_packing.h"
#include "picture/label_template.h"

namespace shelvane {

inline const Fonts& TestFonts() {
  static const std::unique_ptr<Fonts> fonts = [] {
    std::string error;
    return Fonts::Load(SHELVANE_FONT_DIR, error);
  }();
  return *fonts;
}

// 0 black, 255 white, one byte a pixel.
inline std::vector<unsigned char> GreyBytes(const MonoRaster& picture) {
  std::vector<unsigned char> bytes(picture.white.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = picture.white[i] != 0 ? 255 : 0;
  return bytes;
}

struct Decoded {
  std::string type;  // zbar's name ("EAN-13", "QR-Code", ...) or "DataMatrix"
  std::string data;
};

// Every symbol zbar finds in the picture.
inline std::vector<Decoded> ZbarRead(const MonoRaster& picture) {
  using namespace zbar;  // the C interface, which zbar.h puts in a namespace for C++
  std::vector<Decoded> found;
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner, ZBAR_UPCA, ZBAR_CFG_ENABLE, 1);
  std::vector<unsigned char> bytes = GreyBytes(picture);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, static_cast<unsigned>(picture.width),
                      static_cast<unsigned>(picture.height));
  zbar_image_set_data(image, bytes.data(), bytes.size(), nullptr);
  zbar_scan_image(scanner, image);
  for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s != nullptr;
       s = zbar_symbol_next(s)) {
    found.push_back({zbar_get_symbol_name(zbar_symbol_get_type(s)), zbar_symbol_get_data(s)});
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return found;
}

// The first Data Matrix symbol libdmtx finds, or an empty text.
inline std::string DmtxRead(const MonoRaster& picture) {
  std::vector<unsigned char> bytes = GreyBytes(picture);
  std::string text;
  DmtxImage* image = dmtxImageCreate(bytes.data(), picture.width, picture.height, DmtxPack8bppK);
  DmtxDecode* decode = dmtxDecodeCreate(image, 1);
  DmtxTime timeout = dmtxTimeAdd(dmtxTimeNow(), 5000);
  DmtxRegion* region = dmtxRegionFindNext(decode, &timeout);
  if (region != nullptr) {
    DmtxMessage* message = dmtxDecodeMatrixRegion(decode, region, DmtxUndefined);
    if (message != nullptr) {
      text.assign(reinterpret_cast<const char*>(message->output), message->outputIdx);
      dmtxMessageDestroy(&message);
    }
    dmtxRegionDestroy(&region);
  }
  dmtxDecodeDestroy(&decode);
  dmtxImageDestroy(&image);
  return text;
}

// Renders a template text with fields; fails the test on an error.
inline RenderedLabel RenderOrFail(const std::string& json, const LabelFields& fields = {},
                                  const LabelOverrides& overrides = {}) {
  LabelTemplate label;
  std::string error;
  RenderedLabel out;
  if (!ParseLabelTemplate(json, label, error) ||
      !RenderLabel(label, fields, overrides, LabelTools{TestFonts(), nullptr}, out, error)) {
    ADD_FAILURE() << error;
  }
  return out;
}

// The error of a template that is refused.
inline std::string RenderError(const std::string& json, const LabelFields& fields = {},
                               const LabelOverrides& overrides = {}) {
  LabelTemplate label;
  std::string error;
  RenderedLabel out;
  if (ParseLabelTemplate(json, label, error) &&
      RenderLabel(label, fields, overrides, LabelTools{TestFonts(), nullptr}, out, error)) {
    return "(rendered)";
  }
  return error;
}

}  // namespace shelvane
