// Making the backend from the options.
#include "host/backend.h"

#include "link/vendor_library.h"

namespace shelvane {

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
    backend->simulator_ = Simulator::MakeDefault(*backend->clock_, options.UsesVirtualClock()
                                                                       ? SimMode::kDeterministic
                                                                       : SimMode::kRealTime);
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
    backend->trace_file_.open(options.trace_file, std::ios::binary | std::ios::trunc);
    if (!backend->trace_file_) {
      failure = Failure::kTraceFile;
      return nullptr;
    }
    backend->trace_ = std::make_unique<TracingUsbLibrary>(*backend->usb_, backend->trace_file_);
    backend->usb_ = backend->trace_.get();
  }
  return backend;
}

}  // namespace shelvane
