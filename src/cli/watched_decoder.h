// A picture decoder that passes decoding on and remembers whether it failed,
// so that the runner and convert can stop after a refused picture.
#pragma once

#include <string>

#include "picture/picture_decoder.h"

namespace shelvane {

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

}  // namespace shelvane
