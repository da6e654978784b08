// picture-tag, label-tag and deliver.
#include "cli/tag_content_verbs.h"

#include <map>

#include "cli/file_bytes.h"
#include "operations/tag_content_operations.h"
#include "picture/screen_picture.h"
#include "picture/screens.h"
#include "picture_qt/label_setup.h"
#include "picture_qt/qt_picture_reader.h"
#include "ui/field_reading.h"

namespace shelvane {
namespace {

// A dialog-style integer field: the key's text, or `initial` when not given.
bool ReadField(const ScriptLine& line, std::string_view key, const char* initial, IntReading& out) {
  // The default goes in as text through the same ReadInteger, so a written and an omitted field
  // are read by the same rules.
  out = ReadInteger(line.Get(key).value_or(initial));
  return out.valid;
}

}  // namespace

// Finds the registry entry of the node that gateway= and node= name. A null result has already
// been shown to the operator, so callers just return. gw_id is set once both fields read as
// integers, even if the lookup then fails, so it is meaningful only with a non-null result. The
// entry belongs to the registry, not to the caller.
const NodeEntry* TagContentVerbs::NodeOf(Context& ctx, const ScriptLine& line, uint16_t& gw_id) {
  IntReading gateway_field, node_field;
  if (!ReadField(line, "gateway", "1", gateway_field) ||
      !ReadField(line, "node", "1", node_field)) {
    ctx.log.ShowMessage("Error Input!");
    return nullptr;
  }
  gw_id = Cut16(gateway_field);
  const uint16_t node_id = Cut16(node_field);
  GatewayEntry* gateway = FindGateway(ctx.registry, gw_id);
  if (gateway == nullptr) {
    ctx.log.ShowMessage("Can't find a gateway, ID = 0x" + Hex4(gw_id));
    return nullptr;
  }
  const NodeEntry* node = FindNode(*gateway, node_id);
  if (node == nullptr) {
    ctx.log.ShowMessage("Can't find a node, ID = 0x" + Hex4(node_id));
    return nullptr;
  }
  return node;
}

// Keeps at most one frame for each gateway and node until Deliver takes them. A later picture
// replaces the earlier one in its old place: lines for nodes 3, 5 and 3 leave node 3 with its
// second frame, then node 5.
void TagContentVerbs::Collect(uint16_t gw_id, uint16_t node_id, std::vector<uint8_t> frame) {
  // The bytes are shared and const, so copying a pending entry copies a pointer and not the frame.
  auto frame_bytes = std::make_shared<const std::vector<uint8_t>>(std::move(frame));
  for (GatewayNodeFrame& p : pending_) {
    if (p.gw_id == gw_id && p.tag.node_id == node_id) {
      p.tag.frame = std::move(frame_bytes);
      return;
    }
  }
  pending_.push_back({gw_id, NodeFrame{node_id, std::move(frame_bytes)}});
}

// Checks the choices, then the node, then its screen, and reads the picture last, so a mistake in
// the line is reported without opening the file. Every early return comes before Collect and
// leaves a frame pending from an earlier line in place.
void TagContentVerbs::PictureTag(Context& ctx, const ScriptLine& line) {
  PictureChoices choices;
  const std::string dither = line.Get("dither").value_or("threshold");
  const std::string fit = line.Get("fit").value_or("scale");
  const auto mode = ParseDitherMode(dither);
  const auto fitting = ParseFit(fit);
  if (!mode || !fitting) {
    // When both words are unknown, only the dither is reported.
    ctx.log.ShowMessage(!mode ? "picture-tag: unknown dither " + dither
                              : "picture-tag: fit takes crop, scale or stretch, not " + fit);
    return;
  }
  choices.dither = *mode;
  choices.fit = *fitting;
  uint16_t gw_id = 0;
  const NodeEntry* node = NodeOf(ctx, line, gw_id);
  if (node == nullptr) return;
  std::string error;
  // The size comes from the screen type of the node itself, so the same file can give different
  // frames for different tags.
  const auto geometry = PictureGeometry(ScreenNameOf(node->screen_type), error);
  if (!geometry) {
    ctx.log.ShowMessage("picture-tag: " + error);
    return;
  }
  const std::string file = line.Get("file").value_or("");
  RgbRaster source;
  if (!ReadAnyPicture(file, source, error)) {
    ctx.log.ShowMessage("Can't read the picture " + file + ": " + error);
    return;
  }
  Collect(gw_id, node->node_id, FrameOf(PictureForScreen(source, choices, *geometry), *geometry));
}

void TagContentVerbs::LabelTag(Context& ctx, const ScriptLine& line) {
  uint16_t gw_id = 0;
  const NodeEntry* node = NodeOf(ctx, line, gw_id);
  if (node == nullptr) return;
  const std::string template_file = line.Get("template").value_or("");
  std::string text, error;
  LabelTemplate label;
  if (!ReadFileBytes(template_file, text)) {
    ctx.log.ShowMessage("label-tag: cannot read the template " + template_file);
    return;
  }
  if (!ParseLabelTemplate(text, label, error)) {
    ctx.log.ShowMessage("label-tag: " + error);
    return;
  }
  // fields= is inline JSON when it starts with a brace, else a file.
  LabelFields fields;
  // Without fields= the text is "{}", which starts with a brace and therefore counts as inline
  // JSON, so no file is read.
  const std::string given = line.Get("fields").value_or("{}");
  std::string fields_text = given;
  // The empty test has to come first, because front() on an empty string is undefined.
  if (given.empty() || given.front() != '{') {
    if (!ReadFileBytes(given, fields_text)) {
      ctx.log.ShowMessage("label-tag: cannot read the fields " + given);
      return;
    }
  }
  if (!ParseLabelFields(fields_text, fields, error)) {
    ctx.log.ShowMessage("label-tag: " + error);
    return;
  }
  // Loaded by the first label-tag that gets this far and kept for later lines. A failed load
  // leaves the pointer null, so the next label-tag tries again.
  if (!fonts_) {
    fonts_ = LoadLabelFonts("", error);
    if (!fonts_) {
      ctx.log.ShowMessage("label-tag: " + error);
      return;
    }
  }
  LabelOverrides overrides;
  // The screen is taken from the node, where the render command takes it from --screen.
  overrides.screen = ScreenNameOf(node->screen_type);
  RenderedLabel rendered;
  if (!RenderLabel(label, fields, overrides, LabelToolsWith(*fonts_), rendered, error)) {
    ctx.log.ShowMessage("label-tag: " + error);
    return;
  }
  Collect(gw_id, node->node_id, FrameOf(rendered.picture, rendered.geometry));
}

void TagContentVerbs::Deliver(Context& ctx, const ScriptLine& line) {
  IntReading delay;
  // Checked before the pending frames are taken, so a bad delay= leaves them for a later deliver
  // line.
  if (!ReadField(line, "delay", "0", delay)) {
    ctx.log.ShowMessage("Error Input!");
    return;
  }
  if (pending_.empty()) {
    ctx.log.ShowMessage("deliver: no picture-tag or label-tag line to deliver");
    return;
  }
  // One batch a gateway, in the order the gateways were first named.
  const std::vector<GatewayNodeFrame> taken = std::move(pending_);
  // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
  // Doing it before the delivery also means that an exception there cannot leave these frames
  // queued for the next deliver.
  pending_.clear();
  DeliverTagFramesPerGateway(ctx, taken, Whole32(delay), shown_);
}

}  // namespace shelvane
