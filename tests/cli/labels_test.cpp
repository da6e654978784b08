// The runner's label paths: render of a template, convert with the new
// choices, and picture-tag / label-tag lines delivered in one batch.
#include <QImage>
#include <QString>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/app.h"
#include "cli_harness.h"
#include "picture/frame_packing.h"
#include "picture/screens.h"

namespace shelvane {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Golden(const std::string& name) {
  return std::string(SHELVANE_SOURCE_DIR) + "/tests/labels/golden/" + name;
}

// Keeps both streams as raw text, so a test can compare messages with their line ends.
struct CliRun {
  int exit;
  std::string out, err;
};

// In-process runs name the build's fonts; the built program finds them itself.
CliRun Cli(std::vector<std::string> args) {
  // The option goes in right behind the verb, ahead of the test's own arguments. args must not be
  // empty, as its first entry is read here.
  if (args[0] == "render") {
    args.insert(args.begin() + 1, {"--fonts", SHELVANE_FONT_DIR});
  }
  std::istringstream in;
  std::ostringstream out, err;
  const int exit = RunCli(args, in, out, err);
  return {exit, out.str(), err.str()};
}

// The preview as a decoder other than ours reads it, against the frame.
void ExpectPreviewShowsFrame(const std::string& png, const std::string& frame, int screen_type) {
  // A file Qt cannot read gives an image of width 0, which the next check catches. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  const QImage image(QString::fromStdString(png));
  const TagGeometry geometry = GeometryOf(static_cast<uint8_t>(screen_type));
  ASSERT_EQ(image.width(), geometry.width);
  ASSERT_EQ(image.height(), geometry.height);
  // The frame has to fit the screen exactly before it is unpacked: 4736 bytes for 296 x 128 pixels
  // at one bit each.
  ASSERT_EQ(frame.size(), geometry.frame_size());
  const MonoRaster shown = UnpackFrame(
      std::span(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()), geometry);
  int differing = 0;
  for (int y = 0; y < geometry.height; ++y) {
    for (int x = 0; x < geometry.width; ++x) {
      // Grey above 127 counts as white, which the raster holds as true. Differences are counted,
      // so a failure tells how far the two are apart.
      differing += (qGray(image.pixel(x, y)) > 127) != shown.at(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0);
}

class LabelCliTest : public RunnerTest {};

TEST_F(LabelCliTest, TheProgramFindsTheFontsBesideItself) {
  const std::string png = scratch_.File("program.png");
  const ProgramResult run =
      RunProgram("render --template '" + Golden("shelf_29.json") + "' --fields '" +
                 Golden("shelf_29.fields.json") + "' '" + png + "'");
  ASSERT_EQ(run.exit_code, 0);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two binary files.
  EXPECT_TRUE(ReadAll(png) == ReadAll(Golden("shelf_29.png")));
}

TEST_F(LabelCliTest, TheProgramSkipsATagThatShowsItsFrameAlready) {
  // The tag inventory of the program knows what node 1 shows after the first
  // batch; the second deliver of the same picture skips it and sends node 2.
  const std::string picture = scratch_.File("same.png");
  ASSERT_TRUE(MakePicture("-size 296x128 xc:white -fill black -draw \"rectangle 0,0 60,127\"",
                          picture, "PNG"));
  const std::string script = scratch_.File("twice.shelvane");
  WriteAll(script,
           "add-gateway\nadd-node number=2\nrun ms=200\n"
           "picture-tag file=\"" +
               picture +
               "\" node=1\ndeliver\nrun ms=1000\n"
               "picture-tag file=\"" +
               picture +
               "\" node=1\n"
               "picture-tag file=\"" +
               picture + "\" node=2\ndeliver\nrun ms=1000\n");
  // Both batches run in one process, so what the first taught the inventory is there for the
  // second.
  const ProgramResult run = RunProgram("'" + script + "'");
  ASSERT_EQ(run.exit_code, 0);
  Lines counting;
  for (const std::string& line : run.out) {
    if (line.find("nodes need") != std::string::npos || line.find("skipped") != std::string::npos ||
        line.find("All nodes") != std::string::npos) {
      counting.push_back(line);
    }
  }
  // The second batch announces 2 nodes, the skipped one included, and the skip is told before the
  // count.
  EXPECT_EQ(counting, (Lines{"interaction: 1 nodes need to be update...",
                             "interaction: All nodes have been updated, toatal retry times = 0",
                             "interaction: Node(0x0001) skipped: it shows this picture already",
                             "interaction: 2 nodes need to be update...",
                             "interaction: All nodes have been updated, toatal retry times = 0"}));
}

TEST_F(LabelCliTest, RenderWritesTheGoldenPreviewAndItsFrame) {
  const std::string png = scratch_.File("label.png");
  const std::string frame = scratch_.File("label.bin");
  const CliRun run = Cli({"render", "--template", Golden("shelf_29.json"), "--fields",
                          Golden("shelf_29.fields.json"), png, frame});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(ReadAll(png) == ReadAll(Golden("shelf_29.png")));
  ExpectPreviewShowsFrame(png, ReadAll(frame), 1);

  // The same template made for the 4.2-inch screen by --screen.
  const CliRun large = Cli({"render", "--template", Golden("shelf_29.json"), "--fields",
                            Golden("shelf_29.fields.json"), "--screen", "4.2", png, frame});
  // Both files are written again, and the helper's size checks show that --screen was followed.
  ASSERT_EQ(large.exit, 0) << large.err;
  ExpectPreviewShowsFrame(png, ReadAll(frame), 2);
}

TEST_F(LabelCliTest, RenderNamesTheElementAndTheReason) {
  const std::string label = scratch_.File("bad.json");
  // The braces name fields to fill in. Elements are numbered from 1 in the messages, so the
  // barcode is element 2.
  WriteAll(label, R"({"elements": [
      {"type": "text", "x": 0, "y": 0, "width": 100, "height": 20, "text": "{name}"},
      {"type": "barcode", "symbology": "ean13", "x": 0, "y": 30, "width": 200, "height": 60, "data": "{ean}"}]})");
  const std::string fields = scratch_.File("fields.json");
  // Over the first twelve digits the check sum is 20 + 3 * 23 = 89, which needs 1 to reach a
  // multiple of ten; the last digit given is 2.
  WriteAll(fields, R"({"name": "Tee", "ean": "4006381333932"})");
  const std::string png = scratch_.File("bad.png");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The last three cases give no fields. The unknown screen and the unknown dither are reported
  // all the same, so both are checked before the fields are filled in.
  const Case cases[] = {
      {{"render", "--template", label, "--fields", fields, png},
       "shelvane-cli render: element 2 (barcode): EAN-13 \"4006381333932\" has the check digit 2, "
       "it should be 1\n"},
      {{"render", "--template", label, "--screen", "7.9", png},
       "shelvane-cli render: template: the 7.9-inch screen has no known picture layout: pictures "
       "and labels for it are refused\n"},
      {{"render", "--template", label, png},
       "shelvane-cli render: element 1 (text): no field \"name\"\n"},
      {{"render", "--template", label, "--dither", "dots", png},
       "shelvane-cli render: unknown dither dots\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, c.err);
  }
  // One look after the loop is enough, as every case names the same output file.
  std::ifstream written(png);
  EXPECT_FALSE(written.good()) << "no preview is written for a refused label";
}

TEST_F(LabelCliTest, ConvertWithChoicesMakesAPictureForAnyScreen) {
  // A PNG gradient larger than any screen: scaled onto the 4.2-inch screen
  // with Floyd-Steinberg, its mean brightness survives.
  const std::string picture = scratch_.File("ramp.png");
  ASSERT_TRUE(MakePicture("-size 600x800 gradient:white-black", picture, "PNG"));
  const std::string frame = scratch_.File("ramp.bin");
  const std::string preview = scratch_.File("ramp-preview.png");
  const CliRun run = Cli({"convert", "--dither", "floyd-steinberg", "--fit", "stretch", "--screen",
                          "4.2", "--preview", preview, picture, frame});
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string bytes = ReadAll(frame);
  ASSERT_EQ(bytes.size(), 15000u);
  ExpectPreviewShowsFrame(preview, bytes, 2);
  int white = 0;
  // A set bit is a white pixel; 15000 bytes hold 120000 pixels, so the tolerance allows 57600 to
  // 62400 white ones.
  for (unsigned char b : bytes) white += __builtin_popcount(b);
  EXPECT_NEAR(white / 120000.0, 0.5, 0.02);

  // Rotated by 90 and cropped: the gradient, dark at the bottom, becomes dark
  // at the left of the 2.9-inch screen.
  const CliRun turned = Cli({"convert", "--rotate", "90", "--preview", preview, picture, frame});
  ASSERT_EQ(turned.exit, 0) << turned.err;
  const QImage shown(QString::fromStdString(preview));
  ASSERT_EQ(shown.width(), 296);
  EXPECT_EQ(qGray(shown.pixel(0, 64)), 0);
  // Without --screen the frame is that of the 2.9-inch screen: 296 * 128 / 8 = 4736.
  EXPECT_EQ(ReadAll(frame).size(), 4736u);
}

TEST_F(LabelCliTest, ConvertRefusesWhatItCannotRead) {
  const std::string picture = scratch_.File("ramp.png");
  ASSERT_TRUE(MakePicture("-size 300x200 gradient:white-black", picture, "PNG"));
  const std::string cut = scratch_.File("cut.png");
  const std::string whole = ReadAll(picture);
  // 60 bytes keep the PNG signature and the 25-byte header chunk, 33 together, and then break off,
  // so the size is known but the pixels are not.
  WriteAll(cut, whole.substr(0, 60));
  const std::string frame = scratch_.File("out.bin");
  const CliRun truncated = Cli({"convert", "--fit", "scale", cut, frame});
  EXPECT_EQ(truncated.exit, 1);
  // Only the start is compared; the words of the reason are left open.
  EXPECT_EQ(truncated.err.rfind("shelvane-cli convert: Can't read the picture " + cut + ": ", 0),
            0u)
      << truncated.err;
  // A JPEG cut short, which Qt's reader would fill up with grey.
  const std::string photo = scratch_.File("photo.jpg");
  // The fixed seed repeats the same picture in each run, and its noise fills the file with pixel
  // data, so half of the file ends within it.
  ASSERT_TRUE(MakePicture("-size 296x128 -seed 3 plasma:", photo, "JPEG"));
  const std::string cut_photo = scratch_.File("cut.jpg");
  const std::string photo_bytes = ReadAll(photo);
  WriteAll(cut_photo, photo_bytes.substr(0, photo_bytes.size() / 2));
  // The whole photo is taken with the same options, so only the cut can be the reason for the
  // refusal below.
  EXPECT_EQ(Cli({"convert", "--fit", "scale", photo, frame}).exit, 0);
  const CliRun cut_jpeg = Cli({"convert", "--fit", "scale", cut_photo, frame});
  EXPECT_EQ(cut_jpeg.exit, 1);
  EXPECT_EQ(cut_jpeg.err, "shelvane-cli convert: Can't read the picture " + cut_photo +
                              ": the file ends before the picture does\n");
  const CliRun big = Cli({"convert", "--screen", "7.9", picture, frame});
  EXPECT_EQ(big.exit, 1);
  EXPECT_EQ(big.err,
            "shelvane-cli convert: the 7.9-inch screen has no known picture layout: pictures and "
            "labels for it are refused\n");
  const CliRun bad = Cli({"convert", "--rotate", "45", picture, frame});
  EXPECT_EQ(bad.err, "shelvane-cli convert: --rotate does not take 45\n");
}

// Gives each test gateway 1 with three joined nodes. The scripts run inside this process, so the
// build's fonts are named through the environment, and the variable is cleared again so that later
// tests do not see it.
class TagContentScriptTest : public RunnerTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    _putenv_s("SHELVANE_FONT_DIR", SHELVANE_FONT_DIR);
#else
    setenv("SHELVANE_FONT_DIR", SHELVANE_FONT_DIR, 1);
#endif
    Run("add-gateway\nadd-node number=3\nrun ms=200");
    // A fatal failure in SetUp keeps the test body from running, so the bodies can count on three
    // nodes.
    ASSERT_EQ(registry_.gateway_tbl[0]->node_tbl_len(), 3);
  }
  void TearDown() override {
#ifdef _WIN32
    _putenv_s("SHELVANE_FONT_DIR", "");
#else
    unsetenv("SHELVANE_FONT_DIR");
#endif
  }
  // Counts from 0 while the node numbers count from 1, so Tag(0) is node 1. The tag must exist, as
  // the result is dereferenced at once.
  const SimTag& Tag(int k) {
    return *sim_->FindTag(SimDefaultTagAddr(k));
  }
};

TEST_F(TagContentScriptTest, ThreeTagsThreePicturesOneBatch) {
  // Three pictures, black on the left 50, 100 and 150 columns: each tag shows
  // its own.
  std::string script;
  // The rectangle's right edge is inclusive: 49, 99 and 149 give 50, 100 and 150 black columns.
  for (int k = 0; k < 3; ++k) {
    const std::string file = scratch_.File("p" + std::to_string(k) + ".png");
    ASSERT_TRUE(MakePicture("-size 296x128 xc:white -fill black -draw \"rectangle 0,0 " +
                                std::to_string(50 * (k + 1) - 1) + ",127\"",
                            file, "PNG"));
    script += "picture-tag file=\"" + file + "\" node=" + std::to_string(k + 1) + " fit=crop\n";
  }
  // The lines only join the batch; output begins with deliver.
  EXPECT_EQ(Run(script), Lines{});
  EXPECT_EQ(Run("deliver"), Lines{"interaction: 3 nodes need to be update..."});
  const Lines delivered = Run("run ms=800");
  // Only the last two lines matter, the final node and the summary; the subtraction needs at least
  // two lines.
  EXPECT_EQ(Lines(delivered.end() - 2, delivered.end()),
            (Lines{"interaction: It's the 3th updated node",
                   "interaction: All nodes have been updated, toatal retry times = 0"}));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const MonoRaster shown = Tag(k).Picture();
    // Looks on both sides of the edge, halfway down: for the second tag column 99 is black and
    // column 100 white. A picture given to the wrong tag fails at least one of the two checks.
    EXPECT_FALSE(shown.at(50 * (k + 1) - 1, 64));
    EXPECT_TRUE(shown.at(50 * (k + 1), 64));
  }
  // A delivered batch is emptied, so a second deliver finds nothing to send.
  EXPECT_EQ(Run("deliver"), Lines{"message: deliver: no picture-tag or label-tag line to deliver"});
}

TEST_F(TagContentScriptTest, LabelsFromFieldsFilesAndInline) {
  const std::string fields = scratch_.File("milk.json");
  WriteAll(fields, ReadAll(Golden("shelf_29.fields.json")));
  // Node 1 takes its fields from a file, node 2 from JSON within the line, where the quotes are
  // escaped once for the script and once for C++. Its EAN has twelve digits, with the check digit
  // left out.
  EXPECT_EQ(Run("label-tag template=\"" + Golden("shelf_29.json") + "\" fields=\"" + fields +
                "\" node=1\n"
                "label-tag template=\"" +
                Golden("shelf_29.json") +
                "\" node=2 fields=\"{\\\"name\\\": \\\"Tee\\\", \\\"ean\\\": "
                "\\\"400638133393\\\", \\\"price\\\": 2, \\\"unit\\\": \\\"\\\"}\"\n"
                "deliver delay=1000"),
            Lines{"interaction: 2 nodes need to be update..."});
  Run("run ms=2000");
  const QImage golden(QString::fromStdString(Golden("shelf_29.png")));
  const MonoRaster first = Tag(0).Picture();
  int differing = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 296; ++x) differing += (qGray(golden.pixel(x, y)) > 127) != first.at(x, y);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_FALSE(Tag(1).image.empty());
  // Node 2 got other fields, so its image differs; node 3 had no line and its image stays empty.
  EXPECT_NE(Tag(1).image, Tag(0).image);
  EXPECT_TRUE(Tag(2).image.empty());
}

// Qt's words for a missing file on each system.
#ifdef _WIN32
constexpr const char* kNoSuchFileText = "File not found.";
#else
constexpr const char* kNoSuchFileText = "No such file or directory";
#endif

TEST_F(TagContentScriptTest, RefusedLinesShowTheirReason) {
  const std::string missing = scratch_.File("none.png");
  const std::string label = scratch_.File("bad.json");
  WriteAll(
      label,
      R"({"elements": [{"type": "barcode", "symbology": "ean8", "x": 0, "y": 0, "width": 200, "height": 60, "data": "1234"}]})");
  struct Case {
    std::string line;
    Lines out;
  };
  // No file x is made here, yet its lines complain of the node, the gateway, the number or the
  // dither, so these are checked before the file is read.
  const Case cases[] = {
      {"picture-tag file=\"" + missing + "\"",
       {"message: Can't read the picture " + missing + ": " + kNoSuchFileText}},
      {"picture-tag file=x node=7", {"message: Can't find a node, ID = 0x0007"}},
      {"picture-tag file=x gateway=2", {"message: Can't find a gateway, ID = 0x0002"}},
      {"picture-tag file=x node=z", {"message: Error Input!"}},
      {"picture-tag file=x dither=dots", {"message: picture-tag: unknown dither dots"}},
      {"label-tag template=\"" + label + "\"",
       {"message: label-tag: element 1 (barcode): EAN-8 needs 7 digits, or 8 with the check "
        "digit; \"1234\" has 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // No deliver follows: the reason comes with the line itself.
    EXPECT_EQ(Run(c.line), c.out);
  }
}

}  // namespace
}  // namespace shelvane
