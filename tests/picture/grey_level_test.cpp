// The grey level against an exact reference over every colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "picture/picture_conversion.h"

namespace shelvane {
namespace {

__extension__ typedef __int128 Int128;

// The reference works from the decimal weights 299, 587 and 114 thousandths
// and corrects by the exact distance of each double weight from its decimal:
// with the double w = m * 2^e (frexp), 1000 * 2^56 * (w - d / 1000) is an
// integer. Scaled by D = 1000 * 2^56, the exact sum is
//   (299 R + 587 G + 114 B) * 2^56 + R c_r + G c_g + B c_b.
class ExactGrey {
 public:
  ExactGrey()
      : red_(Correction(0.299, 299)),
        green_(Correction(0.587, 587)),
        blue_(Correction(0.114, 114)) {}

  int operator()(int r, int g, int b) const {
    const Int128 decimal = Int128{299} * r + Int128{587} * g + Int128{114} * b;
    const Int128 numerator = decimal * (Int128{1} << kScale) + red_ * r + green_ * g + blue_ * b;
    const Int128 denominator = Int128{1000} << kScale;
    // Floor division; the numerator is never negative.
    return static_cast<int>(numerator / denominator);
  }

  // The corrections of the three weights, for the test's own checks.
  Int128 red() const { return red_; }
  Int128 green() const { return green_; }
  Int128 blue() const { return blue_; }

 private:
  static constexpr int kScale = 56;

  static Int128 Correction(double weight, int thousandths) {
    int exponent = 0;
    const double fraction = std::frexp(weight, &exponent);  // weight = fraction * 2^exponent
    const auto mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
    // weight * 2^kScale = mantissa * 2^(exponent - 53 + kScale), an integer here.
    const int shift = exponent - 53 + kScale;
    EXPECT_GE(shift, 0);
    const Int128 scaled_weight = Int128{mantissa} << shift;
    return Int128{1000} * scaled_weight - (Int128{thousandths} << kScale);
  }

  Int128 red_;
  Int128 green_;
  Int128 blue_;
};

TEST(GreyLevel, IsTheExactFloorForEveryColour) {
  const ExactGrey exact;
  // Together the double weights lie a hair below 1, so neutral greys fall
  // one level short.
  EXPECT_LT(exact.red() + exact.green() + exact.blue(), 0);

  int64_t mismatches = 0;
  int64_t naive_differs = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        const int grey =
            GreyLevel(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        const int expected = exact(r, g, b);
        if (grey != expected && ++mismatches <= 5) {
          ADD_FAILURE() << "(" << r << ", " << g << ", " << b << ") gives " << grey << ", exact "
                        << expected;
        }
        const int naive = static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b);
        naive_differs += naive != expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Plain double sums round some colours across a whole level: the exact
  // reference sees them.
  EXPECT_GT(naive_differs, 0);
}

TEST(GreyLevel, NeutralGreysFallOneLevelShort) {
  EXPECT_EQ(GreyLevel(0, 0, 0), 0);
  for (int v = 1; v < 256; ++v) {
    const auto c = static_cast<uint8_t>(v);
    EXPECT_EQ(GreyLevel(c, c, c), v - 1) << "v = " << v;
  }
}

TEST(GreyLevel, WeighsEachChannel) {
  struct Case {
    uint8_t r, g, b;
    int grey;
  };
  const Case cases[] = {
      {255, 0, 0, 76},   // 76.245
      {0, 255, 0, 149},  // 149.685
      {0, 0, 255, 29},   // 29.07
      {255, 255, 255, 254},
      // 299 + 11 * 587 + 46 * 114 = 12000 thousandths, and the double red and
      // green weights lie below their decimals: one level short.
      {1, 11, 46, 11},
      // 299 + 3 * 587 + 210 * 114 = 26000 thousandths, but the blue weight lies
      // above its decimal and outweighs the other two: a whole 26.
      {1, 3, 210, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")");
    EXPECT_EQ(GreyLevel(c.r, c.g, c.b), c.grey);
  }
}

}  // namespace
}  // namespace shelvane
