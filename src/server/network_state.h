// What readers see of the network: the gateways and tags as the host thread
// last published them, immutable, so that a read never waits for the host.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/network_events.h"

namespace shelvane {

struct GatewayRecord {
  uint16_t gw_id = 0;
  uint16_t pan_id = 0;
  uint8_t channel = 0;
  uint16_t usb_id = 0;
  uint16_t second_usb_id = 0;  // 0: none
  bool present = false;
  int nodes = 0;
};

struct TagContentRecord {
  std::string sha256;  // of the frame or data, lower-case hex
  std::string state;   // "pending", "delivered", "failed", "given up"
  int retries = 0;
  std::string updated;  // ISO 8601 UTC
};

struct TagRecord {
  IeeeAddr ieee{};
  uint16_t gw_id = 0;
  uint16_t node_id = 0;
  uint8_t screen_type = 0;
  std::string name;
  nlohmann::json fields = nlohmann::json::object();
  std::optional<int32_t> battery_mv;
  std::string last_seen;  // empty: never
  std::vector<std::string> health;
  std::optional<TagContentRecord> content;
  // The last image frame delivered to the tag; null when none of ours was.
  SharedBytes shown_frame;
};

class NetworkSnapshot {
 public:
  NetworkSnapshot(uint64_t version, std::vector<GatewayRecord> gateways,
                  std::vector<TagRecord> tags);

  uint64_t version() const { return version_; }
  const std::vector<GatewayRecord>& gateways() const { return gateways_; }
  const std::vector<TagRecord>& tags() const { return tags_; }
  const TagRecord* FindTag(const IeeeAddr& ieee) const;

  // The JSON texts of the lists, made once per snapshot by the first reader.
  const std::string& GatewaysText() const;
  const std::string& TagsText() const;

 private:
  uint64_t version_;
  std::vector<GatewayRecord> gateways_;
  std::vector<TagRecord> tags_;
  std::map<IeeeAddr, std::size_t> by_ieee_;
  mutable std::once_flag gateways_once_;
  mutable std::string gateways_text_;
  mutable std::once_flag tags_once_;
  mutable std::string tags_text_;
};

// The published snapshot, swapped whole by the host thread.
class PublishedState {
 public:
  PublishedState();
  std::shared_ptr<const NetworkSnapshot> Get() const;
  void Set(std::shared_ptr<const NetworkSnapshot> snapshot);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const NetworkSnapshot> snapshot_;
};

nlohmann::json GatewayJson(const GatewayRecord& gateway);
nlohmann::json TagJson(const TagRecord& tag);

// "2.1", "2.9", "4.2", "7.9" for screen types 0 to 3.
const char* ScreenText(uint8_t screen_type);
// 16 upper-case digits; and the reading of 16 digits of either case.
std::string IeeeText(const IeeeAddr& ieee);
std::optional<IeeeAddr> ParseIeee(std::string_view text);

}  // namespace shelvane
