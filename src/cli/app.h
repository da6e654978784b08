// shelvane-cli as a function of its arguments and streams, so that tests can
// run it in-process exactly as the program does.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "ui/refresh_tag.h"

namespace shelvane {

inline constexpr int kExitOk = 0;
inline constexpr int kExitCannotStart = 1;  // also: convert refused the picture
inline constexpr int kExitBadLine = 2;

// `args` excludes the program name. A script "-" is read from `in`.
int RunCli(std::span<const std::string> args, std::istream& in, std::ostream& out,
           std::ostream& err);

// "convert [--threshold N] [--preview PNG] PICTURE FRAME", `args` starting
// after "convert": packs the picture as "Open File..." would and writes the
// 4736-byte frame. With --dither, --fit, --rotate or --screen the picture
// (BMP, JPEG, PNG or GIF) is made for that screen with those choices instead.
int RunConvert(std::span<const std::string> args, PictureDecoder& decoder, std::ostream& out,
               std::ostream& err);

// "render --template T.json [--fields F.json] [--screen S] [--dither MODE]
// [--fonts DIR] PREVIEW.png [FRAME]", `args` starting after "render".
int RunRender(std::span<const std::string> args, std::ostream& err);

}  // namespace shelvane
