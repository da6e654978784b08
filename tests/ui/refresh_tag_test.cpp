// The Refresh Tag dialog: opening pictures, moving the threshold, and OK
// sending an image to the simulated tags.
#include "ui/refresh_tag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "sim_shop.h"

namespace shelvane {
namespace {

namespace fs = std::filesystem;

// Hands out a prepared raster, or an error, and notes what it was asked.
class FakeDecoder final : public PictureDecoder {
 public:
  // The request is noted before the outcome is decided, so failed calls are recorded too. On
  // failure `out` stays as it was.
  bool Decode(const std::string& path, PictureFormat format, RgbRaster& out,
              std::string& error) override {
    paths.push_back(path);
    formats.push_back(format);
    if (!picture) {
      error = failure;
      return false;
    }
    out = *picture;
    return true;
  }
  // While this is empty, Decode fails with the text in `failure`. A success hands out a copy, so
  // one picture serves several calls.
  std::optional<RgbRaster> picture;
  std::string failure = "cannot read";
  std::vector<std::string> paths;
  std::vector<PictureFormat> formats;
};

// Copies the frame, so a result taken before an action can be compared with the bank after it.
std::vector<uint8_t> Image0(Registry& registry) {
  const std::span<uint8_t> frame = registry.image_bank.MutableFrame(0, 1);
  return {frame.begin(), frame.end()};
}

// In a packed frame a set bit is white, so a picture of one colour gives one repeated byte.
const std::vector<uint8_t> kAllWhite(kTagImageFrameSize, 0xFF);
const std::vector<uint8_t> kAllBlack(kTagImageFrameSize, 0x00);

struct RefreshTagTest : ::testing::Test {
  // An empty file in the test's folder; its content is the fake decoder's.
  std::string File(const std::string& name) {
    // The name may hold a folder of its own, as "photos.jpg/shelf" does, hence the parent folders
    // are created too.
    const fs::path path = fs::path(shop.snapshot_dir) / name;
    fs::create_directories(path.parent_path());
    // The file has to exist because a missing path is turned away before the decoder is asked. The
    // temporary stream closes at the end of this statement, so the file is complete on return.
    std::ofstream(path).put('\0');
    return path.string();
  }
  SimShop shop;
  RefreshTagState state;
  FakeDecoder decoder;
};

TEST_F(RefreshTagTest, ExtensionChoosesTheDecoder) {
  struct Case {
    std::string name;
    std::optional<PictureFormat> format;
  };
  // The extension is what follows the last dot of the file name, and it only has to contain "jpg"
  // or "bmp" in either case: "xjpgx" matches, "jpeg" does not. A dot in a folder name does not
  // count.
  const Case cases[] = {
      {"shelf.jpg", PictureFormat::kJpeg},
      {"shelf.JPG", PictureFormat::kJpeg},
      {"shelf.bmp", PictureFormat::kBmp},
      {"shelf.Bmp", PictureFormat::kBmp},
      {"shelf.xjpgx", PictureFormat::kJpeg},
      {"shelf.jpg.bmp", PictureFormat::kBmp},
      {"shelf.bmp.jpg", PictureFormat::kJpeg},
      {"shelf.jpeg", std::nullopt},
      {"shelf.png", std::nullopt},
      {"shelf", std::nullopt},
      {"photos.jpg/shelf", std::nullopt},
  };
  // Black, because the blank source packs to white: image 0 then shows which of the two was
  // converted.
  decoder.picture = FilledRaster(296, 128, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each row, since a source decoded in an earlier row would otherwise stay in
    // place of the blank one.
    RefreshTagState fresh;
    decoder.formats.clear();
    const std::string path = File(c.name);
    OpenPictureFile(shop.ctx, fresh, decoder, path);
    if (c.format) {
      EXPECT_EQ(decoder.formats, std::vector<PictureFormat>{*c.format});
      // Only the formats are cleared between rows; the paths pile up, so the newest is the one to
      // compare.
      EXPECT_EQ(decoder.paths.back(), path);
      EXPECT_EQ(fresh.source.width, 296);
      EXPECT_EQ(fresh.source.height, 128);
      EXPECT_EQ(Image0(shop.registry), kAllBlack);
    } else {
      // The source stays the blank white area, which is still converted and packed.
      EXPECT_TRUE(decoder.formats.empty());
      // The blank area is 129 lines high and the decoded picture 128, so the height tells them
      // apart.
      EXPECT_EQ(fresh.source.height, 129);
      EXPECT_EQ(fresh.preview.width, 296);
      EXPECT_EQ(Image0(shop.registry), kAllWhite);
    }
    EXPECT_TRUE(shop.log.Messages().empty());
  }
}

TEST_F(RefreshTagTest, MissingFileChangesNothing) {
  const std::vector<uint8_t> before = Image0(shop.registry);
  ASSERT_NE(before, kAllWhite);  // the bank's own picture until a packing
  // The extension is a supported one, so only the missing file can stop the handling.
  OpenPictureFile(shop.ctx, state, decoder, shop.snapshot_dir + "/absent.bmp");
  EXPECT_TRUE(decoder.paths.empty());
  EXPECT_TRUE(shop.log.calls().empty());
  EXPECT_EQ(state.preview.width, 0);
  EXPECT_EQ(Image0(shop.registry), before);
}

TEST_F(RefreshTagTest, DecoderErrorIsShownAndStopsTheHandling) {
  const std::vector<uint8_t> before = Image0(shop.registry);
  // No picture is set, so Decode fails, and its text has to reach the message box unchanged.
  decoder.failure = "Unsupported image format";
  OpenPictureFile(shop.ctx, state, decoder, File("broken.bmp"));
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>{"Unsupported image format"});
  EXPECT_EQ(state.source.width, 296);
  EXPECT_EQ(state.source.height, 129);
  // A width of 0 means that no conversion has run: unlike an unknown extension, a decoder error
  // ends the handling before the blank source is converted.
  EXPECT_EQ(state.preview.width, 0);
  EXPECT_EQ(Image0(shop.registry), before);
}

TEST_F(RefreshTagTest, PictureSmallerThanTheTagIsShownButNotPacked) {
  decoder.picture = FilledRaster(296, 128, 255, 255, 255);
  OpenPictureFile(shop.ctx, state, decoder, File("white.bmp"));
  // Puts image 0 in a known white state, so that a black picture that is not packed leaves a
  // visible trace.
  ASSERT_EQ(Image0(shop.registry), kAllWhite);
  // The refused sizes must come first: once a black picture is packed, image 0 no longer returns
  // to the white they expect. Exactly 296 x 128 is accepted, and one pixel less in either
  // direction is not.
  const struct {
    int width, height;
    bool packed;
  } cases[] = {{295, 128, false}, {296, 127, false}, {296, 128, true}, {400, 300, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    // The shop is shared by the rows, so a message from the row before has to go.
    shop.log.Clear();
    decoder.picture = FilledRaster(c.width, c.height, 0, 0, 0);
    OpenPictureFile(shop.ctx, state, decoder, File("black.bmp"));
    EXPECT_FALSE(state.preview.at(0, 0));  // converted and shown either way
    if (c.packed) {
      EXPECT_TRUE(shop.log.calls().empty());
      EXPECT_EQ(Image0(shop.registry), kAllBlack);
    } else {
      EXPECT_EQ(shop.log.calls(),
                std::vector<LogCall>{Message("image shold be larger than 296 x 128 !")});
      EXPECT_EQ(Image0(shop.registry), kAllWhite);
    }
  }
}

TEST_F(RefreshTagTest, ThresholdBeforeAnyPicturePacksTheBlankWhiteArea) {
  ASSERT_NE(Image0(shop.registry), kAllWhite);
  // The blank source is 296 x 129, large enough to be packed, so no message about the size
  // appears.
  ThresholdChanged(shop.ctx, state, 200);
  EXPECT_EQ(state.threshold, 200);
  EXPECT_EQ(state.threshold_text, "200");
  EXPECT_EQ(Image0(shop.registry), kAllWhite);
  EXPECT_TRUE(shop.log.calls().empty());
}

TEST_F(RefreshTagTest, ThresholdReconvertsTheCurrentPicture) {
  decoder.picture = FilledRaster(296, 128, 161, 161, 161);  // grey 160
  OpenPictureFile(shop.ctx, state, decoder, File("grey.jpg"));
  EXPECT_EQ(Image0(shop.registry), kAllBlack);
  // A grey equal to the threshold is black: 160 turns white at 159 and black again at 160.
  ThresholdChanged(shop.ctx, state, 159);
  EXPECT_EQ(state.threshold_text, "159");
  EXPECT_EQ(Image0(shop.registry), kAllWhite);
  // Going back to black works because each change converts the stored source anew and not the
  // black-and-white result.
  ThresholdChanged(shop.ctx, state, 160);
  EXPECT_EQ(Image0(shop.registry), kAllBlack);
}

TEST_F(RefreshTagTest, ThresholdStaysWithinTheTrackBarRange) {
  decoder.picture = FilledRaster(296, 128, 11, 11, 11);  // grey 10
  // Written straight into the state, past the limit in ThresholdChanged, so opening a picture has
  // to apply the limit itself. Grey 10 would come out white at 5.
  state.threshold = 5;
  OpenPictureFile(shop.ctx, state, decoder, File("dark.bmp"));
  EXPECT_EQ(Image0(shop.registry), kAllBlack);  // read at 10, not 5
  // Values outside 10 to 250 move to the nearer end, and the text shows the limited value.
  ThresholdChanged(shop.ctx, state, 300);
  EXPECT_EQ(state.threshold, 250);
  EXPECT_EQ(state.threshold_text, "250");
  ThresholdChanged(shop.ctx, state, 0);
  EXPECT_EQ(state.threshold, 10);
}

TEST_F(RefreshTagTest, SmallPictureRepeatsTheMessageOnEveryThresholdChange) {
  decoder.picture = FilledRaster(100, 100, 0, 0, 0);
  OpenPictureFile(shop.ctx, state, decoder, File("small.bmp"));
  ThresholdChanged(shop.ctx, state, 100);
  ThresholdChanged(shop.ctx, state, 101);
  // One message comes from opening the file and one from each of the two threshold changes.
  EXPECT_EQ(shop.log.Messages(), std::vector<std::string>(3, kPictureTooSmallText));
  EXPECT_NE(Image0(shop.registry), kAllBlack);
}

}  // namespace
}  // namespace shelvane
