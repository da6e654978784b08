// "Tags": every tag of the inventory in one sortable, filterable table that
// follows the network as it goes.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "ui/qt/tags_model.h"

namespace shelvane {

inline constexpr int kTagsRefreshMs = 500;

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
  QTimer* timer_ = nullptr;
  bool columns_changed_ = false;
};

}  // namespace shelvane
