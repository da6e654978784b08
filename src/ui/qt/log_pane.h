// One log pane on screen: a view over its LineModel with rows of one height,
// so that appending, selecting the last line and scrolling cost the same at
// any length; copy (Ctrl+C) and "Save to file..." for the operator.
#pragma once

#include <QAbstractItemView>
#include <QHash>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include "ui/qt/line_model.h"

namespace shelvane {

class LogPane final : public QAbstractItemView {
  Q_OBJECT

 public:
  LogPane(LineModel& model, QWidget* parent);

  // Makes the last line the current, selected one and scrolls it into view;
  // nothing happens on an empty pane.
  void SelectLastLine();
  // The selected lines in pane order, one per line.
  QString SelectedText() const;
  void CopySelection() const;
  // Writes every line of the pane; false when the file cannot be written.
  bool SaveToFile(const QString& path) const;

  int row_height() const { return row_height_; }
  // The width of the widest line seen, margins included.
  int content_width() const { return content_width_; }

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 protected slots:
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void reset() override;

 private:
  void AskAndSave();
  // The scroll bars and line widths follow the model once per event-loop
  // turn, or at once when a scroll needs them.
  void ScheduleLayout();
  void LayoutNow();
  int FirstVisibleRow() const;
  // The width of a line, margins included.
  int LineWidth(const QString& line) const;
  const QPixmap& RenderedRow(const QString& line, bool selected, QPalette::ColorGroup group) const;
  void MeasureFont();
  int VisibleRows() const;

  LineModel& model_;
  int row_height_ = 13;
  int text_margin_ = 3;
  mutable QHash<QString, int> widths_;
  mutable QHash<QString, QPixmap> rendered_;
  int content_width_ = 0;
  // Lines from this row on have not been measured yet.
  int unmeasured_from_ = 0;
  bool layout_pending_ = false;
};

}  // namespace shelvane
