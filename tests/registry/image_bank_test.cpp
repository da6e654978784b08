// Image banks: frame sizes and lookups, the frame packing at its byte
// positions, and the built-in pictures.
#include "registry/image_bank.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "registry/builtin_pictures.h"
#include "registry/registry.h"
#include "support/digit_picture.h"

namespace shelvane {
namespace {

using ::testing::Each;

// Checks the image frames from two sides: looking them up in the registry's banks, and packing
// rasters into frame bytes and back. White and SetBlack draw the rasters, which hold one byte per
// pixel, row by row, with 1 for white. PackFrame turns them into one bit per pixel, column by
// column from the right edge, with a set bit for white. The last test joins both sides by
// unpacking each built-in frame and comparing it with a freshly drawn digit.
MonoRaster White(int width, int height) {
  return MonoRaster{width, height,
                    std::vector<uint8_t>(static_cast<std::size_t>(width) * height, 1)};
}

// The position is not checked, so callers must stay inside the raster. In a raster 10 wide, pixel
// (9, 11) is entry 11 * 10 + 9 = 119.
void SetBlack(MonoRaster& raster, int x, int y) {
  raster.white[static_cast<std::size_t>(y) * raster.width + x] = 0;
}

TEST(ImageBank, SizesAndFrameCountsOfEachScreenType) {
  struct Case {
    uint8_t screen_type;
    uint16_t size;
    int frames;
  };
  // Types 3 and 200 have no bank, yet their size falls back to the 4736 bytes of type 1; a size
  // alone does not prove that frames exist.
  const Case cases[] = {{0, 2756, 6}, {1, 4736, 8}, {2, 15000, 4}, {3, 4736, 0}, {200, 4736, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.screen_type});
    EXPECT_EQ(ImageSize(c.screen_type), c.size);
    EXPECT_EQ(BankFrames(c.screen_type), c.frames);
    EXPECT_EQ(GeometryOf(c.screen_type).frame_size(), c.size);
  }
}

TEST(ImageBank, ImageFrameFindsOnlyFramesInsideTheBank) {
  Registry registry;
  struct Case {
    int32_t image_id;
    uint8_t screen_type;
    bool found;
  };
  // Each bank is tried at its last frame and one past it: 5 and 6 for type 0, 7 and 8 for type 1,
  // 3 and 4 for type 2. The largest id would overflow 32 bits if it were multiplied by the frame
  // size before the range check.
  const Case cases[] = {
      {0, 0, true},  {5, 0, true},  {6, 0, false},          {7, 0, false}, {0, 1, true},
      {7, 1, true},  {8, 1, false}, {3, 2, true},           {4, 2, false}, {-1, 1, false},
      {0, 3, false}, {0, 9, false}, {0x7FFFFFFF, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "image " << c.image_id << ", type " << int{c.screen_type});
    const DataRef frame = ImageFrame(registry, c.image_id, c.screen_type);
    EXPECT_EQ(static_cast<bool>(frame), c.found);
    EXPECT_EQ(frame.size, c.found ? ImageSize(c.screen_type) : 0u);
    // The writable lookup must accept and refuse the same ids as the reading one.
    EXPECT_EQ(registry.image_bank.MutableFrame(c.image_id, c.screen_type).empty(), !c.found);
  }
}

TEST(ImageBank, FramesLieOneAfterAnotherInTheirBank) {
  Registry registry;
  const DataRef first = ImageFrame(registry, 0, 2);
  const DataRef second = ImageFrame(registry, 1, 2);
  // Type 2 frames are 15000 bytes with no gap between them, so frame 3 starts 45000 bytes after
  // frame 0.
  EXPECT_EQ(second.bytes.get(), first.bytes.get() + 15000);
  EXPECT_EQ(ImageFrame(registry, 3, 2).bytes.get(), first.bytes.get() + 3 * 15000);

  // Frame 0 of the 2.9-inch bank is the one the picture converter writes.
  std::span<uint8_t> writable = registry.image_bank.MutableFrame(0, 1);
  EXPECT_EQ(writable.data(), ImageFrame(registry, 0, 1).bytes.get());
  std::fill(writable.begin(), writable.end(), uint8_t{0x00});
  const DataRef converted = ImageFrame(registry, 0, 1);
  EXPECT_TRUE(std::all_of(converted.bytes.get(), converted.bytes.get() + converted.size,
                          [](uint8_t b) { return b == 0; }));
  // The fill must stop at the end of frame 0; the first byte of its neighbour would be 0 if it had
  // run on.
  EXPECT_NE(ImageFrame(registry, 1, 1).bytes.get()[0], 0x00);
}

TEST(ImageBank, FrameOutlivesTheRegistryThatHeldIt) {
  DataRef frame;
  std::vector<uint8_t> copy;
  {
    Registry registry;
    // The reference must share ownership of the bytes. With a bare pointer, the comparison after
    // this block would read freed memory.
    frame = ImageFrame(registry, 2, 0);
    copy.assign(frame.bytes.get(), frame.bytes.get() + frame.size);
  }
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), frame.bytes.get()));
}

TEST(ImageBank, RefToSharesTheBuffer) {
  EXPECT_FALSE(RefTo(nullptr));
  auto buffer = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4});
  const DataRef ref = RefTo(buffer);
  EXPECT_EQ(ref.bytes.get(), buffer->data());
  EXPECT_EQ(ref.size, 4u);
  // Two owners, the local pointer and the reference, show that the bytes were shared and not
  // copied.
  EXPECT_EQ(buffer.use_count(), 2);
}

TEST(FramePacking, TwoPointNineInchBytePositions) {
  const TagGeometry g = GeometryOf(1);
  struct Case {
    const char* name;
    int x, y;  // the one black pixel; negative for none
    std::size_t byte;
    uint8_t value;
  };
  // A pixel lands in byte (295 - x) * 16 + y / 8, under the mask 0x80 >> (y % 8), which is cleared
  // for black. For (1, 9) that is 294 * 16 + 1 = 4705 and mask 0x40, so 0xFF becomes 0xBF.
  const Case cases[] = {
      {"top left", 0, 0, 4720, 0x7F},          {"bottom right", 295, 127, 15, 0xFE},
      {"top right", 295, 0, 0, 0x7F},          {"bottom left", 0, 127, 4735, 0xFE},
      {"row 9 of column 1", 1, 9, 4705, 0xBF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonoRaster raster = White(296, 128);
    SetBlack(raster, c.x, c.y);
    // Starting from zeros exposes skipped bytes, since every correct value here is nonzero.
    std::vector<uint8_t> frame(g.frame_size(), 0x00);
    PackFrame(raster, g, frame);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      if (frame[i] != (i == c.byte ? c.value : 0xFF)) {
        ADD_FAILURE() << "byte " << i << " is " << int{frame[i]};
        // One wrong byte is enough; a shifted layout could otherwise report thousands.
        break;
      }
    }
  }
}

TEST(FramePacking, PlainPicturesAndTheOutside) {
  const TagGeometry g = GeometryOf(1);
  // 0x55 is neither all black nor all white, so a byte that PackFrame leaves alone fails the
  // check.
  std::vector<uint8_t> frame(g.frame_size(), 0x55);
  MonoRaster black = White(296, 128);
  black.white.assign(black.white.size(), false);
  PackFrame(black, g, frame);
  EXPECT_THAT(frame, Each(0x00));

  // Pixels outside a smaller raster are white; a larger one gives only its top left.
  PackFrame(MonoRaster{}, g, frame);
  EXPECT_THAT(frame, Each(0xFF));
  MonoRaster large = White(400, 200);
  // Row 128 and column 296 are the first ones outside the frame, so a limit off by one would let
  // black in.
  for (int x = 0; x < 400; ++x) SetBlack(large, x, 128);
  for (int y = 0; y < 200; ++y) SetBlack(large, 296, y);
  PackFrame(large, g, frame);
  EXPECT_THAT(frame, Each(0xFF));

  // A small raster ending inside a band: its pixels land, the rest is white.
  MonoRaster small = White(10, 12);
  SetBlack(small, 9, 11);
  SetBlack(small, 0, 8);
  PackFrame(small, g, frame);
  std::vector<uint8_t> expected(g.frame_size(), 0xFF);
  expected[(295 - 9) * 16 + 1] = 0xEF;  // row 11: bit 4 of the second byte
  expected[295 * 16 + 1] = 0x7F;        // row 8: top bit of the second byte
  EXPECT_EQ(frame, expected);

  // A raster holding fewer bytes than its size claims packs the rows it
  // lacks as white, reading nothing past its bytes.
  MonoRaster cut = White(296, 128);
  for (int x = 0; x < 296; ++x) SetBlack(cut, x, 0);
  // Three whole rows and five pixels of the fourth remain, 893 bytes in all. Row 0 is complete, so
  // its black pixels must still be packed.
  cut.white.resize(296 * 3 + 5);
  PackFrame(cut, g, frame);
  for (int x = 0; x < 296; ++x) {
    EXPECT_EQ(frame[static_cast<std::size_t>(295 - x) * 16], 0x7F) << "column " << x;
  }
  // Only the first byte of each of the 296 columns has a black pixel; all the others must be 0xFF.
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xFF), static_cast<long>(frame.size() - 296));
}

TEST(FramePacking, UnpackReversesPackForEverySize) {
  for (uint8_t type : {0, 1, 2}) {
    SCOPED_TRACE(int{type});
    const TagGeometry g = GeometryOf(type);
    MonoRaster raster = White(g.width, g.height);
    for (int x = 0; x < g.width; ++x) {
      for (int y = 0; y < g.height; ++y) {
        // Pixels (0, 0) and (1, 1) are both black in this pattern, which the short frame check
        // below relies on.
        if ((x * 7 + y * 3) % 5 == 0 || x == y) SetBlack(raster, x, y);
      }
    }
    std::vector<uint8_t> frame(g.frame_size());
    PackFrame(raster, g, frame);
    const MonoRaster back = UnpackFrame(frame, g);
    EXPECT_EQ(back.width, g.width);
    EXPECT_EQ(back.height, g.height);
    EXPECT_EQ(back.white, raster.white);

    // A short frame leaves what it lacks white: the leftmost column comes last.
    frame.resize(frame.size() - static_cast<std::size_t>(g.bytes_per_column));
    const MonoRaster shortened = UnpackFrame(frame, g);
    for (int y = 0; y < g.height; ++y) EXPECT_TRUE(shortened.at(0, y));
    EXPECT_EQ(shortened.at(1, 1), raster.at(1, 1));
  }
}

TEST(BuiltInPictures, EachFrameShowsItsDigitInsideAFrameLine) {
  Registry registry;
  for (uint8_t type : {0, 1, 2}) {
    const TagGeometry g = GeometryOf(type);
    std::vector<MonoRaster> pictures;
    for (int k = 0; k < BankFrames(type); ++k) {
      SCOPED_TRACE(testing::Message() << "type " << int{type} << ", image " << k);
      const DataRef frame = ImageFrame(registry, k, type);
      const MonoRaster shown = UnpackFrame({frame.bytes.get(), frame.size}, g);
      // The bank holds the drawn picture packed with the common packing.
      EXPECT_EQ(shown.white, DrawDigitPicture(g.width, g.height, k).white);
      // White margin, then a black frame line on all four sides, white inside it.
      const int mid_x = g.width / 2;
      const int mid_y = g.height / 2;
      // The samples are multiples of the line width. At 296 by 128 it is 128 / 40 = 3, so the
      // frame line is met at row 6 and at row 121, and (12, 12) is white again.
      const int line = std::max(2, std::min(g.width, g.height) / 40);
      EXPECT_TRUE(shown.at(0, 0));
      EXPECT_TRUE(shown.at(g.width - 1, g.height - 1));
      EXPECT_FALSE(shown.at(mid_x, 2 * line));
      EXPECT_FALSE(shown.at(mid_x, g.height - 1 - 2 * line));
      EXPECT_FALSE(shown.at(2 * line, mid_y));
      EXPECT_FALSE(shown.at(g.width - 1 - 2 * line, mid_y));
      EXPECT_TRUE(shown.at(4 * line, 4 * line));
      pictures.push_back(shown);
    }
    // Comparing every pair within a type catches two images that show the same digit.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      for (std::size_t j = i + 1; j < pictures.size(); ++j) {
        EXPECT_NE(pictures[i].white, pictures[j].white) << "images " << i << " and " << j;
      }
    }
  }
}

}  // namespace
}  // namespace shelvane
