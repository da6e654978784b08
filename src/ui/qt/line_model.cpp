// The lines of one log pane, capped, oldest first.
#include "ui/qt/line_model.h"

namespace shelvane {

LineModel::LineModel(int cap, QObject* parent) : QAbstractListModel(parent), cap_(cap) {}

int LineModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LineModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return line(index.row());
  return {};
}

void LineModel::Append(std::string_view text) {
  if (cap_ <= 0) return;
  if (static_cast<int>(lines_.size()) >= cap_) {
    beginRemoveRows(QModelIndex(), 0, 0);
    lines_.pop_front();
    endRemoveRows();
  }
  const int row = static_cast<int>(lines_.size());
  beginInsertRows(QModelIndex(), row, row);
  // The logic's lines are byte strings of one byte per character.
  lines_.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  endInsertRows();
}

QStringList LineModel::Lines() const {
  return QStringList(lines_.begin(), lines_.end());
}

}  // namespace shelvane
