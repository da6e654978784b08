// Lines into the pane models, messages into boxes whose nesting is bounded.
#include "ui/qt/qt_operator_log.h"

#include <QApplication>
#include <QMessageBox>
#include <iostream>

#include "ui/qt/log_pane.h"

namespace shelvane {

void ShowMessageBox(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

QtOperatorLog::QtOperatorLog(MessagePresenter presenter) : presenter_(std::move(presenter)) {
  for (Pane pane : kAllPanes) {
    models_[Index(pane)] =
        std::make_unique<LineModel>(pane == Pane::kPanStatus ? kPanStatusCap : kPaneCap);
  }
}

void QtOperatorLog::AppendLine(Pane pane, std::string_view text) {
  models_[Index(pane)]->Append(text);
}

void QtOperatorLog::SelectLastLine(Pane pane) {
  if (LogPane* view = views_[Index(pane)]) view->SelectLastLine();
}

void QtOperatorLog::ShowMessage(std::string_view text) {
  ShowMessage(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtOperatorLog::ShowMessage(const QString& text) {
  // A gateway that sends a bad report on every tick would otherwise open a
  // box inside a box inside a box until the stack gives out.
  if (open_boxes_ >= kMaxOpenMessageBoxes) {
    const QByteArray line = (kDivertedMessagePrefix + text).toUtf8();
    AppendLine(Pane::kInteraction, std::string_view(line.constData(), line.size()));
    SelectLastLine(Pane::kInteraction);
    return;
  }
  ++open_boxes_;
  struct Closed {
    int& count;
    ~Closed() { --count; }
  } closed{open_boxes_};
  presenter_(text);
}

void QtOperatorLog::WriteStdout(std::string_view line) {
  std::cout << line << '\n' << std::flush;
}

}  // namespace shelvane
