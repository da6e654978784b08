// The steps most operations open and close with: the gateway and node their
// IDs name, a new table entry, the run of nodes a batch covers, and the
// refusals the operator is told of when one of them fails.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "link/context.h"

namespace shelvane {

// Each operation keeps the wording its operators know for a gateway ID that
// is not in the table.
enum class MissingGateway : uint8_t {
  kCantFind,       // "Can't find a gateway ID = 0x0001"
  kCantFindComma,  // "Can't find a gateway, ID = 0x0001"
  kInvalid,        // "Invalid Gateway ID = 0x0001"
};

// Where a refusal goes: a message box, or a line of the interaction pane.
enum class Tell : uint8_t { kBox, kLine };

// The gateway `gw_id` names, or null once the operator has been told.
GatewayEntry* GatewayOrTell(Context& ctx, uint16_t gw_id, MissingGateway wording,
                            Tell tell = Tell::kBox);

// "Can't find a node, ID = 0x0001"
std::string MissingNodeText(uint16_t node_id);

// The node `node_id` names on `gateway`, or null once the operator has been told.
NodeEntry* NodeOrTell(Context& ctx, GatewayEntry& gateway, uint16_t node_id,
                      Tell tell = Tell::kBox);

// Tells the operator that `gateway` did not take a command; returns kStatusDongle.
int NotAnswering(Context& ctx, const GatewayEntry& gateway);

// A new, empty table entry, or null once the box `text` has told the
// operator that memory ran out.
template <typename Entry>
std::unique_ptr<Entry> NewEntryOrTell(Context& ctx, const char* text) {
  try {
    return std::make_unique<Entry>();
  } catch (const std::bad_alloc&) {
    ctx.log.ShowMessage(text);
    return nullptr;
  }
}

struct NodeRun {
  uint16_t first_node_id;
  int32_t count;
};

// The nodes a batch covers: the whole table from ID 1 when `all`, else the
// operator's run, whose count must not exceed the table. Empty once the
// operator has been told that it does.
std::optional<NodeRun> RunOrTell(Context& ctx, const GatewayEntry& gateway, bool all,
                                 NodeRun asked);

}  // namespace shelvane
