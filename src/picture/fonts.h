// The label fonts: DejaVu Sans and DejaVu Sans Bold, read from the font files
// that ship with the program (never the system's font choice) and rendered by
// FreeType, so that a template gives the same pixels on every machine and
// needs no display.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shelvane {

inline constexpr const char* kRegularFontFile = "DejaVuSans.ttf";
inline constexpr const char* kBoldFontFile = "DejaVuSans-Bold.ttf";

// Where the fonts are looked for beside a program in `program_dir`: the
// folder "fonts" beside it (Windows), then "share/shelvane/fonts" in the
// folder above it and the two above that (an installed program in bin/, and
// the build tree). The first folder holding both files is taken; empty when
// none does.
std::string FindFontDirectory(const std::string& program_dir);

class Fonts;

// The fonts of every program that draws labels: those of `dir` when given,
// else of $SHELVANE_FONT_DIR when set, else those found beside a program in
// `program_dir` (none when it is empty); none, with the reason, when they
// cannot be loaded.
std::unique_ptr<Fonts> LoadLabelFontsBeside(const std::string& dir, const std::string& program_dir,
                                            std::string& error);
// The folder that LoadLabelFontsBeside reads; empty when none is named or found.
std::string LabelFontDirectory(const std::string& dir, const std::string& program_dir);

// Ink of one line of text: 0 none to 255 full, row by row.
struct TextInk {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> ink;
};

struct TextStyle {
  int size = 16;  // pixels per em
  bool bold = false;
  bool antialiased = false;  // crisp (1-bit hinted) glyphs unless asked
};

class Fonts {
 public:
  // Loads both faces from `directory`; none, with the reason, when a file is
  // missing or not a font.
  static std::unique_ptr<Fonts> Load(const std::string& directory, std::string& error);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Height of a line (ascent + descent) and its ascent, in pixels.
  int LineHeight(const TextStyle& style) const;
  int Ascent(const TextStyle& style) const;
  // Pen advance of a UTF-8 text, in whole pixels. Glyphs are kept once
  // rendered, so a Fonts is used by one thread at a time.
  int Advance(std::string_view utf8, const TextStyle& style) const;
  // Draws the text with its pen starting at (x, baseline) of `target`,
  // adding ink; nothing lands outside the target.
  void Draw(std::string_view utf8, const TextStyle& style, int x, int baseline,
            TextInk& target) const;

 private:
  struct Faces;
  explicit Fonts(std::unique_ptr<Faces> faces);
  std::unique_ptr<Faces> faces_;
};

// The code points of a UTF-8 text; a broken sequence gives U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(const std::vector<char32_t>& text);

}  // namespace shelvane
