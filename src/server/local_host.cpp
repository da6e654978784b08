// The server's host: backend, registry, context, inventory, store and the
// recording log.
#include "server/local_host.h"

#include <chrono>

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
  host->events_.inventory = &host->inventory_;
  if (!options.state_dir.empty()) {
    // One program at a time writes a state folder.
    host->lock_ = StateLock::Take(options.state_dir, error);
    if (host->lock_ == nullptr) return nullptr;
    host->store_ = Store::Open(options.state_dir, error);
    if (host->store_ == nullptr) return nullptr;
  }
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

WallMs WallNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void LocalHost::Tick() {
  PollCycle(*context_);
  EndStep();
}

void LocalHost::EndStep() {
  if (store_) store_->CommitStep(events_.step, inventory_, WallNow());
  events_.step.clear();
  inventory_.PublishSnapshot();
}

void LocalHost::Load() {
  if (store_) store_->Load(*context_, inventory_);
  EndStep();
}

void LocalHost::Flush() {
  if (store_) store_->CommitStep(events_.step, inventory_, WallNow(), true);
  events_.step.clear();
}

void LocalHost::Audit(const std::string& caller, const std::string& what) {
  if (store_) store_->AuditAction(WallNow(), caller, what);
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
  ActionOutcome outcome = log_->End(status);
  EndStep();
  return outcome;
}

void LocalHost::SetSink(OperatorSink sink) {
  log_->SetSink(std::move(sink));
}

}  // namespace shelvane
