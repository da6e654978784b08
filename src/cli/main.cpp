// shelvane-cli: the operator's actions from a script, without a window.
#include <QCoreApplication>
#include <QStringList>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
  // Whatever escapes is told, never left to end the program unexplained.
  try {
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
  } catch (const std::exception& e) {
    std::cerr << "shelvane-cli: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "shelvane-cli: an unknown error ended the program\n";
  }
  return shelvane::kExitCannotStart;
}
