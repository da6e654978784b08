// The preview PNG: 1-bit grey, one pixel a tag pixel, stored deflate blocks.
#include "picture/png_writer.h"

#include <gtest/gtest.h>

namespace shelvane {
namespace {

uint32_t Be32(const std::vector<uint8_t>& b, std::size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

TEST(PngWriter, WritesTheRowsAsOneBitGrey) {
  // 10 x 2: row 0 white but pixel 1, row 1 black but pixel 9.
  MonoRaster picture{10, 2, std::vector<uint8_t>(20, 1)};
  picture.white[1] = 0;
  for (int x = 0; x < 9; ++x) picture.white[10 + x] = 0;
  const std::vector<uint8_t> png = EncodePng(picture);
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
  EXPECT_EQ(Be32(png, 8), 13u);  // IHDR
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(Be32(png, 16), 10u);
  EXPECT_EQ(Be32(png, 20), 2u);
  EXPECT_EQ(png[24], 1);                  // bit depth
  EXPECT_EQ(png[25], 0);                  // grey
  EXPECT_EQ(Be32(png, 29), 0x491A707Du);  // CRC of the IHDR chunk, as zlib's crc32 gives it
  // IDAT: zlib header, one final stored block of 2 rows x (1 + 2) bytes.
  const std::size_t idat = 33;
  EXPECT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
  const std::vector<uint8_t> rows(png.begin() + idat + 8 + 7, png.begin() + idat + 8 + 13);
  EXPECT_EQ(rows, (std::vector<uint8_t>{0, 0xBF, 0xC0, 0, 0x00, 0x40}));
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

}  // namespace
}  // namespace shelvane
