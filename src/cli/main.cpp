// shelvane-cli: the operator's actions from a script, without a window.
#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The image readers find their format plugins through the application.
  QCoreApplication app(argc, argv);
  return shelvane::RunCli(args, std::cin, std::cout, std::cerr);
}
