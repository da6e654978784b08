// Drawing a label template: each element into its own box of a
// black-and-white canvas, then the canvas turned to the screen.
#include <algorithm>
#include <cstdlib>

#include "picture/grey_raster.h"
#include "picture/label_template.h"
#include "picture/screens.h"

namespace shelvane {
namespace {

// Renders a label template into a black-and-white picture. RenderLabel picks the screen and
// dither, makes a white canvas in reading direction and hands it to DrawElement for one element
// after another, then rotates the result for the screen. DrawElement checks the position, fills in
// the fields and picks the drawing by type. Text and prices are first collected as ink in a buffer
// the size of their box, which clips them, and PutInk turns that into black pixels. The first
// element that fails ends the rendering with its reason.
constexpr int kSmallestText = 6;
constexpr char32_t kEllipsis = 0x2026;

// Clips to the canvas, so callers can pass positions outside it.
void Blacken(MonoRaster& canvas, int x, int y) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  canvas.white[static_cast<std::size_t>(y) * canvas.width + x] = 0;
}

// The loop bounds do the clipping, and a width or height of zero or less draws nothing.
void FillBox(MonoRaster& canvas, int x0, int y0, int w, int h) {
  for (int y = std::max(y0, 0); y < std::min(y0 + h, canvas.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x0 + w, canvas.width); ++x) {
      canvas.white[static_cast<std::size_t>(y) * canvas.width + x] = 0;
    }
  }
}

// Every element lies on the label: a box inside it, a line's ends on it.
bool OnTheLabel(const LabelElement& e, const MonoRaster& canvas, std::string& error) {
  const auto inside = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < canvas.width && y < canvas.height;
  };
  const std::string label = std::to_string(canvas.width) + " x " + std::to_string(canvas.height);
  if (e.type == "line") {
    // Only the two ends are tested. A thick pen may reach past the edge there, and FillBox clips
    // it.
    if (inside(e.x1, e.y1) && inside(e.x2, e.y2)) return true;
    error = "the line does not lie on the " + label + " label";
    return false;
  }
  // A box may end exactly at the edge: on a 296 pixel wide label, x 200 with width 96 passes and
  // width 97 does not.
  if (e.width > 0 && e.height > 0 && inside(e.x, e.y) && e.x + e.width <= canvas.width &&
      e.y + e.height <= canvas.height) {
    return true;
  }
  error = "the box at " + std::to_string(e.x) + ", " + std::to_string(e.y) + " of " +
          std::to_string(e.width) + " x " + std::to_string(e.height) +
          " pixels does not lie on the " + label + " label";
  return false;
}

// The ink of a box put on the canvas: crisp ink where it is at least half,
// antialiased ink through the label's dither.
void PutInk(const TextInk& ink, int x0, int y0, bool antialiased, DitherMode dither,
            MonoRaster& canvas) {
  if (!antialiased) {
    for (int y = 0; y < ink.height; ++y) {
      for (int x = 0; x < ink.width; ++x) {
        if (ink.ink[static_cast<std::size_t>(y) * ink.width + x] >= 128) {
          Blacken(canvas, x0 + x, y0 + y);
        }
      }
    }
    return;
  }
  GreyRaster grey = FilledGrey(ink.width, ink.height, kWhiteGrey);
  for (std::size_t i = 0; i < grey.grey.size(); ++i) {
    // Ink is turned into grey in integers: 0 gives 254 (white), 128 gives 127 and 255 gives 0.
    grey.grey[i] = static_cast<uint8_t>(kWhiteGrey - ink.ink[i] * kWhiteGrey / 255);
  }
  const MonoRaster dithered = Dither(grey, dither);
  for (int y = 0; y < ink.height; ++y) {
    for (int x = 0; x < ink.width; ++x) {
      // White results leave the canvas alone, so what earlier elements drew under the box still
      // shows between the letters.
      if (!dithered.at(x, y)) Blacken(canvas, x0 + x, y0 + y);
    }
  }
}

TextInk InkBox(int width, int height) {
  TextInk ink;
  // Negative sides become 0, so the sizes and the buffer agree.
  ink.width = std::max(width, 0);
  ink.height = std::max(height, 0);
  ink.ink.assign(static_cast<std::size_t>(ink.width) * ink.height, 0);
  return ink;
}

int AlignedLeft(TextAlign align, int box_width, int text_width) {
  switch (align) {
    case TextAlign::kCentre:
      // A 41 pixel text in a box of 100 starts at (100 - 41) / 2 = 29.
      return (box_width - text_width) / 2;
    case TextAlign::kRight:
      return box_width - text_width;
    case TextAlign::kLeft:
      break;
  }
  return 0;
}

// The text, cut to the box's width with an ellipsis where it is too long.
std::string CutToWidth(const Fonts& fonts, const std::string& text, const TextStyle& style,
                       int width) {
  if (fonts.Advance(text, style) <= width) return text;
  std::vector<char32_t> chars = DecodeUtf8(text);
  // Each pass drops the last character and any spaces before it, so that "Fresh milk" becomes
  // "Fresh…" with no gap, and measures again with the ellipsis added. Working on code points keeps
  // a multi-byte character from being split. If even the ellipsis is too wide, the result is
  // empty.
  while (!chars.empty()) {
    chars.pop_back();
    while (!chars.empty() && chars.back() == U' ') chars.pop_back();
    std::vector<char32_t> cut = chars;
    cut.push_back(kEllipsis);
    const std::string candidate = EncodeUtf8(cut);
    if (fonts.Advance(candidate, style) <= width) return candidate;
  }
  const std::string ellipsis = EncodeUtf8({kEllipsis});
  return fonts.Advance(ellipsis, style) <= width ? ellipsis : std::string();
}

void DrawText(const LabelElement& e, const std::string& text, const LabelTools& tools,
              DitherMode dither, MonoRaster& canvas) {
  // Without a size the text starts at the box's height and is shrunk from there.
  TextStyle style{e.size > 0 ? e.size : e.height, e.bold, e.antialiased};
  // A given size without fit is kept as it is: the text is then cut to the width, and the box
  // clips what is too high.
  if (e.fit || e.size <= 0) {
    // Shrink until the line fits the box's height (and, with fit, its width).
    while (style.size > kSmallestText && (tools.fonts.LineHeight(style) > e.height ||
                                          (e.fit && tools.fonts.Advance(text, style) > e.width))) {
      --style.size;
    }
  }
  // Cutting comes after shrinking, so it applies only to what is still too wide at the final size.
  // The alignment below must measure the cut text, not the original.
  const std::string shown = CutToWidth(tools.fonts, text, style, e.width);
  TextInk ink = InkBox(e.width, e.height);
  const int left = AlignedLeft(e.align, e.width, tools.fonts.Advance(shown, style));
  // Centres the line in the box, then goes down to the baseline: with a box of 30, a line height
  // of 19 and an ascent of 15 this is 5 + 15 = 20.
  const int baseline = (e.height - tools.fonts.LineHeight(style)) / 2 + tools.fonts.Ascent(style);
  tools.fonts.Draw(shown, style, left, baseline, ink);
  PutInk(ink, e.x, e.y, e.antialiased, dither, canvas);
}

// Decimals of the currencies a shop may use; any other code has 2.
int CurrencyDecimals(const std::string& code) {
  for (const char* none : {"JPY", "KRW", "ISK", "HUF", "CLP", "VND"}) {
    if (code == none) return 0;
  }
  return 2;
}

std::string CurrencySign(const std::string& code) {
  if (code == "EUR") return "\u20AC";
  if (code == "USD") return "$";
  if (code == "GBP") return "\u00A3";
  if (code == "JPY") return "\u00A5";
  // Any other code is shown as its own letters.
  return code;
}

// The amount as whole units and the fraction rounded to `decimals` digits.
bool SplitAmount(const std::string& amount, int decimals, std::string& whole,
                 std::string& fraction) {
  std::size_t i = 0;
  const bool negative = !amount.empty() && amount[0] == '-';
  if (negative) ++i;
  std::string units, minor;
  while (i < amount.size() && amount[i] >= '0' && amount[i] <= '9') units.push_back(amount[i++]);
  if (i < amount.size() && (amount[i] == '.' || amount[i] == ',')) {
    ++i;
    while (i < amount.size() && amount[i] >= '0' && amount[i] <= '9') minor.push_back(amount[i++]);
  }
  // The whole text must be used up and hold at least one digit, so "12 EUR" and "-" are refused
  // while ".5" passes. The limit of 12 digits keeps stoll and the multiplications below well
  // inside 64 bits.
  if (i != amount.size() || (units.empty() && minor.empty()) || units.size() > 12) return false;
  if (units.empty()) units = "0";
  // Minor units, rounded half up on the first dropped digit.
  int64_t value = std::stoll(units);
  // Each pass appends one decimal, or 0 when the text has no more: "12.5" with two decimals goes
  // 12, 125, 1250.
  for (int k = 0; k < decimals; ++k) {
    value = value * 10 +
            (k < static_cast<int>(minor.size()) ? minor[static_cast<std::size_t>(k)] - '0' : 0);
  }
  // The carry runs into the whole units by itself: "3.995" gives 399, then 400, shown as 4 and 00.
  if (static_cast<int>(minor.size()) > decimals && minor[static_cast<std::size_t>(decimals)] >= '5')
    ++value;
  int64_t scale = 1;
  for (int k = 0; k < decimals; ++k) scale *= 10;
  // The sign is put back after rounding the bare digits, and dropped when nothing is left:
  // "-0.001" gives "0".
  whole = (negative && value != 0 ? "-" : "") + std::to_string(value / scale);
  // Adding the scale and dropping the first digit keeps leading zeros: 1205 gives 5 + 100 = 105,
  // so "05".
  fraction = decimals > 0 ? std::to_string(value % scale + scale).substr(1) : "";
  return true;
}

// The price as shop labels show it: the whole units large, the fraction small
// and raised beside them, the currency sign small below the fraction (both a
// little under half the size, so they stand apart).
bool DrawPrice(const LabelElement& e, const std::string& amount, const LabelTools& tools,
               DitherMode dither, MonoRaster& canvas, std::string& error) {
  std::string whole, fraction;
  if (!SplitAmount(amount, CurrencyDecimals(e.currency), whole, fraction)) {
    error = "\"" + amount + "\" is not an amount";
    return false;
  }
  const std::string sign = CurrencySign(e.currency);
  const Fonts& fonts = tools.fonts;
  // The fraction and the sign stand one above the other, so only the wider of them counts.
  const auto layout_width = [&](const TextStyle& big, const TextStyle& small) {
    const int gap = std::max(1, big.size / 16);
    return fonts.Advance(whole, big) + gap +
           std::max(fonts.Advance(fraction, small), fonts.Advance(sign, small));
  };
  TextStyle big{e.size > 0 ? e.size : e.height, e.bold, e.antialiased};
  TextStyle small = big;
  // The small size is 45 percent of the big one, so 40 gives 18, but not below the smallest
  // readable size set above.
  small.size = std::max(kSmallestText, big.size * 45 / 100);
  while (big.size > kSmallestText &&
         (fonts.LineHeight(big) > e.height || layout_width(big, small) > e.width)) {
    --big.size;
    // The small size is derived again after each step, as the next width test depends on both
    // sizes.
    small.size = std::max(kSmallestText, big.size * 45 / 100);
  }
  const int total = layout_width(big, small);
  // Unlike text, a price is not cut, since losing digits would show another amount.
  if (total > e.width) {
    error = "the price " + whole + (fraction.empty() ? "" : "." + fraction) +
            " does not fit its box of " + std::to_string(e.width) + " pixels";
    return false;
  }
  TextInk ink = InkBox(e.width, e.height);
  const int left = AlignedLeft(e.align, e.width, total);
  const int top = (e.height - fonts.LineHeight(big)) / 2;
  const int baseline = top + fonts.Ascent(big);
  fonts.Draw(whole, big, left, baseline, ink);
  // The gap must match the one in layout_width, or the drawn price would not fill the width that
  // was checked and aligned.
  const int small_left = left + fonts.Advance(whole, big) + std::max(1, big.size / 16);
  // The fraction's top meets the top of the digits (their height is about
  // 0.73 of the size in DejaVu Sans).
  const int digit_top = baseline - big.size * 73 / 100;
  // Moves down from the shared top by the small digits' height. With sizes 40 and 18 the top is 29
  // above the big baseline and the small digits are 13 high, so the fraction's baseline lies 16
  // above the big one.
  fonts.Draw(fraction, small, small_left, digit_top + small.size * 73 / 100, ink);
  fonts.Draw(sign, small, small_left, baseline, ink);
  PutInk(ink, e.x, e.y, e.antialiased, dither, canvas);
  return true;
}

void DrawRect(const LabelElement& e, MonoRaster& canvas) {
  if (e.fill) {
    FillBox(canvas, e.x, e.y, e.width, e.height);
    return;
  }
  // The border is held to the box's sides, so a thickness larger than the box fills it and does
  // not spill out.
  const int t = std::min({e.thickness, std::max(e.width, 0), std::max(e.height, 0)});
  FillBox(canvas, e.x, e.y, e.width, t);
  // The borders grow inwards: a box at y 5, 10 high, with thickness 2 has its bottom border on
  // rows 13 and 14.
  FillBox(canvas, e.x, e.y + e.height - t, e.width, t);
  FillBox(canvas, e.x, e.y, t, e.height);
  FillBox(canvas, e.x + e.width - t, e.y, t, e.height);
}

// Bresenham's line with a square pen of the element's thickness.
void DrawLine(const LabelElement& e, MonoRaster& canvas) {
  int x = e.x1;
  int y = e.y1;
  const int dx = std::abs(e.x2 - e.x1);
  const int dy = -std::abs(e.y2 - e.y1);
  const int sx = e.x1 < e.x2 ? 1 : -1;
  const int sy = e.y1 < e.y2 ? 1 : -1;
  // The error term weighs both directions, with dy kept negative. From (0, 0) to (4, 2) it starts
  // at 4 - 2 = 2, and the pen visits (1, 1), (2, 1), (3, 2) and (4, 2).
  int err = dx + dy;
  // An odd pen is centred on the line; an even one has its extra pixel right and below: thickness
  // 4 covers one before and two after.
  const int before = (e.thickness - 1) / 2;
  while (true) {
    FillBox(canvas, x - before, y - before, e.thickness, e.thickness);
    // Tested after drawing, so the end point is inked and a line whose ends coincide still gives
    // one dot.
    if (x == e.x2 && y == e.y2) break;
    // Taken once for both tests: the first changes err, and a diagonal step needs the value from
    // before it.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

bool DrawImage(const LabelElement& e, const LabelTools& tools, DitherMode dither,
               MonoRaster& canvas, std::string& error) {
  // The decoder is optional, and calling an empty one would fail.
  if (!tools.decode_image) {
    error = "pictures can't be read here";
    return false;
  }
  RgbRaster picture;
  std::string reason;
  if (!tools.decode_image(e.image, picture, reason)) {
    error = "can't read the picture: " + reason;
    return false;
  }
  const GreyRaster fitted = FitTo(GreyOf(picture), e.width, e.height, e.image_fit);
  // Dithering comes after scaling, so the dots are made at their final size. The element's own
  // dither wins over the one for the label, even one given as an override.
  const MonoRaster mono = Dither(fitted, e.dither.value_or(dither));
  for (int y = 0; y < mono.height; ++y) {
    for (int x = 0; x < mono.width; ++x) {
      if (!mono.at(x, y)) Blacken(canvas, e.x + x, e.y + y);
    }
  }
  return true;
}

bool DrawElement(const LabelElement& e, const LabelFields& fields, const LabelTools& tools,
                 DitherMode dither, MonoRaster& canvas, std::string& error) {
  // Runs first, so the drawing below can count on a box with positive sides inside the canvas.
  if (!OnTheLabel(e, canvas, error)) return false;
  std::string text;
  // Fields are filled in for all types, so an error in the text of a rectangle or a line also
  // stops the label.
  if (!FillFields(e.text, fields, text, error)) return false;
  if (e.type == "text") {
    DrawText(e, text, tools, dither, canvas);
    return true;
  }
  if (e.type == "price") return DrawPrice(e, text, tools, dither, canvas, error);
  if (e.type == "barcode") {
    BarcodeModules modules;
    // The bars are drawn only if the encoding succeeds; either step leaves its reason in error.
    return EncodeBarcode(e.symbology, text, modules, error) &&
           DrawBarcode(modules, e.x, e.y, e.width, e.height, canvas, error);
  }
  if (e.type == "rect") {
    DrawRect(e, canvas);
  } else if (e.type == "line") {
    DrawLine(e, canvas);
  } else if (e.type == "image") {
    return DrawImage(e, tools, dither, canvas, error);
  }
  // A type not named above draws nothing and counts as drawn.
  return true;
}

}  // namespace

bool RenderLabel(const LabelTemplate& label, const LabelFields& fields,
                 const LabelOverrides& overrides, const LabelTools& tools, RenderedLabel& out,
                 std::string& error) {
  const std::string screen = overrides.screen.empty() ? label.screen : overrides.screen;
  std::string reason;
  // The screen is settled before any drawing, since an unknown one leaves no canvas size.
  const auto geometry = PictureGeometry(screen, reason);
  if (!geometry) {
    error = "template: " + reason;
    return false;
  }
  const DitherMode dither = overrides.dither.value_or(label.dither);
  // The elements are placed on the label as it is read, which a quarter turn
  // makes taller than wide.
  const bool quarter = label.rotate == 90 || label.rotate == 270;
  MonoRaster canvas;
  // On a 296 x 128 screen a quarter turn gives a canvas 128 wide and 296 high, which Rotate turns
  // back to the screen's shape.
  canvas.width = quarter ? geometry->height : geometry->width;
  canvas.height = quarter ? geometry->width : geometry->height;
  canvas.white.assign(static_cast<std::size_t>(canvas.width) * canvas.height, 1);
  // Elements go on in template order, all on the same canvas.
  for (std::size_t i = 0; i < label.elements.size(); ++i) {
    const LabelElement& e = label.elements[i];
    if (!DrawElement(e, fields, tools, dither, canvas, reason)) {
      // Elements are counted from 1 in the message.
      error = "element " + std::to_string(i + 1) + " (" + e.type + "): " + reason;
      return false;
    }
  }
  // The result is filled in only after all elements are drawn, so a failure leaves the caller's
  // label as it was.
  out.screen = screen;
  out.geometry = *geometry;
  out.picture = Rotate(canvas, label.rotate);
  return true;
}

}  // namespace shelvane
