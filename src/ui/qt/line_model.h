// The lines of one log pane as a list model: appended at the end, the oldest
// dropped once the pane holds its cap, so that a busy pane stays cheap to show.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <deque>
#include <string_view>

namespace shelvane {

class LineModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit LineModel(int cap, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void Append(std::string_view text);
  int cap() const { return cap_; }
  const QString& line(int row) const { return lines_[static_cast<std::size_t>(row)]; }
  QStringList Lines() const;

 private:
  int cap_;
  std::deque<QString> lines_;
};

}  // namespace shelvane
