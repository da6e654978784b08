// shelvane-cli: the operator's actions from a script, without a window.
#include <QCoreApplication>
#include <QStringList>
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The image readers find their format plugins through the application.
  QCoreApplication app(argc, argv);
#ifdef _WIN32
  // argv is in the ANSI code page, which holds few names beyond ASCII; the
  // wide command line holds them all, and the runner takes UTF-8 names.
  const QStringList arguments = QCoreApplication::arguments();
  args.clear();
  for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
#endif
  return shelvane::RunCli(args, std::cin, std::cout, std::cerr);
}
