// The one table of screens.
#include "picture/screens.h"

#include <array>

namespace shelvane {
namespace {

// The 7.9-inch screen takes 4736-byte frames, but the layout of its pixels is
// not known, so no picture is made for it.
constexpr std::array<ScreenFormat, 4> kScreens = {{
    {0, "2.1", 2756, TagGeometry{212, 104, 13}},
    {1, "2.9", 4736, TagGeometry{296, 128, 16}},
    {2, "4.2", 15000, TagGeometry{300, 400, 50}},
    {3, "7.9", 4736, std::nullopt},
}};

}  // namespace

std::span<const ScreenFormat> Screens() {
  return kScreens;
}

const ScreenFormat* ScreenNamed(std::string_view name) {
  for (const ScreenFormat& screen : kScreens) {
    if (screen.name == name) return &screen;
  }
  return nullptr;
}

const ScreenFormat* ScreenOfType(uint8_t screen_type) {
  return screen_type < kScreens.size() ? &kScreens[screen_type] : nullptr;
}

std::string_view ScreenNameOf(uint8_t screen_type) {
  const ScreenFormat* screen = ScreenOfType(screen_type);
  return screen != nullptr ? screen->name : std::string_view("?");
}

std::optional<TagGeometry> PictureGeometry(std::string_view screen_name, std::string& error) {
  const ScreenFormat* screen = ScreenNamed(screen_name);
  if (screen == nullptr) {
    error = "unknown screen size \"" + std::string(screen_name) + "\" (2.1, 2.9 or 4.2)";
    return std::nullopt;
  }
  if (!screen->geometry) {
    error = "the " + std::string(screen->name) +
            "-inch screen has no known picture layout: pictures and labels for it are refused";
    return std::nullopt;
  }
  return screen->geometry;
}

}  // namespace shelvane
