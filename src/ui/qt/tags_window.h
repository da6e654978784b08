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
#include <vector>

#include "ui/qt/tags_model.h"

namespace shelvane {

class Host;

inline constexpr int kTagsRefreshMs = 500;

// A file-open dialog over `parent`; an empty text when the operator cancels.
using TagsFileChooser = std::function<QString(QWidget* parent)>;
// The file-open dialog for a picture, "*.bmp", "*.jpg" or "*.png".
QString ChooseTagsPicture(QWidget* parent);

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
  // "Send picture..." runs through `host`'s operator actions, asking for the
  // file with `chooser`; without it the button stays disabled.
  void SetSending(Host& host, TagsFileChooser chooser);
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
  QTimer* timer_ = nullptr;
  Host* host_ = nullptr;
  TagsFileChooser chooser_;
  bool columns_changed_ = false;

  void SelectionChanged();
};

}  // namespace shelvane
