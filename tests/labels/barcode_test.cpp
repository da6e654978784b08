// Barcodes drawn on whole tag pixels and read back by zbar and libdmtx from the
// tag picture itself; data a symbology cannot take is refused with the reason.
#include "picture/barcode.h"

#include <gtest/gtest.h>

#include "label_fixture.h"

namespace shelvane {
namespace {

// Renders barcodes through label templates and also calls EncodeBarcode and DrawBarcode directly.
// Encoding turns the data into modules or a reason for refusal; drawing then picks the largest
// whole number of pixels per module that the box allows and centres the bars. The tests check the
// full path with real decoders, the exact pixels on a bare raster, and the texts of the errors.
// This helper writes the template for a single barcode and pastes data into the JSON unescaped, so
// data must not contain quotes or backslashes.
std::string OneBarcode(const std::string& symbology, const std::string& data, int x, int y, int w,
                       int h, const std::string& screen = "2.9") {
  return R"({"screen": ")" + screen + R"(", "elements": [{"type": "barcode", "symbology": ")" +
         symbology + R"(", "x": )" + std::to_string(x) + ", \"y\": " + std::to_string(y) +
         ", \"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) +
         R"(, "data": ")" + data + R"("}]})";
}

TEST(Barcode, EverySymbologyIsReadBackFromTheTagPicture) {
  struct Case {
    const char* symbology;
    const char* data;
    int width, height;
    const char* reader_type;
    const char* read;
  };
  // The read column includes the check digit even where data leaves it out: 9638507 gives 3 x 24 +
  // 14 = 86, so the digit is 4. The 140 pixel box leaves EAN-13 a single pixel per module, the
  // hardest case for the reader.
  const Case cases[] = {
      // The check digit computed (12 digits given) and given (13).
      {"ean13", "400638133393", 140, 80, "EAN-13", "4006381333931"},
      {"ean13", "4006381333931", 240, 100, "EAN-13", "4006381333931"},
      {"ean8", "9638507", 90, 60, "EAN-8", "96385074"},
      {"upca", "03600029145", 240, 80, "UPC-A", "036000291452"},
      {"code128", "SHELF-0042", 200, 60, "CODE-128", "SHELF-0042"},
      {"qr", "https://shop.example/p/4006381333931", 90, 90, "QR-Code",
       "https://shop.example/p/4006381333931"},
      {"datamatrix", "4006381333931", 60, 60, "DataMatrix", "4006381333931"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbology + std::string(" ") + c.data);
    const RenderedLabel label =
        RenderOrFail(OneBarcode(c.symbology, c.data, 20, 10, c.width, c.height));
    ASSERT_EQ(label.picture.width, 296);
    if (std::string(c.reader_type) == "DataMatrix") {
      EXPECT_EQ(DmtxRead(label.picture), c.read);
      continue;
    }
    const std::vector<Decoded> found = ZbarRead(label.picture);
    // Exactly one symbol, so a stray second reading in the bars fails too; the assertion also
    // protects found[0].
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].type, c.reader_type);
    EXPECT_EQ(found[0].data, c.read);
  }
}

TEST(Barcode, ModulesAreWholePixelsAndStayInTheirBox) {
  BarcodeModules modules;
  std::string error;
  ASSERT_TRUE(EncodeBarcode(Symbology::kEan13, "400638133393", modules, error)) << error;
  ASSERT_EQ(modules.columns, 95);
  // 95 modules and 2 x 11 quiet modules: 2 pixels a module in 240, 1 in 140.
  for (const auto& [width, module] : {std::pair{240, 2}, std::pair{140, 1}}) {
    // The canvas starts all white (1), so every black pixel found below was drawn by DrawBarcode.
    MonoRaster canvas{300, 50, std::vector<uint8_t>(300 * 50, 1)};
    ASSERT_TRUE(DrawBarcode(modules, 10, 5, width, 40, canvas, error));
    int first = -1, last = -1;
    // Row 20 lies inside the box. EAN-13 begins and ends with a bar, so the first and last black
    // pixels enclose all 95 modules.
    for (int x = 0; x < canvas.width; ++x) {
      if (!canvas.at(x, 20)) {
        if (first < 0) first = x;
        last = x;
      }
    }
    EXPECT_EQ(last - first + 1, 95 * module) << width;
    // The leftover is halved with integer division: 10 + (240 - 190) / 2 = 35 for the wide box and
    // 10 + 45 / 2 = 32 for the narrow one.
    EXPECT_EQ(first, 10 + (width - 95 * module) / 2);
    // Each bar runs the box's whole height and not a row beyond it.
    EXPECT_FALSE(canvas.at(first, 5));
    // The box starts at row 5 and is 40 high, so its last row is 44.
    EXPECT_FALSE(canvas.at(first, 44));
    EXPECT_TRUE(canvas.at(first, 4));
    EXPECT_TRUE(canvas.at(first, 45));
  }
}

TEST(Barcode, RefusesDataTheSymbologyCannotTake) {
  struct Case {
    Symbology symbology;
    const char* data;
    const char* reason;
  };
  // For 400638133393 the digits in odd places sum to 20 and those in even places to 23; 20 + 3 x
  // 23 = 89 needs 1 to reach 90. The EAN-8 row has the right length, so only its letter can be the
  // reason.
  const Case cases[] = {
      {Symbology::kEan13, "4006381333932",
       "EAN-13 \"4006381333932\" has the check digit 2, it should be 1"},
      {Symbology::kEan13, "40063813",
       "EAN-13 needs 12 digits, or 13 with the check digit; \"40063813\" has 8"},
      {Symbology::kEan8, "9638507A", "EAN-8 takes digits only, \"9638507A\" is not"},
      {Symbology::kUpcA, "036000291453",
       "UPC-A \"036000291453\" has the check digit 3, it should be 2"},
      {Symbology::kCode128, "", "code128 needs data, the text is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    BarcodeModules modules;
    std::string error;
    EXPECT_FALSE(EncodeBarcode(c.symbology, c.data, modules, error));
    EXPECT_EQ(error, c.reason);
  }
  // What zint itself refuses comes with zint's reason.
  BarcodeModules modules;
  std::string error;
  // The three bytes are one UTF-8 character that Code 128 has no code for.
  EXPECT_FALSE(EncodeBarcode(Symbology::kCode128, "\xE4\xB8\xAD", modules, error));
  // rfind with position 0 is a test for the prefix, so zint's own wording after the colon may
  // vary.
  EXPECT_EQ(error.rfind("code128 can't encode \"\xE4\xB8\xAD\": ", 0), 0u) << error;
}

TEST(Barcode, ABoxTooSmallIsRefusedNotShrunk) {
  // The smallest box has one pixel per module: 95 + 2 x 11 = 117 wide. One row is enough in height
  // because the bars only stretch.
  EXPECT_EQ(RenderError(OneBarcode("ean13", "400638133393", 0, 0, 100, 40)),
            "element 1 (barcode): ean13 needs a box of at least 117 x 1 pixels, this one is "
            "100 x 40");
  // The smallest QR code has 21 modules a side, and 4 quiet ones on each edge make 29.
  EXPECT_EQ(RenderError(OneBarcode("qr", "hello", 0, 0, 20, 20)),
            "element 1 (barcode): qr needs a box of at least 29 x 29 pixels, this one is 20 x 20");
}

}  // namespace
}  // namespace shelvane
