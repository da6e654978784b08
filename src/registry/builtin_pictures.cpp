// Built-in tag pictures: a frame line and one large digit, from a 5 x 7 font.
#include "registry/builtin_pictures.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace shelvane {

namespace {

// Turns a digit into a list of black rectangles for the caller to paint over white. Four frame
// bars come first, overlapping at the corners, then one square for each inked cell of the glyph.
// Sizes follow from the picture's width and height in whole pixels. Nothing is clipped here, so
// for a picture of a few pixels the rectangles can lie outside it or have negative sizes.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// One row per string, '#' for an inked cell.
using Glyph = std::array<const char*, kGlyphHeight>;
constexpr std::array<Glyph, 10> kDigitGlyphs = {{
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},
}};

}  // namespace

std::vector<InkRect> DigitPictureInk(int width, int height, int digit) {
  std::vector<InkRect> ink;
  // At 296 x 128 the line is 128 / 40 = 3 pixels and the inset 6; below 80 pixels the minimum of 2
  // takes over.
  const int line = std::max(2, std::min(width, height) / 40);
  const int inset = line * 2;
  ink.push_back({inset, inset, width - 2 * inset, line});
  ink.push_back({inset, height - inset - line, width - 2 * inset, line});
  ink.push_back({inset, inset, line, height - 2 * inset});
  ink.push_back({width - inset - line, inset, line, height - 2 * inset});

  // The digit fills about three quarters of the inside of the frame.
  const int inner_w = width - 4 * inset;
  const int inner_h = height - 4 * inset;
  // With 272 x 104 inside the frame, min(54, 14) * 3 / 4 = 42 / 4 = 10, so the digit is 50 x 70 at
  // (123, 29). The minimum of 1 covers pictures with no room inside.
  const int cell = std::max(1, std::min(inner_w / kGlyphWidth, inner_h / kGlyphHeight) * 3 / 4);
  const int x0 = (width - cell * kGlyphWidth) / 2;
  const int y0 = (height - cell * kGlyphHeight) / 2;
  // Clamping keeps the index inside the table: 12 draws a 9, -1 draws a 0.
  const Glyph& glyph = kDigitGlyphs[static_cast<std::size_t>(std::clamp(digit, 0, 9))];
  for (int row = 0; row < kGlyphHeight; ++row) {
    for (int col = 0; col < kGlyphWidth; ++col) {
      if (glyph[static_cast<std::size_t>(row)][col] == '#') {
        ink.push_back({x0 + col * cell, y0 + row * cell, cell, cell});
      }
    }
  }
  return ink;
}

}  // namespace shelvane
