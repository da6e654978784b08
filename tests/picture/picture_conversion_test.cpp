// Grey threshold conversion over the 296 x 129 area and the 4736-byte packing.
#include "picture/picture_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace shelvane {
namespace {

// Pixels lie row after row, three bytes each: at width 296, pixel (1, 9) starts at (9 * 296 + 1) *
// 3 = 7995. Nothing checks the range, so x and y must lie inside the raster.
void SetPixel(RgbRaster& raster, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  const std::size_t at = (static_cast<std::size_t>(y) * raster.width + x) * 3;
  raster.rgb[at] = r;
  raster.rgb[at + 1] = g;
  raster.rgb[at + 2] = b;
}

std::vector<uint8_t> Pack(const MonoRaster& preview) {
  // Filled with 0xA5 first, so a byte that packing skipped shows up in a comparison with an
  // all-black or all-white frame.
  std::vector<uint8_t> frame(kTagImageFrameSize, 0xA5);
  PackTagImage(preview, frame);
  return frame;
}

std::vector<uint8_t> ConvertAndPack(const RgbRaster& source, int threshold = 160) {
  return Pack(ConvertPicture(source, threshold));
}

// The frame written out bit by bit from the layout: column x in the 16 bytes
// from (295 - x) * 16, row y in byte y / 8 of them, bit 7 - y % 8, 1 = white.
std::vector<uint8_t> ReferenceFrame(const MonoRaster& preview) {
  // Starts all black, so only white pixels need a bit set.
  std::vector<uint8_t> frame(kTagImageFrameSize, 0);
  for (int x = 0; x < 296; ++x) {
    // Stops at row 127 because the 16 bytes of a column hold 128 bits; row 128 has no place in
    // them.
    for (int y = 0; y < 128; ++y) {
      // Pixel (1, 9) goes to byte 294 * 16 + 1 = 4705, with mask 0x80 >> 1 = 0x40.
      if (preview.at(x, y)) frame[(295 - x) * 16 + y / 8] |= static_cast<uint8_t>(0x80 >> (y % 8));
    }
  }
  return frame;
}

TEST(ConvertPicture, CoversTheWholeAreaWithWhiteOutsideTheSource) {
  const MonoRaster preview = ConvertPicture(FilledRaster(10, 5, 0, 0, 0), 160);
  ASSERT_EQ(preview.width, 296);
  ASSERT_EQ(preview.height, 129);
  ASSERT_EQ(preview.white.size(), 296u * 129u);
  EXPECT_FALSE(preview.at(0, 0));
  // (9, 4) is the last pixel inside the 10 x 5 source; (10, 0) and (0, 5) are the first ones past
  // its right and lower edges.
  EXPECT_FALSE(preview.at(9, 4));
  EXPECT_TRUE(preview.at(10, 0));
  EXPECT_TRUE(preview.at(0, 5));
  EXPECT_TRUE(preview.at(295, 128));
  // An empty source leaves the whole area white.
  const MonoRaster blank = ConvertPicture(RgbRaster{}, 160);
  EXPECT_EQ(std::count(blank.white.begin(), blank.white.end(), false), 0);
}

TEST(ConvertPicture, WhiteOnlyAboveTheThreshold) {
  struct Case {
    uint8_t level;
    int threshold;
    bool white;
  };
  // For these mid-range levels the grey comes out one below the level, so the cases sit on both
  // sides of each limit: at threshold 160, level 161 gives 160 and stays black, while 162 gives
  // 161 and turns white.
  const Case cases[] = {
      {161, 160, false},                     // grey 160: equal is black
      {162, 160, true},                      // grey 161
      {255, 250, true},                      // white stays white at the highest threshold
      {0, 10, false},                        // black stays black at the lowest
      {11, 10, false},                       // grey 10
      {12, 10, true},    {251, 250, false},  // grey 250
      {252, 250, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << int{c.level} << " threshold " << c.threshold);
    const MonoRaster preview =
        ConvertPicture(FilledRaster(296, 129, c.level, c.level, c.level), c.threshold);
    EXPECT_EQ(preview.at(0, 0), c.white);
    EXPECT_EQ(preview.at(295, 128), c.white);
  }
}

TEST(ConvertPicture, UsesRowOneHundredTwentyEightButDoesNotPackIt) {
  RgbRaster source = FilledRaster(296, 129, 255, 255, 255);
  // Only the last row is black, so a single 0 bit in the packed frame would mean that row 128 had
  // leaked into it.
  for (int x = 0; x < 296; ++x) SetPixel(source, x, 128, 0, 0, 0);
  const MonoRaster preview = ConvertPicture(source, 160);
  EXPECT_FALSE(preview.at(17, 128));
  EXPECT_EQ(Pack(preview), std::vector<uint8_t>(kTagImageFrameSize, 0xFF));
}

TEST(PackTagImage, PlainPicturesFillTheFrame) {
  // The source is 128 rows high, so row 128 of the preview is white here. The frame is still all
  // 0x00 because that row is not packed.
  EXPECT_EQ(ConvertAndPack(FilledRaster(296, 128, 0, 0, 0)),
            std::vector<uint8_t>(kTagImageFrameSize, 0x00));
  EXPECT_EQ(ConvertAndPack(FilledRaster(296, 128, 255, 255, 255)),
            std::vector<uint8_t>(kTagImageFrameSize, 0xFF));
}

TEST(PackTagImage, SingleBlackPixelLandsInItsBit) {
  struct Case {
    int x, y;
    std::size_t byte;
    uint8_t value;
  };
  // The value is the whole byte with one bit cleared. Pixel (0, 0) is in byte 295 * 16 = 4720 with
  // bit 7 cleared, 0x7F; (295, 127) is in byte 127 / 8 = 15 with bit 0 cleared, 0xFE.
  const Case cases[] = {
      {0, 0, 4720, 0x7F},   {295, 127, 15, 0xFE}, {295, 0, 0, 0x7F},
      {0, 127, 4735, 0xFE}, {1, 9, 4705, 0xBF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pixel (" << c.x << ", " << c.y << ")");
    RgbRaster source = FilledRaster(296, 128, 255, 255, 255);
    SetPixel(source, c.x, c.y, 0, 0, 0);
    std::vector<uint8_t> expected(kTagImageFrameSize, 0xFF);
    expected[c.byte] = c.value;
    EXPECT_EQ(ConvertAndPack(source), expected);
  }
}

TEST(PackTagImage, FollowsTheColumnLayoutForAnyPicture) {
  MonoRaster preview;
  preview.width = 296;
  preview.height = 129;
  preview.white.resize(296u * 129u);
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  uint32_t state = 12345;
  for (std::size_t i = 0; i < preview.white.size(); ++i) {
    state = state * 1103515245u + 12345u;
    // Bit 16 is taken because the low bits of such a generator repeat after very few steps; bit 0
    // would simply alternate.
    preview.white[i] = (state >> 16) & 1u;
  }
  EXPECT_EQ(Pack(preview), ReferenceFrame(preview));
}

TEST(PackTagImage, LargePictureGivesOnlyItsTopLeftCorner) {
  // White inside the top-left 296 x 128, black everywhere else.
  RgbRaster source = FilledRaster(400, 300, 0, 0, 0);
  // Row 128 and the columns from 296 on stay black, so an all-white frame proves that neither gets
  // in.
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 296; ++x) SetPixel(source, x, y, 255, 255, 255);
  }
  EXPECT_EQ(ConvertAndPack(source), std::vector<uint8_t>(kTagImageFrameSize, 0xFF));
  // And a mark inside the corner is where it belongs.
  SetPixel(source, 0, 0, 0, 0, 0);
  EXPECT_EQ(ConvertAndPack(source)[4720], 0x7F);
}

TEST(PackTagImage, OverwritesEveryByteAndLeavesAWrongSizedFrameAlone) {
  const MonoRaster preview = ConvertPicture(FilledRaster(296, 128, 0, 0, 0), 160);
  // Prefilled with the opposite of the expected black, so each byte has to be written to pass.
  std::vector<uint8_t> frame(kTagImageFrameSize, 0xFF);
  PackTagImage(preview, frame);
  EXPECT_EQ(frame, std::vector<uint8_t>(kTagImageFrameSize, 0x00));

  // One byte short is enough to be refused, and the untouched 0x5A shows that nothing was written
  // before the size was checked.
  std::vector<uint8_t> short_frame(kTagImageFrameSize - 1, 0x5A);
  PackTagImage(preview, short_frame);
  EXPECT_EQ(short_frame, std::vector<uint8_t>(kTagImageFrameSize - 1, 0x5A));
}

TEST(ConvertPicture, RasterWithTooFewBytesLeavesTheMissingPixelsWhite) {
  RgbRaster source = FilledRaster(296, 128, 0, 0, 0);
  // Width and height still say 296 x 128 while only 888 bytes remain, so the conversion has to go
  // by the real byte count as well.
  source.rgb.resize(296 * 3);  // only row 0 present
  const MonoRaster preview = ConvertPicture(source, 160);
  EXPECT_FALSE(preview.at(295, 0));
  EXPECT_TRUE(preview.at(0, 1));
}

}  // namespace
}  // namespace shelvane
