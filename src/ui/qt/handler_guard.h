// Errors that escape an operator's or the timer's handler: shown in a message
// box with their text, and the program goes on.
#pragma once

#include <QApplication>
#include <functional>

#include "base/operator_log.h"
#include "base/text.h"

namespace shelvane {

// Runs `handler`; an exception it lets out becomes a message box.
void RunGuarded(OperatorLog& log, const std::function<void()>& handler);

// Wraps a handler for a signal connection.
template <typename Handler>
auto Guarded(OperatorLog& log, Handler handler) {
  return [&log, handler]() { RunGuarded(log, handler); };
}

// The last line of defence for events outside the wrapped handlers.
class GuiApplication final : public QApplication {
 public:
  GuiApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  void SetLog(OperatorLog* log) { log_ = log; }

 private:
  OperatorLog* log_ = nullptr;
};

}  // namespace shelvane
