// Structural checks of the registry that hold after any sequence of reports,
// operations and faults: tables free of holes, each entry in exactly one
// table, node data still readable, batch counters consistent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry/registry.h"

namespace shelvane {

// One line per fault found; empty when the registry is sound. Reads the ends
// of every node's data reference, so that a reference to freed or
// short memory trips AddressSanitizer in sanitizer and fuzz builds.
std::vector<std::string> RegistryFaults(const Registry& registry);

// Entries per table, for tests that follow nodes through an exchange.
struct TableCounts {
  int gateways = 0;
  int joined = 0;  // in every gateway's Node Table together
  int adding = 0;
  int immigrating = 0;
  int nodes() const { return joined + adding + immigrating; }
};
TableCounts CountTables(const Registry& registry);

}  // namespace shelvane
