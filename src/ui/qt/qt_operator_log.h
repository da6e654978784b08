// The operator log of the windows: four capped line models for the panes,
// message boxes through a replaceable presenter, standard output to std::cout.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "base/operator_log.h"
#include "base/text.h"
#include "ui/qt/line_model.h"

namespace shelvane {

class LogPane;

inline constexpr int kPaneCap = 100000;
inline constexpr int kPanStatusCap = 20000;
// Message boxes open at once, nested through the event loop, before further
// texts go to the interaction log instead.
inline constexpr int kMaxOpenMessageBoxes = 8;
inline constexpr const char* kDivertedMessagePrefix = "[message] ";

// Shows one message and returns when it has been closed. The event loop runs
// meanwhile, so calls may nest.
using MessagePresenter = std::function<void(const QString& text)>;

// The real box: an application-modal QMessageBox with an OK button.
void ShowMessageBox(const QString& text);

class QtOperatorLog final : public OperatorLog {
 public:
  explicit QtOperatorLog(MessagePresenter presenter = ShowMessageBox);

  void AppendLine(Pane pane, std::string_view text) override;
  void SelectLastLine(Pane pane) override;
  void ShowMessage(std::string_view text) override;
  void WriteStdout(std::string_view line) override;

  void ShowMessage(const QString& text);
  void SetPresenter(MessagePresenter presenter) { presenter_ = std::move(presenter); }
  LineModel& model(Pane pane) { return *models_[Index(pane)]; }
  const LineModel& model(Pane pane) const { return *models_[Index(pane)]; }
  // The pane's view, once the main window has made it; SelectLastLine acts on it.
  void AttachView(Pane pane, LogPane* view) { views_[Index(pane)] = view; }
  int open_boxes() const { return open_boxes_; }

 private:
  static std::size_t Index(Pane pane) { return static_cast<std::size_t>(pane); }

  MessagePresenter presenter_;
  std::array<std::unique_ptr<LineModel>, 4> models_;
  std::array<LogPane*, 4> views_{};
  int open_boxes_ = 0;
};

}  // namespace shelvane
