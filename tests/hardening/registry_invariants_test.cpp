// The invariant checker itself: a sound registry passes, and each kind of
// broken registry is named.
#include "support/registry_invariants.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace shelvane {
namespace {

// Builds a sound registry by hand, expects RegistryFaults to return an empty list for it, then
// spoils a fresh one per case and expects one exact fault string. Each case runs Sound, the spoil
// lambda, RegistryFaults and then ReleaseRowsPast, which must come before the Registry is
// destroyed because some spoils give an entry a second owning pointer. Nodes 1 and 2 under both
// gateways share ids and first address bytes and still count as sound, so it is the same object
// appearing twice that makes a repeated entry.
std::unique_ptr<NodeEntry> Node(uint16_t node_id) {
  auto node = std::make_unique<NodeEntry>();
  node->node_id = node_id;
  node->ieee_addr[0] = static_cast<uint8_t>(node_id);
  return node;
}

// Two gateways with two nodes each, one adding and one immigrating node, one
// node with an image pending and one with customised data.
void Sound(Registry& registry) {
  for (uint16_t g = 1; g <= 2; ++g) {
    auto gateway = std::make_unique<GatewayEntry>();
    gateway->gw_id = g;
    for (uint16_t n = 1; n <= 2; ++n) gateway->node_tbl.push_back(Node(n));
    AppendGateway(registry, std::move(gateway));
  }
  NodeEntry& imaged = *registry.gateway_tbl[0]->node_tbl[0];
  imaged.data_pending = 1;
  imaged.data_len = ImageSize(1);
  imaged.data = registry.image_bank.Frame(0, 1);
  NodeEntry& custom = *registry.gateway_tbl[1]->node_tbl[1];
  custom.data_pending = 1;
  custom.data_len = 3;
  // Three bytes held for a data_len of 3. The "more pending than held" case raises data_len on
  // this same node to 4, which gives "4 bytes pending but 3 held".
  custom.data = RefTo(std::make_shared<const std::vector<uint8_t>>(3, 0x41));
  AppendAddingNode(registry, Node(9));
  AppendImmigratingNode(registry, Node(10));
  registry.batch = {1, 4, 2, 1, 1};
}

template <typename Table>
void ReleaseRowsPast(Table& table, std::size_t rows) {
  // release() gives up the pointer without deleting the entry, so pop_back then destroys an empty
  // pointer while the original row still owns the object. A table already at its size is left
  // alone.
  while (table.size() > rows) {
    (void)table.back().release();
    table.pop_back();
  }
}

TEST(RegistryInvariants, ASoundRegistryHasNoFaults) {
  Registry registry;
  EXPECT_EQ(RegistryFaults(registry), std::vector<std::string>{});
  Sound(registry);
  EXPECT_EQ(RegistryFaults(registry), std::vector<std::string>{});
  const TableCounts counts = CountTables(registry);
  // Two gateways with two nodes each make 4 joined; nodes() adds the one adding and the one
  // immigrating node to reach 6.
  EXPECT_EQ(counts.gateways, 2);
  EXPECT_EQ(counts.joined, 4);
  EXPECT_EQ(counts.adding, 1);
  EXPECT_EQ(counts.immigrating, 1);
  EXPECT_EQ(counts.nodes(), 6);
}

TEST(RegistryInvariants, EachKindOfFaultIsNamed) {
  struct Case {
    const char* name;
    std::function<void(Registry&)> spoil;
    std::string fault;
  };
  const Case cases[] = {
      {"empty node row", [](Registry& r) { r.gateway_tbl[1]->node_tbl.emplace_back(); },
       "gateway row 1 Node Table row 2: empty entry"},
      {"empty gateway row", [](Registry& r) { r.gateway_tbl.emplace_back(); },
       "gateway row 2: empty entry"},
      {"node in a Node Table and the Adding Node Table",
       [](Registry& r) { r.adding_node_tbl.emplace_back(r.gateway_tbl[0]->node_tbl[1].get()); },
       "Adding Node Table row 1: entry already in a table"},
      {"node twice in one Node Table",
       [](Registry& r) {
         r.gateway_tbl[1]->node_tbl.emplace_back(r.gateway_tbl[1]->node_tbl[0].get());
       },
       "gateway row 1 Node Table row 2: entry already in a table"},
      {"gateway listed twice",
       [](Registry& r) { r.gateway_tbl.emplace_back(r.gateway_tbl[0].get()); },
       "gateway row 2: entry listed twice"},
      {"more pending than held", [](Registry& r) { r.gateway_tbl[1]->node_tbl[1]->data_len = 4; },
       "gateway row 1 Node Table row 1: 4 bytes pending but 3 held"},
      {"successes above results", [](Registry& r) { r.batch.batch_success = 3; },
       "batch_success 3 above batch_updated 2"},
      {"negative counter", [](Registry& r) { r.batch.batch_retry_times = -1; },
       "negative batch counter"},
      {"batch_active not a flag", [](Registry& r) { r.batch.batch_active = 2; },
       "batch_active is 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry registry;
    Sound(registry);
    // Sizes are taken before the spoil, here 2, 1 and 2, so that only the rows it added are let go
    // afterwards.
    const std::size_t gateways = registry.gateway_tbl.size();
    const std::size_t adding = registry.adding_node_tbl.size();
    const std::size_t nodes1 = registry.gateway_tbl[1]->node_tbl.size();
    c.spoil(registry);
    // Comparing the whole list means a spoil that sets off a second fault fails too: a gateway
    // listed twice must not also have its nodes reported as repeated.
    EXPECT_EQ(RegistryFaults(registry), std::vector<std::string>{c.fault});
    // The doubled entries must not be freed twice: the extra rows let go.
    ReleaseRowsPast(registry.gateway_tbl, gateways);
    ReleaseRowsPast(registry.adding_node_tbl, adding);
    ReleaseRowsPast(registry.gateway_tbl[1]->node_tbl, nodes1);
  }
}

}  // namespace
}  // namespace shelvane
