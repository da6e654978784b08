// Making the backend from the options.
#include "host/backend.h"

#include <cerrno>
#include <system_error>

#include "base/file_name.h"
#include "link/vendor_library.h"

namespace shelvane {
namespace {

// Builds the backend from the clock up: Make chooses the clock, puts the simulator on it or loads
// a vendor library, and wraps the result in a tracer when a trace file is asked for. The Backend
// owns every layer, and usb_ points at the outermost one, so callers of usb() pass through the
// trace unawares. Failures of the trace file get their text from errno, which is cleared before
// the file operation so that an older error is not reported.
std::string SystemReason() {
  return errno != 0 ? std::generic_category().message(errno) : std::string("unknown error");
}

}  // namespace

bool Backend::FlushTrace(std::string& error) {
  if (!trace_file_.is_open()) return true;
  // A stream that already failed is not flushed again, so an earlier lost write is still reported.
  if (trace_file_.good()) {
    errno = 0;
    trace_file_.flush();
    if (trace_file_.good()) return true;
  }
  error = SystemReason();
  return false;
}

std::unique_ptr<Backend> Backend::Make(const ProgramOptions& options, Failure& failure,
                                       std::string& error) {
  failure = Failure::kNone;
  auto backend = std::make_unique<Backend>();
  if (options.UsesVirtualClock()) {
    backend->manual_clock_ = std::make_unique<ManualClock>();
    backend->clock_ = backend->manual_clock_.get();
  } else {
    backend->steady_clock_ = std::make_unique<SteadyClock>();
    backend->clock_ = backend->steady_clock_.get();
  }
  if (options.UsesSimulator()) {
    SimOptions sim_options;
    sim_options.mode = options.UsesVirtualClock() ? SimMode::kDeterministic : SimMode::kRealTime;
    sim_options.dongles = options.sim_dongles;
    // The simulator is given the clock by reference, so the clock has to be chosen first.
    backend->simulator_ = Simulator::MakeDefault(*backend->clock_, sim_options);
    backend->usb_ = backend->simulator_.get();
  } else {
    backend->vendor_ = LoadVendorLibrary(options.usb_library, error);
    if (backend->vendor_ == nullptr) {
      failure = Failure::kVendorLibrary;
      return nullptr;
    }
    backend->usb_ = backend->vendor_.get();
  }
  if (!options.trace_file.empty()) {
    errno = 0;
    backend->trace_file_.open(FilePath(options.trace_file), std::ios::binary | std::ios::trunc);
    if (!backend->trace_file_) {
      failure = Failure::kTraceFile;
      error = SystemReason();
      return nullptr;
    }
    // On wall-clock time each line carries its time; on the virtual clock
    // wall time says nothing about the session, so the lines have none.
    TraceTimeSource time;
    if (!options.UsesVirtualClock()) time = SteadyMicroseconds;
    backend->trace_ =
        std::make_unique<TracingUsbLibrary>(*backend->usb_, backend->trace_file_, time);
    // Redirected only after the tracer has been bound to the inner library; the other way round it
    // would wrap itself.
    backend->usb_ = backend->trace_.get();
  }
  return backend;
}

}  // namespace shelvane
