// shelvane: the operator's windows over the built-in gateway simulator or the
// dongles of a vendor USB library, on wall-clock time.
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/options.h"
#include "picture_qt/qt_picture_decoder.h"
#include "store/program_state.h"
#include "ui/qt/handler_guard.h"
#include "ui/qt/qt_operator_log.h"
#include "ui/qt/shelvane_windows.h"

namespace shelvane {
namespace {

constexpr const char* kUsage =
    "Usage: shelvane [OPTIONS]\n"
    "\n"
    "The operator's windows of Shelvane, on the built-in gateway simulator (dongles\n"
    "CC01 and CC02 with 36 tags) unless --usb-library names a vendor library.\n"
    "\n"
    "Options:\n";

// Options of the headless runner that have no meaning for the windows.
bool RefuseRunnerOnly(const ProgramOptions& options, std::string& error) {
  if (options.clock == ClockChoice::kVirtual) {
    error = "the windows run on wall-clock time; --clock virtual is for shelvane-cli";
  } else if (options.status_log) {
    error = "--status-log is for shelvane-cli; the windows show the PAN status log";
  } else if (!options.arguments.empty()) {
    error = "unexpected argument " + options.arguments.front();
  }
  return !error.empty();
}

// Reads the options; false when the program is to end at once with `exit_code`.
bool ReadOptions(int argc, char** argv, ProgramOptions& options, int& exit_code) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  if (!ParseProgramOptions(args, options, error) || RefuseRunnerOnly(options, error)) {
    std::cerr << "shelvane: " << error << "\nTry shelvane --help.\n";
    exit_code = 2;
    return false;
  }
  exit_code = 0;
  if (options.help) std::cout << kUsage << ProgramOptionsHelp(Program::kWindows);
  if (options.version && !options.help) std::cout << "shelvane " << SHELVANE_VERSION << "\n";
  return !options.help && !options.version;
}

int Run(GuiApplication& app, const ProgramOptions& options) {
  // The windows run on wall-clock time, on the simulator as well.
  ProgramOptions timed = options;
  timed.clock = ClockChoice::kReal;
  QtOperatorLog log;
  std::string error;
  Backend::Failure failure = Backend::Failure::kNone;
  const std::unique_ptr<Host> host = Host::FromOptions(timed, log, failure, error);
  if (failure == Backend::Failure::kVendorLibrary) {
    ShowMessageBox(QString::fromStdString(error));
    return 1;
  }
  if (failure == Backend::Failure::kTraceFile) {
    ShowMessageBox(
        QString::fromStdString("Cannot write the trace file " + options.trace_file + ": " + error));
    return 1;
  }

  // The tag inventory always; the store only with a state folder.
  const std::unique_ptr<ProgramState> state =
      ProgramState::Make(options.state_dir, *host, "window", error);
  if (!state) {
    ShowMessageBox(QString::fromStdString(error));
    return 1;
  }

  QtRunProgress progress;
  host->SetRunProgress(progress);
  QtPictureDecoder decoder;
  WindowSeams seams;
  seams.progress = &progress;
  seams.settings = std::make_shared<QSettings>("Shelvane", "Shelvane");
  // One inventory: the program state's, loaded from the store with a state
  // folder.
  seams.inventory = &state->inventory();
  ShelvaneWindows windows(*host, log, decoder, host->backend()->simulator(), std::move(seams));
  app.SetLog(&log);
  windows.Show();
  // A trace that stopped being written would lose the record without notice:
  // the program ends, telling why.
  QTimer trace_check;
  QObject::connect(&trace_check, &QTimer::timeout, [&] {
    std::string reason;
    if (host->backend()->FlushTrace(reason)) return;
    trace_check.stop();
    ShowMessageBox(QString::fromStdString("Cannot write the trace file " + options.trace_file +
                                          ": " + reason));
    app.exit(1);
  });
  if (!options.trace_file.empty()) trace_check.start(1000);
  const int result = app.exec();
  app.SetLog(nullptr);
  return result;
}

}  // namespace
}  // namespace shelvane

int main(int argc, char** argv) {
  // Before the application object, so that --help works without a display.
  shelvane::ProgramOptions options;
  int exit_code = 0;
  if (!shelvane::ReadOptions(argc, argv, options, exit_code)) return exit_code;
  shelvane::GuiApplication app(argc, argv);
  QApplication::setApplicationName("Shelvane");
  QApplication::setApplicationVersion(SHELVANE_VERSION);
  // An error while the windows are made, or one that escapes the event loop,
  // is shown and ends the program.
  try {
    return shelvane::Run(app, options);
  } catch (const std::exception& e) {
    shelvane::ShowMessageBox(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    shelvane::ShowMessageBox("Unknown error");
  }
  return 1;
}
