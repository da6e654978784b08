// The convert sub-command: one "Open File..." of the Refresh Tag dialog, with
// the packed frame written to a file instead of being kept for a refresh.
#include <QImage>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "base/file_name.h"
#include "cli/app.h"
#include "cli/console_log.h"
#include "link/clock.h"
#include "registry/registry.h"

namespace shelvane {
namespace {

// Conversion touches no dongle.
class NoDongles final : public UsbLibrary {
 public:
  uint32_t usb_open(uint32_t) override { return 0; }
  uint32_t usb_read_mem(uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t) override { return 0; }
  uint32_t usb_write_mem(uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t) override {
    return 0;
  }
};

// Passes decoding on and remembers whether it failed.
class WatchedDecoder final : public PictureDecoder {
 public:
  explicit WatchedDecoder(PictureDecoder& inner) : inner_(inner) {}
  bool Decode(const std::string& path, PictureFormat format, RgbRaster& out,
              std::string& error) override {
    const bool ok = inner_.Decode(path, format, out, error);
    failed_ = failed_ || !ok;
    return ok;
  }
  bool failed() const { return failed_; }

 private:
  PictureDecoder& inner_;
  bool failed_ = false;
};

bool ParseThreshold(const std::string& text, int& threshold) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  threshold = std::stoi(text);
  return true;
}

bool WritePreview(const MonoRaster& preview, const std::string& path) {
  QImage image(preview.width, preview.height, QImage::Format_RGB888);
  for (int y = 0; y < preview.height; ++y) {
    for (int x = 0; x < preview.width; ++x) {
      image.setPixel(x, y, preview.at(x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
  }
  return image.save(QString::fromUtf8(path), "PNG");
}

}  // namespace

int RunConvert(std::span<const std::string> args, PictureDecoder& decoder, std::ostream& out,
               std::ostream& err) {
  int threshold = kThresholdInitial;
  std::string preview_path;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--threshold" || word == "--preview") {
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
  if (!std::filesystem::is_regular_file(FilePath(picture), exists_error)) {
    err << "shelvane-cli convert: no picture file " << picture << "\n";
    return kExitCannotStart;
  }

  if (!PictureFormatOf(picture)) {
    err << "shelvane-cli convert: " << picture
        << " is read only by an extension holding jpg or bmp; the blank picture is packed\n";
  }

  // The threshold is the track bar's position, which keeps to its range.
  RefreshTagState state;
  state.threshold = std::clamp(threshold, kThresholdMin, kThresholdMax);
  Registry registry;
  NoDongles usb;
  ConsoleOperatorLog log(out, false);
  ManualClock clock;
  Context ctx{registry, usb, log, clock, Settings{}};
  WatchedDecoder watched(decoder);
  OpenPictureFile(ctx, state, watched, picture);
  if (watched.failed()) return kExitCannotStart;
  if (!preview_path.empty() && !WritePreview(state.preview, preview_path)) {
    err << "shelvane-cli convert: cannot write the preview " << preview_path << "\n";
    return kExitCannotStart;
  }
  if (state.source.width < kMinPictureWidth || state.source.height < kMinPictureHeight) {
    return kExitCannotStart;
  }
  const DataRef frame = registry.image_bank.Frame(0, kTagImageScreenType);
  std::ofstream file(FilePath(frame_path), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(frame.bytes.get()),
             static_cast<std::streamsize>(frame.size));
  file.close();
  if (!file) {
    err << "shelvane-cli convert: cannot write the frame " << frame_path << "\n";
    return kExitCannotStart;
  }
  return kExitOk;
}

}  // namespace shelvane
