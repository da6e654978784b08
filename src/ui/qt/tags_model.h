// The "Tags" table's model: one row per tag of the inventory's latest
// snapshot. A new snapshot that keeps the same tags tells the views only of
// the rows whose tag changed; tags coming or going reset the model.
#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <functional>
#include <memory>
#include <vector>

#include "inventory/tag_state.h"

namespace shelvane {

// tag_inventory.h is not included here: Qt's `slots` keyword would rewrite
// a member of it. The sources include it before any Qt header.
class InventoryState;
class TagInventory;

// Milliseconds since 1970 from the system clock.
WallMs WallNowMs();

class TagsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column : int {
    kIeee,
    kGateway,
    kNode,
    kScreen,
    kPicture,
    kUpdate,
    kBattery,
    kLastSeen,
    kHealth,
    kColumnCount
  };
  // The value a column sorts by (numbers as numbers, times as times).
  static constexpr int kSortRole = Qt::UserRole;
  // A row's health flags, as TagHealth bits: 1 silent, 2 low battery,
  // 4 update failed, 8 given up; 0 for a healthy tag.
  static constexpr int kHealthRole = Qt::UserRole + 1;

  using WallClock = std::function<WallMs()>;
  explicit TagsModel(WallClock now, QObject* parent = nullptr);

  // Shows `state`. Returns the rows told as changed (all of them after a
  // reset), for the curious.
  int Show(std::shared_ptr<const InventoryState> state);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const TagState* tag(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  const InventoryState* state() const { return state_.get(); }

 private:
  QPixmap Picture(const TagState& tag) const;

  WallClock now_;
  std::shared_ptr<const InventoryState> state_;
  std::vector<const TagState*> rows_;
  // Pictures of the rows seen lately, by the tag state they were made from.
  mutable QCache<const TagState*, QPixmap> pictures_{512};
};

// Sorting and filtering by text (address, gateway, node, health) and health.
class TagsFilter final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  enum class Health { kAll, kOk, kNotOk, kSilent, kLowBattery, kUpdateFailed, kGivenUp };
  explicit TagsFilter(QObject* parent = nullptr);
  void SetText(const QString& text);
  void SetHealth(Health health);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QString text_;
  Health health_ = Health::kAll;
};

}  // namespace shelvane
