// The runner against bad sources, bad outputs, pictures it cannot take and
// simulator verbs that ask for much: each is refused or kept small, with the
// reason said and an exit status that shows it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>

#include "../support/heap_bytes.h"
#include "cli/app.h"
#include "cli_harness.h"

namespace shelvane {
namespace {

namespace fs = std::filesystem;

// Zero bytes without end, as /dev/zero gives them.
class EndlessZeros final : public std::streambuf {
 public:
  EndlessZeros() { setg(zeros_, zeros_, zeros_ + sizeof zeros_); }

 protected:
  // Called when the buffer is used up: it offers the same zeros again and returns the first of
  // them. It does not return end of file, so only a reader with a limit of its own stops.
  int_type underflow() override {
    setg(zeros_, zeros_, zeros_ + sizeof zeros_);
    return 0;
  }

 private:
  char zeros_[4096] = {};
};

// Gives the file's bytes unchanged, without line ending translation; a file that cannot be opened
// gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

#ifndef _WIN32
TEST(CliSources, AScriptThatIsNoReadableRegularFileIsRefused) {
  ScratchDir scratch;
  const std::string fifo = scratch.File("fifo.shelvane");
  // Nothing writes to this FIFO, so opening it for reading in the ordinary way would block; the
  // kind of file has to be checked first or the test hangs.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = scratch.File("large.shelvane");
  std::ofstream(large) << "show-pan\n";
  // Extends the file with zeros to 67108865 bytes, one above 64 MiB, without writing them from
  // here.
  fs::resize_file(large, (64u << 20) + 1);
  struct Case {
    std::string script;
    std::string reason;
  };
  const Case cases[] = {
      {scratch.path(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {fifo, "not a regular file"},
      {scratch.File("missing.shelvane"), "No such file or directory"},
      {large, "larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const CliResult result = Cli({c.script});
    EXPECT_EQ(result.exit_code, 1);
    // The large script begins with a valid show-pan line, so empty output shows that no part of a
    // refused script is run.
    EXPECT_EQ(result.out, Lines{});
    EXPECT_EQ(result.err,
              "shelvane-cli: cannot read the script " + c.script + ": " + c.reason + "\n");
  }
  // A stream has no size to ask for in advance, so the limit has to be kept while reading.
  EndlessZeros zeros;
  std::istream endless(&zeros);
  const CliResult result = Cli({"-"}, endless);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "shelvane-cli: cannot read the script from standard input: larger than 64 MiB\n");
}
#endif  // FIFOs are POSIX special files

TEST(CliSources, AFolderAsStandardInputIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder as standard input is a POSIX shell's redirection";
#endif
  ScratchDir scratch;
  const std::string err = scratch.File("err.txt");
  // The redirection needs a shell and the built program; a string stream in this process could not
  // give the error of reading a folder. The second argument names the file that receives the error
  // output.
  const ProgramResult result = RunProgram("- < '" + scratch.path() + "'", err);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(ReadText(err),
            "shelvane-cli: cannot read the script from standard input: Is a directory\n");
}

// /dev/full opens without complaint and fails only when bytes reach it. Buffered output may get
// there as late as the flush or close, so an exit status of 1 needs a check after that too.
TEST(CliOutputs, AFailedWriteEndsTheProgramWithTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "/dev/full, the device that fails every write, is POSIX";
#endif
  ScratchDir scratch;
  const std::string script = scratch.File("a.shelvane");
  std::ofstream(script) << "add-gateway\nrun ms=40\nshow-pan\n";
  ASSERT_TRUE(MakePicture("-size 296x128 xc:white", scratch.File("white.bmp"), "BMP3"));
  struct Case {
    const char* name;
    std::string args;
    std::string err;
  };
  // Each case sends one output to the full device and lets the others succeed, so the message has
  // to name that one. In the preview case the frame goes to an ordinary file.
  const Case cases[] = {
      {"output", "'" + script + "' > /dev/full",
       "shelvane-cli: cannot write the output: No space left on device\n"},
      {"trace", "--trace /dev/full '" + script + "'",
       "shelvane-cli: cannot write the trace file: No space left on device\n"},
      {"preview",
       "convert --preview /dev/full '" + scratch.File("white.bmp") + "' '" +
           scratch.File("frame.bin") + "'",
       "shelvane-cli convert: cannot write the preview /dev/full: No space left on device\n"},
      {"frame", "convert '" + scratch.File("white.bmp") + "' /dev/full",
       "shelvane-cli convert: cannot write the frame /dev/full: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string err = scratch.File("err.txt");
    EXPECT_EQ(RunProgram(c.args, err).exit_code, 1);
    EXPECT_EQ(ReadText(err), c.err);
  }
}

TEST(CliStart, EmptyFoldersAndUnwritableTracesAreRefusedWithTheReason) {
  ScratchDir scratch;
  const CliResult empty = Cli({"--snapshot-dir", "", "-"}, "show-pan\n");
  EXPECT_EQ(empty.exit_code, 1);
  // rfind with position 0 matches only at the start, so this checks the first line and lets more
  // text follow it.
  EXPECT_EQ(empty.err.rfind("shelvane-cli: option --snapshot-dir needs a folder name\n", 0), 0u)
      << empty.err;
  const std::string trace = scratch.File("no/such/dir/trace.txt");
  const CliResult unwritable = Cli({"--trace", trace, "-"}, "show-pan\n");
  EXPECT_EQ(unwritable.exit_code, 1);
  EXPECT_EQ(unwritable.err,
            "shelvane-cli: cannot write the trace file " + trace + ": No such file or directory\n");
}

#ifndef _WIN32
TEST(CliPictures, APictureThatOpenFileCouldNotPickStopsTheScript) {
  ScratchDir scratch;
  // The folder and the FIFO bear a .bmp name, so the extension cannot be the reason for the
  // refusal.
  const std::string folder = scratch.File("x.bmp");
  fs::create_directories(folder);
  const std::string fifo = scratch.File("pipe.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string reason;
  };
  const Case cases[] = {
      {scratch.File("missing.bmp"), "No such file or directory"},
      {folder, "not a regular file"},
      {fifo, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CliResult result =
        Cli({"-"}, "add-gateway\nopen-picture file=\"" + c.file + "\"\nrefresh-tag\nrun ms=100\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "-:2: cannot open the picture " + c.file + ": " + c.reason + "\n");
    // Nothing after the line ran: no refresh, no success.
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), "message: Add Gateway Success!");
  }
}
#endif  // FIFOs are POSIX special files

TEST(CliPictures, AnExtensionThatOpenFileWouldNotTakeIsNoted) {
  ScratchDir scratch;
  ASSERT_TRUE(MakePicture("-size 296x128 xc:black", scratch.File("black.bmp"), "BMP3"));
  ASSERT_TRUE(MakePicture("-size 296x128 xc:white", scratch.File("white.png"), "PNG"));
  // No picture was opened before, so the note speaks of the blank one; the run after it opens
  // black.bmp first and gets the other ending. Both end with status 0, since the line is noted and
  // the script is not stopped.
  const CliResult blank = Cli({"-"}, "open-picture file=\"" + scratch.File("white.png") + "\"\n");
  EXPECT_EQ(blank.exit_code, 0);
  EXPECT_EQ(blank.err, "open-picture: " + scratch.File("white.png") +
                           " is read only by an extension holding jpg or bmp; the blank picture "
                           "stays\n");
  const CliResult kept =
      Cli({"-"}, "open-picture file=\"" + scratch.File("black.bmp") + "\"\nopen-picture file=\"" +
                     scratch.File("white.png") + "\"\n");
  EXPECT_EQ(kept.exit_code, 0);
  EXPECT_EQ(kept.err, "open-picture: " + scratch.File("white.png") +
                          " is read only by an extension holding jpg or bmp; the picture opened "
                          "before stays\n");
  const CliResult quiet = Cli({"-"}, "open-picture file=\"" + scratch.File("black.bmp") + "\"\n");
  EXPECT_EQ(quiet.err, "");
}

// Cuts the file to `size` bytes, or, with `offset`, points the BMP's pixel
// offset there.
void Damage(const std::string& path, std::uintmax_t size) {
  fs::resize_file(path, size);
}

// A BMP keeps the offset of its pixels in bytes 10 to 13, low byte first: 200000 is 0x00030D40 and
// is written as 40 0D 03 00. Opening for both reading and writing keeps the rest of the file.
void SetPixelOffset(const std::string& path, uint32_t offset) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(10);
  const char bytes[4] = {static_cast<char>(offset), static_cast<char>(offset >> 8),
                         static_cast<char>(offset >> 16), static_cast<char>(offset >> 24)};
  file.write(bytes, 4);
}

TEST(CliPictures, APictureCutShortIsRefusedEverywhere) {
  ScratchDir scratch;
  struct Case {
    const char* name;
    const char* magick;
    const char* format;
    std::function<void(const std::string&)> damage;
    const char* reason;
  };
  // At 24 bits a row of 296 pixels takes 888 bytes. Cutting to 1000 bytes leaves little more than
  // one row, cutting 4 * 296 = 1184 loses more than one, and the offset 200000 lies past the end
  // of about 114000 bytes. The length of run-length coded pixels does not follow from the
  // picture's size, so that cut shows only in decoding. The progressive JPEG loses its end marker
  // and the last bytes before it, when a coarse picture is already there.
  const Case cases[] = {
      {"trunc_1000.bmp", "-size 296x128 gradient:black-white -type TrueColor", "BMP3",
       [](const std::string& p) { Damage(p, 1000); }, "the file ends before its pixels do"},
      {"last_row_short.bmp", "-size 296x128 gradient:black-white -type TrueColor", "BMP3",
       [](const std::string& p) { Damage(p, fs::file_size(p) - 4 * 296); },
       "the file ends before its pixels do"},
      {"bad_offset.bmp", "-size 296x128 gradient:black-white -type TrueColor", "BMP3",
       [](const std::string& p) { SetPixelOffset(p, 200000); },
       "its pixels begin past the end of the file"},
      {"rle_cut.bmp", "-size 296x128 gradient:black-white -colors 16 -compress RLE", "BMP3",
       [](const std::string& p) { Damage(p, fs::file_size(p) / 2); },
       "the file ends before its pixels do"},
      {"half.jpg", "-size 296x128 gradient:black-white -quality 90", "JPEG",
       [](const std::string& p) { Damage(p, fs::file_size(p) / 2); },
       "the file ends before the picture does"},
      {"progressive_cut.jpg", "-size 296x128 gradient:black-white -interlace JPEG", "JPEG",
       [](const std::string& p) { Damage(p, fs::file_size(p) - 10); },
       "the file ends before the picture does"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = scratch.File(c.name);
    const std::string frame = scratch.File("frame.bin");
    ASSERT_TRUE(MakePicture(c.magick, picture, c.format));
    // The whole picture is taken; the damaged one is not.
    ASSERT_EQ(RunProgram("convert '" + picture + "' '" + frame + "'").exit_code, 0);
    // The frame of the good run has to go, or the check below would find it and blame the refused
    // one.
    fs::remove(frame);
    c.damage(picture);
    const std::string message = "message: Can't read the picture " + picture + ": " + c.reason;
    const ProgramResult converted = RunProgram("convert '" + picture + "' '" + frame + "'");
    EXPECT_EQ(converted.exit_code, 1);
    EXPECT_EQ(converted.out, Lines{message});
    EXPECT_FALSE(fs::exists(frame));

    const CliResult script =
        Cli({"-"}, "add-gateway\nopen-picture file=\"" + picture + "\"\nrefresh-tag\nrun ms=100\n");
    EXPECT_EQ(script.exit_code, 1);
    ASSERT_FALSE(script.out.empty());
    EXPECT_EQ(script.out.back(), message);
    EXPECT_EQ(script.err, "-:2: the picture " + picture + " was refused\n");
  }
}

// Sets the height and width of a JPEG's first frame header.
void SetJpegSize(const std::string& path, uint16_t width, uint16_t height) {
  std::string bytes = ReadText(path);
  // Starts behind the two bytes that open a JPEG and looks at each position for a frame header,
  // 0xC0 for baseline or 0xC2 for progressive. The bound keeps at + 8, the last byte written,
  // inside the file.
  for (std::size_t at = 2; at + 9 < bytes.size(); ++at) {
    const auto marker = static_cast<uint8_t>(bytes[at + 1]);
    // The casts matter: where char is signed, the byte 0xFF would compare as -1.
    if (static_cast<uint8_t>(bytes[at]) != 0xFF || (marker != 0xC0 && marker != 0xC2)) continue;
    // Behind the marker stand two length bytes and one precision byte, then height before width,
    // high byte first: 30000 is 0x7530 and becomes 75 30.
    bytes[at + 5] = static_cast<char>(height >> 8);
    bytes[at + 6] = static_cast<char>(height & 0xFF);
    bytes[at + 7] = static_cast<char>(width >> 8);
    bytes[at + 8] = static_cast<char>(width & 0xFF);
    break;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(CliPictures, APictureOverTheReadersLimitSaysSo) {
  ScratchDir scratch;
  const std::string picture = scratch.File("huge.jpg");
  // The pixels stay those of a 16 x 16 picture; the header alone claims 900 million, so the
  // refusal has to come from the claimed size.
  ASSERT_TRUE(MakePicture("-size 16x16 xc:white", picture, "JPEG"));
  SetJpegSize(picture, 30000, 30000);
  const ProgramResult result =
      RunProgram("convert '" + picture + "' '" + scratch.File("frame.bin") + "'");
  EXPECT_EQ(result.exit_code, 1);
  ASSERT_EQ(result.out.size(), 1u);
  const std::string start = "message: Can't read the picture " + picture +
                            ": a picture of 30000 x 30000 pixels needs more than the reader's "
                            "limit of ";
  // The number between the two checked parts is left open, so another limit does not break the
  // test.
  EXPECT_EQ(result.out[0].rfind(start, 0), 0u) << result.out[0];
  EXPECT_TRUE(result.out[0].ends_with(" MiB")) << result.out[0];
}

#ifndef _WIN32
TEST(QtPictureDecoder, AFifoOrAFolderIsRefusedWithoutBeingOpened) {
  ScratchDir scratch;
  const std::string fifo = scratch.File("pipe.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = scratch.File("folder.bmp");
  fs::create_directories(folder);
  for (const std::string& path : {fifo, folder}) {
    SCOPED_TRACE(path);
    QtPictureDecoder decoder;
    RgbRaster raster;
    std::string error;
    // Both paths are given as JPEG although the folder is named .bmp: the kind of file is judged
    // before its format.
    EXPECT_FALSE(decoder.Decode(path, PictureFormat::kJpeg, raster, error));
    EXPECT_EQ(error, "Can't read the picture " + path + ": not a regular file");
  }
}
#endif  // FIFOs are POSIX special files

TEST_F(RunnerTest, AHugeNodeFailureCountIsKeptAsANumber) {
  // Signed, because the heap may also shrink across the run and an unsigned difference would wrap.
  const auto before = static_cast<int64_t>(LiveHeapBytes());
  Run("sim-fail-node node=1 count=999999999\n");
  const auto grown = static_cast<int64_t>(LiveHeapBytes()) - before;
  // One stored entry for each failure would take at least 999999999 bytes; the limit here is 1
  // MiB.
  EXPECT_LT(grown, 1 << 20);
}

}  // namespace
}  // namespace shelvane
