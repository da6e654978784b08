// TForm1, the main window: the operation buttons, the Auto/Manual channel
// switch, "Restart", the four log panes and Timer1 driving the poll cycle.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "host/host.h"
#include "ui/qt/log_pane.h"
#include "ui/qt/qt_operator_log.h"
#include "ui/qt/run_progress_dialog.h"

namespace shelvane {

struct ButtonPlace;

// Starts a program detached; false when it could not be started.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
bool StartDetached(const QString& program, const QStringList& arguments);

inline constexpr int kPollIntervalMs = 20;

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  MainWindow(Host& host, QtOperatorLog& log, Launcher launcher = StartDetached);

  // Makes `button` open `dialog` (enable it and show it), then run `after`.
  void OpensDialog(const char* button, QWidget* dialog, std::function<void()> after = {});
  // The button of that object name; throws for a name it has none of.
  QPushButton* button(const char* name) const;
  LogPane* pane(Pane pane) const;
  QTimer* timer() const { return timer_; }
  // The progress of paced runs, whose waits hold the poll cycle off.
  void SetRunProgress(QtRunProgress* progress) { run_progress_ = progress; }

  // The start size of the client area; the panes grow with what the
  // operator adds to it, the buttons stay where they are.
  static constexpr QSize kStartSize{729, 514};
  // Runs when the operator closes the window, before it goes.
  void SetBeforeClose(std::function<void()> before_close) {
    before_close_ = std::move(before_close);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct PanePlace {
    QLabel* label = nullptr;
    QPoint label_at;
    QRect at;  // at the start size
  };
  void PlacePanes();
  QPushButton* AddButton(QWidget* parent, const ButtonPlace& place);
  // Makes the button list a table into the table pane, as one operator action.
  void ListsTable(const char* button, void (*list)(Context& ctx));
  void AddPane(Pane pane, const char* label_name, const char* caption, const char* list_name,
               int label_left, int label_top, int left, int top, int width, int height);
  void SetAutoChannel(bool on);
  void Restart();

  Host& host_;
  QtOperatorLog& log_;
  Launcher launcher_;
  std::array<LogPane*, 4> panes_{};
  std::array<PanePlace, 4> places_{};
  QTimer* timer_ = nullptr;
  QtRunProgress* run_progress_ = nullptr;
  std::function<void()> before_close_;
};

}  // namespace shelvane
