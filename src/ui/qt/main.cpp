// shelvane: the operator's windows over the built-in gateway simulator or the
// dongles of a vendor USB library, on wall-clock time.
#include <QMessageBox>
#include <QTimer>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "link/usb_trace.h"
#include "link/vendor_library.h"
#include "registry/registry.h"
#include "sim/simulator.h"
#include "ui/qt/handler_guard.h"
#include "ui/qt/picture_decoder.h"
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
    "Options:\n"
    "  --usb-library PATH     use the vendor USB library at PATH instead of the\n"
    "                         built-in gateway simulator\n"
    "  --snapshot-dir DIR     folder of the PAN snapshot files\n"
    "  --trace FILE           write every USB transfer to FILE, one line each,\n"
    "                         with its time in milliseconds\n"
    "  --sim-dongles N        give the built-in simulator N dongles, CC01 upward\n"
    "                         (default 2)\n"
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n";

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
  if (options.help) std::cout << kUsage;
  if (options.version && !options.help) std::cout << "shelvane " << SHELVANE_VERSION << "\n";
  return !options.help && !options.version;
}

int Run(GuiApplication& app, const ProgramOptions& options) {
  std::string error;
  SteadyClock clock;
  std::unique_ptr<Simulator> simulator;
  std::unique_ptr<UsbLibrary> vendor;
  UsbLibrary* usb = nullptr;
  if (options.UsesSimulator()) {
    SimOptions sim_options;
    sim_options.mode = SimMode::kRealTime;
    sim_options.dongles = options.sim_dongles;
    simulator = Simulator::MakeDefault(clock, sim_options);
    usb = simulator.get();
  } else {
    vendor = LoadVendorLibrary(options.usb_library, error);
    if (!vendor) {
      ShowMessageBox(QString::fromStdString(error));
      return 1;
    }
    usb = vendor.get();
  }
  std::ofstream trace_file;
  std::unique_ptr<TracingUsbLibrary> tracing;
  if (!options.trace_file.empty()) {
    trace_file.open(options.trace_file, std::ios::out | std::ios::trunc);
    if (!trace_file) {
      ShowMessageBox(QString::fromStdString("Cannot write the trace file " + options.trace_file));
      return 1;
    }
    tracing = std::make_unique<TracingUsbLibrary>(*usb, trace_file, SteadyMicroseconds);
    usb = tracing.get();
  }

  Registry registry;
  QtOperatorLog log;
  Settings settings;
  settings.snapshot_dir = options.snapshot_dir;
  Context ctx{registry, *usb, log, clock, settings};
  QtPictureDecoder decoder;
  ShelvaneWindows windows(ctx, log, decoder, simulator.get());
  app.SetLog(&log);
  windows.Show();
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
