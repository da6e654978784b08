// The verb table: the operator's dialogs and buttons, the running of time, and
// the simulator's hooks.
#include "cli/verbs.h"

namespace shelvane {
namespace {

constexpr ValueKind kField = ValueKind::kField;
constexpr ValueKind kFlag = ValueKind::kFlag;
constexpr ValueKind kNumber = ValueKind::kNumber;
constexpr ValueKind kUsbId = ValueKind::kUsbId;

const std::vector<VerbSpec>& Verbs() {
  static const std::vector<VerbSpec> verbs = {
      {"add-gateway",
       {{"gateway", kField, false},
        {"pan", kField, false},
        {"channel", kField, false},
        {"usb", kField, false},
        {"second", kField, false}}},
      {"remove-gateway", {{"gateway", kField, false}}},
      {"add-node",
       {{"ieee", kField, false},
        {"number", kField, false},
        {"screen", kField, false},
        {"gateway", kField, false}}},
      {"remove-node",
       {{"gateway", kField, false}, {"node", kField, false}, {"number", kField, false}}},
      {"immigrate-node", {{"from", kField, false}, {"node", kField, false}, {"to", kField, false}}},
      {"open-picture", {{"file", kField, true}}},
      {"threshold", {{"value", kNumber, true}}},
      {"refresh-tag",
       {{"gateway", kField, false},
        {"node", kField, false},
        {"number", kField, false},
        {"image", kField, false},
        {"delay", kField, false},
        {"all", kFlag, false}}},
      {"send-data",
       {{"data", kField, false},
        {"gateway", kField, false},
        {"node", kField, false},
        {"number", kField, false},
        {"broadcast", kFlag, false}}},
      {"purge-data", {{"gateway", kField, false}, {"node", kField, false}}},
      {"node-table", {{"pan", kField, false}}},
      {"change-channel", {{"gateway", kField, false}, {"channel", kField, false}}},
      {"node-statistic", {{"gateway", kField, false}}},
      {"recover-pan", {{"pan", kField, false}, {"usb", kField, false}}},
      {"show-pan", {}},
      {"adding-node-table", {}},
      {"auto-channel", {}},
      {"manual-channel", {}},
      // Each tag its own content, collected line by line and sent in one batch.
      {"picture-tag",
       {{"file", kField, true},
        {"gateway", kField, false},
        {"node", kField, false},
        {"dither", kField, false},
        {"fit", kField, false}}},
      {"label-tag",
       {{"template", kField, true},
        {"fields", kField, false},
        {"gateway", kField, false},
        {"node", kField, false}}},
      {"deliver", {{"delay", kField, false}}},
      {"run", {{"ms", kNumber, true}}},
      // The simulator's hooks. A missing usb= means the primary dongle CC01.
      {"sim-attach", {{"usb", kUsbId, true}}},
      {"sim-detach", {{"usb", kUsbId, true}}},
      {"sim-report-usb-id", {{"usb", kUsbId, false}, {"as", kUsbId, true}}},
      {"sim-refuse-parameters", {{"usb", kUsbId, false}, {"count", kNumber, true}}},
      {"sim-refuse",
       {{"usb", kUsbId, false}, {"command", ValueKind::kParameter, true}, {"on", kFlag, false}}},
      {"sim-fail-deliveries", {{"usb", kUsbId, false}, {"count", kNumber, true}}},
      {"sim-fail-node",
       {{"usb", kUsbId, false}, {"node", kNumber, true}, {"count", kNumber, true}}},
      {"sim-failure-rate", {{"usb", kUsbId, false}, {"percent", kNumber, true}}},
      {"sim-inject", {{"usb", kUsbId, false}, {"report", ValueKind::kBytes, true}}},
      {"sim-stall",
       {{"usb", kUsbId, false}, {"upstream", kFlag, false}, {"downstream", kFlag, false}}},
      {"sim-node-data", {{"usb", kUsbId, false}, {"period", kNumber, true}}},
      {"sim-node-statistic",
       {{"usb", kUsbId, false}, {"node", kNumber, true}, {"value", kNumber, true}}},
      {"sim-add-tag",
       {{"ieee", ValueKind::kIeee, true}, {"screen", kNumber, false}, {"usb", kUsbId, false}}},
      {"sim-out-of-range", {{"ieee", ValueKind::kIeee, true}, {"usb", kUsbId, false}}},
  };
  return verbs;
}

}  // namespace

const KeySpec* VerbSpec::Key(std::string_view name) const {
  for (const KeySpec& key : keys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

const VerbSpec* FindVerb(std::string_view verb) {
  for (const VerbSpec& entry : Verbs()) {
    if (entry.verb == verb) return &entry;
  }
  return nullptr;
}

}  // namespace shelvane
