// The convert sub-command: one "Open File..." of the Refresh Tag dialog, with
// the packed frame written to a file instead of being kept for a refresh.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_name.h"
#include "cli/app.h"
#include "cli/console_log.h"
#include "cli/file_bytes.h"
#include "cli/watched_decoder.h"
#include "link/clock.h"
#include "picture/png_writer.h"
#include "picture/screen_picture.h"
#include "picture/screens.h"
#include "picture_qt/qt_picture_reader.h"
#include "registry/registry.h"

namespace shelvane {
namespace {

// Conversion touches no dongle.
class NoDongles final : public UsbLibrary {
 public:
  // Stands in where a Context needs a USB library: each call returns 0 at once and leaves the read
  // buffer as it was.
  uint32_t usb_open(uint32_t) override { return 0; }
  uint32_t usb_read_mem(uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t) override { return 0; }
  uint32_t usb_write_mem(uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t) override {
    return 0;
  }
};

bool ParseThreshold(const std::string& text, int& threshold) {
  // Nine digits at most keep std::stoi in range: 999999999 still fits a 32-bit int, while ten
  // digits might not and would throw. Signs and spaces are refused too, so "-5" is no number here;
  // a number beyond the track bar's range passes and is clamped by RunConvert.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  threshold = std::stoi(text);
  return true;
}

std::string SystemReason() {
  return errno != 0 ? std::generic_category().message(errno) : std::string("unknown error");
}

// Writes the bytes and closes the file; false with the reason when any of it
// failed, a full disk included.
bool WriteFile(const std::string& path, const char* bytes, std::size_t size, std::string& reason) {
  // Cleared first, so that SystemReason cannot report an error left by an earlier call. Each later
  // step runs only while the stream is good, which keeps further calls from following a failed
  // one.
  errno = 0;
  std::ofstream file(FilePath(path), std::ios::binary | std::ios::trunc);
  if (file) file.write(bytes, static_cast<std::streamsize>(size));
  if (file) file.flush();
  // Closed by hand because the destructor would swallow an error that shows up only at closing.
  if (file) file.close();
  if (!file) reason = SystemReason();
  return static_cast<bool>(file);
}

// The PNG is made in memory and written as any other file, so that a failed
// write is seen.
bool WritePreview(const MonoRaster& preview, const std::string& path, std::string& reason) {
  QImage image(preview.width, preview.height, QImage::Format_RGB888);
  for (int y = 0; y < preview.height; ++y) {
    for (int x = 0; x < preview.width; ++x) {
      // A non-zero raster value is white and zero is black.
      image.setPixel(x, y, preview.at(x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    reason = "the PNG could not be made";
    return false;
  }
  return WriteFile(path, png.constData(), static_cast<std::size_t>(png.size()), reason);
}

// The new conversion: any picture format, made for a screen with the given
// choices; the preview is the tag's own pixels.
int ConvertForScreen(const std::string& picture, const std::string& frame_path,
                     const std::string& preview_path, const std::string& screen,
                     const PictureChoices& choices, std::ostream& err) {
  std::string error;
  // The screen name is checked before the picture is read, so an unknown screen ends the run with
  // no file written.
  const auto geometry = PictureGeometry(screen, error);
  if (!geometry) {
    err << "shelvane-cli convert: " << error << "\n";
    return kExitCannotStart;
  }
  RgbRaster source;
  if (!ReadAnyPicture(picture, source, error)) {
    err << "shelvane-cli convert: Can't read the picture " << picture << ": " << error << "\n";
    return kExitCannotStart;
  }
  // Preview and frame are both made from this one raster, so they cannot differ in fit, rotation
  // or dithering.
  const MonoRaster shown = PictureForScreen(source, choices, *geometry);
  // The preview goes first: if it cannot be written there is no frame either, while a failing
  // frame leaves the preview behind.
  if (!preview_path.empty() && !WriteFileBytes(preview_path, EncodePng(shown))) {
    err << "shelvane-cli convert: cannot write the preview " << preview_path << "\n";
    return kExitCannotStart;
  }
  if (!WriteFileBytes(frame_path, FrameOf(shown, *geometry))) {
    err << "shelvane-cli convert: cannot write the frame " << frame_path << "\n";
    return kExitCannotStart;
  }
  return kExitOk;
}

}  // namespace

// Parses all words first, then takes one of two routes. Any of --dither, --fit, --rotate or
// --screen leads to ConvertForScreen; otherwise OpenPictureFile runs as in the dialog, with its
// results picked up from the state and the registry. Every failure returns kExitCannotStart. The
// files are written only after the whole command line has been accepted.
int RunConvert(std::span<const std::string> args, PictureDecoder& decoder, std::ostream& out,
               std::ostream& err) {
  int threshold = kThresholdInitial;
  std::string preview_path;
  std::vector<std::string> files;
  // Any of these takes the new conversion; without them it is the dialog's.
  bool for_screen = false;
  std::string screen = "2.9";
  PictureChoices choices;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Options and file names may come in any order, and a repeated option keeps its last value. A
    // word that is no known option counts as a file name, so "--foo A B" gives three files and
    // fails the count below.
    const std::string& word = args[i];
    if (word == "--dither" || word == "--fit" || word == "--rotate" || word == "--screen") {
      if (i + 1 >= args.size()) {
        err << "shelvane-cli convert: " << word << " needs a value\n";
        return kExitCannotStart;
      }
      // Taking the value moves the index past it, so the loop does not see it again. The value is
      // taken whatever it looks like, even when it starts with "--".
      const std::string& value = args[++i];
      for_screen = true;
      bool known = true;
      if (word == "--dither") {
        const auto mode = ParseDitherMode(value);
        known = mode.has_value();
        // The fallback only fills the field; an unknown mode clears `known` and ends the run
        // before the choice is used. Fit and rotation work the same way.
        choices.dither = mode.value_or(DitherMode::kThreshold);
      } else if (word == "--fit") {
        const auto fit = ParseFit(value);
        known = fit.has_value();
        choices.fit = fit.value_or(Fit::kCrop);
      } else if (word == "--rotate") {
        const auto degrees = ParseRotation(value);
        known = degrees.has_value();
        choices.rotate = degrees.value_or(0);
      } else {
        // Kept unchecked here, since PictureGeometry refuses an unknown screen with its own
        // reason.
        screen = value;
      }
      if (!known) {
        err << "shelvane-cli convert: " << word << " does not take " << value << "\n";
        return kExitCannotStart;
      }
    } else if (word == "--threshold" || word == "--preview") {
      if (i + 1 >= args.size()) {
        err << "shelvane-cli convert: " << word << " needs a value\n";
        return kExitCannotStart;
      }
      const std::string& value = args[++i];
      if (word == "--preview") {
        preview_path = value;
      } else if (!ParseThreshold(value, threshold)) {
        err << "shelvane-cli convert: --threshold takes a number, not " << value << "\n";
        return kExitCannotStart;
      }
    } else {
      files.push_back(word);
    }
  }
  if (files.size() != 2) {
    err << "shelvane-cli convert: give PICTURE and FRAME\n";
    return kExitCannotStart;
  }
  const std::string& picture = files[0];
  const std::string& frame_path = files[1];
  std::error_code exists_error;
  // The error_code overload makes a path that cannot be examined count as no file instead of
  // throwing.
  if (!std::filesystem::is_regular_file(FilePath(picture), exists_error)) {
    err << "shelvane-cli convert: no picture file " << picture << "\n";
    return kExitCannotStart;
  }

  if (for_screen) {
    choices.threshold = std::clamp(threshold, kThresholdMin, kThresholdMax);
    return ConvertForScreen(picture, frame_path, preview_path, screen, choices, err);
  }

  // Only a note: the run goes on and may still write a frame.
  if (!PictureFormatOf(picture)) {
    err << "shelvane-cli convert: " << picture
        << " is read only by an extension holding jpg or bmp; the blank picture is packed\n";
  }

  // The threshold is the track bar's position, which keeps to its range.
  RefreshTagState state;
  state.threshold = std::clamp(threshold, kThresholdMin, kThresholdMax);
  Registry registry;
  NoDongles usb;
  // Message boxes of the dialog code become "message: " lines on `out`; the PAN status lines are
  // left out.
  ConsoleOperatorLog log(out, false);
  ManualClock clock;
  Context ctx{registry, usb, log, clock, Settings{}};
  WatchedDecoder watched(decoder);
  // The results come back in two places: the source size and the preview in `state`, the packed
  // frame in the registry's image bank. Both must therefore be read after this call.
  OpenPictureFile(ctx, state, watched, picture);
  if (watched.failed()) return kExitCannotStart;
  std::string reason;
  if (!preview_path.empty() && !WritePreview(state.preview, preview_path, reason)) {
    err << "shelvane-cli convert: cannot write the preview " << preview_path << ": " << reason
        << "\n";
    return kExitCannotStart;
  }
  // A picture below the minimum in either direction ends here without a frame, though a requested
  // preview has already been written.
  if (state.source.width < kMinPictureWidth || state.source.height < kMinPictureHeight) {
    return kExitCannotStart;
  }
  const DataRef frame = registry.image_bank.Frame(0, kTagImageScreenType);
  if (!WriteFile(frame_path, reinterpret_cast<const char*>(frame.bytes.get()), frame.size,
                 reason)) {
    err << "shelvane-cli convert: cannot write the frame " << frame_path << ": " << reason << "\n";
    return kExitCannotStart;
  }
  // The log's lines may still be buffered in `out`, so success is reported only once they have
  // been flushed. errno is reset because the file writes above may have changed it.
  errno = 0;
  out.flush();
  if (!out) {
    err << "shelvane-cli convert: cannot write the output: " << SystemReason() << "\n";
    return kExitCannotStart;
  }
  return kExitOk;
}

}  // namespace shelvane
