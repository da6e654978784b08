// "Send label..." of the "Tags" window: built only where labels are drawn.
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "inventory/tag_inventory.h"
// clang-format on
#include <QFile>
#include <string>

#include "base/status.h"
#include "base/text.h"
#include "host/host.h"
#include "picture/screen_picture.h"
#include "picture/screens.h"
#include "picture_qt/label_setup.h"
#include "ui/qt/tags_window.h"

namespace shelvane {
namespace {

// What a label's {fields} are filled from: the tag's label name as {name}
// and its product fields, as the server's labels have them.
LabelFields ShopFieldsOf(const TagState* tag) {
  LabelFields fields;
  if (tag == nullptr) return fields;
  if (!tag->label_name.empty()) fields["name"] = tag->label_name;
  for (const auto& [key, value] : tag->product) fields[key] = value;
  return fields;
}

}  // namespace

void TagsWindow::SendLabel() {
  SendChosen(template_chooser_, "label", [this](Context& ctx, const ChosenSend& send) {
    const std::string& file = send.file;
    QFile in(send.chosen);
    if (!in.open(QIODevice::ReadOnly)) {
      ctx.log.ShowMessage("Can't read the template " + file);
      return kStatusOk;
    }
    const QByteArray text = in.readAll();
    std::string error;
    LabelTemplate label;
    if (!ParseLabelTemplate(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                            label, error)) {
      ctx.log.ShowMessage("Can't use the template " + file + ": " + error);
      return kStatusOk;
    }
    if (fonts_ == nullptr) {
      fonts_ = LoadLabelFonts("", error);
      if (fonts_ == nullptr) {
        ctx.log.ShowMessage("Can't draw labels: " + error);
        return kStatusOk;
      }
    }
    const LabelTools tools = LabelToolsWith(*fonts_);
    // Every label is drawn before any is sent: one that cannot be drawn
    // stops the whole send.
    std::vector<GatewayNodeFrame> frames;
    for (const Selected& tag : send.tags) {
      const NodeEntry* node = NodeOf(ctx.registry, tag);
      if (node == nullptr) continue;  // not admitted
      LabelOverrides overrides;
      overrides.screen = ScreenNameOf(node->screen_type);
      RenderedLabel rendered;
      if (!RenderLabel(label, ShopFieldsOf(inventory_.Current(node->ieee_addr)), overrides, tools,
                       rendered, error)) {
        ctx.log.ShowMessage("Can't draw the label of Node(0x" + Hex4(tag.node_id) +
                            ") with the template " + file + ": " + error);
        return kStatusOk;
      }
      frames.push_back({tag.gw_id,
                        {tag.node_id, std::make_shared<const std::vector<uint8_t>>(
                                          FrameOf(rendered.picture, rendered.geometry))}});
    }
    return Deliver(ctx, frames);
  });
}

}  // namespace shelvane
