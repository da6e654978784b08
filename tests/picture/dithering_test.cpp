// Dithering on the exact grey: the threshold is the dialog's, the others keep
// the mean brightness of gradients and keep dark text on a grey banner.
#include "picture/dithering.h"

#include <gtest/gtest.h>

#include "picture/picture_conversion.h"

namespace shelvane {
namespace {

constexpr DitherMode kSpreading[] = {DitherMode::kFloydSteinberg, DitherMode::kAtkinson,
                                     DitherMode::kOrdered};

double WhiteShare(const MonoRaster& picture, int x0, int y0, int w, int h) {
  int white = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) white += picture.at(x, y) ? 1 : 0;
  }
  return static_cast<double>(white) / (w * h);
}

double MeanGrey(const GreyRaster& picture) {
  double sum = 0;
  for (uint8_t g : picture.grey) sum += g;
  return sum / picture.grey.size() / kWhiteGrey;
}

TEST(Dither, ThresholdIsTheDialogsConversion) {
  RgbRaster photo;
  photo.width = 296;
  photo.height = 129;
  for (int y = 0; y < 129; ++y) {
    for (int x = 0; x < 296; ++x) {
      photo.rgb.push_back(static_cast<uint8_t>(x * 255 / 295));
      photo.rgb.push_back(static_cast<uint8_t>(y * 2));
      photo.rgb.push_back(static_cast<uint8_t>((x * y) % 256));
    }
  }
  for (int threshold : {10, 160, 250}) {
    EXPECT_EQ(Dither(GreyOf(photo), DitherMode::kThreshold, threshold).white,
              ConvertPicture(photo, threshold).white);
  }
}

GreyRaster Ramp(int from, int to, bool vertical) {
  GreyRaster ramp = FilledGrey(296, 128, 0);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 296; ++x) {
      const int t = vertical ? y * 295 / 127 : x;
      ramp.grey[static_cast<std::size_t>(y) * 296 + x] =
          static_cast<uint8_t>(from + (to - from) * t / 295);
    }
  }
  return ramp;
}

GreyRaster Columns(const GreyRaster& picture, int x0, int w) {
  GreyRaster part = FilledGrey(w, picture.height, 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < w; ++x) part.grey[y * w + x] = picture.at(x0 + x, y);
  }
  return part;
}

TEST(Dither, GradientsKeepTheirMeanGrey) {
  // Floyd-Steinberg and the ordered dither keep the mean within 2% on any
  // ramp and on each quarter of it.
  struct Gradient {
    const char* name;
    int from, to;
    bool vertical;
  };
  for (const Gradient& g : {Gradient{"full", 0, 254, false}, Gradient{"vertical", 0, 254, true},
                            Gradient{"dark", 0, 80, false}, Gradient{"light", 170, 254, false}}) {
    const GreyRaster ramp = Ramp(g.from, g.to, g.vertical);
    for (DitherMode mode : {DitherMode::kFloydSteinberg, DitherMode::kOrdered}) {
      SCOPED_TRACE(std::string(g.name) + " " + std::string(DitherModeName(mode)));
      const MonoRaster out = Dither(ramp, mode);
      EXPECT_NEAR(WhiteShare(out, 0, 0, 296, 128), MeanGrey(ramp), 0.02);
      for (int q = 0; q < 4 && !g.vertical; ++q) {
        EXPECT_NEAR(WhiteShare(out, q * 74, 0, 74, 128), MeanGrey(Columns(ramp, q * 74, 74)), 0.02)
            << q;
      }
    }
  }
}

TEST(Dither, AtkinsonKeepsTheMeanOfAFullRampAndOpensItsEnds) {
  // Atkinson passes on only 6/8 of each error: over a full ramp the mean stays
  // within 2%, while shadows come out darker and highlights lighter (the
  // contrast it is chosen for).
  for (bool vertical : {false, true}) {
    const GreyRaster ramp = Ramp(0, 254, vertical);
    EXPECT_NEAR(WhiteShare(Dither(ramp, DitherMode::kAtkinson), 0, 0, 296, 128), MeanGrey(ramp),
                0.02);
  }
  const GreyRaster ramp = Ramp(0, 254, false);
  const MonoRaster out = Dither(ramp, DitherMode::kAtkinson);
  EXPECT_LT(WhiteShare(out, 0, 0, 74, 128), MeanGrey(Columns(ramp, 0, 74)));
  EXPECT_GT(WhiteShare(out, 222, 0, 74, 128), MeanGrey(Columns(ramp, 222, 74)));
  // Mid grey itself stays at half.
  EXPECT_NEAR(WhiteShare(Dither(FilledGrey(64, 64, 127), DitherMode::kAtkinson), 0, 0, 64, 64), 0.5,
              0.02);
}

TEST(Dither, WhiteAndBlackStayClean) {
  for (DitherMode mode : kSpreading) {
    SCOPED_TRACE(DitherModeName(mode));
    EXPECT_EQ(WhiteShare(Dither(FilledGrey(50, 50, kWhiteGrey), mode), 0, 0, 50, 50), 1.0);
    EXPECT_EQ(WhiteShare(Dither(FilledGrey(50, 50, 0), mode), 0, 0, 50, 50), 0.0);
  }
}

TEST(Dither, DarkTextOnAGreyBannerStaysReadable) {
  // A mid-grey banner (128, 128, 128) with a black bar of "text" in it. The
  // threshold makes the whole banner black and the text vanishes; the
  // dithers give the banner its half tone and keep the text solid.
  RgbRaster banner = FilledRaster(296, 128, 255, 255, 255);
  for (int y = 20; y < 60; ++y) {
    for (int x = 0; x < 296; ++x) {
      const bool text = y >= 30 && y < 50 && x >= 100 && x < 200;
      const std::size_t at = (static_cast<std::size_t>(y) * 296 + x) * 3;
      for (int k = 0; k < 3; ++k) banner.rgb[at + k] = text ? 0 : 128;
    }
  }
  const GreyRaster grey = GreyOf(banner);
  const MonoRaster threshold = Dither(grey, DitherMode::kThreshold);
  EXPECT_EQ(WhiteShare(threshold, 0, 20, 296, 40), 0.0);
  for (DitherMode mode : kSpreading) {
    SCOPED_TRACE(DitherModeName(mode));
    const MonoRaster out = Dither(grey, mode);
    EXPECT_NEAR(WhiteShare(out, 10, 22, 80, 36), 127.0 / 254, 0.03);  // the banner
    EXPECT_EQ(WhiteShare(out, 102, 32, 96, 16), 0.0);                 // the text
    EXPECT_EQ(WhiteShare(out, 0, 70, 296, 58), 1.0);                  // the white below
  }
}

TEST(Dither, NamesReadBack) {
  for (DitherMode mode : {DitherMode::kThreshold, DitherMode::kFloydSteinberg,
                          DitherMode::kAtkinson, DitherMode::kOrdered}) {
    EXPECT_EQ(ParseDitherMode(DitherModeName(mode)), mode);
  }
  EXPECT_EQ(ParseDitherMode("Atkinson"), std::nullopt);
}

}  // namespace
}  // namespace shelvane
