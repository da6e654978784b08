// The published snapshot and its JSON form.
#include "server/network_state.h"

#include <cctype>

#include "base/text.h"

namespace shelvane {

// Holds one immutable picture of the gateways and tags and renders it as JSON. A new
// NetworkSnapshot is built aside and handed to PublishedState::Set; readers fetch it with Get and
// can use it without a lock, as only the two cached texts are filled in later, each under its own
// once_flag. by_ieee_ holds indexes into tags_, and for a repeated address the first tag is the
// one found.
NetworkSnapshot::NetworkSnapshot(uint64_t version, std::vector<GatewayRecord> gateways,
                                 std::vector<TagRecord> tags)
    : version_(version), gateways_(std::move(gateways)), tags_(std::move(tags)) {
  for (std::size_t i = 0; i < tags_.size(); ++i) by_ieee_.emplace(tags_[i].ieee, i);
}

const TagRecord* NetworkSnapshot::FindTag(const IeeeAddr& ieee) const {
  const auto it = by_ieee_.find(ieee);
  return it == by_ieee_.end() ? nullptr : &tags_[it->second];
}

// Rendered on the first call and kept; threads that call meanwhile wait for that one rendering.
// The reference is valid only as long as the snapshot lives.
const std::string& NetworkSnapshot::GatewaysText() const {
  std::call_once(gateways_once_, [this] {
    nlohmann::json list = nlohmann::json::array();
    for (const GatewayRecord& gateway : gateways_) list.push_back(GatewayJson(gateway));
    gateways_text_ = list.dump();
  });
  return gateways_text_;
}

const std::string& NetworkSnapshot::TagsText() const {
  std::call_once(tags_once_, [this] {
    // Tag by tag into one text: the whole list as one JSON value would take
    // several times the memory for a shop of thousands of tags.
    std::string text = "[";
    // The commas go before each tag but the first, so no tags give "[]" and two give
    // "[{...},{...}]".
    for (std::size_t i = 0; i < tags_.size(); ++i) {
      if (i != 0) text += ',';
      text += TagJson(tags_[i]).dump();
    }
    text += ']';
    tags_text_ = std::move(text);
  });
  return tags_text_;
}

// Starts with an empty snapshot of version 0, so that Get has one to return before the first Set.
PublishedState::PublishedState()
    : snapshot_(std::make_shared<const NetworkSnapshot>(0, std::vector<GatewayRecord>{},
                                                        std::vector<TagRecord>{})) {}

// The lock covers only the copy of the pointer. A reader keeps its snapshot alive through that
// copy, even after Set has put a newer one in place.
std::shared_ptr<const NetworkSnapshot> PublishedState::Get() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

void PublishedState::Set(std::shared_ptr<const NetworkSnapshot> snapshot) {
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(snapshot);
}

// A second_usb_id of 0 is written as null, any other value as text like usb_id.
nlohmann::json GatewayJson(const GatewayRecord& gateway) {
  return {
      {"gateway_id", gateway.gw_id},
      {"pan_id", gateway.pan_id},
      {"channel", gateway.channel},
      {"usb_id", Hex4(gateway.usb_id)},
      {"second_usb_id", gateway.second_usb_id == 0 ? nlohmann::json(nullptr)
                                                   : nlohmann::json(Hex4(gateway.second_usb_id))},
      {"present", gateway.present},
      {"nodes", gateway.nodes}};
}

// Unknown values keep their keys and become null: content that is not set, a battery level never
// given, an empty last_seen.
nlohmann::json TagJson(const TagRecord& tag) {
  nlohmann::json content = nullptr;
  if (tag.content) {
    content = {{"sha256", tag.content->sha256},
               {"state", tag.content->state},
               {"retries", tag.content->retries},
               {"updated", tag.content->updated}};
  }
  return {{"ieee", IeeeText(tag.ieee)},
          {"gateway_id", tag.gw_id},
          {"node_id", tag.node_id},
          {"screen", ScreenText(tag.screen_type)},
          {"name", tag.name},
          {"fields", tag.fields},
          {"battery_mv", tag.battery_mv ? nlohmann::json(*tag.battery_mv) : nlohmann::json()},
          {"last_seen", tag.last_seen.empty() ? nlohmann::json() : nlohmann::json(tag.last_seen)},
          {"health", tag.health},
          {"content", content}};
}

const char* ScreenText(uint8_t screen_type) {
  static constexpr const char* kTexts[] = {"2.1", "2.9", "4.2", "7.9"};
  return screen_type < 4 ? kTexts[screen_type] : "2.9";
}

std::string IeeeText(const IeeeAddr& ieee) {
  return AddressDigits(ieee);
}

std::optional<IeeeAddr> ParseIeee(std::string_view text) {
  IeeeAddr addr{};
  // Text that does not parse gives nullopt, so a half-filled address never gets out.
  if (!ParseAddressDigits(text, addr)) return std::nullopt;
  return addr;
}

}  // namespace shelvane
