// The script verbs that give tags their own content through one batch:
// picture-tag and label-tag lines collect a frame for each node, made for the
// node's screen, and deliver starts the label update batch for them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/script.h"
#include "link/context.h"
#include "operations/tag_content_operations.h"
#include "picture/fonts.h"

namespace shelvane {

class TagContentVerbs {
 public:
  // The three verbs. What the runner cannot do is shown as a message box, as
  // a dialog would.
  void PictureTag(Context& ctx, const ScriptLine& line);
  void LabelTag(Context& ctx, const ScriptLine& line);
  void Deliver(Context& ctx, const ScriptLine& line);
  // What each node shows, so that deliver skips a tag showing its frame.
  void SetShownFrames(ShownFrameDigest shown) { shown_ = std::move(shown); }

 private:
  // The node a line names, with its gateway; none after a message box.
  const NodeEntry* NodeOf(Context& ctx, const ScriptLine& line, uint16_t& gw_id);
  void Collect(uint16_t gw_id, uint16_t node_id, std::vector<uint8_t> frame);

  std::vector<GatewayNodeFrame> pending_;  // in the order of the lines; a node once
  std::unique_ptr<Fonts> fonts_;           // loaded by the first label-tag
  ShownFrameDigest shown_;
};

}  // namespace shelvane
