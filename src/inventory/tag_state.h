// What the inventory knows of one tag and one gateway, and the health of a tag
// read from it. Plain values: a snapshot hands them to readers on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ids.h"
#include "base/network_events.h"
#include "base/settings.h"
#include "base/sha256.h"

namespace shelvane {

// Times are milliseconds since 1970-01-01 UTC; 0 means never.
using WallMs = int64_t;

enum class UpdateState : uint8_t { kNone = 0, kPending, kDelivered, kFailed, kGivenUp };

// "pending", "delivered", "failed", "given up"; "none" before any update.
const char* UpdateStateText(UpdateState state);

struct TagState {
  IeeeAddr ieee{};
  uint16_t gw_id = 0;
  uint16_t node_id = 0;
  uint8_t screen_type = 0;
  // In a gateway's node table. A tag removed from its table stays in the
  // inventory only while it carries shop fields.
  bool admitted = false;
  // Arrival order in its gateway's node table, for rebuilding the table.
  uint64_t table_order = 0;

  // What it shows now: the last frame (or customised data) delivered to it.
  ContentKind shown_kind = ContentKind::kImage;
  SharedBytes shown;
  Sha256Digest shown_sha256{};
  WallMs shown_ms = 0;

  UpdateState update = UpdateState::kNone;
  WallMs update_ms = 0;
  int32_t update_retries = 0;

  // The last node data report.
  std::optional<int32_t> battery_mv;
  std::optional<uint32_t> tag_clock;  // the tag's 32 kHz tick
  WallMs node_data_ms = 0;

  WallMs last_seen_ms = 0;  // admission or any report that names it
  std::optional<uint8_t> statistic;
  WallMs statistic_ms = 0;

  // Shop fields, used by label templates.
  std::string label_name;
  std::map<std::string, std::string> product;

  bool HasShopFields() const { return !label_name.empty() || !product.empty(); }
};

struct Failover {
  WallMs at_ms = 0;
  uint16_t from_usb_id = 0;
  uint16_t to_usb_id = 0;
};

struct GatewayState {
  uint16_t gw_id = 0;
  uint16_t pan_id = 0;
  uint8_t channel = 0;
  uint16_t usb_id = 0;
  bool present = true;
  WallMs lost_ms = 0;  // when it was last found lost
  // Arrival order in the gateway table.
  uint64_t table_order = 0;
  std::vector<Failover> failovers;  // the latest kMaxFailoversKept, oldest first
};

inline constexpr std::size_t kMaxFailoversKept = 32;

struct HealthSettings {
  WallMs silent_after_ms = 24LL * 60 * 60 * 1000;
  int32_t low_battery_mv = 2400;
};

// The health thresholds that a program was started with.
inline HealthSettings HealthSettingsOf(const Settings& settings) {
  return {settings.silent_after_ms, settings.low_battery_mv};
}

struct TagHealth {
  bool silent = false;
  bool low_battery = false;
  bool update_failed = false;
  bool given_up = false;
  bool Ok() const { return !silent && !low_battery && !update_failed && !given_up; }
};

// Only a tag in a node table can be silent.
TagHealth HealthOf(const TagState& tag, WallMs now_ms, const HealthSettings& settings);

// "silent, low battery, update failed, given up" (those that hold), or "ok".
std::string HealthText(const TagHealth& health);

}  // namespace shelvane
