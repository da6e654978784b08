// Structural checks of the registry; see registry_invariants.h.
#include "support/registry_invariants.h"

#include <set>

namespace shelvane {
namespace {

// Reads the first and the last byte behind a reference: enough for
// AddressSanitizer to see a freed block or one shorter than `size`.
uint32_t TouchBytes(const DataRef& ref) {
  // Without this exit, size - 1 would wrap around for an empty reference. For a size of 1 the
  // first and last byte are the same one, read twice.
  if (ref.size == 0) return 0;
  const uint8_t* bytes = ref.bytes.get();
  return bytes[0] + bytes[ref.size - 1];
}

// One checker walks all the tables of a registry, because its set of seen nodes is what reveals an
// entry shared between two of them. The fault list belongs to the caller and must outlive it.
class Checker {
 public:
  explicit Checker(std::vector<std::string>& faults) : faults_(faults) {}

  void Table(const NodeTable& table, const std::string& name) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const NodeEntry* node = table[i].get();
      const std::string where = name + " row " + std::to_string(i);
      // An empty row is reported and skipped, so the checks after it can rely on a real node and
      // the walk still covers the remaining rows.
      if (node == nullptr) {
        faults_.push_back(where + ": empty entry");
        continue;
      }
      // The set compares addresses, not contents, so two nodes with equal fields are fine. A
      // repeated node still has its data checked.
      if (!seen_.insert(node).second) faults_.push_back(where + ": entry already in a table");
      Data(*node, where);
    }
  }

  uint32_t touched() const { return touched_; }

 private:
  void Data(const NodeEntry& node, const std::string& where) {
    // A node without data is normal as long as its size is 0. Leaving here also keeps TouchBytes
    // from reading through a null pointer.
    if (!node.data) {
      if (node.data.size != 0) faults_.push_back(where + ": size without bytes");
      return;
    }
    touched_ += TouchBytes(node.data);
    // The length matters only while data is pending. Pending 100 of 120 held bytes is accepted;
    // pending 120 of 100 would run past the block.
    if (node.data_pending != 0 && node.data_len > node.data.size) {
      faults_.push_back(where + ": " + std::to_string(node.data_len) + " bytes pending but " +
                        std::to_string(node.data.size) + " held");
    }
  }

  std::vector<std::string>& faults_;
  std::set<const NodeEntry*> seen_;
  uint32_t touched_ = 0;
};

void CheckBatch(const BatchCounters& batch, std::vector<std::string>& faults) {
  // The flag is a number, so values other than 0 and 1 are possible and get reported.
  if (batch.batch_active != 0 && batch.batch_active != 1)
    faults.push_back("batch_active is " + std::to_string(batch.batch_active));
  if (batch.batch_total < 0 || batch.batch_updated < 0 || batch.batch_success < 0 ||
      batch.batch_retry_times < 0)
    faults.push_back("negative batch counter");
  // Successes are counted among the updated tags: 2 of 2 passes, 3 of 2 is a fault.
  if (batch.batch_success > batch.batch_updated)
    faults.push_back("batch_success " + std::to_string(batch.batch_success) +
                     " above batch_updated " + std::to_string(batch.batch_updated));
}

}  // namespace

std::vector<std::string> RegistryFaults(const Registry& registry) {
  std::vector<std::string> faults;
  Checker checker(faults);
  std::set<const GatewayEntry*> gateways;
  for (std::size_t g = 0; g < registry.gateway_tbl.size(); ++g) {
    const GatewayEntry* gateway = registry.gateway_tbl[g].get();
    const std::string where = "gateway row " + std::to_string(g);
    if (gateway == nullptr) {
      faults.push_back(where + ": empty entry");
      continue;
    }
    if (!gateways.insert(gateway).second) {
      faults.push_back(where + ": entry listed twice");
      continue;  // its nodes were seen in its first row
    }
    checker.Table(gateway->node_tbl, where + " Node Table");
  }
  // These tables come after the gateways, so a node left here although it already joined a gateway
  // is reported under this table's name.
  checker.Table(registry.adding_node_tbl, "Adding Node Table");
  checker.Table(registry.immigrating_node_tbl, "immigrating node table");
  CheckBatch(registry.batch, faults);
  // Keeps the reads of the data bytes from being optimised away.
  volatile uint32_t sink = checker.touched();
  (void)sink;
  return faults;
}

TableCounts CountTables(const Registry& registry) {
  TableCounts counts;
  counts.gateways = registry.gateway_tbl_len();
  for (const auto& gateway : registry.gateway_tbl) {
    // Empty gateway rows are passed over, so counting also works on a registry that RegistryFaults
    // would complain about.
    if (gateway) counts.joined += gateway->node_tbl_len();
  }
  counts.adding = registry.adding_node_tbl_len();
  counts.immigrating = registry.immigrating_node_tbl_len();
  return counts;
}

}  // namespace shelvane
