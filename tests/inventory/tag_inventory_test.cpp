// The inventory fed with events as the logic publishes them: tag and gateway
// states, health, and snapshots that readers keep while it changes.
#include "inventory/tag_inventory.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace shelvane {
namespace {

// Feeds a TagInventory with network events and looks at the result through the states it hands
// out. Publish changes only the inventory's working tables; a reader sees the changes after
// PublishSnapshot, through the shared pointer that Snapshot returns. TakeChanges is a separate
// outlet that collects which tags and gateways have to be stored. Times come from a clock function
// given to the inventory, and the tests move that clock by hand, so timestamps can be compared
// exactly.
constexpr IeeeAddr kTagA = {0x01, 0x00, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x00};
// Differs from kTagA only in byte 0, which is the last one in the written address.
constexpr IeeeAddr kTagB = {0x02, 0x00, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x00};
constexpr WallMs kHour = 60LL * 60 * 1000;

// Each call makes a new shared object, so comparing two SharedBytes tells whether they are the
// same bytes in memory, not merely equal ones.
SharedBytes Frame(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// The inventory's clock captures this, so a Rig must stay where it was built and not be copied or
// moved. now is declared first so that it has its value before the inventory can ask for the time.
struct Rig {
  WallMs now = 1'700'000'000'000;
  TagInventory inventory{[this] { return now; }};
  std::shared_ptr<const InventoryState> Published() {
    inventory.PublishSnapshot();
    return inventory.Snapshot();
  }
};

TEST(TagInventory, AdmissionDeliveryAndNodeDataMakeTheTagState) {
  Rig rig;
  rig.inventory.Publish(GatewayAdded{1, 0x0100, 10, 0xB001});
  rig.inventory.Publish(NodeAdmitted{1, kTagA, 0x0002, 1});
  rig.now += 1000;
  rig.inventory.Publish(ContentAnnounced{1, kTagA, 2, ContentKind::kImage, Frame({1, 2, 3}), 0});
  rig.now += 1000;
  const SharedBytes frame = Frame({'a', 'b', 'c'});
  // The same pointer is kept in frame, to check below that the inventory holds on to the delivered
  // object.
  rig.inventory.Publish(DataDelivered{1, kTagA, 2, ContentKind::kImage, frame, 2});
  rig.now += 1000;
  rig.inventory.Publish(NodeDataRead{1, kTagA, 2, 2950, 123456u, std::nullopt});
  // The values are listed by node, starting with node 1, so the 7 in second place belongs to node
  // 2, which is kTagA.
  rig.inventory.Publish(StatisticRead{1, {0, 7}});

  const auto state = rig.Published();
  const TagState* tag = state->FindTag(kTagA);
  ASSERT_NE(tag, nullptr);
  EXPECT_TRUE(tag->admitted);
  EXPECT_EQ(tag->gw_id, 1);
  EXPECT_EQ(tag->node_id, 2);
  EXPECT_EQ(tag->screen_type, 1);
  EXPECT_EQ(tag->shown, frame);  // the delivered bytes themselves, not a copy
  EXPECT_EQ(Sha256Hex(tag->shown_sha256),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(tag->update, UpdateState::kDelivered);
  EXPECT_EQ(tag->update_retries, 2);
  // The delivery came one step before the node data, so update_ms stays a second behind
  // last_seen_ms.
  EXPECT_EQ(tag->update_ms, rig.now - 1000);
  EXPECT_EQ(tag->battery_mv, 2950);
  EXPECT_EQ(tag->tag_clock, 123456u);
  EXPECT_EQ(tag->last_seen_ms, rig.now);
  EXPECT_EQ(tag->statistic, 7);
  // Looking up by gateway and node must lead to the very same TagState as looking up by address.
  EXPECT_EQ(state->FindNode(1, 2), tag);
  EXPECT_EQ(state->ShownFrame(kTagA), frame);
  EXPECT_EQ(state->FindTag(kTagB), nullptr);
}

TEST(TagInventory, UpdateStatesFollowTheBatch) {
  struct Case {
    const char* name;
    NetworkEvent event;
    UpdateState state;
    int32_t retries;
  };
  // The last number of each event is its retry count. It is taken over as given and not added up,
  // so the tag shows 3, 4, 20 and then 1.
  const Case cases[] = {
      {"announced", ContentAnnounced{1, kTagA, 2, ContentKind::kImage, Frame({1}), 3},
       UpdateState::kPending, 3},
      {"failed", DataFailed{1, kTagA, 2, 4}, UpdateState::kFailed, 4},
      {"given up", DataGivenUp{1, kTagA, 2, 20}, UpdateState::kGivenUp, 20},
      {"delivered", DataDelivered{1, kTagA, 2, ContentKind::kCustomData, Frame({9}), 1},
       UpdateState::kDelivered, 1},
  };
  Rig rig;
  rig.inventory.Publish(NodeAdmitted{1, kTagA, 2, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock moves before each event, so an update_ms left over from the row before would not
    // match.
    rig.now += 10;
    rig.inventory.Publish(c.event);
    const auto state = rig.Published();
    const TagState* tag = state->FindTag(kTagA);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->update, c.state);
    EXPECT_EQ(tag->update_retries, c.retries);
    EXPECT_EQ(tag->update_ms, rig.now);
  }
  EXPECT_STREQ(UpdateStateText(UpdateState::kGivenUp), "given up");
}

TEST(TagInventory, HealthNamesSilentLowBatteryFailedAndGivenUp) {
  Rig rig;
  rig.inventory.Publish(NodeAdmitted{1, kTagA, 1, 1});
  rig.inventory.Publish(NodeAdmitted{1, kTagB, 2, 1});
  // The default battery limit lies between the two values: 2399 is low, 2400 is still ok.
  rig.inventory.Publish(NodeDataRead{1, kTagA, 1, 2399, std::nullopt, std::nullopt});
  rig.inventory.Publish(NodeDataRead{1, kTagB, 2, 2400, std::nullopt, std::nullopt});
  auto state = rig.Published();
  EXPECT_EQ(HealthText(state->Health(*state->FindTag(kTagA), rig.now)), "low battery");
  EXPECT_EQ(HealthText(state->Health(*state->FindTag(kTagB), rig.now)), "ok");

  // Exactly 24 hours is not yet silent; a moment later is.
  EXPECT_FALSE(state->Health(*state->FindTag(kTagB), rig.now + 24 * kHour).silent);
  EXPECT_TRUE(state->Health(*state->FindTag(kTagB), rig.now + 24 * kHour + 1).silent);

  // Each tag now has two troubles at once, which shows the fixed order of the text: silent, then
  // low battery, then the state of the update.
  rig.inventory.Publish(DataFailed{1, kTagB, 2, 1});
  rig.inventory.Publish(DataGivenUp{1, kTagA, 1, 20});
  state = rig.Published();
  EXPECT_EQ(HealthText(state->Health(*state->FindTag(kTagB), rig.now + 25 * kHour)),
            "silent, update failed");
  EXPECT_EQ(HealthText(state->Health(*state->FindTag(kTagA), rig.now)), "low battery, given up");

  // The settings are the longest allowed silence and the lowest good battery value. 2900 would
  // pass by default but is low against 3000, and one hour and a millisecond is already silent.
  TagInventory strict([&rig] { return rig.now; }, HealthSettings{kHour, 3000});
  strict.Publish(NodeAdmitted{1, kTagB, 2, 1});
  strict.Publish(NodeDataRead{1, kTagB, 2, 2900, std::nullopt, std::nullopt});
  strict.PublishSnapshot();
  const auto strict_state = strict.Snapshot();
  EXPECT_EQ(HealthText(strict_state->Health(*strict_state->FindTag(kTagB), rig.now + kHour + 1)),
            "silent, low battery");
}

TEST(TagInventory, RemovalMovesAndFailoversChangeTheTables) {
  Rig rig;
  rig.inventory.Publish(GatewayAdded{1, 0x0100, 10, 0xB001});
  rig.inventory.Publish(GatewayAdded{2, 0x0200, 20, 0xB002});
  rig.inventory.Publish(StandbyChanged{0xB0FF});
  rig.inventory.Publish(NodeAdmitted{1, kTagA, 1, 1});
  rig.inventory.Publish(NodeAdmitted{1, kTagB, 2, 2});
  // The shop fields decide what the removal below does: with them the tag's entry stays, without
  // them it goes.
  ASSERT_TRUE(rig.inventory.SetShopFields(kTagB, "Milk 1 l", {{"price", "0.99"}}));
  // The tag goes from gateway 1 to node 5 of gateway 2 and keeps its screen type, although the
  // event does not carry one.
  rig.inventory.Publish(NodeMoved{1, 2, kTagA, 5});
  rig.inventory.Publish(NodeRemoved{1, kTagB, 2});
  rig.now += 5000;
  rig.inventory.Publish(GatewayLost{2, 0xB002});
  // The 100 ms between loss and failover keep the two times apart: lost_ms must still tell the
  // loss after the gateway is present again.
  rig.now += 100;
  rig.inventory.Publish(GatewayFailedOver{2, 0xB002, 0xB0FF});
  rig.inventory.Publish(ChannelChanged{1, 15});

  const auto state = rig.Published();
  const TagState* moved = state->FindTag(kTagA);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->gw_id, 2);
  EXPECT_EQ(moved->node_id, 5);
  EXPECT_EQ(moved->screen_type, 1);
  EXPECT_EQ(state->FindNode(2, 5), moved);
  EXPECT_EQ(state->FindNode(1, 1), nullptr);
  // A removed tag stays only for its shop fields, and out of every table.
  const TagState* removed = state->FindTag(kTagB);
  ASSERT_NE(removed, nullptr);
  EXPECT_FALSE(removed->admitted);
  EXPECT_EQ(removed->label_name, "Milk 1 l");
  EXPECT_EQ(state->FindNode(1, 2), nullptr);
  // Silence is judged only for admitted tags, so even 100 hours do not count against a removed
  // one.
  EXPECT_FALSE(state->Health(*removed, rig.now + 100 * kHour).silent);

  ASSERT_EQ(state->gateways().size(), 2u);
  EXPECT_EQ(state->gateways()[0].channel, 15);
  const GatewayState* failed_over = state->FindGateway(2);
  ASSERT_NE(failed_over, nullptr);
  EXPECT_TRUE(failed_over->present);
  EXPECT_EQ(failed_over->usb_id, 0xB0FF);
  EXPECT_EQ(failed_over->lost_ms, rig.now - 100);
  ASSERT_EQ(failed_over->failovers.size(), 1u);
  EXPECT_EQ(failed_over->failovers[0].at_ms, rig.now);
  EXPECT_EQ(failed_over->failovers[0].from_usb_id, 0xB002);
  // The stand-by's ID is kept after the failover, although gateway 2 now uses that dongle.
  EXPECT_EQ(state->standby_usb_id(), 0xB0FF);

  // Without shop fields a removed tag leaves the inventory.
  ASSERT_TRUE(rig.inventory.SetShopFields(kTagB, "", {}));
  // kTagA moved to gateway 2 earlier and leaves with it. Together with kTagB, which lost its shop
  // fields, that brings the count to 0.
  rig.inventory.Publish(GatewayRemoved{2});
  const auto emptied = rig.Published();
  EXPECT_EQ(emptied->tag_count(), 0u);
  EXPECT_EQ(emptied->gateways().size(), 1u);
}

TEST(TagInventory, ASnapshotKeptByAReaderNeverChanges) {
  Rig rig;
  rig.inventory.Publish(NodeAdmitted{1, kTagA, 1, 1});
  rig.inventory.Publish(NodeDataRead{1, kTagA, 1, 3000, std::nullopt, std::nullopt});
  const auto before = rig.Published();
  // This pointer leads into the state that before holds, so it stays valid only as long as before
  // does.
  const TagState* old_tag = before->FindTag(kTagA);

  rig.inventory.Publish(NodeDataRead{1, kTagA, 1, 2000, std::nullopt, std::nullopt});
  rig.inventory.Publish(NodeAdmitted{1, kTagB, 2, 1});
  // Compares the pointers: until the next PublishSnapshot, readers keep getting the same object.
  EXPECT_EQ(rig.inventory.Snapshot(), before);  // nothing published yet
  const auto after = rig.Published();

  EXPECT_EQ(before->FindTag(kTagA), old_tag);
  EXPECT_EQ(old_tag->battery_mv, 3000);
  EXPECT_EQ(before->FindTag(kTagB), nullptr);
  EXPECT_EQ(before->tag_count(), 1u);
  EXPECT_EQ(after->FindTag(kTagA)->battery_mv, 2000);
  EXPECT_EQ(after->tag_count(), 2u);
  EXPECT_GT(after->version(), before->version());
  // Nothing changed: the same state is kept.
  rig.inventory.PublishSnapshot();
  EXPECT_EQ(rig.inventory.Snapshot(), after);
}

TEST(TagInventory, ReadersOnOtherThreadsSeeWholeStates) {
  Rig rig;
  // The writer publishes 2000 states while the reader looks at whichever is current. Both tags get
  // the same mv before each PublishSnapshot, so a reader that sees a difference has seen a
  // half-finished state.
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      // The reader may run before the first PublishSnapshot, so Snapshot has to return a state
      // without tags then, not null. Holding the pointer for the whole turn keeps a and b from the
      // same state.
      const auto state = rig.inventory.Snapshot();
      // Every published state has both tags or neither, with equal batteries.
      const TagState* a = state->FindTag(kTagA);
      const TagState* b = state->FindTag(kTagB);
      if ((a == nullptr) != (b == nullptr)) ++torn;
      if (a != nullptr && b != nullptr && a->battery_mv != b->battery_mv) ++torn;
    }
  });
  for (int32_t mv = 2000; mv < 4000; ++mv) {
    // Admitting a tag again at the same node must not disturb it, since this happens in every
    // turn.
    rig.inventory.Publish(NodeAdmitted{1, kTagA, 1, 1});
    rig.inventory.Publish(NodeAdmitted{1, kTagB, 2, 1});
    rig.inventory.Publish(NodeDataRead{1, kTagA, 1, mv, std::nullopt, std::nullopt});
    rig.inventory.Publish(NodeDataRead{1, kTagB, 2, mv, std::nullopt, std::nullopt});
    rig.inventory.PublishSnapshot();
  }
  // Must come before join, or the reader's loop would never end.
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(rig.inventory.Snapshot()->FindTag(kTagB)->battery_mv, 3999);
}

TEST(TagInventory, ChangesListWhatTheStoreMustWrite) {
  Rig rig;
  rig.inventory.Publish(GatewayAdded{1, 0x0100, 10, 0xB001});
  rig.inventory.Publish(NodeAdmitted{1, kTagA, 1, 1});
  rig.inventory.Publish(NodeAdmitted{1, kTagB, 2, 1});
  InventoryChanges changes = rig.inventory.TakeChanges();
  EXPECT_TRUE(changes.gateways);
  EXPECT_EQ(changes.tags, (std::vector<IeeeAddr>{kTagA, kTagB}));
  // Taking the changes also clears them, so the second call has nothing to give.
  EXPECT_TRUE(rig.inventory.TakeChanges().empty());

  rig.inventory.Publish(NodeRemoved{1, kTagA, 1});
  // Merely being seen changes the tag's stored state, so kTagB is listed again. kTagA has no shop
  // fields and therefore appears under removed_tags only.
  rig.inventory.Publish(NodeSeen{1, kTagB, 2});
  changes = rig.inventory.TakeChanges();
  EXPECT_FALSE(changes.gateways);
  EXPECT_EQ(changes.tags, std::vector<IeeeAddr>{kTagB});
  EXPECT_EQ(changes.removed_tags, std::vector<IeeeAddr>{kTagA});
}

TEST(TagInventory, TagsAreListedByWrittenAddress) {
  Rig rig;
  // The written address begins with the last byte, so this one starts with 02 and the other with
  // 01. Comparing from byte 0 would put them the other way round, 00 before FF, and so would the
  // order of admission.
  const IeeeAddr high = {0x00, 0, 0, 0, 0, 0, 0, 0x02};
  const IeeeAddr low = {0xFF, 0, 0, 0, 0, 0, 0, 0x01};
  rig.inventory.Publish(NodeAdmitted{1, high, 1, 1});
  rig.inventory.Publish(NodeAdmitted{1, low, 2, 1});
  // The pointer from Published ends with this statement, but the inventory still holds the same
  // state, so the listed tags remain valid.
  const auto tags = rig.Published()->Tags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0]->ieee, low);
  EXPECT_EQ(tags[1]->ieee, high);
}

}  // namespace
}  // namespace shelvane
