// The screens a tag can have, in one table: the name the operator uses, the
// frame size the gateway expects and, where there is one, the picture
// geometry. The packing, the previews and the simulator all read it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "picture/frame_packing.h"

namespace shelvane {

struct ScreenFormat {
  uint8_t screen_type;    // 0 "2.1", 1 "2.9", 2 "4.2", 3 "7.9"
  std::string_view name;  // as the Add Node dialog's "Screen Size" list shows it
  std::size_t frame_size;
  // Pixels and packing of a picture; none for a screen whose pictures have no
  // known layout.
  std::optional<TagGeometry> geometry;
};

// Every screen, by screen type.
std::span<const ScreenFormat> Screens();
// The screen of a name ("2.9"), or none.
const ScreenFormat* ScreenNamed(std::string_view name);
// The screen of a screen type, or none.
const ScreenFormat* ScreenOfType(uint8_t screen_type);
// The name of a screen type's screen ("2.9"), or "?" for a type no screen has.
std::string_view ScreenNameOf(uint8_t screen_type);

// The geometry of a screen that can show a picture; otherwise none, with the
// reason for the operator in `error`.
std::optional<TagGeometry> PictureGeometry(std::string_view screen_name, std::string& error);

}  // namespace shelvane
