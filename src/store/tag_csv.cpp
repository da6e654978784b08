// CSV export and import of the inventory's tags.
#include "store/tag_csv.h"

#include <charconv>
#include <map>
#include <set>

#include "base/text.h"
#include "store/store.h"

namespace shelvane {
namespace {

// Turns an inventory's tags into CSV text and reads such text back. Export writes the five fixed
// columns, then one for each product key found on the tags. Import works in two passes: ParseCsv
// splits the whole text into records, which are checked and gathered as rows, and the inventory is
// touched only when no error was found. The order of kFixedColumns must match both the order in
// which the export writes its fields and the cell indexes 0 to 4 used by the import.
const char* const kFixedColumns[] = {"ieee", "gateway", "node_id", "screen", "label_name"};
constexpr std::size_t kFixed = std::size(kFixedColumns);

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: 5" wide becomes "5"" wide", which ParseCsv turns back into the same text.
std::string Cell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Splits CSV text into records; `lines` gets the line where each record starts.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& records,
              std::vector<int>& lines, std::string& error) {
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> record;
    const int start = line;
    while (true) {
      std::string cell;
      if (i < text.size() && text[i] == '"') {
        ++i;
        while (true) {
          if (i >= text.size()) {
            error = "line " + std::to_string(start) + ": a quoted cell does not end";
            return false;
          }
          if (text[i] == '"') {
            // Two quotes in a row stand for one quote in the cell; a single one ends it. The test
            // of i + 1 keeps a closing quote at the end of the text from reading past it.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              cell += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          cell += text[i++];
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
          cell += text[i++];
      }
      record.push_back(std::move(cell));
      // After a comma another cell follows even at the end of the text, so "a," gives two cells,
      // the second empty.
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') {
        ++i;
        ++line;
      } else if (i < text.size()) {
        error = "line " + std::to_string(line) + ": text after a quoted cell";
        return false;
      }
      break;
    }
    if (record.size() == 1 && record[0].empty()) continue;  // a blank line
    records.push_back(std::move(record));
    lines.push_back(start);
  }
  return true;
}

// "0x0001" (hex) or "1" (decimal), up to `max`.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.data() + (hex ? 2 : 0);
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
  // from_chars stops at the first character it can't read, so ptr == end refuses "12a". A value
  // too large for 32 bits shows in ec, and 256 fails against a max of 0xFF.
  return ec == std::errc() && ptr == end && begin != end && value <= max;
}

}  // namespace

std::string ExportTagsCsv(const InventoryState& state) {
  const std::vector<const TagState*> tags = state.Tags();
  // The union of the product keys, sorted by the set, gives the header and the rows the same
  // columns in the same order; a tag without a key gets an empty cell there.
  std::set<std::string> keys;
  for (const TagState* tag : tags) {
    for (const auto& [key, value] : tag->product) keys.insert(key);
  }
  std::string out;
  for (std::size_t c = 0; c < kFixed; ++c) out += (c ? "," : "") + std::string(kFixedColumns[c]);
  for (const std::string& key : keys) out += "," + Cell(key);
  out += "\n";
  for (const TagState* tag : tags) {
    out += AddressDigits(tag->ieee) + ",0x" + Hex4(tag->gw_id) + ",0x" + Hex4(tag->node_id) + "," +
           Dec(tag->screen_type) + "," + Cell(tag->label_name);
    for (const std::string& key : keys) {
      const auto it = tag->product.find(key);
      out += "," + (it == tag->product.end() ? std::string() : Cell(it->second));
    }
    out += "\n";
  }
  return out;
}

CsvImport ImportTagsCsv(const std::string& text, TagInventory& inventory) {
  CsvImport result;
  std::vector<std::vector<std::string>> records;
  std::vector<int> lines;
  std::string error;
  if (!ParseCsv(text, records, lines, error)) {
    result.errors.push_back(error);
    return result;
  }
  if (records.empty()) {
    result.errors.push_back("line 1: no header line");
    return result;
  }
  const std::vector<std::string>& header = records[0];
  for (std::size_t c = 0; c < kFixed; ++c) {
    if (c >= header.size() || header[c] != kFixedColumns[c]) {
      result.errors.push_back("line " + std::to_string(lines[0]) + ": column " +
                              std::to_string(c + 1) + " must be " + kFixedColumns[c]);
      return result;
    }
  }
  for (std::size_t c = kFixed; c < header.size(); ++c) {
    if (header[c].empty()) {
      result.errors.push_back("line " + std::to_string(lines[0]) + ": column " +
                              std::to_string(c + 1) + " has no name");
    }
  }

  struct Row {
    IeeeAddr ieee{};
    uint16_t gw_id = 0, node_id = 0;
    uint8_t screen = 0;
    std::string label;
    std::map<std::string, std::string> product;
  };
  std::vector<Row> rows;
  std::map<IeeeAddr, int> seen;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& cells = records[r];
    const std::string at = "line " + std::to_string(lines[r]) + ": ";
    // The cells are read by index below, so a record of another width is skipped first; the loop
    // goes on to collect the errors of later lines too.
    if (cells.size() != header.size()) {
      result.errors.push_back(at + std::to_string(cells.size()) + " cells, the header has " +
                              std::to_string(header.size()));
      continue;
    }
    Row row;
    uint32_t gw = 0, node = 0, screen = 0;
    if (!ParseAddressDigits(cells[0], row.ieee)) {
      result.errors.push_back(at + "bad IEEE address \"" + cells[0] + "\"");
    } else if (const auto [it, fresh] = seen.emplace(row.ieee, lines[r]); !fresh) {
      result.errors.push_back(at + cells[0] + " is on line " + std::to_string(it->second) +
                              " already");
    }
    if (!ParseNumber(cells[1], 0xFFFF, gw))
      result.errors.push_back(at + "bad gateway \"" + cells[1] + "\"");
    if (!ParseNumber(cells[2], 0xFFFF, node))
      result.errors.push_back(at + "bad node id \"" + cells[2] + "\"");
    if (!ParseNumber(cells[3], 0xFF, screen))
      result.errors.push_back(at + "bad screen \"" + cells[3] + "\"");
    row.gw_id = static_cast<uint16_t>(gw);
    row.node_id = static_cast<uint16_t>(node);
    row.screen = static_cast<uint8_t>(screen);
    row.label = cells[4];
    for (std::size_t c = kFixed; c < cells.size(); ++c) {
      if (!cells[c].empty()) row.product[header[c]] = cells[c];
    }
    // A row with a refused field is kept as well, but the check after the loop then drops all
    // rows.
    rows.push_back(std::move(row));
  }
  if (!result.errors.empty()) return result;

  for (Row& row : rows) {
    if (inventory.Current(row.ieee) == nullptr) {
      TagState tag;
      tag.ieee = row.ieee;
      tag.gw_id = row.gw_id;
      tag.node_id = row.node_id;
      tag.screen_type = row.screen;
      tag.label_name = row.label;
      tag.product = row.product;
      // A new tag without shop fields is not added, though its row still counts in the result. The
      // label and product are copied into the tag, not moved, because SetShopFields needs them
      // again after RestoreTag.
      if (tag.HasShopFields()) {
        inventory.RestoreTag(std::move(tag));
        inventory.SetShopFields(row.ieee, row.label, row.product);  // marks it for the store
      }
    } else {
      // For a known tag the gateway, node id and screen of the row are checked but not applied.
      inventory.SetShopFields(row.ieee, std::move(row.label), std::move(row.product));
    }
    ++result.rows;
  }
  return result;
}

}  // namespace shelvane
