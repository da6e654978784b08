// One log pane on screen: a list view over its LineModel, with copy (Ctrl+C)
// and "Save to file..." for the operator.
#pragma once

#include <QListView>
#include <QString>

#include "ui/qt/line_model.h"

namespace shelvane {

class LogPane final : public QListView {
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

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void AskAndSave();

  LineModel& model_;
};

}  // namespace shelvane
