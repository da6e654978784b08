// Barcodes for labels, made by libzint behind this adapter: the symbologies
// shops use, the check digits computed or checked, and bars drawn on whole
// tag pixels so that a scanner reads them from the tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/frame_packing.h"

namespace shelvane {

enum class Symbology { kEan13, kEan8, kUpcA, kCode128, kQr, kDataMatrix };

// "ean13", "ean8", "upca", "code128", "qr", "datamatrix"; none for others.
std::optional<Symbology> ParseSymbology(std::string_view name);
std::string_view SymbologyName(Symbology symbology);

// The modules of a symbol: one row for the linear codes, the matrix for the
// two-dimensional ones; 1 is a dark module.
struct BarcodeModules {
  Symbology symbology = Symbology::kCode128;
  int columns = 0;
  int rows = 0;
  std::vector<uint8_t> dark;  // columns * rows
  int quiet_columns = 0;      // light modules each side needs
  int quiet_rows = 0;         // above and below (the matrix codes)
  bool linear() const { return rows == 1; }
};

// Encodes `data`. The retail codes take their digits without the check digit
// (it is computed) or with it (it is checked). False, with the reason, for
// data the symbology cannot encode.
bool EncodeBarcode(Symbology symbology, std::string_view data, BarcodeModules& out,
                   std::string& error);

// Draws the symbol into the box at (x, y) of `canvas`, centred, each module
// the largest whole number of pixels that fits with its quiet zone; bars of a
// linear code fill the box's height. False, with the reason, when even one
// pixel a module does not fit.
bool DrawBarcode(const BarcodeModules& modules, int x, int y, int width, int height,
                 MonoRaster& canvas, std::string& error);

}  // namespace shelvane
