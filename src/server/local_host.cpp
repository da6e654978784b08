// The server's host: backend, registry, context and the recording log.
#include "server/local_host.h"

#include "host/poll_cycle.h"

namespace shelvane {

// Records what an action tells the operator and passes every line on. A
// message box is closed at once: nobody sits at the server.
class LocalHost::Log final : public OperatorLog {
 public:
  void AppendLine(Pane pane, std::string_view text) override {
    if (recording_ && pane != Pane::kPanStatus) outcome_.log.emplace_back(text);
    if (sink_) sink_(pane, text, false);
  }
  void SelectLastLine(Pane) override {}
  void ShowMessage(std::string_view text) override {
    if (recording_) outcome_.messages.emplace_back(text);
    if (sink_) sink_(Pane::kInteraction, text, true);
  }
  void WriteStdout(std::string_view line) override {
    if (recording_) outcome_.log.emplace_back(line);
    if (sink_) sink_(Pane::kInteraction, line, false);
  }

  void Begin() {
    outcome_ = {};
    recording_ = true;
  }
  ActionOutcome End(int status) {
    recording_ = false;
    outcome_.status = status;
    return std::move(outcome_);
  }
  void SetSink(OperatorSink sink) { sink_ = std::move(sink); }

 private:
  bool recording_ = false;
  ActionOutcome outcome_;
  OperatorSink sink_;
};

LocalHost::LocalHost() = default;
LocalHost::~LocalHost() = default;

std::unique_ptr<LocalHost> LocalHost::Make(const LocalHostOptions& options, std::string& error) {
  std::unique_ptr<LocalHost> host(new LocalHost());
  ProgramOptions program;
  program.usb_library = options.usb_library;
  program.snapshot_dir = options.snapshot_dir;
  program.trace_file = options.trace_file;
  // The server runs in real time, on the simulator as on dongles.
  program.clock = ClockChoice::kReal;
  Backend::Failure failure = Backend::Failure::kNone;
  host->backend_ = Backend::Make(program, failure, error);
  if (host->backend_ == nullptr) {
    if (failure == Backend::Failure::kTraceFile) {
      error = "cannot write the trace file " + options.trace_file;
    }
    return nullptr;
  }
  host->registry_ = std::make_unique<Registry>();
  host->log_ = std::make_unique<Log>();
  host->context_ =
      std::make_unique<Context>(Context{*host->registry_, host->backend_->usb(), *host->log_,
                                        host->backend_->clock(), Settings{}, host->events_});
  host->context_->settings.snapshot_dir = options.snapshot_dir;
  return host;
}

void LocalHost::Tick() {
  PollCycle(*context_);
}

ActionOutcome LocalHost::Call(const std::function<int(Context&)>& action) {
  log_->Begin();
  int status = -1;
  try {
    status = action(*context_);
  } catch (const std::exception& error) {
    // As the window shows an error that escapes a handler.
    log_->ShowMessage(error.what());
  }
  return log_->End(status);
}

void LocalHost::SetSink(OperatorSink sink) {
  log_->SetSink(std::move(sink));
}

}  // namespace shelvane
