// Rotation by quarter turns and the three fits, and a picture made for each
// of the four screens.
#include "picture/fitting.h"

#include <gtest/gtest.h>

#include "picture/screen_picture.h"
#include "picture/screens.h"

namespace shelvane {
namespace {

// Each pixel holds its own index, row by row, so an expected value names the source pixel it came
// from. The cast wraps after 255, which pictures of up to 256 pixels do not reach.
GreyRaster Numbered(int w, int h) {
  GreyRaster r = FilledGrey(w, h, 0);
  for (std::size_t i = 0; i < r.grey.size(); ++i) r.grey[i] = static_cast<uint8_t>(i);
  return r;
}

TEST(Fit, RotationTurnsClockwise) {
  // 3 x 2:  0 1 2      90: 3 0    180: 5 4 3    270: 2 5
  //         3 4 5          4 1         2 1 0         1 4
  //                        5 2                       0 3
  const GreyRaster r = Numbered(3, 2);
  struct Case {
    int degrees, width;
    std::vector<uint8_t> grey;
  };
  // Quarter turns swap the sides, so 3 x 2 becomes 2 wide at 90 and 270. At 90 the first output
  // row is the left column read from the bottom: 3, 0.
  for (const Case& c : {Case{0, 3, {0, 1, 2, 3, 4, 5}}, Case{90, 2, {3, 0, 4, 1, 5, 2}},
                        Case{180, 3, {5, 4, 3, 2, 1, 0}}, Case{270, 2, {2, 5, 1, 4, 0, 3}}}) {
    SCOPED_TRACE(c.degrees);
    const GreyRaster turned = Rotate(r, c.degrees);
    EXPECT_EQ(turned.width, c.width);
    EXPECT_EQ(turned.grey, c.grey);
  }
  EXPECT_EQ(ParseRotation("90"), 90);
  EXPECT_EQ(ParseRotation("45"), std::nullopt);
}

TEST(Fit, CropTakesTheTopLeftAndFillsWhite) {
  const GreyRaster out = FitTo(Numbered(4, 3), 3, 4, Fit::kCrop);
  // Column 3 of the source (3, 7, 11) is cut off, and the fourth row, which the source lacks, is
  // filled with 254.
  EXPECT_EQ(out.grey, (std::vector<uint8_t>{0, 1, 2, 4, 5, 6, 8, 9, 10, 254, 254, 254}));
}

TEST(Fit, ScaleKeepsTheAspectCentredWithWhiteMargins) {
  // A black 400 x 100 picture on 296 x 128: 296 x 74, centred from row 27.
  const GreyRaster out = FitTo(FilledGrey(400, 100, 0), 296, 128, Fit::kScale);
  // The smaller factor wins: 296 / 400 = 0.74 gives 74 rows, and (128 - 74) / 2 = 27 above them.
  // The sampled rows lie on both sides of each edge, black from 27 to 100.
  for (int y : {0, 26, 27, 100, 101, 127}) {
    SCOPED_TRACE(y);
    const bool black = y >= 27 && y < 101;
    EXPECT_EQ(out.at(0, y), black ? 0 : kWhiteGrey);
    EXPECT_EQ(out.at(295, y), black ? 0 : kWhiteGrey);
  }
  // A tall one: full height, centred columns.
  const GreyRaster tall = FitTo(FilledGrey(50, 100, 0), 296, 128, Fit::kScale);
  // Here the height limits: 128 / 100 = 1.28 makes the width 64, and (296 - 64) / 2 = 116, so
  // columns 116 to 179 are black.
  EXPECT_EQ(tall.at(115, 64), kWhiteGrey);
  EXPECT_EQ(tall.at(116, 64), 0);
  EXPECT_EQ(tall.at(179, 64), 0);
  EXPECT_EQ(tall.at(180, 64), kWhiteGrey);
}

TEST(Fit, ScalingAveragesWhatAPixelCovers) {
  // A 2 x 2 checkerboard of black and white cells halves to mid grey; a
  // stretch fills the whole area; an upscale repeats the pixels.
  GreyRaster checker = FilledGrey(200, 100, 0);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) checker.grey[y * 200 + x] = ((x + y) % 2) != 0 ? 254 : 0;
  }
  const GreyRaster half = FitTo(checker, 100, 50, Fit::kStretch);
  // Every output pixel covers two black and two white cells: (0 + 254 + 254 + 0) / 4 = 127.
  for (uint8_t g : half.grey) EXPECT_EQ(g, 127);
  const GreyRaster stretched = FitTo(Numbered(2, 1), 4, 3, Fit::kStretch);
  EXPECT_EQ(stretched.grey, (std::vector<uint8_t>{0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}));
}

TEST(Fit, APictureForEachScreenWithAFrame) {
  RgbRaster photo = FilledRaster(640, 480, 0, 0, 0);
  for (const ScreenFormat& screen : Screens()) {
    SCOPED_TRACE(std::string(screen.name));
    std::string error;
    const auto geometry = PictureGeometry(screen.name, error);
    // This screen is listed but has no layout, so it must be refused with a reason rather than
    // given a guessed frame.
    if (screen.name == "7.9") {
      EXPECT_FALSE(geometry);
      EXPECT_EQ(error,
                "the 7.9-inch screen has no known picture layout: pictures and labels for it are "
                "refused");
      continue;
    }
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->frame_size(), screen.frame_size);
    EXPECT_EQ(GeometryOf(screen.screen_type).frame_size(), screen.frame_size);
    const MonoRaster picture =
        PictureForScreen(photo, {DitherMode::kAtkinson, 160, Fit::kStretch, 90}, *geometry);
    EXPECT_EQ(picture.width, geometry->width);
    EXPECT_EQ(picture.height, geometry->height);
    const std::vector<uint8_t> frame = FrameOf(picture, *geometry);
    // Black pixels are 0 bits, so an all-black photo must give only zero bytes. The stretch
    // matters: a scaled fit could leave white margins, which would set bits.
    EXPECT_EQ(frame, std::vector<uint8_t>(screen.frame_size, 0x00));
  }
}

TEST(Screens, AScreenTypeIsNamedAsTheOperatorKnowsIt) {
  struct Case {
    uint8_t screen_type;
    std::string_view name;
  };
  // Type 4 is the first value past the known ones and 255 the largest a uint8_t holds; both must
  // give the placeholder name.
  const Case cases[] = {{0, "2.1"}, {1, "2.9"}, {2, "4.2"}, {3, "7.9"}, {4, "?"}, {255, "?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen_type);
    EXPECT_EQ(ScreenNameOf(c.screen_type), c.name);
  }
  // A type no screen has is refused by name, as the operator reads it.
  std::string error;
  EXPECT_FALSE(PictureGeometry(ScreenNameOf(9), error));
  EXPECT_EQ(error, "unknown screen size \"?\" (2.1, 2.9 or 4.2)");
}

}  // namespace
}  // namespace shelvane
