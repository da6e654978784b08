// Lookups with duplicates, list changes at every position, the pending tables
// and the statistics buffer.
#include "registry/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace shelvane {
namespace {

using ::testing::ElementsAre;

// Exercises the registry through its free functions: AppendGateway and AppendNode take an entry
// over as a unique_ptr and give back a reference to it, the Find functions only point at an entry,
// and the Unlink and Take functions hand ownership back. The helpers build entries and flatten a
// table to its ids, so a test can check order as well as length. Identity is compared by address,
// which works because entries live behind pointers and keep their place in memory while they move
// from table to table. Each test builds its own registry, so no state carries over.
std::unique_ptr<GatewayEntry> Gateway(uint16_t gw_id, uint16_t pan_id) {
  auto gateway = std::make_unique<GatewayEntry>();
  gateway->gw_id = gw_id;
  gateway->pan_id = pan_id;
  return gateway;
}

// The address is stored lowest byte first, so last_addr_byte is the low end and 0x11 the top byte.
// Nodes built without it share one address, which does no harm where a test looks nodes up by node
// id alone.
std::unique_ptr<NodeEntry> Node(uint16_t node_id, uint8_t last_addr_byte = 0) {
  auto node = std::make_unique<NodeEntry>();
  node->node_id = node_id;
  node->ieee_addr = {last_addr_byte, 0, 0, 0, 0, 0, 0, 0x11};
  return node;
}

std::vector<uint16_t> GatewayIds(const Registry& registry) {
  std::vector<uint16_t> ids;
  for (const auto& gateway : registry.gateway_tbl) ids.push_back(gateway->gw_id);
  return ids;
}

std::vector<uint16_t> NodeIds(const NodeTable& table) {
  std::vector<uint16_t> ids;
  for (const auto& node : table) ids.push_back(node->node_id);
  return ids;
}

TEST(Registry, StartsEmptyAndLookupsFindNothing) {
  Registry registry;
  EXPECT_EQ(registry.gateway_tbl_len(), 0);
  EXPECT_EQ(registry.adding_node_tbl_len(), 0);
  EXPECT_EQ(registry.immigrating_node_tbl_len(), 0);
  EXPECT_EQ(registry.second_usb_id, 0);
  EXPECT_EQ(registry.auto_channel, 0);
  EXPECT_EQ(registry.usb_lost, 0);
  EXPECT_EQ(registry.miss_count, 0);
  // Zero is a value a blank entry could carry, so these calls also show that nothing is matched
  // when a table holds no entry at all.
  EXPECT_EQ(FindGateway(registry, 0), nullptr);
  EXPECT_EQ(FindGatewayByPan(registry, 0), nullptr);
  EXPECT_EQ(TakeAddingNode(registry, IeeeAddr{}), nullptr);
  EXPECT_EQ(TakeImmigratingNode(registry, IeeeAddr{}), nullptr);
  GatewayEntry gateway;
  EXPECT_EQ(FindNode(gateway, 0), nullptr);
}

TEST(Registry, LookupsReturnTheFirstOfDuplicates) {
  Registry registry;
  GatewayEntry& first = AppendGateway(registry, Gateway(1, 0x100));
  GatewayEntry& second = AppendGateway(registry, Gateway(2, 0x100));
  GatewayEntry& third = AppendGateway(registry, Gateway(1, 0x300));
  // Gateway id 1 sits at positions 0 and 2 and PAN 0x100 at positions 0 and 1, so a search from
  // the back would return third or second here.
  EXPECT_EQ(FindGateway(registry, 1), &first);
  EXPECT_EQ(FindGateway(registry, 2), &second);
  EXPECT_EQ(FindGatewayByPan(registry, 0x100), &first);
  EXPECT_EQ(FindGatewayByPan(registry, 0x300), &third);
  EXPECT_EQ(FindGateway(registry, 3), nullptr);

  NodeEntry& a = AppendNode(second, Node(7));
  AppendNode(second, Node(7));
  NodeEntry& c = AppendNode(second, Node(8));
  EXPECT_EQ(FindNode(second, 7), &a);
  EXPECT_EQ(FindNode(second, 8), &c);
  EXPECT_EQ(FindNode(first, 7), nullptr);
  EXPECT_EQ(second.node_tbl_len(), 3);
}

TEST(Registry, UnlinkKeepsTheOthersInOrder) {
  struct Case {
    const char* name;
    int index;
    std::vector<uint16_t> left;
  };
  const Case cases[] = {
      {"head", 0, {20, 30}},
      {"middle", 1, {10, 30}},
      {"tail", 2, {10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry registry;
    std::vector<GatewayEntry*> gateways;
    for (uint16_t id : {10, 20, 30}) gateways.push_back(&AppendGateway(registry, Gateway(id, id)));
    // taken keeps the unlinked entry alive to the end of the loop body, so the repeated unlink
    // further down passes a reference to a live object that is merely absent from the table.
    std::unique_ptr<GatewayEntry> taken = UnlinkGateway(registry, *gateways[c.index]);
    EXPECT_EQ(taken.get(), gateways[c.index]);
    EXPECT_EQ(GatewayIds(registry), c.left);
    EXPECT_EQ(registry.gateway_tbl_len(), 2);

    GatewayEntry& gateway = *registry.gateway_tbl.front();
    std::vector<NodeEntry*> nodes;
    for (uint16_t id : {10, 20, 30}) nodes.push_back(&AppendNode(gateway, Node(id)));
    std::unique_ptr<NodeEntry> node = UnlinkNode(gateway, *nodes[c.index]);
    EXPECT_EQ(node.get(), nodes[c.index]);
    EXPECT_EQ(NodeIds(gateway.node_tbl), c.left);
    EXPECT_EQ(gateway.node_tbl_len(), 2);

    // An entry that is not in the table changes nothing.
    EXPECT_EQ(UnlinkGateway(registry, *taken), nullptr);
    EXPECT_EQ(UnlinkNode(gateway, *node), nullptr);
    EXPECT_EQ(registry.gateway_tbl_len(), 2);
    EXPECT_EQ(gateway.node_tbl_len(), 2);
  }
}

TEST(Registry, UnlinkTheOnlyEntryEmptiesTheTable) {
  Registry registry;
  GatewayEntry& gateway = AppendGateway(registry, Gateway(1, 1));
  NodeEntry& node = AppendNode(gateway, Node(1));
  // The returned pointer is a temporary, so the node is destroyed at the end of this statement and
  // the reference must not be used afterwards. The same holds for gateway once it is unlinked.
  EXPECT_NE(UnlinkNode(gateway, node), nullptr);
  EXPECT_EQ(gateway.node_tbl_len(), 0);
  EXPECT_NE(UnlinkGateway(registry, gateway), nullptr);
  EXPECT_EQ(registry.gateway_tbl_len(), 0);
  EXPECT_EQ(FindGateway(registry, 1), nullptr);
}

TEST(Registry, PendingTablesGiveUpTheFirstEntryOfAnAddress) {
  struct Table {
    const char* name;
    NodeEntry& (*append)(Registry&, std::unique_ptr<NodeEntry>);
    std::unique_ptr<NodeEntry> (*take)(Registry&, const IeeeAddr&);
    NodeTable Registry::*table;
  };
  const Table tables[] = {
      {"adding", AppendAddingNode, TakeAddingNode, &Registry::adding_node_tbl},
      {"immigrating", AppendImmigratingNode, TakeImmigratingNode, &Registry::immigrating_node_tbl},
  };
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    Registry registry;
    table.append(registry, Node(1, 0xA0));
    NodeEntry& first_dup = table.append(registry, Node(2, 0xB0));
    NodeEntry& second_dup = table.append(registry, Node(3, 0xB0));
    table.append(registry, Node(4, 0xC0));

    const IeeeAddr dup = {0xB0, 0, 0, 0, 0, 0, 0, 0x11};
    std::unique_ptr<NodeEntry> taken = table.take(registry, dup);
    EXPECT_EQ(taken.get(), &first_dup);
    EXPECT_THAT(NodeIds(registry.*table.table), ElementsAre(1, 3, 4));
    // The call runs before the assignment releases the first duplicate, so from here on first_dup
    // refers to a destroyed entry. The second take finds the duplicate that the first one left
    // behind.
    taken = table.take(registry, dup);
    EXPECT_EQ(taken.get(), &second_dup);
    EXPECT_THAT(NodeIds(registry.*table.table), ElementsAre(1, 4));
    EXPECT_EQ(table.take(registry, dup), nullptr);

    // All 8 bytes count: an address differing only in its top byte is another node.
    const IeeeAddr near = {0xA0, 0, 0, 0, 0, 0, 0, 0x12};
    EXPECT_EQ(table.take(registry, near), nullptr);
    EXPECT_EQ((registry.*table.table).size(), 2u);
  }
  Registry registry;
  AppendAddingNode(registry, Node(1, 0xA0));
  EXPECT_EQ(registry.adding_node_tbl_len(), 1);
  EXPECT_EQ(registry.immigrating_node_tbl_len(), 0);
  EXPECT_EQ(TakeImmigratingNode(registry, {0xA0, 0, 0, 0, 0, 0, 0, 0x11}), nullptr);
}

TEST(Registry, NodeMovesBetweenTablesAsTheSameEntry) {
  Registry registry;
  GatewayEntry& gateway = AppendGateway(registry, Gateway(1, 1));
  AppendNode(gateway, Node(5, 0x01));
  NodeEntry& pending = AppendAddingNode(registry, Node(0, 0x02));
  EXPECT_EQ(pending.node_id, 0);
  EXPECT_EQ(gateway.node_tbl_len(), 1);

  // The key is a reference into the very entry being taken. The call does not destroy that entry,
  // since its ownership moves to node, so pending and the key stay valid.
  std::unique_ptr<NodeEntry> node = TakeAddingNode(registry, pending.ieee_addr);
  ASSERT_EQ(node.get(), &pending);
  node->node_id = 6;
  NodeEntry& placed = AppendNode(gateway, std::move(node));
  EXPECT_EQ(&placed, &pending);
  EXPECT_THAT(NodeIds(gateway.node_tbl), ElementsAre(5, 6));
  EXPECT_EQ(registry.adding_node_tbl_len(), 0);

  NodeEntry& moving = AppendImmigratingNode(registry, UnlinkNode(gateway, placed));
  EXPECT_EQ(&moving, &pending);
  EXPECT_THAT(NodeIds(gateway.node_tbl), ElementsAre(5));
  EXPECT_EQ(registry.immigrating_node_tbl_len(), 1);
}

TEST(Registry, NodeStatisticIsBoundsChecked) {
  Registry registry;
  // Byte i holds 100 + i and belongs to node i + 1, so node 1 reads 100 and node 36 reads byte 35,
  // which is 135. Node ids start at 1, hence 0 is out of range as well as 37.
  for (std::size_t i = 0; i < kNodeStatBufSize; ++i) {
    registry.node_stat_buf[i] = static_cast<uint8_t>(100 + i);
  }
  struct Case {
    uint16_t node_id;
    bool found;
    uint8_t value;
  };
  const Case cases[] = {{1, true, 100},   {2, true, 101},    {36, true, 135},
                        {0, false, 0xEE}, {37, false, 0xEE}, {0xFFFF, false, 0xEE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node_id);
    // 0xEE lies outside the buffer's values of 100 to 135, so finding it afterwards shows that a
    // false return left the output unwritten.
    uint8_t value = 0xEE;
    EXPECT_EQ(NodeStatistic(registry, c.node_id, value), c.found);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
}  // namespace shelvane
