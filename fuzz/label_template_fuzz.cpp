// Label templates over arbitrary text, as a server would take them from a
// client: reading and drawing either succeed with a picture of the screen's
// size or refuse with a reason, and never draw outside the label.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "picture/fonts.h"
#include "picture/label_template.h"
#include "picture/screen_picture.h"

namespace shelvane {
namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "label_template_fuzz: %s\n", what);
  std::abort();
}

const Fonts& FuzzFonts() {
  static const std::unique_ptr<Fonts> fonts = [] {
    std::string error;
    auto loaded = Fonts::Load(SHELVANE_FONT_DIR, error);
    Require(loaded != nullptr, "the fonts do not load");
    return loaded;
  }();
  return *fonts;
}

}  // namespace
}  // namespace shelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shelvane;
  const std::string json(reinterpret_cast<const char*>(data), size);
  LabelTemplate label;
  std::string error;
  if (!ParseLabelTemplate(json, label, error)) {
    Require(!error.empty(), "a refused template without a reason");
    return 0;
  }
  const LabelFields fields = {{"name", "Bio Vollmilch"},
                              {"ean", "4006381333931"},
                              {"price", "1.29"},
                              {"url", "https://shop.example/p/1"},
                              {"sku", "SHELF-0042"}};
  // Images come back as a small grey square, whatever their bytes.
  const ImageBytesDecoder grey = [](const std::vector<uint8_t>&, RgbRaster& out, std::string&) {
    out = FilledRaster(7, 5, 128, 128, 128);
    return true;
  };
  RenderedLabel rendered;
  if (!RenderLabel(label, fields, {}, LabelTools{FuzzFonts(), grey}, rendered, error)) {
    Require(!error.empty(), "a refused label without a reason");
    return 0;
  }
  Require(rendered.picture.width == rendered.geometry.width &&
              rendered.picture.height == rendered.geometry.height &&
              rendered.picture.white.size() ==
                  static_cast<std::size_t>(rendered.geometry.width) * rendered.geometry.height,
          "a picture not of the screen's size");
  Require(FrameOf(rendered.picture, rendered.geometry).size() == rendered.geometry.frame_size(),
          "a frame not of the screen's size");
  return 0;
}
