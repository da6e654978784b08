// The label update batch: announcements 200 ms apart, data requests answered
// by writing dongle memory, results counted and failures retried.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/sha256.h"
#include "link/context.h"
#include "reports/report_frame.h"

namespace shelvane {

// False when the gateway did not take an announcement: the run stopped there,
// and the caller tells the operator that the gateway does not answer.
bool StartLabelUpdate(Context& ctx, GatewayEntry& gateway, int32_t image_id, uint16_t first_node_id,
                      int32_t count, int32_t delay_ms);
bool StartCustDataUpdate(Context& ctx, GatewayEntry& gateway, uint16_t first_node_id, int32_t count,
                         const CustomData& data, uint16_t length);

// One tag's own content in a per-tag batch: its frame, packed for its screen.
struct NodeFrame {
  uint16_t node_id = 0;
  CustomData frame;
};

// The SHA-256 of the frame a node shows, if known (the tag inventory knows).
using ShownFrameDigest =
    std::function<std::optional<Sha256Digest>(const GatewayEntry& gateway, const NodeEntry& node)>;

// A label update batch over the nodes of `tags`, each announced as an image
// with its own frame: the pacing, the counting, the retries, the hops and the
// texts are those of StartLabelUpdate, the start line counting every entry.
// A node whose frame has the digest `shown` gives is skipped with a line, as
// is one whose frame is not of its screen's size; a skipped node is not
// announced and not waited for. False as for StartLabelUpdate.
bool StartTagFramesUpdate(Context& ctx, GatewayEntry& gateway, std::span<const NodeFrame> tags,
                          int32_t delay_ms, const ShownFrameDigest& shown = {});

// False when the report's node is not in the gateway's Node Table. A node
// that fails settings.give_up_after_failures times in one batch is given up:
// it is not retried again and counts as ended.
bool HandleDataRequest(Context& ctx, GatewayEntry& gateway, const ReportFrame& frame);
bool HandleDataResult(Context& ctx, GatewayEntry& gateway, const ReportFrame& frame);

// Next channel of 0, 5, ..., 80. 0 after a successful hop, 3 when refused.
int HopChannel(Context& ctx, GatewayEntry& gateway);

}  // namespace shelvane
