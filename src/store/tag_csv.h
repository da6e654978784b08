// The inventory as CSV (RFC 4180): ieee,gateway,node_id,screen,label_name,
// then one column per product field, named by its key.
#pragma once

#include <string>
#include <vector>

#include "inventory/tag_inventory.h"

namespace shelvane {

std::string ExportTagsCsv(const InventoryState& state);

struct CsvImport {
  int rows = 0;
  std::vector<std::string> errors;  // "line N: ..."
};

// Reads every line first; with any error nothing is imported. Otherwise each
// row sets the label name and product fields of its tag (a product cell left
// empty drops that field); a tag not yet known is added with the gateway, node
// id and screen of its row, not admitted, until the network admits it.
CsvImport ImportTagsCsv(const std::string& text, TagInventory& inventory);

}  // namespace shelvane
