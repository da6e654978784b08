// A log pane's view: selection, copy to the clipboard, save to a text file.
#include "ui/qt/log_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace shelvane {

LogPane::LogPane(LineModel& model, QWidget* parent) : QListView(parent), model_(model) {
  setModel(&model_);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void LogPane::SelectLastLine() {
  const int rows = model_.rowCount();
  if (rows == 0) return;
  const QModelIndex last = model_.index(rows - 1);
  selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
  scrollTo(last);
}

QString LogPane::SelectedText() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  QStringList lines;
  for (int row : rows) lines << model_.line(row);
  return lines.join('\n');
}

void LogPane::CopySelection() const {
  QApplication::clipboard()->setText(SelectedText());
}

bool LogPane::SaveToFile(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
  QTextStream out(&file);
  for (int row = 0; row < model_.rowCount(); ++row) out << model_.line(row) << '\n';
  out.flush();
  return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

void LogPane::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void LogPane::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("Copy"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(selectionModel()->hasSelection());
  QAction* save = menu.addAction(tr("Save to file..."));
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == copy) CopySelection();
  if (chosen == save) AskAndSave();
}

void LogPane::AskAndSave() {
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Save pane"), QString(), tr("Text files (*.txt)"));
  if (path.isEmpty()) return;
  if (!SaveToFile(path)) {
    // Shown directly: this is about the operator's file, not the network.
    QMessageBox::warning(this, tr("Save pane"), tr("Cannot write %1").arg(path));
  }
}

}  // namespace shelvane
