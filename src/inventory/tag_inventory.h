// The tag inventory: every tag and gateway as the network events tell them,
// kept on the logic thread and handed to readers on other threads as
// immutable snapshots. A snapshot shares every tag that did not change with
// the one before it, so publishing after each poll cycle costs only the tags
// that changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/network_events.h"
#include "inventory/tag_state.h"

namespace shelvane {

// Tags are spread over a fixed number of buckets by address; a change copies
// only the bucket it falls in.
inline constexpr std::size_t kTagBuckets = 64;

struct TagBucket {
  struct Entry {
    uint64_t key = 0;               // the address as one number; entries are in key order
    std::shared_ptr<TagState> tag;  // read-only once its generation is published
    uint64_t generation = 0;
  };
  uint64_t generation = 0;
  std::vector<Entry> entries;  // by key
};

// One published state of the inventory. Never changes once published.
class InventoryState {
 public:
  const TagState* FindTag(const IeeeAddr& ieee) const;
  const GatewayState* FindGateway(uint16_t gw_id) const;
  // The tag in node `node_id` of gateway `gw_id`, admitted; null if none.
  const TagState* FindNode(uint16_t gw_id, uint16_t node_id) const;
  // Every tag, by address (the bytes as written, most significant first).
  std::vector<const TagState*> Tags() const;
  // The frame a tag shows, shared, for an exact preview; null if none.
  SharedBytes ShownFrame(const IeeeAddr& ieee) const;
  std::size_t tag_count() const { return tag_count_; }
  // Gateways in table order.
  const std::vector<GatewayState>& gateways() const { return *gateways_; }
  uint16_t standby_usb_id() const { return standby_usb_id_; }
  const HealthSettings& health_settings() const { return health_; }
  TagHealth Health(const TagState& tag, WallMs now_ms) const {
    return HealthOf(tag, now_ms, health_);
  }
  // Counts up with every publication that changed something.
  uint64_t version() const { return version_; }

 private:
  friend class TagInventory;
  std::array<std::shared_ptr<const TagBucket>, kTagBuckets> buckets_;
  std::shared_ptr<const std::vector<GatewayState>> gateways_;
  std::shared_ptr<const std::map<std::pair<uint16_t, uint16_t>, IeeeAddr>> nodes_;
  std::size_t tag_count_ = 0;
  uint16_t standby_usb_id_ = 0;
  HealthSettings health_;
  uint64_t version_ = 0;
};

// What changed since the last TakeChanges, for the store.
struct InventoryChanges {
  std::vector<IeeeAddr> tags;          // changed or added (their current state)
  std::vector<IeeeAddr> removed_tags;  // no longer in the inventory
  std::vector<IeeeAddr> shop_tags;     // of those, the ones whose shop fields changed
  bool gateways = false;               // the gateway list or the stand-by changed
  bool empty() const { return tags.empty() && removed_tags.empty() && !gateways; }
};

class TagInventory final : public NetworkEvents {
 public:
  using WallClock = std::function<WallMs()>;
  explicit TagInventory(WallClock now, HealthSettings health = {});

  // The logic thread's side.
  void Publish(const NetworkEvent& event) override;
  // Makes the current state the one that Snapshot() returns; does nothing when
  // nothing changed since the last publication.
  void PublishSnapshot();
  // Shop fields of a tag; a tag not yet known is added, not admitted. Returns
  // false when the tag is unknown and `create` is false.
  bool SetShopFields(const IeeeAddr& ieee, std::string label_name,
                     std::map<std::string, std::string> product, bool create = true);
  // Puts back a state read from the store, replacing any tag of that address.
  void RestoreTag(TagState tag);
  void RestoreGateway(GatewayState gateway);
  void RestoreStandby(uint16_t usb_id);
  // The current state of a tag on the logic thread (null if unknown).
  const TagState* Current(const IeeeAddr& ieee) const;
  // The current gateways on the logic thread, in table order.
  const std::vector<GatewayState>& CurrentGateways() const { return gateways_; }
  uint16_t CurrentStandby() const { return standby_usb_id_; }
  bool HasChanges() const {
    return !changed_tags_.empty() || !removed_tags_.empty() || changed_gateways_;
  }
  InventoryChanges TakeChanges();
  // Puts back changes taken but not written.
  void KeepChanges(const InventoryChanges& changes);

  // Any thread: the last published state.
  std::shared_ptr<const InventoryState> Snapshot() const;

 private:
  // The tag of that address, writable; made when `create` and absent.
  TagState* Writable(const IeeeAddr& ieee, bool create);
  void Erase(const IeeeAddr& ieee);
  TagBucket& WritableBucket(std::size_t index);
  TagState* WritableNode(uint16_t gw_id, uint16_t node_id);
  GatewayState* WritableGateway(uint16_t gw_id);
  // Makes sure the tag is in node `node_id` of `gw_id`; returns it writable.
  TagState* Named(uint16_t gw_id, const IeeeAddr& ieee, uint16_t node_id);
  // The update state an event of a delivery gives the tag it names, now.
  template <typename Event>
  void MarkUpdate(const Event& e, UpdateState state);
  void Unmap(const TagState& tag);
  void GatewaysChanged();
  void Admit(uint16_t gw_id, const IeeeAddr& ieee, uint16_t node_id,
             std::optional<uint8_t> screen_type);
  void Remove(const IeeeAddr& ieee);
  void Handle(const GatewayAdded& e);
  void Handle(const GatewayRemoved& e);
  void Handle(const ChannelChanged& e);
  void Handle(const StandbyChanged& e);
  void Handle(const NodeAdmitted& e);
  void Handle(const NodeRemoved& e);
  void Handle(const NodeMoved& e);
  void Handle(const ContentAnnounced& e);
  void Handle(const DataDelivered& e);
  void Handle(const DataFailed& e);
  void Handle(const DataGivenUp& e);
  void Handle(const BatchDone& e);
  void Handle(const NodeSeen& e);
  void Handle(const NodeDataRead& e);
  void Handle(const StatisticRead& e);
  void Handle(const GatewayLost& e);
  void Handle(const GatewayFailedOver& e);
  void Handle(const GatewayRecovered& e);

  WallClock now_;
  HealthSettings health_;
  // A batch hands the same frame to many tags: its digest is made once.
  SharedBytes last_digested_;
  Sha256Digest last_digest_{};
  // Objects of a generation up to published_generation_ may be shared with a
  // published state and are copied before they change.
  uint64_t generation_ = 1;
  uint64_t published_generation_ = 0;
  std::array<std::shared_ptr<TagBucket>, kTagBuckets> buckets_;
  std::map<std::pair<uint16_t, uint16_t>, IeeeAddr> by_node_;  // admitted tags
  bool by_node_dirty_ = true;
  std::shared_ptr<const std::map<std::pair<uint16_t, uint16_t>, IeeeAddr>> published_nodes_;
  std::size_t tag_count_ = 0;
  std::vector<GatewayState> gateways_;
  std::shared_ptr<const std::vector<GatewayState>> published_gateways_;
  uint16_t standby_usb_id_ = 0;
  uint64_t next_order_ = 1;
  bool dirty_ = true;
  bool gateways_dirty_ = true;
  uint64_t version_ = 0;
  // Keys, possibly repeated; made unique by TakeChanges.
  std::vector<uint64_t> changed_tags_;
  std::vector<uint64_t> removed_tags_;
  std::vector<uint64_t> shop_tags_;
  bool changed_gateways_ = false;

  mutable std::mutex published_mutex_;
  std::shared_ptr<const InventoryState> published_;
};

}  // namespace shelvane
