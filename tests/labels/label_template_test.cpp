// Label templates: golden previews with the shipped fonts, the fields, the
// text box rules (fit, alignment, ellipsis, never outside the box), prices,
// rotation, and the refusals that name the element and the reason.
#include "picture/label_template.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "label_fixture.h"
#include "picture/png_writer.h"

namespace shelvane {
namespace {

// Binary mode keeps the bytes as stored, which the PNG comparison needs. A file that can't be
// opened gives an empty string and no error here, so a missing golden picture only shows as a
// mismatch later.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// SHELVANE_SOURCE_DIR has to be defined by the build. It points into the source tree, so a run
// that updates the goldens writes there too.
std::string GoldenPath(const std::string& name) {
  return std::string(SHELVANE_SOURCE_DIR) + "/tests/labels/golden/" + name;
}

// EXPECT is used because ASSERT can't stand in a function that returns a value. After a failed
// parse the test is marked as failed but goes on with whatever fields were filled.
LabelFields FieldsOf(const std::string& json) {
  LabelFields fields;
  std::string error;
  EXPECT_TRUE(ParseLabelFields(json, fields, error)) << error;
  return fields;
}

// at() is true for a white pixel, so each false one counts as ink. There is no clipping here: the
// caller must pass a box that lies within the picture.
int InkIn(const MonoRaster& picture, int x0, int y0, int w, int h) {
  int ink = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) ink += picture.at(x, y) ? 0 : 1;
  }
  return ink;
}

// The preview PNG of each template equals the one in golden/, byte for byte.
// SHELVANE_UPDATE_GOLDEN=1 writes them anew (to be looked at before a commit).
TEST(LabelTemplate, GoldenPreviews) {
  // The name is the stem of three files: shelf_29 stands for shelf_29.json, shelf_29.fields.json
  // and shelf_29.png. Width and height are those of the finished picture, after any rotation the
  // template asks for.
  struct Case {
    const char* name;
    int width, height;
  };
  for (const Case& c :
       {Case{"shelf_29", 296, 128}, Case{"shelf_42", 300, 400}, Case{"shelf_21", 212, 104}}) {
    SCOPED_TRACE(c.name);
    const RenderedLabel label =
        RenderOrFail(ReadText(GoldenPath(std::string(c.name) + ".json")),
                     FieldsOf(ReadText(GoldenPath(std::string(c.name) + ".fields.json"))));
    // The size is checked before anything is written, so an updating run can't store a picture of
    // the wrong size. ASSERT leaves the whole test, so the templates after a failing one are not
    // looked at.
    ASSERT_EQ(label.picture.width, c.width);
    ASSERT_EQ(label.picture.height, c.height);
    const std::vector<uint8_t> png = EncodePng(label.picture);
    const std::string path = GoldenPath(std::string(c.name) + ".png");
    // Only the presence of the variable counts: an empty value or 0 also updates. The temporary
    // stream closes at the end of its statement, so the bytes are in the file before ReadText
    // opens it below. An updating run thus compares the picture with what it has just written.
    if (std::getenv("SHELVANE_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()),
                 static_cast<std::streamsize>(png.size()));
    }
    const std::string golden = ReadText(path);
    // Comparing inside EXPECT_TRUE makes a failure print the path; EXPECT_EQ would print both PNGs
    // as text.
    EXPECT_TRUE(golden == std::string(png.begin(), png.end())) << "differs from " << path;
  }
}

TEST(LabelTemplate, GoldenLabelsScanAsTheirFields) {
  const RenderedLabel shelf = RenderOrFail(ReadText(GoldenPath("shelf_42.json")),
                                           FieldsOf(ReadText(GoldenPath("shelf_42.fields.json"))));
  std::vector<std::string> read;
  for (const Decoded& d : ZbarRead(shelf.picture)) read.push_back(d.type + " " + d.data);
  // The order in which the reader finds the codes does not matter. Once sorted, "CODE-128 ..."
  // comes before "QR-Code ...", as the expected list has it.
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::string>{"CODE-128 SHELF-0042",
                                            "QR-Code https://shop.example/p/0042"}));
  // The 2.1-inch label is turned a quarter: its codes still read.
  const RenderedLabel small = RenderOrFail(ReadText(GoldenPath("shelf_21.json")),
                                           FieldsOf(ReadText(GoldenPath("shelf_21.fields.json"))));
  EXPECT_EQ(DmtxRead(small.picture), "4006381333931");
  const std::vector<Decoded> ean8 = ZbarRead(small.picture);
  // ASSERT guards the access to ean8[0]. One result is expected although the label carries two
  // codes, because ZBar does not report the Data Matrix that DmtxRead has just read.
  ASSERT_EQ(ean8.size(), 1u);
  EXPECT_EQ(ean8[0].data, "96385074");
}

TEST(LabelTemplate, TextStaysInsideItsBox) {
  // A long text in a small box: nothing outside the box, and the box's end
  // shows the ellipsis where the same text in a wide box goes on.
  const auto text_in = [](int width) {
    // Only the width differs between the two labels; position, size and text are the same, so the
    // same patch of both pictures can be compared. The template names no screen and gets the 296 x
    // 128 one.
    return RenderOrFail(R"({"elements": [
        {"type": "text", "x": 10, "y": 30, "width": )" +
                        std::to_string(width) + R"(, "height": 20, "size": 18,
         "text": "Extraordinarily long product name"}]})")
        .picture;
  };
  const MonoRaster cut = text_in(80);
  const MonoRaster whole = text_in(280);
  const int inside = InkIn(cut, 10, 30, 80, 20);
  // Without this lower bound a blank picture would pass the next check with 0 equal to 0. As the
  // box is part of the whole picture, equal counts there mean that no ink lies outside it.
  EXPECT_GT(inside, 50);
  EXPECT_EQ(InkIn(cut, 0, 0, 296, 128), inside);
  // The ellipsis: three dots on the baseline at the box's right end, where
  // the wide box has letters reaching above them.
  EXPECT_LT(InkIn(cut, 75, 30, 15, 10), InkIn(whole, 75, 30, 15, 10));
  EXPECT_GT(InkIn(cut, 75, 40, 15, 10), 0);
}

TEST(LabelTemplate, FitShrinksTheTextUntilItFits) {
  // Gives the span from the leftmost to the rightmost ink column, both included: ink from 12 to
  // 100 gives 89. A blank picture gives -1 - 296 + 1 = -296, which would pass the upper limit of
  // 120 but fails the lower one of 90.
  const auto ink_width = [](const RenderedLabel& label) {
    int left = 296, right = -1;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 296; ++x) {
        if (!label.picture.at(x, y)) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return right - left + 1;
  };
  const RenderedLabel fitted = RenderOrFail(R"({"elements": [
      {"type": "text", "x": 10, "y": 10, "width": 120, "height": 60, "size": 48, "fit": true,
       "text": "Vollmilch"}]})");
  // The same word at the same size without "fit", in a box wide enough for it. Its width of more
  // than 200 pixels proves that the 120-pixel box above could only hold the word by shrinking it.
  const RenderedLabel large = RenderOrFail(R"({"elements": [
      {"type": "text", "x": 10, "y": 10, "width": 280, "height": 60, "size": 48,
       "text": "Vollmilch"}]})");
  EXPECT_LE(ink_width(fitted), 120);
  EXPECT_GT(ink_width(fitted), 90);  // shrunk only as far as needed
  EXPECT_GT(ink_width(large), 200);
}

TEST(LabelTemplate, AlignmentPlacesTheText) {
  // Scans the box in strips one pixel wide and returns the first column with ink. The result is -1
  // for a blank picture, which the check for "left" would let pass but the one for "right" would
  // not.
  const auto left_edge = [](const std::string& align) {
    const RenderedLabel label = RenderOrFail(
        R"({"elements": [{"type": "text", "x": 0, "y": 0, "width": 296, "height": 40, "size": 20, "text": "ABC", "align": ")" +
        align + R"("}]})");
    for (int x = 0; x < 296; ++x) {
      if (InkIn(label.picture, x, 0, 1, 40) > 0) return x;
    }
    return -1;
  };
  const int left = left_edge("left");
  const int centre = left_edge("centre");
  const int right = left_edge("right");
  EXPECT_LT(left, 5);
  // If the text is w pixels wide, its left edge lies near 0, (296 - w) / 2 or 296 - w, so the
  // centred edge is the mean of the other two. With w = 40 that is 0, 128 and 256. The tolerance
  // of 2 covers rounding and the blank margin beside the letters.
  EXPECT_NEAR(centre, (left + right) / 2, 2);
  EXPECT_GT(right, 240);
}

TEST(LabelTemplate, PricesHaveTheirCurrencysDecimals) {
  // 1.5 EUR shows 1 and 50; 1.499 rounds to 50 too; 980 JPY has no fraction.
  const auto price = [](const std::string& amount, const std::string& currency) {
    return RenderOrFail(
               R"({"elements": [{"type": "price", "x": 0, "y": 0, "width": 296, "height": 128, "amount": ")" +
               amount + R"(", "currency": ")" + currency + R"("}]})")
        .picture.white;
  };
  // Covers two things at once: a missing second decimal is filled up with 0, and a comma works as
  // the decimal mark.
  EXPECT_EQ(price("1.5", "EUR"), price("1,50", "EUR"));
  EXPECT_EQ(price("1.499", "EUR"), price("1.50", "EUR"));
  // Guards the two checks above: if the cents were not drawn at all, those would still pass, but
  // 1.49 and 1.50 would then look alike.
  EXPECT_NE(price("1.49", "EUR"), price("1.50", "EUR"));
  EXPECT_EQ(price("980", "JPY"), price("980.4", "JPY"));
  // The message quotes the value from the field and not "{price}", so the amount is checked after
  // the braces have been filled.
  EXPECT_EQ(
      RenderError(
          R"({"elements": [{"type": "price", "x": 0, "y": 0, "width": 100, "height": 40, "amount": "{price}"}]})",
          {{"price", "1.2.3"}}),
      "element 1 (price): \"1.2.3\" is not an amount");
}

TEST(LabelTemplate, RotationTurnsTheLabelOntoTheScreen) {
  // A filled box at the top-left of a label read upright: turned by 90 it
  // lands at the top-right of the 2.9-inch screen.
  const std::string box =
      R"({"type": "rect", "x": 0, "y": 0, "width": 10, "height": 20, "fill": true})";
  const RenderedLabel upright = RenderOrFail(R"({"elements": [)" + box + "]}");
  const RenderedLabel turned = RenderOrFail(R"({"rotate": 90, "elements": [)" + box + "]}");
  ASSERT_EQ(turned.picture.width, 296);
  ASSERT_EQ(turned.picture.height, 128);
  EXPECT_EQ(InkIn(upright.picture, 0, 0, 10, 20), 200);
  // The turn is clockwise: a label pixel (x, y) lands at (295 - y, x). The box with x 0 to 9 and y
  // 0 to 19 therefore covers x 276 to 295 and y 0 to 9, now 20 wide and 10 high. The area stays 10
  // * 20 = 200, and the count over the whole screen shows that no other pixel was set.
  EXPECT_EQ(InkIn(turned.picture, 276, 0, 20, 10), 200);
  EXPECT_EQ(InkIn(turned.picture, 0, 0, 296, 128), 200);
}

TEST(LabelTemplate, RefusalsNameTheElementAndTheReason) {
  // The JSON is a std::string because some cases are put together from pieces. There is no member
  // for fields: the loop passes none to any case.
  struct Case {
    const char* name;
    std::string json;
    LabelOverrides overrides;
    const char* error;
  };
  // Its {name} is never supplied. The two 7.9-inch cases use this element and still get the
  // screen's message, so the screen is refused before the fields are filled.
  const std::string text =
      R"({"type": "text", "x": 0, "y": 0, "width": 50, "height": 20, "text": "{name}"})";
  // Elements are counted from 1, so the barcode after the line is element 2. For 400638133393 the
  // digits weighted 1, 3, 1, 3 and so on add up to 89, and 1 is missing to 90: hence the check
  // digit 1. Several cases leave out the box to show what is checked before it, such as the type,
  // the symbology and the text size. A missing width or height counts as 0. The line to x 296
  // fails because the last column is 295. "AAAA" is valid base64 and gets as far as the absent
  // decoder, "**" does not.
  const Case cases[] = {
      {"bad EAN",
       R"({"elements": [{"type": "line", "x1": 0, "y1": 0, "x2": 9, "y2": 0}, {"type": "barcode", "symbology": "ean13", "x": 0, "y": 0, "width": 200, "height": 60, "data": "4006381333932"}]})",
       {},
       "element 2 (barcode): EAN-13 \"4006381333932\" has the check digit 2, it should be 1"},
      {"7.9-inch label",
       R"({"screen": "7.9", "elements": [)" + text + "]}",
       {},
       "template: the 7.9-inch screen has no known picture layout: pictures and labels for it "
       "are refused"},
      {"7.9-inch by override",
       R"({"elements": [)" + text + "]}",
       {"7.9", std::nullopt},
       "template: the 7.9-inch screen has no known picture layout: pictures and labels for it "
       "are refused"},
      {"unknown screen",
       R"({"screen": "5.0", "elements": []})",
       {},
       "template: unknown screen size \"5.0\" (2.1, 2.9 or 4.2)"},
      {"missing field",
       R"({"elements": [)" + text + "]}",
       {},
       "element 1 (text): no field \"name\""},
      {"unknown type",
       R"({"elements": [{"type": "circle"}]})",
       {},
       "element 1 (circle): unknown type (text, price, barcode, rect, line or image)"},
      {"wrong kind",
       R"({"elements": [{"type": "rect", "x": "4"}]})",
       {},
       "element 1 (rect): \"x\" must be a whole number"},
      {"unknown symbology",
       R"({"elements": [{"type": "barcode", "symbology": "pdf417", "data": "1"}]})",
       {},
       "element 1 (barcode): unknown symbology \"pdf417\" (ean13, ean8, upca, code128, qr or "
       "datamatrix)"},
      {"box off the label",
       R"({"elements": [{"type": "text", "x": 200, "y": 0, "width": 100000, "height": 20, "text": "a"}]})",
       {},
       "element 1 (text): the box at 200, 0 of 100000 x 20 pixels does not lie on the 296 x 128 "
       "label"},
      {"empty box",
       R"({"elements": [{"type": "rect", "x": 0, "y": 0}]})",
       {},
       "element 1 (rect): the box at 0, 0 of 0 x 0 pixels does not lie on the 296 x 128 label"},
      {"line off the label",
       R"({"elements": [{"type": "line", "x1": 0, "y1": 0, "x2": 296, "y2": 0}]})",
       {},
       "element 1 (line): the line does not lie on the 296 x 128 label"},
      {"huge text",
       R"({"elements": [{"type": "text", "size": 5000, "text": "a"}]})",
       {},
       "element 1 (text): \"size\" must be 1 to 400"},
      {"bad rotation",
       R"({"rotate": 45, "elements": []})",
       {},
       "template: \"rotate\" must be 0, 90, 180 or 270"},
      {"bad dither",
       R"({"dither": "random", "elements": []})",
       {},
       "template: unknown dither \"random\""},
      {"image without decoder",
       R"({"elements": [{"type": "image", "x": 0, "y": 0, "width": 8, "height": 8, "data": "AAAA"}]})",
       {},
       "element 1 (image): pictures can't be read here"},
      {"image not base64",
       R"({"elements": [{"type": "image", "x": 0, "y": 0, "width": 8, "height": 8, "data": "**"}]})",
       {},
       "element 1 (image): \"data\" is not base64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole message is compared, so a change of wording in the label code has to be made in
    // this table too.
    EXPECT_EQ(RenderError(c.json, {}, c.overrides), c.error);
  }
  // rfind with position 0 tries only the start of the string, so 0 means that the message begins
  // with this prefix. What follows is the JSON reader's own text and is left open.
  EXPECT_EQ(RenderError("{\"elements\": [").rfind("template: not JSON: ", 0), 0u);
  // A number too large for the reader is refused like a syntax error, not thrown.
  EXPECT_EQ(RenderError("{\"rotate\": 1e9999}").rfind("template: not JSON: ", 0), 0u);
}

TEST(LabelTemplate, FieldsFillBracesAndKeepDoubledOnes) {
  std::string out, error;
  // "{{" gives one brace, "{name}" gives Tee, and the two braces left over give the closing one.
  // The first of the three closing braces must end the field, or the name would not be found.
  ASSERT_TRUE(FillFields("{{{name}}} {price} EUR", {{"name", "Tee"}, {"price", "2"}}, out, error));
  EXPECT_EQ(out, "{Tee} 2 EUR");
  EXPECT_FALSE(FillFields("{name", {}, out, error));
  EXPECT_EQ(error, "an unclosed { in \"{name\"");
  LabelFields fields;
  // The number is larger than 32 bits can hold and must come out with all 13 digits, neither
  // rounded nor with an exponent, because a barcode may be made from it.
  ASSERT_TRUE(ParseLabelFields(R"({"ean": 4006381333931, "name": "Tee"})", fields, error));
  EXPECT_EQ(fields["ean"], "4006381333931");
  EXPECT_FALSE(ParseLabelFields(R"({"name": ["a"]})", fields, error));
  EXPECT_EQ(error, "the field \"name\" is neither a text nor a number");
}

TEST(LabelTemplate, ImagesAreDecodedFittedAndDithered) {
  // A decoder that hands back a mid-grey square: dithered, about half of the
  // box is ink, and nothing outside it.
  const ImageBytesDecoder grey_square = [](const std::vector<uint8_t>& bytes, RgbRaster& out,
                                           std::string&) {
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'P', 'N', 'G'}));
    out = FilledRaster(16, 16, 128, 128, 128);
    return true;
  };
  LabelTemplate label;
  std::string error;
  ASSERT_TRUE(ParseLabelTemplate(
      R"({"elements": [{"type": "image", "x": 8, "y": 8, "width": 64, "height": 64, "data": "UE5H", "dither": "atkinson"}]})",
      label, error))
      << error;
  RenderedLabel out;
  // The test parses and renders in separate steps so that it can hand in its own decoder through
  // LabelTools.
  ASSERT_TRUE(RenderLabel(label, {}, {}, LabelTools{TestFonts(), grey_square}, out, error))
      << error;
  const int inside = InkIn(out.picture, 8, 8, 64, 64);
  // Half of 64 * 64 is 2048, and the tolerance is 4096 / 20 = 204, so 1844 to 2252 ink pixels
  // pass. The decoded square is only 16 x 16, 256 pixels in all, so the count also proves that it
  // was enlarged to the box.
  EXPECT_NEAR(inside, 64 * 64 / 2, 64 * 64 / 20);
  EXPECT_EQ(InkIn(out.picture, 0, 0, 296, 128), inside);
}

}  // namespace
}  // namespace shelvane
