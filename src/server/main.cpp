// shelvane-server: the label network over HTTP, until SIGTERM or SIGINT.
#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "server/qt_picture_codec.h"
#include "server/server_app.h"

namespace {

std::atomic<bool> stop_requested{false};

extern "C" void RequestStop(int) {
  stop_requested.store(true);
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever escapes is told, never left to end the program unexplained.
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The image readers find their format plugins through the application.
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    shelvane::QtPictureCodec codec;
    return shelvane::RunServer(args, QCoreApplication::applicationDirPath().toStdString(), codec,
                               std::cout, std::cerr, stop_requested);
  } catch (const std::exception& e) {
    std::cerr << "shelvane-server: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "shelvane-server: an unknown error ended the program\n";
  }
  return 1;
}
