// Texts and health of a tag state.
#include "inventory/tag_state.h"

namespace shelvane {

const char* UpdateStateText(UpdateState state) {
  switch (state) {
    case UpdateState::kPending:
      return "pending";
    case UpdateState::kDelivered:
      return "delivered";
    case UpdateState::kFailed:
      return "failed";
    case UpdateState::kGivenUp:
      return "given up";
    // kNone shares the return after the switch, so a value outside the enumerators also reads
    // "none". There is no default label, so compilers that check enum switches can point out an
    // unhandled enumerator.
    case UpdateState::kNone:
      break;
  }
  return "none";
}

TagHealth HealthOf(const TagState& tag, WallMs now_ms, const HealthSettings& settings) {
  TagHealth health;
  // The limit itself still counts as heard: with the default 86,400,000 ms, silence starts one
  // millisecond later.
  health.silent = tag.admitted && now_ms - tag.last_seen_ms > settings.silent_after_ms;
  // A tag without a battery reading is not low; at the default 2400, 2399 is.
  health.low_battery = tag.battery_mv.has_value() && *tag.battery_mv < settings.low_battery_mv;
  health.update_failed = tag.update == UpdateState::kFailed;
  health.given_up = tag.update == UpdateState::kGivenUp;
  return health;
}

std::string HealthText(const TagHealth& health) {
  std::string text;
  const auto add = [&text](bool holds, const char* name) {
    if (!holds) return;
    if (!text.empty()) text += ", ";
    text += name;
  };
  add(health.silent, "silent");
  add(health.low_battery, "low battery");
  add(health.update_failed, "update failed");
  add(health.given_up, "given up");
  return text.empty() ? "ok" : text;
}

}  // namespace shelvane
