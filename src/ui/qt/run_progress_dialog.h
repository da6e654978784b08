// The windows' side of a paced run: a modal progress dialog with what runs,
// node k of n and the time left from the pacing, a busy cursor, Cancel, and
// the window kept painted while the run waits. No poll cycle runs meanwhile.
#pragma once

#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QWidget>
#include <functional>

#include "base/run_progress.h"

namespace shelvane {

// How often a waiting run lets the windows paint and take the Cancel click.
inline constexpr uint32_t kRunPaintSliceMs = 10;

class QtRunProgress final : public RunProgress {
 public:
  QtRunProgress() = default;
  ~QtRunProgress() override;

  // The window the dialog belongs to; until it is set no dialog is shown.
  void SetWindow(QWidget* window) { window_ = window; }

  void Begin(std::string_view what, int total, uint32_t pace_ms) override;
  bool Advance(int done) override;
  uint32_t WaitSlice(uint32_t remaining_ms) override;
  void End(int done) override;

  // True while a run waits out its pacing: the poll cycle must not run then.
  bool waiting() const { return waiting_; }
  // The dialog of the run under way; null when none is shown.
  QProgressDialog* dialog() const { return dialog_; }

 private:
  void Show();
  void HoldingPolls(const std::function<void()>& turn);
  QString LabelText() const;

  QPointer<QWidget> window_;
  QPointer<QProgressDialog> dialog_;
  QString what_;
  int total_ = 0;
  int done_ = 0;
  uint32_t pace_ms_ = 0;
  int depth_ = 0;  // runs started inside a run (from a message box) count once
  bool waiting_ = false;
  bool cursor_set_ = false;
  bool shown_ = false;
  bool canceled_ = false;
};

}  // namespace shelvane
