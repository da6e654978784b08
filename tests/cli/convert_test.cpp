// shelvane-cli convert on BMP and JPEG files made by ImageMagick.
#include <QImage>
#include <QString>
#include <filesystem>

#include "cli_harness.h"
#include "picture/picture_conversion.h"

namespace shelvane {
namespace {

// Checks the built program from outside: ImageMagick makes a picture, the program converts it as a
// separate process, and the tests look at the exit code, the output lines and the frame file.
// Every conversion in a test targets the same frame file, so the loops that expect a frame delete
// it first; otherwise one left by the previous case could pass for a new one. Expected frames are
// mostly one colour, with a single changed byte where a pixel's position is being tested.
class ConvertTest : public ::testing::Test {
 protected:
  // Makes the picture, converts it and returns the program's result.
  ProgramResult Convert(const std::string& magick_args, const std::string& name,
                        const std::string& format, const std::string& options = "",
                        const std::string& err_file = "") {
    const std::string picture = scratch_.File(name);
    // MakePicture has already recorded the failure, so the program is not run on a picture that
    // was not made.
    if (!MakePicture(magick_args, picture, format)) return {};
    return RunProgram("convert " + options + " '" + picture + "' '" + frame_ + "'", err_file);
  }
  std::vector<uint8_t> Frame() const { return ReadFileBytes(frame_); }
  bool FrameWritten() const { return std::filesystem::exists(frame_); }

  ScratchDir scratch_;
  // Must stay below scratch_: members are initialised in order of declaration, and this one asks
  // scratch_ for its path.
  std::string frame_ = scratch_.File("frame.bin");
};

// A cleared bit is black and a set bit is white.
const std::vector<uint8_t> kAllBlack(kTagImageFrameSize, 0x00);
const std::vector<uint8_t> kAllWhite(kTagImageFrameSize, 0xFF);

std::vector<uint8_t> WhiteExcept(std::size_t at, uint8_t value) {
  std::vector<uint8_t> frame = kAllWhite;
  frame[at] = value;
  return frame;
}

TEST_F(ConvertTest, PacksPicturesAsOpenFileDoes) {
  struct Case {
    const char* what;
    std::string magick;
    const char* name;
    const char* format;
    std::vector<uint8_t> frame;
  };
  // Pixel (x, y) is in byte (295 - x) * 16 + y / 8, with the top row in the highest bit. Point 0,0
  // clears 0x80 of byte 4720, giving 0x7F; point 295,127 clears 0x01 of byte 15, giving 0xFE;
  // point 10,5 clears 0x04 of byte 4560, giving 0xFB.
  const Case cases[] = {
      {"black bitmap", "-size 296x128 xc:black -type TrueColor", "black.bmp", "BMP3", kAllBlack},
      {"white JPEG", "-size 296x128 xc:white -quality 100", "white.jpg", "JPEG", kAllWhite},
      {"black pixel at the top left", "-size 296x128 xc:white -fill black -draw 'point 0,0'",
       "corner.bmp", "BMP3", WhiteExcept(4720, 0x7F)},
      {"black pixel at the bottom right",
       "-size 296x128 xc:white -fill black -draw 'point 295,127'", "far.bmp", "BMP3",
       WhiteExcept(15, 0xFE)},
      // Only the top-left 296 x 128 pixels reach the frame.
      {"larger picture",
       "-size 400x300 xc:white -fill black -draw 'rectangle 296,0 399,299' "
       "-draw 'rectangle 0,128 399,299' -draw 'point 10,5'",
       "large.bmp", "BMP3", WhiteExcept((295 - 10) * 16, 0xFB)},
      {"upper-case .JPG is a JPEG", "-size 296x128 xc:black -quality 100", "black.JPG", "JPEG",
       kAllBlack},
      // .jpeg holds neither "jpg" nor "bmp": the blank white picture is packed.
      {".jpeg is not read", "-size 296x128 xc:black -quality 100", "black.jpeg", "JPEG", kAllWhite},
      {"the extension decides, not the content", "-size 296x128 xc:black -type TrueColor",
       "bitmap.png.bmp", "BMP3", kAllBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(frame_);
    const ProgramResult result = Convert(c.magick, c.name, c.format);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, Lines{});
    EXPECT_EQ(Frame(), c.frame);
  }
}

TEST_F(ConvertTest, SaysOnStandardErrorOnlyWhenTheBlankPictureIsPacked) {
  struct Case {
    const char* name;
    const char* format;
    bool blank;
  };
  const Case cases[] = {
      {"black.bmp", "BMP3", false},
      {"black.JPG", "JPEG", false},
      // A name that is all extension is still read by it, as "Open File..." does.
      {".bmp", "BMP3", false},
      {".jpg", "JPEG", false},
      {"black.jpeg", "JPEG", true},
      {"black", "BMP3", true},
  };
  const std::string err = scratch_.File("err.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(frame_);
    const ProgramResult result =
        Convert("-size 296x128 xc:black -quality 100", c.name, c.format, "", err);
    // Packing the blank picture still counts as success, so the exit code cannot tell it from a
    // real conversion; the note on standard error does.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(Frame(), c.blank ? kAllWhite : kAllBlack);
    const std::vector<uint8_t> note = ReadFileBytes(err);
    const std::string said(note.begin(), note.end());
    // Compared with the flag in both directions: the note must appear for a blank picture and be
    // absent otherwise.
    EXPECT_EQ(said.find("the blank picture is packed") != std::string::npos, c.blank) << said;
  }
}

TEST_F(ConvertTest, ThresholdKeepsToTheTrackBarsRange) {
  struct Case {
    const char* colour;
    const char* threshold;
    // A reference, so it must name a vector that outlives the table, as the two constants do.
    const std::vector<uint8_t>& frame;
  };
  // A pixel is black when its grey is at or below the threshold. Values outside 10 to 250 are
  // pulled to the nearer end and not refused: 5 acts as 10, so grey 10 is black and 11 is white.
  const Case cases[] = {
      {"rgb(161,161,161)", "", kAllBlack},  // grey 160 at the initial 160
      {"rgb(162,162,162)", "", kAllWhite},
      {"rgb(161,161,161)", "159", kAllWhite},
      {"rgb(11,11,11)", "5", kAllBlack},  // grey 10 at the lowest threshold 10
      {"rgb(12,12,12)", "5", kAllWhite},
      {"rgb(252,252,252)", "300", kAllWhite},  // grey 251 above the highest, 250
      {"rgb(251,251,251)", "300", kAllBlack},
      {"white", "250", kAllWhite},
      {"black", "10", kAllBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.colour) + " at " + c.threshold);
    std::filesystem::remove(frame_);
    // With an empty threshold the option is left out altogether, which tests the initial value.
    const std::string options =
        std::string(c.threshold).empty() ? "" : std::string(" --threshold ") + c.threshold;
    const std::string picture = scratch_.File("grey.bmp");
    ASSERT_TRUE(MakePicture(std::string("-size 296x128 'xc:") + c.colour + "' -type TrueColor",
                            picture, "BMP3"));
    const ProgramResult result =
        RunProgram("convert" + options + " '" + picture + "' '" + frame_ + "'");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(Frame(), c.frame);
  }
}

TEST_F(ConvertTest, RefusesSmallAndUnreadablePictures) {
  const Lines too_small = {"message: image shold be larger than 296 x 128 !"};
  struct Case {
    const char* magick;
    const char* name;
    const char* format;
  };
  // Each picture is one pixel short in one direction, so width and height are both shown to be
  // checked.
  const Case small[] = {
      {"-size 295x128 xc:black -type TrueColor", "narrow.bmp", "BMP3"},
      {"-size 296x127 xc:black -quality 100", "low.jpg", "JPEG"},
  };
  for (const Case& c : small) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = Convert(c.magick, c.name, c.format);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, too_small);
    EXPECT_FALSE(FrameWritten());
  }

  // A JPEG named .bmp is read as a bitmap, which fails.
  const ProgramResult broken = Convert("-size 296x128 xc:black -quality 90", "jpeg.bmp", "JPEG");
  EXPECT_EQ(broken.exit_code, 1);
  ASSERT_EQ(broken.out.size(), 1U);
  EXPECT_EQ(broken.out[0].rfind("message: ", 0), 0U);
  // An unreadable picture must not be reported as one that is too small.
  EXPECT_NE(broken.out[0], too_small[0]);
  EXPECT_FALSE(FrameWritten());

  const ProgramResult missing =
      RunProgram("convert '" + scratch_.File("none.bmp") + "' '" + frame_ + "'");
  EXPECT_EQ(missing.exit_code, 1);
  // A missing file also ends with 1, but gives no message line on standard output.
  EXPECT_EQ(missing.out, Lines{});
  EXPECT_FALSE(FrameWritten());

  // A threshold that is not a number and a missing output name both end with 1.
  EXPECT_EQ(RunProgram("convert --threshold high a.bmp b.bin").exit_code, 1);
  EXPECT_EQ(RunProgram("convert only-one.bmp").exit_code, 1);
}

TEST_F(ConvertTest, WritesThePreview) {
  // A 296 x 128 picture: the preview's row 128 lies outside it and is white.
  const std::string preview = scratch_.File("preview.png");
  const ProgramResult result = Convert("-size 296x128 xc:black -fill white -draw 'point 7,3'",
                                       "dark.bmp", "BMP3", "--preview '" + preview + "'");
  EXPECT_EQ(result.exit_code, 0);
  const QImage image(QString::fromStdString(preview));
  // Stops here if the preview did not load, since the pixel checks below need a real image.
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), kConversionWidth);
  EXPECT_EQ(image.height(), kConversionHeight);
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(7, 3), qRgb(255, 255, 255));
  // Rows 127 and 128 lie on either side of the picture's lower edge: the first is still black, the
  // second is white filling.
  EXPECT_EQ(image.pixel(100, 128), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(100, 127), qRgb(0, 0, 0));
  std::vector<uint8_t> frame = kAllBlack;
  // Column 7 begins at 288 * 16 = 4608, and row 3 is bit 0x80 >> 3 = 0x10, the one white pixel in
  // a black frame.
  frame[(295 - 7) * 16] = 0x10;
  EXPECT_EQ(Frame(), frame);
}

}  // namespace
}  // namespace shelvane
