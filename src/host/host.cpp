// The host: the registry and the context, the step bookkeeping, the outcome
// of an action recorded from what reaches the operator.
#include "host/host.h"

#include "host/poll_cycle.h"

namespace shelvane {

// Passes everything to the operator's log, and writes it into the outcomes
// of the actions running.
class Host::RecordingLog final : public OperatorLog {
 public:
  // Holds a reference to the host's list of running calls, not a copy, so actions that start later
  // are recorded too.
  RecordingLog(OperatorLog& inner, std::vector<Outcome*>& calls) : inner_(inner), calls_(calls) {}
  void AppendLine(Pane pane, std::string_view text) override {
    // Each running action gets the line, so an outer call's outcome also contains what a nested
    // call logged. During a Tick outside any call the list is empty and the line is only passed
    // on.
    for (Outcome* outcome : calls_) outcome->log.push_back({pane, std::string(text)});
    inner_.AppendLine(pane, text);
  }
  void SelectLastLine(Pane pane) override { inner_.SelectLastLine(pane); }
  void ShowMessage(std::string_view text) override {
    for (Outcome* outcome : calls_) outcome->messages.emplace_back(text);
    inner_.ShowMessage(text);
  }
  void WriteStdout(std::string_view line) override {
    for (Outcome* outcome : calls_) outcome->stdout_lines.emplace_back(line);
    inner_.WriteStdout(line);
  }

 private:
  OperatorLog& inner_;
  std::vector<Outcome*>& calls_;
};

class Host::FanOut final : public NetworkEvents {
 public:
  explicit FanOut(Host& host) : host_(host) {}
  void Publish(const NetworkEvent& event) override {
    // Kept for the step listeners, who get the events together at the end of the step; the
    // listeners below hear each one at once.
    host_.step_events_.push_back(event);
    for (Outcome* outcome : host_.calls_) outcome->events.push_back(event);
    for (NetworkEvents* listener : listeners_) listener->Publish(event);
  }
  // Plain pointers, not owned: a listener has to outlive the host's publishing.
  std::vector<NetworkEvents*> listeners_;

 private:
  Host& host_;
};

// Counts the steps in progress; the outermost one tells the step listeners
// when it ends, also when it ends by an exception.
struct Host::Step {
  explicit Step(Host& host) : host(host) { ++host.depth_; }
  ~Step() {
    // A step inside another brings the depth from 2 to 1 and stays silent; only the return to 0
    // reports.
    if (--host.depth_ == 0) host.EndStep();
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  Host& host;
};

Settings SettingsOf(const ProgramOptions& options) {
  Settings settings;
  settings.snapshot_dir = options.snapshot_dir;
  settings.give_up_after_failures = options.settings.give_up_after;
  // Widened before multiplying: 600 hours are 2160000000 ms, more than a 32-bit int holds.
  settings.silent_after_ms = int64_t{options.settings.silent_after_hours} * 60 * 60 * 1000;
  settings.low_battery_mv = options.settings.low_battery_mv;
  settings.audit_retention_days = options.settings.audit_retention_days;
  return settings;
}

// ctx_ is bound to *log_ and *events_, so the class must declare both before it; declaration
// order, not this list, decides which is initialized first.
Host::Host(UsbLibrary& usb, Clock& clock, OperatorLog& log, Settings settings)
    : log_(std::make_unique<RecordingLog>(log, calls_)),
      events_(std::make_unique<FanOut>(*this)),
      ctx_{registry_, usb, *log_, clock, std::move(settings), *events_} {}

Host::Host(std::unique_ptr<Backend> backend, OperatorLog& log, Settings settings)
    : Host(backend->usb(), backend->clock(), log, std::move(settings)) {
  // Moving the pointer leaves the Backend object where it is, so the references taken from it
  // above stay valid.
  backend_ = std::move(backend);
}

Host::~Host() = default;

std::unique_ptr<Host> Host::FromOptions(const ProgramOptions& options, OperatorLog& log,
                                        Backend::Failure& failure, std::string& error) {
  std::unique_ptr<Backend> backend = Backend::Make(options, failure, error);
  if (!backend) return nullptr;
  return std::make_unique<Host>(std::move(backend), log, SettingsOf(options));
}

void Host::Tick() {
  const Step step(*this);
  PollCycle(ctx_);
}

Outcome Host::Call(const std::function<int(Context&)>& action) {
  Outcome outcome;
  // Declared before pop, so it is destroyed after it: the outcome has left calls_ when the step
  // listeners run, and what they cause is not recorded in it.
  const Step step(*this);
  calls_.push_back(&outcome);
  // Removes the pointer to the local outcome even when the action throws; otherwise calls_ would
  // keep a dangling one.
  struct Pop {
    std::vector<Outcome*>& calls;
    ~Pop() { calls.pop_back(); }
  } pop{calls_};
  outcome.status = action(ctx_);
  return outcome;
}

Outcome Host::Call(const ActionName& name, const std::function<int(Context&)>& action) {
  // Listeners learn the name before the action starts and before its step opens.
  for (StepListener* listener : step_listeners_) listener->OnAction(name);
  return Call(action);
}

void Host::AddListener(NetworkEvents& listener) {
  events_->listeners_.push_back(&listener);
}

void Host::AddStepListener(StepListener& listener) {
  step_listeners_.push_back(&listener);
}

void Host::EndStep() {
  std::vector<NetworkEvent> events;
  // Emptied before the listeners run, so an event published by one of them is kept for a later
  // step and does not alter the list being read.
  events.swap(step_events_);
  for (StepListener* listener : step_listeners_) listener->OnStepEnd(events);
}

}  // namespace shelvane
