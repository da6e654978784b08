// "Tags": every tag of the inventory in one sortable, filterable table that
// follows the network as it goes.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/context.h"
#include "operations/tag_content_operations.h"
#include "ui/qt/tags_model.h"

namespace shelvane {

class Fonts;
class Host;

inline constexpr int kTagsRefreshMs = 500;

// A file-open dialog over `parent`; an empty text when the operator cancels.
using TagsFileChooser = std::function<QString(QWidget* parent)>;
// The file-open dialog for a picture, "*.bmp", "*.jpg" or "*.png".
QString ChooseTagsPicture(QWidget* parent);
// The file-open dialog for a label template, "*.json".
QString ChooseTagsTemplate(QWidget* parent);
// Why "Send label..." is not offered, in a build that draws no labels.
inline constexpr const char* kNoLabelsText =
    "This build draws no labels: FreeType, libzint or nlohmann-json was missing";

class TagsWindow final : public QWidget {
  Q_OBJECT

 public:
  TagsWindow(TagInventory& inventory, TagsModel::WallClock now, std::shared_ptr<QSettings> settings,
             QWidget* parent);

  // Shows the inventory's latest snapshot.
  void Refresh();
  TagsModel& model() { return model_; }
  TagsFilter& filter() { return filter_; }
  QTableView* table() const { return table_; }
  // Keeps the columns' widths and order, and the sort, once changed.
  void SaveColumns();
  // "Send picture..." and "Send label..." run through `host`'s operator
  // actions, asking for the picture with `picture_chooser` and the template
  // with `template_chooser`; without a host the buttons stay disabled.
  void SetSending(Host& host, TagsFileChooser picture_chooser,
                  TagsFileChooser template_chooser = ChooseTagsTemplate);
  // The selected tags' places, in the table's order.
  struct Selected {
    uint16_t gw_id = 0;
    uint16_t node_id = 0;
  };
  std::vector<Selected> SelectedTags() const;
  // The picture of a file the chooser names, made for each selected tag's own
  // screen, in one label update batch a gateway; tags showing it already are
  // skipped.
  void SendPicture();
  // The label template of a file the chooser names, drawn for each selected
  // tag's own screen with the tag's label name ({name}) and product fields,
  // in one label update batch a gateway; tags showing their label already
  // are skipped. A template, fonts or tag that cannot be drawn is told in a
  // box and nothing is sent. Only where labels are built.
  void SendLabel();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  TagInventory& inventory_;
  std::shared_ptr<QSettings> settings_;
  TagsModel model_;
  TagsFilter filter_;
  QLineEdit* text_ = nullptr;
  QComboBox* health_ = nullptr;
  QTableView* table_ = nullptr;
  QPushButton* send_picture_ = nullptr;
  QPushButton* send_label_ = nullptr;
  QTimer* timer_ = nullptr;
  Host* host_ = nullptr;
  TagsFileChooser picture_chooser_;
  TagsFileChooser template_chooser_;
  // Loaded by the first label sent (shared: its deleter comes with it).
  std::shared_ptr<const Fonts> fonts_;
  bool columns_changed_ = false;

  void SelectionChanged();
  // What a send goes on with: the selected tags and the file chosen (as
  // chosen, and as UTF-8 text).
  struct ChosenSend {
    std::vector<Selected> tags;
    QString chosen;
    std::string file;
  };
  // The opening both sends share: with a host, a selected tag and a file that
  // `chooser` names, runs `send` as the operator action "Send WHAT FILE to N
  // tag(s)"; otherwise does nothing.
  void SendChosen(const TagsFileChooser& chooser, const std::string& what,
                  const std::function<int(Context&, const ChosenSend&)>& send);
  // The selected tag's node; none when it is not admitted (any more).
  static const NodeEntry* NodeOf(Registry& registry, const Selected& tag);
  // Each gateway's frames in one per-tag batch, in the order the gateways
  // first come; tags showing their frame already are skipped.
  int Deliver(Context& ctx, const std::vector<GatewayNodeFrame>& frames);
};

}  // namespace shelvane
