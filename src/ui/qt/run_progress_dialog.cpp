// The progress dialog of a paced run.
#include "ui/qt/run_progress_dialog.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <cmath>

namespace shelvane {

// The dialog belongs to its window and goes with it.
QtRunProgress::~QtRunProgress() {
  if (cursor_set_) QApplication::restoreOverrideCursor();
}

void QtRunProgress::Begin(std::string_view what, int total, uint32_t pace_ms) {
  if (depth_++ > 0) return;
  what_ = QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size()));
  total_ = total;
  done_ = 0;
  pace_ms_ = pace_ms;
  // A run without pacing is over before a dialog could be seen.
  if (window_ != nullptr && pace_ms_ > 0 && total_ > 0) Show();
}

void QtRunProgress::Show() {
  if (dialog_ == nullptr) {
    dialog_ = new QProgressDialog(window_);
    dialog_->setObjectName("RunProgress");
    dialog_->setWindowTitle(QApplication::applicationName());
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(0);
    dialog_->setMinimumWidth(360);
    dialog_->setCancelButtonText("Cancel");
    // Cancel hides the dialog at once; the run stops after its current node.
    QObject::connect(dialog_, &QProgressDialog::canceled, [this] { canceled_ = true; });
  }
  canceled_ = false;
  shown_ = true;
  dialog_->reset();
  dialog_->setRange(0, total_);
  dialog_->setValue(0);
  dialog_->setLabelText(LabelText());
  dialog_->show();
  if (!cursor_set_) {
    QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    cursor_set_ = true;
  }
  HoldingPolls([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}

void QtRunProgress::HoldingPolls(const std::function<void()>& turn) {
  // Every turn of the event loop that the run makes (a modal progress
  // dialog's setValue makes one too) holds the poll cycle off.
  const bool before = waiting_;
  waiting_ = true;
  turn();
  waiting_ = before;
}

QString QtRunProgress::LabelText() const {
  const int current = std::min(done_ + 1, total_);
  // In tenths of a second, rounded up: the run is not over while time is left.
  const double left_s = std::ceil(static_cast<double>(total_ - done_) * pace_ms_ / 100.0) / 10.0;
  return QString("%1: node %2 of %3, about %4 s left")
      .arg(what_)
      .arg(current)
      .arg(total_)
      .arg(left_s, 0, 'f', 1);
}

bool QtRunProgress::Advance(int done) {
  if (depth_ > 1) return true;
  done_ = done;
  if (!shown_ || dialog_ == nullptr) return true;
  if (canceled_) return false;
  HoldingPolls([this] {
    dialog_->setValue(std::min(done_, total_));
    dialog_->setLabelText(LabelText());
  });
  return !canceled_;
}

uint32_t QtRunProgress::WaitSlice(uint32_t remaining_ms) {
  if (!shown_ || canceled_ || dialog_ == nullptr) return remaining_ms;
  // Paint and take the Cancel click; the timer's poll cycle is held off by
  // waiting(), and the other windows take no input while the dialog is modal.
  HoldingPolls([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  return std::min(remaining_ms, kRunPaintSliceMs);
}

void QtRunProgress::End(int done) {
  if (--depth_ > 0) return;
  done_ = done;
  shown_ = false;
  if (dialog_ != nullptr) dialog_->hide();
  if (cursor_set_) {
    QApplication::restoreOverrideCursor();
    cursor_set_ = false;
  }
}

}  // namespace shelvane
