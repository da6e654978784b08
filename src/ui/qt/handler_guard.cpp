// Turning escaped errors into message boxes.
#include "ui/qt/handler_guard.h"

#include <exception>
#include <string>

namespace shelvane {

void RunGuarded(OperatorLog& log, const std::function<void()>& handler) {
  std::string error;
  try {
    handler();
    return;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Unknown error";
  }
  // Shown outside the catch so that poll cycles nested in the box start clean.
  log.ShowMessage(error);
}

GuiApplication::GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuiApplication::notify(QObject* receiver, QEvent* event) {
  if (log_ == nullptr) return QApplication::notify(receiver, event);
  bool handled = false;
  RunGuarded(*log_, [&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

}  // namespace shelvane
