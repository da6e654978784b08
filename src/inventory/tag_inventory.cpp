// The inventory's copy-on-write state and the event handlers that change it.
#include "inventory/tag_inventory.h"

#include <algorithm>

namespace shelvane {
namespace {

// Keeps the working state of tags and gateways, changed by network events, shop edits and
// restores, and publishes unchanging snapshots of it. Tags lie in hashed buckets sorted by key; a
// snapshot shares buckets and tags with the working state, and the first write after a publish
// copies only the bucket and the tag it touches. Beside this run an index from gateway and node ID
// to tag address, and lists of changed keys that TakeChanges hands out and KeepChanges puts back.
// The mutex guards only the published pointer, so the calls that work on the rest must not
// overlap, while other threads can read through Snapshot.
uint64_t KeyOf(const IeeeAddr& ieee) {
  uint64_t key = 0;
  // Byte 7 ends up as the most significant, so comparing keys as numbers gives the same order as
  // comparing the written addresses. An address with byte 0 = 1 and zeros elsewhere has the key 1;
  // with only byte 7 = 1 the key is 1 shifted left by 56.
  for (int i = 7; i >= 0; --i) key = key << 8 | ieee[static_cast<std::size_t>(i)];
  return key;
}

// The exact inverse of KeyOf; the change lists hold keys and rely on it to get the addresses back.
IeeeAddr AddrOf(uint64_t key) {
  IeeeAddr ieee{};
  for (std::size_t i = 0; i < 8; ++i) ieee[i] = static_cast<uint8_t>(key >> (8 * i));
  return ieee;
}

std::size_t BucketOf(uint64_t key) {
  key ^= key >> 33;  // the low bytes of a shop's addresses often run in sequence
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  return static_cast<std::size_t>(key % kTagBuckets);
}

// A template so that it yields const iterators for lookups and writable ones for changes. It
// returns the first entry not below the key, which may be the end or another tag's entry, so the
// caller must compare the key; that same position is where a new entry belongs.
template <typename Slots>
auto FindSlot(Slots& entries, uint64_t key) {
  return std::lower_bound(
      entries.begin(), entries.end(), key,
      [](const TagBucket::Entry& slot, uint64_t wanted) { return slot.key < wanted; });
}

const TagState* FindIn(const TagBucket& bucket, uint64_t key) {
  const auto it = FindSlot(bucket.entries, key);
  if (it == bucket.entries.end() || it->key != key) return nullptr;
  return it->tag.get();
}

// Sorts and shortens the caller's vector in place; the addresses come out in key order, each once.
std::vector<IeeeAddr> UniqueAddrs(std::vector<uint64_t>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<IeeeAddr> addrs;
  addrs.reserve(keys.size());
  for (const uint64_t key : keys) addrs.push_back(AddrOf(key));
  return addrs;
}

// Most significant byte first, the way addresses are written.
bool WrittenOrder(const TagState* a, const TagState* b) {
  return std::lexicographical_compare(a->ieee.rbegin(), a->ieee.rend(), b->ieee.rbegin(),
                                      b->ieee.rend());
}

}  // namespace

// The pointer lives as long as some snapshot holding the tag does, so the caller must keep its
// snapshot while using it.
const TagState* InventoryState::FindTag(const IeeeAddr& ieee) const {
  const uint64_t key = KeyOf(ieee);
  return FindIn(*buckets_[BucketOf(key)], key);
}

const GatewayState* InventoryState::FindGateway(uint16_t gw_id) const {
  for (const GatewayState& gateway : *gateways_) {
    if (gateway.gw_id == gw_id) return &gateway;
  }
  return nullptr;
}

// Goes through the index to the address and then to the tag; null when either step finds nothing.
const TagState* InventoryState::FindNode(uint16_t gw_id, uint16_t node_id) const {
  const auto it = nodes_->find({gw_id, node_id});
  return it == nodes_->end() ? nullptr : FindTag(it->second);
}

std::vector<const TagState*> InventoryState::Tags() const {
  std::vector<const TagState*> tags;
  tags.reserve(tag_count_);
  for (const auto& bucket : buckets_) {
    for (const TagBucket::Entry& slot : bucket->entries) tags.push_back(slot.tag.get());
  }
  // The buckets follow the hash, so the joined list has no useful order until it is sorted.
  std::sort(tags.begin(), tags.end(), WrittenOrder);
  return tags;
}

SharedBytes InventoryState::ShownFrame(const IeeeAddr& ieee) const {
  const TagState* tag = FindTag(ieee);
  return tag == nullptr ? nullptr : tag->shown;
}

TagInventory::TagInventory(WallClock now, HealthSettings health)
    : now_(std::move(now)), health_(health) {
  for (auto& bucket : buckets_) bucket = std::make_shared<TagBucket>();
  PublishSnapshot();
}

// std::visit picks the Handle overload for the event's type. The change stays in the working state
// until PublishSnapshot is called.
void TagInventory::Publish(const NetworkEvent& event) {
  std::visit([this](const auto& e) { Handle(e); }, event);
}

void TagInventory::PublishSnapshot() {
  if (!dirty_) return;
  auto state = std::make_shared<InventoryState>();
  // Copies pointers, not tags: from here on the working state and the snapshot share every bucket.
  for (std::size_t i = 0; i < kTagBuckets; ++i) state->buckets_[i] = buckets_[i];
  // The gateway list and the node index are copied whole, but only when they changed; otherwise
  // the new snapshot shares the copy of the one before.
  if (gateways_dirty_ || !published_gateways_) {
    published_gateways_ = std::make_shared<const std::vector<GatewayState>>(gateways_);
    gateways_dirty_ = false;
  }
  if (by_node_dirty_ || !published_nodes_) {
    published_nodes_ =
        std::make_shared<const std::map<std::pair<uint16_t, uint16_t>, IeeeAddr>>(by_node_);
    by_node_dirty_ = false;
  }
  state->gateways_ = published_gateways_;
  state->nodes_ = published_nodes_;
  state->tag_count_ = tag_count_;
  state->standby_usb_id_ = standby_usb_id_;
  state->health_ = health_;
  state->version_ = ++version_;
  // Closes the current generation: whatever is stamped with it or an earlier one now belongs to a
  // snapshot and must be copied before a write. With generation_ at 5, published_generation_
  // becomes 5 and new copies are stamped 6.
  published_generation_ = generation_++;
  dirty_ = false;
  // The lock is taken only for the exchange of the pointer, so readers do not wait while the
  // snapshot is built.
  const std::lock_guard<std::mutex> lock(published_mutex_);
  published_ = std::move(state);
}

std::shared_ptr<const InventoryState> TagInventory::Snapshot() const {
  const std::lock_guard<std::mutex> lock(published_mutex_);
  return published_;
}

const TagState* TagInventory::Current(const IeeeAddr& ieee) const {
  const uint64_t key = KeyOf(ieee);
  return FindIn(*buckets_[BucketOf(key)], key);
}

// With generation 5 published, a bucket stamped 5 is replaced by a copy stamped 6; the next write
// finds 6 and works in place. The copy still shares its tags with the snapshot, so Writable has to
// copy the tag as well.
TagBucket& TagInventory::WritableBucket(std::size_t index) {
  if (buckets_[index]->generation <= published_generation_) {
    buckets_[index] = std::make_shared<TagBucket>(*buckets_[index]);
    buckets_[index]->generation = generation_;
  }
  return *buckets_[index];
}

// The way to every change of a tag: it makes bucket and tag private to the working state and notes
// the key as changed. The pointer must not be kept across a PublishSnapshot, since the tag then
// belongs to the snapshot too.
TagState* TagInventory::Writable(const IeeeAddr& ieee, bool create) {
  const uint64_t key = KeyOf(ieee);
  const std::size_t index = BucketOf(key);
  // Looks before asking for a writable bucket, so that a miss copies nothing and marks nothing as
  // changed.
  if (!create && FindIn(*buckets_[index], key) == nullptr) return nullptr;
  TagBucket& bucket = WritableBucket(index);
  auto it = FindSlot(bucket.entries, key);
  if (it == bucket.entries.end() || it->key != key) {
    auto tag = std::make_shared<TagState>();
    tag->ieee = ieee;
    // Inserting at the position found keeps the bucket sorted, which the binary search depends on.
    it = bucket.entries.insert(it, TagBucket::Entry{key, std::move(tag), generation_});
    ++tag_count_;
  } else if (it->generation <= published_generation_) {
    // The snapshot keeps the old tag object; only the working entry points to the copy.
    it->tag = std::make_shared<TagState>(*it->tag);
    it->generation = generation_;
  }
  dirty_ = true;
  changed_tags_.push_back(key);
  if (changed_tags_.size() >= 8192) {
    // Sightings between two commits name the same tags again and again.
    std::sort(changed_tags_.begin(), changed_tags_.end());
    changed_tags_.erase(std::unique(changed_tags_.begin(), changed_tags_.end()),
                        changed_tags_.end());
  }
  return it->tag.get();
}

// Leaves the node index alone, so an admitted tag must go through Unmap first, as Remove does.
void TagInventory::Erase(const IeeeAddr& ieee) {
  const uint64_t key = KeyOf(ieee);
  TagBucket& bucket = WritableBucket(BucketOf(key));
  const auto it = FindSlot(bucket.entries, key);
  if (it == bucket.entries.end() || it->key != key) return;
  bucket.entries.erase(it);
  --tag_count_;
  dirty_ = true;
  removed_tags_.push_back(key);
}

void TagInventory::GatewaysChanged() {
  dirty_ = true;
  gateways_dirty_ = true;
  changed_gateways_ = true;
}

// Marks the gateways as changed as soon as one is found, before the caller writes; a miss marks
// nothing. The pointer goes into a vector and is invalid once gateways are added or removed.
GatewayState* TagInventory::WritableGateway(uint16_t gw_id) {
  for (GatewayState& gateway : gateways_) {
    if (gateway.gw_id == gw_id) {
      GatewaysChanged();
      return &gateway;
    }
  }
  return nullptr;
}

TagState* TagInventory::WritableNode(uint16_t gw_id, uint16_t node_id) {
  const auto it = by_node_.find({gw_id, node_id});
  return it == by_node_.end() ? nullptr : Writable(it->second, false);
}

void TagInventory::Unmap(const TagState& tag) {
  if (!tag.admitted) return;
  const auto it = by_node_.find({tag.gw_id, tag.node_id});
  // The node ID may have been given to another tag since, because Admit overwrites the slot; that
  // tag's mapping must stay.
  if (it != by_node_.end() && it->second == tag.ieee) {
    by_node_.erase(it);
    by_node_dirty_ = true;
  }
}

void TagInventory::Admit(uint16_t gw_id, const IeeeAddr& ieee, uint16_t node_id,
                         std::optional<uint8_t> screen_type) {
  TagState* tag = Writable(ieee, true);
  // Must come before the new IDs are written, because Unmap finds the old slot by them. A tag
  // going from gateway 1, node 5 to gateway 2, node 3 would otherwise still be found under the old
  // pair.
  Unmap(*tag);
  tag->gw_id = gw_id;
  tag->node_id = node_id;
  // Events that do not carry the screen type pass nullopt, and the type known so far stays.
  if (screen_type) tag->screen_type = *screen_type;
  tag->admitted = true;
  tag->table_order = next_order_++;
  tag->last_seen_ms = now_();
  by_node_[{gw_id, node_id}] = ieee;
  by_node_dirty_ = true;
}

// Lets an event about an unknown or differently placed tag correct the inventory: the tag is
// admitted where the event says it is. A tag already in that place is not admitted again and so
// keeps its table order.
TagState* TagInventory::Named(uint16_t gw_id, const IeeeAddr& ieee, uint16_t node_id) {
  const TagState* known = Current(ieee);
  if (known == nullptr || !known->admitted || known->gw_id != gw_id || known->node_id != node_id) {
    Admit(gw_id, ieee, node_id, std::nullopt);
  }
  return Writable(ieee, true);
}

void TagInventory::Remove(const IeeeAddr& ieee) {
  const TagState* known = Current(ieee);
  if (known == nullptr) return;
  Unmap(*known);
  if (!known->HasShopFields()) {
    Erase(ieee);
    return;
  }
  // A tag with shop fields outlives its node: it stays in the inventory, merely not admitted.
  // Writable cannot return null here, since the tag was found above.
  Writable(ieee, false)->admitted = false;
}

bool TagInventory::SetShopFields(const IeeeAddr& ieee, std::string label_name,
                                 std::map<std::string, std::string> product, bool create) {
  TagState* tag = Writable(ieee, create);
  if (tag == nullptr) return false;
  tag->label_name = std::move(label_name);
  tag->product = std::move(product);
  shop_tags_.push_back(KeyOf(ieee));
  // A tag that is neither admitted nor has shop fields is not kept, so clearing the fields of such
  // a tag removes it, and creating one with empty fields leaves nothing behind. The call still
  // returns true.
  if (!tag->admitted && !tag->HasShopFields()) Erase(ieee);
  return true;
}

void TagInventory::RestoreTag(TagState tag) {
  // Copied first, because the tag is moved from further down.
  const IeeeAddr ieee = tag.ieee;
  // Drops the mapping of the tag about to be overwritten while its old IDs can still be read.
  if (const TagState* known = Current(ieee)) Unmap(*known);
  TagState* slot = Writable(ieee, true);
  *slot = std::move(tag);
  if (slot->admitted) {
    by_node_[{slot->gw_id, slot->node_id}] = ieee;
    by_node_dirty_ = true;
  }
  // Keeps later admissions behind the restored ones: after a restored order of 41 the next one
  // given out is at least 42.
  next_order_ = std::max(next_order_, slot->table_order + 1);
  changed_tags_.pop_back();  // what came from the store needs no writing back
}

void TagInventory::RestoreGateway(GatewayState gateway) {
  next_order_ = std::max(next_order_, gateway.table_order + 1);
  if (GatewayState* known = WritableGateway(gateway.gw_id)) {
    *known = std::move(gateway);
  } else {
    gateways_.push_back(std::move(gateway));
  }
  std::stable_sort(
      gateways_.begin(), gateways_.end(),
      [](const GatewayState& a, const GatewayState& b) { return a.table_order < b.table_order; });
  dirty_ = true;
  gateways_dirty_ = true;
  // WritableGateway may have raised the flag, but a restored gateway is no change to report. This
  // also clears a change noted earlier, so restoring belongs before live events.
  changed_gateways_ = false;
}

// Marks the state for the next snapshot only; unlike StandbyChanged it reports no change.
void TagInventory::RestoreStandby(uint16_t usb_id) {
  standby_usb_id_ = usb_id;
  dirty_ = true;
}

// Hands over the changes since the last call and empties the lists. The keys are checked against
// the present state: a tag removed and then admitted again appears among the changed tags, not the
// removed ones.
InventoryChanges TagInventory::TakeChanges() {
  // A tag changed and removed in the same span is listed by what it is now.
  std::vector<uint64_t> gone;
  for (const uint64_t key : removed_tags_) {
    if (FindIn(*buckets_[BucketOf(key)], key) == nullptr) gone.push_back(key);
  }
  std::vector<uint64_t> present;
  for (const uint64_t key : changed_tags_) {
    if (FindIn(*buckets_[BucketOf(key)], key) != nullptr) present.push_back(key);
  }
  std::vector<uint64_t> shop;
  for (const uint64_t key : shop_tags_) {
    if (FindIn(*buckets_[BucketOf(key)], key) != nullptr) shop.push_back(key);
  }
  removed_tags_.clear();
  changed_tags_.clear();
  shop_tags_.clear();
  InventoryChanges changes;
  changes.shop_tags = UniqueAddrs(shop);
  changes.tags = UniqueAddrs(present);
  changes.removed_tags = UniqueAddrs(gone);
  changes.gateways = changed_gateways_;
  changed_gateways_ = false;
  return changes;
}

// Adds to what has gathered since instead of replacing it. Doubles and outdated keys do no harm,
// as the next TakeChanges sorts them out by what the tags are then.
void TagInventory::KeepChanges(const InventoryChanges& changes) {
  for (const IeeeAddr& ieee : changes.tags) changed_tags_.push_back(KeyOf(ieee));
  for (const IeeeAddr& ieee : changes.removed_tags) removed_tags_.push_back(KeyOf(ieee));
  for (const IeeeAddr& ieee : changes.shop_tags) shop_tags_.push_back(KeyOf(ieee));
  changed_gateways_ = changed_gateways_ || changes.gateways;
}

void TagInventory::Handle(const GatewayAdded& e) {
  GatewayState* gateway = WritableGateway(e.gw_id);
  if (gateway == nullptr) {
    gateways_.emplace_back();
    gateway = &gateways_.back();
    gateway->gw_id = e.gw_id;
    GatewaysChanged();
  }
  gateway->pan_id = e.pan_id;
  gateway->channel = e.channel;
  gateway->usb_id = e.usb_id;
  gateway->present = true;
  gateway->table_order = next_order_++;
}

void TagInventory::Handle(const GatewayRemoved& e) {
  // The addresses are collected first because Remove erases from by_node_, which would invalidate
  // the iterator of a loop over it.
  std::vector<IeeeAddr> left;
  for (const auto& [key, ieee] : by_node_) {
    if (key.first == e.gw_id) left.push_back(ieee);
  }
  for (const IeeeAddr& ieee : left) Remove(ieee);
  std::erase_if(gateways_, [&e](const GatewayState& g) { return g.gw_id == e.gw_id; });
  GatewaysChanged();
}

void TagInventory::Handle(const ChannelChanged& e) {
  if (GatewayState* gateway = WritableGateway(e.gw_id)) gateway->channel = e.channel;
}

void TagInventory::Handle(const StandbyChanged& e) {
  standby_usb_id_ = e.usb_id;
  // The stand-by dongle has no change flag of its own; it is reported together with the gateways.
  GatewaysChanged();
}

void TagInventory::Handle(const NodeAdmitted& e) {
  Admit(e.gw_id, e.ieee, e.node_id, e.screen_type);
}

void TagInventory::Handle(const NodeRemoved& e) {
  Remove(e.ieee);
}

template <typename Event>
void TagInventory::MarkUpdate(const Event& e, UpdateState state) {
  TagState* tag = Named(e.gw_id, e.ieee, e.node_id);
  tag->update = state;
  tag->update_ms = now_();
  tag->update_retries = e.retries;
}

void TagInventory::Handle(const NodeMoved& e) {
  Admit(e.to_gw_id, e.ieee, e.node_id, std::nullopt);
}

void TagInventory::Handle(const ContentAnnounced& e) {
  MarkUpdate(e, UpdateState::kPending);
}

void TagInventory::Handle(const DataDelivered& e) {
  TagState* tag = Named(e.gw_id, e.ieee, e.node_id);
  const WallMs now = now_();
  tag->shown_kind = e.kind;
  tag->shown = e.bytes;
  // Compares the handles, not the contents, so one buffer delivered to several tags in a row is
  // hashed once. Keeping the handle also keeps the buffer alive, so its address cannot return with
  // other bytes.
  if (e.bytes && e.bytes != last_digested_) {
    last_digested_ = e.bytes;
    last_digest_ = Sha256Of(*e.bytes);
  }
  tag->shown_sha256 = e.bytes ? last_digest_ : Sha256Digest{};
  tag->shown_ms = now;
  tag->update = UpdateState::kDelivered;
  tag->update_ms = now;
  tag->update_retries = e.retries;
  tag->last_seen_ms = now;
}

void TagInventory::Handle(const DataFailed& e) {
  MarkUpdate(e, UpdateState::kFailed);
}

void TagInventory::Handle(const DataGivenUp& e) {
  MarkUpdate(e, UpdateState::kGivenUp);
}

// Changes nothing, but std::visit needs an overload for every event type.
void TagInventory::Handle(const BatchDone&) {}

void TagInventory::Handle(const NodeSeen& e) {
  Named(e.gw_id, e.ieee, e.node_id)->last_seen_ms = now_();
}

void TagInventory::Handle(const NodeDataRead& e) {
  TagState* tag = Named(e.gw_id, e.ieee, e.node_id);
  const WallMs now = now_();
  // A reading without a battery or clock value leaves the last known one in place.
  if (e.battery_mv) tag->battery_mv = e.battery_mv;
  if (e.tick_32k) tag->tag_clock = e.tick_32k;
  tag->node_data_ms = now;
  tag->last_seen_ms = now;
}

void TagInventory::Handle(const StatisticRead& e) {
  const WallMs now = now_();
  for (std::size_t k = 0; k < e.values.size(); ++k) {
    // The values are ordered by node ID starting at 1, so values[0] belongs to node 1. IDs without
    // a mapped tag are skipped, not admitted.
    if (TagState* tag = WritableNode(e.gw_id, static_cast<uint16_t>(k + 1))) {
      tag->statistic = e.values[k];
      tag->statistic_ms = now;
    }
  }
}

void TagInventory::Handle(const GatewayLost& e) {
  if (GatewayState* gateway = WritableGateway(e.gw_id)) {
    gateway->present = false;
    gateway->lost_ms = now_();
  }
}

void TagInventory::Handle(const GatewayFailedOver& e) {
  if (GatewayState* gateway = WritableGateway(e.gw_id)) {
    // The newest failover goes to the end and the oldest is dropped from the front once the limit
    // is passed.
    gateway->failovers.push_back(Failover{now_(), e.from_usb_id, e.to_usb_id});
    if (gateway->failovers.size() > kMaxFailoversKept)
      gateway->failovers.erase(gateway->failovers.begin());
    gateway->usb_id = e.to_usb_id;
    gateway->present = true;
  }
}

void TagInventory::Handle(const GatewayRecovered& e) {
  if (GatewayState* gateway = WritableGateway(e.gw_id)) {
    gateway->usb_id = e.usb_id;
    gateway->present = true;
  }
}

}  // namespace shelvane
