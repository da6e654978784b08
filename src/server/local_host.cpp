// The server's host: the shared Host, the inventory, the store and the
// operator's channels passed on as they happen.
#include "server/local_host.h"

#include <chrono>

namespace shelvane {

// Passes every line and message on as it happens. A message box is closed at
// once: nobody sits at the server.
class LocalHost::Log final : public OperatorLog {
 public:
  void AppendLine(Pane pane, std::string_view text) override {
    if (sink_) sink_(pane, text, false);
  }
  void SelectLastLine(Pane) override {}
  void ShowMessage(std::string_view text) override {
    if (sink_) sink_(Pane::kInteraction, text, true);
  }
  void WriteStdout(std::string_view line) override {
    if (sink_) sink_(Pane::kInteraction, line, false);
  }
  void SetSink(OperatorSink sink) { sink_ = std::move(sink); }

 private:
  OperatorSink sink_;
};

WallMs WallNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

LocalHost::LocalHost(HealthSettings health)
    : log_(std::make_unique<Log>()), inventory_(WallNow, health) {}
LocalHost::~LocalHost() = default;

std::unique_ptr<LocalHost> LocalHost::Make(const LocalHostOptions& options, std::string& error) {
  ProgramOptions program;
  program.usb_library = options.usb_library;
  program.snapshot_dir = options.snapshot_dir;
  program.trace_file = options.trace_file;
  program.state_dir = options.state_dir;
  program.settings = options.settings;
  // The server runs in real time, on the simulator as on dongles.
  program.clock = ClockChoice::kReal;
  const Settings settings = SettingsOf(program);
  std::unique_ptr<LocalHost> host(new LocalHost(HealthSettingsOf(settings)));
  if (!options.state_dir.empty()) {
    // One program at a time writes a state folder.
    host->lock_ = StateLock::Take(options.state_dir, error);
    if (host->lock_ == nullptr) return nullptr;
    host->store_ = Store::Open(options.state_dir, error, StoreSettingsOf(settings));
    if (host->store_ == nullptr) return nullptr;
  }
  Backend::Failure failure = Backend::Failure::kNone;
  host->host_ = Host::FromOptions(program, *host->log_, failure, error);
  if (host->host_ == nullptr) {
    if (failure == Backend::Failure::kTraceFile) {
      error = "cannot write the trace file " + options.trace_file;
    }
    return nullptr;
  }
  host->host_->AddListener(host->inventory_);
  // The store first: whatever tells the world hears of a step after it.
  host->host_->AddStepListener(*host);
  host->host_->SetRunProgress(host->progress_);
  return host;
}

void LocalHost::OnStepEnd(std::span<const NetworkEvent> events) {
  if (store_) store_->CommitStep(events, inventory_, WallNow());
  inventory_.PublishSnapshot();
}

void LocalHost::Tick() {
  host_->Tick();
}

ActionOutcome LocalHost::Call(const ActionName& name, const std::function<int(Context&)>& action) {
  ActionOutcome outcome;
  if (stopping_.load()) {
    outcome.status = -1;
    outcome.messages.emplace_back("The server is stopping; the job was not run.");
    return outcome;
  }
  Outcome done;
  try {
    done = host_->Call(name, action);
    outcome.status = done.status;
  } catch (const std::exception& error) {
    // As the window shows an error that escapes a handler.
    log_->ShowMessage(error.what());
    outcome.status = -1;
    outcome.messages.emplace_back(error.what());
  }
  outcome.messages.insert(outcome.messages.begin(), done.messages.begin(), done.messages.end());
  for (const LoggedLine& line : done.log) {
    if (line.pane != Pane::kPanStatus) outcome.log.push_back(line.text);
  }
  outcome.log.insert(outcome.log.end(), done.stdout_lines.begin(), done.stdout_lines.end());
  return outcome;
}

void LocalHost::Load() {
  if (store_) store_->Load(host_->context(), inventory_);
  inventory_.PublishSnapshot();
}

void LocalHost::Flush() {
  if (store_) store_->CommitStep({}, inventory_, WallNow(), true);
}

void LocalHost::OnAction(const ActionName& action) {
  if (store_ && !action.what.empty()) store_->AuditAction(WallNow(), action.caller, action.what);
}

void LocalHost::SetSink(OperatorSink sink) {
  log_->SetSink(std::move(sink));
}

}  // namespace shelvane
