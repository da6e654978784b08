// libzint behind the label barcodes.
#include "picture/barcode.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace shelvane {
namespace {

// Lets a unique_ptr own the libzint symbol, so every return from EncodeBarcode after its creation
// frees it.
struct ZintDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

struct RetailCode {
  const char* label;
  std::size_t digits;  // with the check digit
};

// The default stands for EAN-13, but it would also answer for the codes that aren't retail, so
// callers must ask IsRetail first, as EncodeBarcode does.
RetailCode RetailOf(Symbology symbology) {
  switch (symbology) {
    case Symbology::kEan8:
      return {"EAN-8", 8};
    case Symbology::kUpcA:
      return {"UPC-A", 12};
    default:
      return {"EAN-13", 13};
  }
}

bool IsRetail(Symbology symbology) {
  return symbology == Symbology::kEan13 || symbology == Symbology::kEan8 ||
         symbology == Symbology::kUpcA;
}

// The GS1 check digit of the digits before it: weights 3 and 1 from the right.
char CheckDigit(std::string_view body) {
  int sum = 0;
  int weight = 3;
  for (auto it = body.rbegin(); it != body.rend(); ++it) {
    sum += (*it - '0') * weight;
    // Swaps the weight between 3 and 1, as 4 - 3 = 1 and 4 - 1 = 3.
    weight = 4 - weight;
  }
  // The outer remainder turns 10 into 0. For 1234567 the weighted sum is 21 + 6 + 15 + 4 + 9 + 2 +
  // 3 = 60, so 10 - 0 becomes the digit 0; a sum of 89 would give 1.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The digits without their check digit, or the reason they are refused.
bool RetailBody(Symbology symbology, std::string_view data, std::string& body, std::string& error) {
  // `body` is written only once the characters and the length have passed, and CheckDigit relies
  // on that: it subtracts '0' without looking at what it reads.
  const RetailCode code = RetailOf(symbology);
  const std::string label = code.label;
  if (data.empty() ||
      !std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    error = label + " takes digits only, \"" + std::string(data) + "\" is not";
    return false;
  }
  if (data.size() != code.digits && data.size() != code.digits - 1) {
    error = label + " needs " + std::to_string(code.digits - 1) + " digits, or " +
            std::to_string(code.digits) + " with the check digit; \"" + std::string(data) +
            "\" has " + std::to_string(data.size());
    return false;
  }
  // Both accepted lengths end up as the same body, without the check digit, which libzint then
  // adds itself. A given check digit is only compared here, never passed on.
  body = std::string(data.substr(0, code.digits - 1));
  const char check = CheckDigit(body);
  if (data.size() == code.digits && data.back() != check) {
    error = label + " \"" + std::string(data) + "\" has the check digit " + data.back() +
            ", it should be " + check;
    return false;
  }
  return true;
}

int ZintSymbology(Symbology symbology) {
  switch (symbology) {
    // Both EAN codes share one libzint symbology, which tells them apart by the number of digits:
    // 7 make an EAN-8, 12 an EAN-13. The length test in RetailBody is therefore what keeps them
    // distinct.
    case Symbology::kEan13:
    case Symbology::kEan8:
      return BARCODE_EANX;
    case Symbology::kUpcA:
      return BARCODE_UPCA;
    case Symbology::kCode128:
      return BARCODE_CODE128;
    case Symbology::kQr:
      return BARCODE_QRCODE;
    case Symbology::kDataMatrix:
      return BARCODE_DATAMATRIX;
  }
  return BARCODE_CODE128;
}

// Light modules each side, as the symbologies' standards ask.
void QuietZone(BarcodeModules& m) {
  // The linear cases leave `quiet_rows` at the 0 that EncodeBarcode's reset gave it, because their
  // bars may fill the full height of the box.
  switch (m.symbology) {
    case Symbology::kEan13:
      m.quiet_columns = 11;
      break;
    case Symbology::kEan8:
      m.quiet_columns = 7;
      break;
    case Symbology::kUpcA:
      m.quiet_columns = 9;
      break;
    case Symbology::kCode128:
      m.quiet_columns = 10;
      break;
    case Symbology::kQr:
      m.quiet_columns = m.quiet_rows = 4;
      break;
    case Symbology::kDataMatrix:
      m.quiet_columns = m.quiet_rows = 1;
      break;
  }
}

// Clips the rectangle to the canvas on all four sides, so a box that lies partly outside it can't
// write beyond the pixels.
void Blacken(MonoRaster& canvas, int x0, int y0, int w, int h) {
  for (int y = std::max(0, y0); y < std::min(canvas.height, y0 + h); ++y) {
    for (int x = std::max(0, x0); x < std::min(canvas.width, x0 + w); ++x) {
      canvas.white[static_cast<std::size_t>(y) * canvas.width + x] = 0;
    }
  }
}

}  // namespace

std::optional<Symbology> ParseSymbology(std::string_view name) {
  // Searching through SymbologyName keeps the two directions in step, but a new symbology must be
  // added to this list as well. The match is exact, so "EAN13" finds nothing.
  for (Symbology s : {Symbology::kEan13, Symbology::kEan8, Symbology::kUpcA, Symbology::kCode128,
                      Symbology::kQr, Symbology::kDataMatrix}) {
    if (SymbologyName(s) == name) return s;
  }
  return std::nullopt;
}

std::string_view SymbologyName(Symbology symbology) {
  switch (symbology) {
    case Symbology::kEan13:
      return "ean13";
    case Symbology::kEan8:
      return "ean8";
    case Symbology::kUpcA:
      return "upca";
    case Symbology::kCode128:
      return "code128";
    case Symbology::kQr:
      return "qr";
    case Symbology::kDataMatrix:
      return "datamatrix";
  }
  return "code128";
}

bool EncodeBarcode(Symbology symbology, std::string_view data, BarcodeModules& out,
                   std::string& error) {
  // For a retail code RetailBody replaces this copy with the digits to encode; the other codes
  // pass the text on as it came. `out` is not touched until encoding has succeeded.
  std::string input(data);
  if (IsRetail(symbology) && !RetailBody(symbology, data, input, error)) return false;
  if (input.empty()) {
    error = std::string(SymbologyName(symbology)) + " needs data, the text is empty";
    return false;
  }
  const std::unique_ptr<zint_symbol, ZintDeleter> symbol(ZBarcode_Create());
  if (!symbol) {
    error = "out of memory for the barcode";
    return false;
  }
  symbol->symbology = ZintSymbology(symbology);
  // Has libzint read the input as UTF-8.
  symbol->input_mode = UNICODE_MODE;
  symbol->show_hrt = 0;
  const int status =
      ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(input.data()),
                      static_cast<int>(input.size()));
  // Codes below ZINT_ERROR are success or warnings, and with a warning the symbol is still there
  // to be used.
  if (status >= ZINT_ERROR) {
    error = std::string(SymbologyName(symbology)) + " can't encode \"" + std::string(data) +
            "\": " + symbol->errtxt;
    return false;
  }
  out = BarcodeModules{};
  out.symbology = symbology;
  out.columns = symbol->width;
  // Linear codes may come with several identical rows; one is enough.
  const bool linear = symbology != Symbology::kQr && symbology != Symbology::kDataMatrix;
  out.rows = linear ? 1 : symbol->rows;
  out.dark.assign(static_cast<std::size_t>(out.columns) * out.rows, 0);
  for (int r = 0; r < out.rows; ++r) {
    for (int c = 0; c < out.columns; ++c) {
      // libzint packs eight modules to a byte with the leftmost in the lowest bit: column 10 is
      // bit 2 of byte 1. Unpacking to one byte a module spares DrawBarcode that layout.
      const unsigned byte = symbol->encoded_data[r][c >> 3];
      out.dark[static_cast<std::size_t>(r) * out.columns + c] =
          static_cast<uint8_t>((byte >> (c & 7)) & 1);
    }
  }
  QuietZone(out);
  return true;
}

bool DrawBarcode(const BarcodeModules& m, int x, int y, int width, int height, MonoRaster& canvas,
                 std::string& error) {
  // An EAN-13 has 95 modules and needs 95 + 2 * 11 = 117 with its quiet zone. A box 250 pixels
  // wide gives 2 pixels a module, bars 190 wide and 30 left free on each side, more than the 22
  // required.
  const int need_w = m.columns + 2 * m.quiet_columns;
  const int need_h = m.linear() ? 1 : m.rows + 2 * m.quiet_rows;
  int module = need_w > 0 ? width / need_w : 0;
  // Matrix modules must stay square, so the tighter of the two directions decides.
  if (!m.linear()) module = std::min(module, need_h > 0 ? height / need_h : 0);
  if (module < 1 || height < 1) {
    error = std::string(SymbologyName(m.symbology)) + " needs a box of at least " +
            std::to_string(need_w) + " x " + std::to_string(need_h) + " pixels, this one is " +
            std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  const int symbol_w = m.columns * module;
  const int symbol_h = m.linear() ? height : m.rows * module;
  const int left = x + (width - symbol_w) / 2;
  const int top = y + (height - symbol_h) / 2;
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.columns; ++c) {
      // Light modules are skipped, not painted: the background and the quiet zone are whatever the
      // canvas already holds.
      if (m.dark[static_cast<std::size_t>(r) * m.columns + c] == 0) continue;
      Blacken(canvas, left + c * module, top + r * module, module, m.linear() ? symbol_h : module);
    }
  }
  return true;
}

}  // namespace shelvane
