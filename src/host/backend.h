// The USB backend that the options ask for, made in one place for every
// program: the built-in simulator or a vendor library, the clock it runs on,
// and the USB trace around it.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "host/options.h"
#include "link/clock.h"
#include "link/usb_library.h"
#include "link/usb_trace.h"
#include "sim/simulator.h"

namespace shelvane {

class Backend {
 public:
  enum class Failure { kNone, kVendorLibrary, kTraceFile };

  // Made from the options; on failure `failure` says which part failed and
  // `error` the vendor loader's text or the system's reason for the trace file.
  static std::unique_ptr<Backend> Make(const ProgramOptions& options, Failure& failure,
                                       std::string& error);

  UsbLibrary& usb() { return *usb_; }
  Clock& clock() { return *clock_; }
  // The simulated clock that a script advances; null on wall-clock time.
  ManualClock* manual_clock() { return manual_clock_.get(); }
  // The built-in simulator; null on a vendor library.
  Simulator* simulator() { return simulator_.get(); }
  // Pushes the trace file's lines out. False with the system's reason when a
  // write to it failed, now or before; true when there is no trace.
  bool FlushTrace(std::string& error);

 private:
  std::unique_ptr<ManualClock> manual_clock_;
  std::unique_ptr<SteadyClock> steady_clock_;
  Clock* clock_ = nullptr;
  std::unique_ptr<Simulator> simulator_;
  std::unique_ptr<UsbLibrary> vendor_;
  std::ofstream trace_file_;
  std::unique_ptr<TracingUsbLibrary> trace_;
  UsbLibrary* usb_ = nullptr;
};

}  // namespace shelvane
