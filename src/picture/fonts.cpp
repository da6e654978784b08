// FreeType behind the label fonts.
#include "picture/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace shelvane {

// A rendered glyph, kept so that a label drawn again costs no FreeType call.
struct Glyph {
  long advance = 0;  // 26.6 pixels
  int left = 0;      // from the pen to the bitmap's left edge
  int top = 0;       // from the baseline up to the bitmap's top row
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> ink;  // 0..255, width * rows
};

// Owns the FreeType library, both faces, the bytes they read and the glyph cache. It lives on the
// heap behind Fonts, so the const drawing methods can still set face sizes and add glyphs through
// the pointer.
struct Fonts::Faces {
  FT_Library library = nullptr;
  FT_Face regular = nullptr;
  FT_Face bold = nullptr;
  // FT_New_Memory_Face does not copy its input, so these buffers must stay unchanged until the
  // faces are closed. Members are destroyed after the destructor's body, which gives that order.
  std::array<std::vector<FT_Byte>, 2> files;  // the faces read from them
  std::map<uint64_t, Glyph> glyphs;
  // Faces go before the library, because FT_Done_FreeType also destroys the faces still open and a
  // later FT_Done_Face would touch freed memory. The null tests let a half-finished Load clean up
  // through here too.
  ~Faces() {
    if (bold != nullptr) FT_Done_Face(bold);
    if (regular != nullptr) FT_Done_Face(regular);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  // The face of a style, sized; FreeType keeps one size per face, so each
  // call sets it.
  FT_Face Sized(const TextStyle& style) const {
    FT_Face face = style.bold ? bold : regular;
    // A width of 0 tells FreeType to use the height for both directions. Sizes below 1 are raised
    // to 1.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(style.size, 1)));
    return face;
  }
  const Glyph& GlyphOf(char32_t c, const TextStyle& style);
};

namespace {

// The mono target hints outlines for one-bit output, and together with FT_LOAD_RENDER yields
// packed one-bit bitmaps. The normal target yields one grey byte a pixel. GlyphOf handles both.
FT_Int32 LoadFlags(const TextStyle& style) {
  return style.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
}

// Going through u8string makes the path read the bytes as UTF-8 whatever the system's narrow
// encoding is, which matters for non-ASCII folders on Windows.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool HasBothFiles(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error_code overloads make a folder that can't be examined count as one without fonts,
  // where the plain ones would throw.
  return std::filesystem::is_regular_file(dir / kRegularFontFile, ec) &&
         std::filesystem::is_regular_file(dir / kBoldFontFile, ec);
}

}  // namespace

std::string FindFontDirectory(const std::string& program_dir) {
  const std::filesystem::path base = PathOf(program_dir);
  std::vector<std::filesystem::path> candidates = {base / "fonts"};
  std::filesystem::path up = base;
  // For /opt/app/bin this adds /opt/app/share/shelvane/fonts, then the same subfolder under /opt
  // and under /. At the root parent_path returns the root again, so a shallow path just repeats a
  // candidate.
  for (int level = 0; level < 3; ++level) {
    up = up.parent_path();
    candidates.push_back(up / "share" / "shelvane" / "fonts");
  }
  for (const auto& dir : candidates) {
    if (HasBothFiles(dir)) return Utf8Of(dir);
  }
  return {};
}

std::string LabelFontDirectory(const std::string& dir, const std::string& program_dir) {
  // A folder named by the caller or by the environment is returned without looking for the files
  // in it. If it is wrong, Load reports it and the search beside the program is not tried.
  if (!dir.empty()) return dir;
  if (const char* from_env = std::getenv("SHELVANE_FONT_DIR")) {
    // A variable that is set but empty counts as unset.
    if (*from_env != '\0') return from_env;
  }
  // An empty folder is no program's: "share/..." is not looked for in the
  // working folder.
  return program_dir.empty() ? std::string() : FindFontDirectory(program_dir);
}

std::unique_ptr<Fonts> LoadLabelFontsBeside(const std::string& dir, const std::string& program_dir,
                                            std::string& error) {
  const std::string chosen = LabelFontDirectory(dir, program_dir);
  if (chosen.empty()) {
    error = std::string("no fonts beside the program (") + kRegularFontFile + " and " +
            kBoldFontFile + " in fonts/ or share/shelvane/fonts/)";
    return nullptr;
  }
  return Fonts::Load(chosen, error);
}

std::unique_ptr<Fonts> Fonts::Load(const std::string& directory, std::string& error) {
  // Faces is filled in place and owned from the start, so each early return below frees whatever
  // has been opened so far.
  auto faces = std::make_unique<Faces>();
  if (FT_Init_FreeType(&faces->library) != 0) {
    error = "the font library cannot start";
    return nullptr;
  }
  // Read by us and handed over in memory, so that any file name opens.
  const std::filesystem::path dir = PathOf(directory);
  const std::pair<const char*, FT_Face*> files[] = {{kRegularFontFile, &faces->regular},
                                                    {kBoldFontFile, &faces->bold}};
  for (std::size_t k = 0; k < 2; ++k) {
    const std::filesystem::path path = dir / files[k].first;
    std::ifstream in(path, std::ios::binary);
    std::vector<FT_Byte>& bytes = faces->files[k];
    // A file that can't be opened reads as no bytes, so a missing file and an empty one end in the
    // same error below.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.empty() ||
        FT_New_Memory_Face(faces->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                           files[k].second) != 0) {
      error = "can't load the font " + Utf8Of(path);
      return nullptr;
    }
  }
  return std::unique_ptr<Fonts>(new Fonts(std::move(faces)));
}

// Takes ownership of faces that Load has already opened; the other methods use them without
// checking for null.
Fonts::Fonts(std::unique_ptr<Faces> faces) : faces_(std::move(faces)) {}
// Defined here, where Faces is a complete type, as unique_ptr needs that to delete it.
Fonts::~Fonts() = default;

int Fonts::LineHeight(const TextStyle& style) const {
  const FT_Face face = faces_->Sized(style);
  // FreeType's descender is negative below the baseline, so subtracting it adds the depth. With an
  // ascender of 960 and a descender of -256 in 26.6 units, 1216 >> 6 gives 19 pixels.
  return static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
}

int Fonts::Ascent(const TextStyle& style) const {
  return static_cast<int>(faces_->Sized(style)->size->metrics.ascender >> 6);
}

int Fonts::Advance(std::string_view utf8, const TextStyle& style) const {
  long pen = 0;
  // Fractions of a pixel are summed over the whole text and rounded once, so rounding errors don't
  // build up glyph by glyph.
  for (char32_t c : DecodeUtf8(utf8)) pen += faces_->GlyphOf(c, style).advance;
  // Adding 32, half a pixel in 26.6 units, rounds to nearest: a pen of 100 (1.56 pixels) gives 132
  // >> 6 = 2.
  return static_cast<int>((pen + 32) >> 6);
}

void Fonts::Draw(std::string_view utf8, const TextStyle& style, int x, int baseline,
                 TextInk& target) const {
  long pen = static_cast<long>(x) << 6;
  for (char32_t c : DecodeUtf8(utf8)) {
    const Glyph& glyph = faces_->GlyphOf(c, style);
    // The pen keeps its fraction and only the glyph's position is rounded, the same way as in
    // Advance, so drawn text agrees with its measured width.
    const int left = static_cast<int>((pen + 32) >> 6) + glyph.left;
    const int top = baseline - glyph.top;
    for (int row = 0; row < glyph.rows; ++row) {
      const int ty = top + row;
      if (ty < 0 || ty >= target.height) continue;
      for (int col = 0; col < glyph.width; ++col) {
        const int tx = left + col;
        if (tx < 0 || tx >= target.width) continue;
        const int ink = glyph.ink[static_cast<std::size_t>(row) * glyph.width + col];
        uint8_t& cell = target.ink[static_cast<std::size_t>(ty) * target.width + tx];
        // Glyphs may overlap, so their ink adds up and stops at 255 instead of wrapping round to a
        // light value.
        cell = static_cast<uint8_t>(std::min(255, cell + ink));
      }
    }
    pen += glyph.advance;
  }
}

const Glyph& Fonts::Faces::GlyphOf(char32_t c, const TextStyle& style) {
  // The code point sits from bit 24 up, the size in bits 8 to 23, bold in bit 1 and antialiasing
  // in bit 0. The size is clamped to 16 bits so that it can't spill into the code point.
  const uint64_t key = (static_cast<uint64_t>(c) << 24) |
                       (static_cast<uint64_t>(std::clamp(style.size, 1, 0xFFFF)) << 8) |
                       (style.bold ? 2u : 0u) | (style.antialiased ? 1u : 0u);
  const auto found = glyphs.find(key);
  if (found != glyphs.end()) return found->second;
  // The entry is made before rendering, so a glyph that fails to load is remembered as empty, with
  // no advance, and not tried again. References into a std::map stay valid when others are added.
  Glyph& glyph = glyphs[key];
  const FT_Face face = Sized(style);
  if (FT_Load_Char(face, c, FT_LOAD_RENDER | LoadFlags(style)) != 0) return glyph;
  // The slot belongs to the face and is overwritten by the next load, hence the copy of the
  // metrics and pixels.
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.advance = slot->advance.x;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.rows = static_cast<int>(bitmap.rows);
  glyph.ink.resize(static_cast<std::size_t>(glyph.width) * glyph.rows);
  const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  for (int row = 0; row < glyph.rows; ++row) {
    // Rows are pitch bytes apart, which can be more than the width needs, so the width can't be
    // used to step through the buffer.
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (int col = 0; col < glyph.width; ++col) {
      // One-bit rows are packed with the leftmost pixel in the top bit: column 10 is bit 5 of byte
      // 1. They become 0 or 255, so later code sees one format.
      const int ink = mono ? (((line[col >> 3] >> (7 - (col & 7))) & 1) != 0 ? 255 : 0) : line[col];
      glyph.ink[static_cast<std::size_t>(row) * glyph.width + col] = static_cast<uint8_t>(ink);
    }
  }
  return glyph;
}

std::vector<char32_t> DecodeUtf8(std::string_view utf8) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    // The unsigned cast matters: where char is signed, bytes from 0x80 up would be negative and
    // the range tests would fail.
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      c = lead & 0x07;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The last continuation byte must lie inside the text, so a sequence cut off at the end is
    // broken and is not read past.
    bool ok = i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        ok = false;
      } else {
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC, the
        // euro sign.
        c = (c << 6) | (next & 0x3F);
      }
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only the lead byte is skipped, so decoding picks up again at the very next byte. A cut-off
      // E2 82 therefore gives two U+FFFD.
      ++i;
      continue;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string EncodeUtf8(const std::vector<char32_t>& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // Three bytes hold 4 + 6 + 6 bits: the ellipsis 0x2026 becomes E2 80 A6.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace shelvane
