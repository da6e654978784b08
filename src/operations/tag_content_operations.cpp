// Putting new content on tags: both operations check their arguments against
// the registry and hand the run to the label update batch.
#include "operations/tag_content_operations.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "link/senders.h"
#include "operations/operation_steps.h"
#include "reports/label_update.h"

namespace shelvane {
namespace {

constexpr uint32_t kImageIdLimit = 8;

}  // namespace

// The checks run from gateway to image to run, and each refusal tells the operator and has its own
// status. The batch is started only after all of them pass, so a refused call leaves no update
// running.
int RefreshTags(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count,
                int32_t image_id, int32_t delay_ms, bool all) {
  GatewayEntry* gateway = GatewayOrTell(ctx, gw_id, MissingGateway::kCantFindComma);
  if (gateway == nullptr) return kStatusNoGateway;
  // The cast lets one comparison refuse both ends: 0 to 7 pass, 8 fails, and -1 becomes 4294967295
  // and fails too.
  if (static_cast<uint32_t>(image_id) >= kImageIdLimit) {
    ctx.log.ShowMessage("Image id error!");
    return kStatusImageId;
  }
  const std::optional<NodeRun> run = RunOrTell(ctx, *gateway, all, {first_node_id, count});
  if (!run) return kStatusCountOverflow;
  if (!StartLabelUpdate(ctx, *gateway, image_id, run->first_node_id, run->count, delay_ms)) {
    return NotAnswering(ctx, *gateway);
  }
  return kStatusOk;
}

int SendCustomData(Context& ctx, uint16_t gw_id, uint16_t first_node_id, int32_t count,
                   const CustomData& data, uint16_t length, bool broadcast) {
  GatewayEntry* gateway = GatewayOrTell(ctx, gw_id, MissingGateway::kCantFindComma);
  // This operation reports an unknown gateway with a different status from RefreshTags, so callers
  // can't test both for the same value.
  if (gateway == nullptr) return kStatusNoGatewayAlt;
  // Tested before the broadcast flag is looked at.
  if (NodeOrTell(ctx, *gateway, first_node_id) == nullptr) return kStatusNoNode;
  // A broadcast takes the whole table from ID 1 and drops `first_node_id` and `count`, yet the
  // first node must still have been found above.
  const std::optional<NodeRun> run = RunOrTell(ctx, *gateway, broadcast, {first_node_id, count});
  if (!run) return kStatusCountOverflow;
  if (!StartCustDataUpdate(ctx, *gateway, run->first_node_id, run->count, data, length)) {
    return NotAnswering(ctx, *gateway);
  }
  return kStatusOk;
}

int DeliverTagFrames(Context& ctx, uint16_t gw_id, std::span<const NodeFrame> tags,
                     int32_t delay_ms, const ShownFrameDigest& shown) {
  GatewayEntry* gateway = GatewayOrTell(ctx, gw_id, MissingGateway::kCantFindComma);
  if (gateway == nullptr) return kStatusNoGateway;
  if (!StartTagFramesUpdate(ctx, *gateway, tags, delay_ms, shown))
    return NotAnswering(ctx, *gateway);
  return kStatusOk;
}

// Works in two passes: first the distinct gateways are collected, then `tags` is read again for
// each of them to build its batch. With no tags neither pass does anything and the result is
// kStatusOk.
int DeliverTagFramesPerGateway(Context& ctx, std::span<const GatewayNodeFrame> tags,
                               int32_t delay_ms, const ShownFrameDigest& shown) {
  std::vector<uint16_t> gateways;
  for (const GatewayNodeFrame& tag : tags) {
    // The linear search keeps the order of first appearance, which a sorted set would lose: tags
    // for gateways 2, 1, 2 give the batches 2, then 1.
    if (std::find(gateways.begin(), gateways.end(), tag.gw_id) == gateways.end()) {
      gateways.push_back(tag.gw_id);
    }
  }
  int status = kStatusOk;
  for (const uint16_t gw_id : gateways) {
    std::vector<NodeFrame> batch;
    for (const GatewayNodeFrame& tag : tags) {
      if (tag.gw_id == gw_id) batch.push_back(tag.tag);
    }
    const int result = DeliverTagFrames(ctx, gw_id, batch, delay_ms, shown);
    // A failure doesn't end the loop, so the remaining gateways still get their batches; only the
    // first failing status is kept.
    if (status == kStatusOk) status = result;
  }
  return status;
}

}  // namespace shelvane
