// What every program runs: the registry and the context over a backend, one
// poll cycle per Tick(), one operator action per Call() with its outcome as a
// value, and the network events fanned out to every listener.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/network_events.h"
#include "base/operator_log.h"
#include "base/settings.h"
#include "host/backend.h"
#include "host/options.h"
#include "link/context.h"

namespace shelvane {

struct LoggedLine {
  Pane pane;
  std::string text;
  bool operator==(const LoggedLine&) const = default;
};

// What one operator action did: its status (the operation's status code),
// the message boxes it showed, the pane lines and standard output lines it
// wrote and the network events it caused, each in order.
struct Outcome {
  int status = 0;
  std::vector<std::string> messages;
  std::vector<LoggedLine> log;
  std::vector<std::string> stdout_lines;
  std::vector<NetworkEvent> events;
};

// The settings in the context of a program started with `options`.
Settings SettingsOf(const ProgramOptions& options);

// An operator action as the audit log names it: who asked for it and what it
// was. An empty caller is the program's own (the window, the runner).
struct ActionName {
  std::string caller;
  std::string what;
};

// Told at the end of every Tick() and Call() of the events of that step, once
// all of the step is done. It must not throw. The store commits here; whatever tells the world
// outside (the server's event stream, the MQTT bridge) listens here too, after
// the store, so that nothing goes out that is not stored.
class StepListener {
 public:
  virtual ~StepListener() = default;
  virtual void OnStepEnd(std::span<const NetworkEvent> events) = 0;
  // Told as a named action begins, before it runs (the audit log listens).
  virtual void OnAction(const ActionName& action) { (void)action; }
};

// Driven from one thread at a time. Message boxes may run poll cycles nested
// inside an action (the GUI's event loop does): a nested Tick() belongs to the
// step around it, so the step listeners hear of it with that step.
class Host {
 public:
  // On seams the caller owns and keeps alive (tests, benchmarks).
  Host(UsbLibrary& usb, Clock& clock, OperatorLog& log, Settings settings = {});
  // On the backend that the options ask for; null with `failure` and `error`
  // set when it cannot be made.
  static std::unique_ptr<Host> FromOptions(const ProgramOptions& options, OperatorLog& log,
                                           Backend::Failure& failure, std::string& error);
  // On a backend that the host then owns.
  Host(std::unique_ptr<Backend> backend, OperatorLog& log, Settings settings);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Context& context() { return ctx_; }
  // Who watches the paced runs of the context (by default nobody); it must
  // outlive the host.
  void SetRunProgress(RunProgress& progress) { ctx_.progress = &progress; }
  Registry& registry() { return registry_; }
  // Null when the host runs on the caller's seams.
  Backend* backend() { return backend_.get(); }

  // One poll cycle.
  void Tick();
  // One operator action; what it shows goes to the operator's log as ever,
  // and is also handed back. The action returns its status.
  Outcome Call(const std::function<int(Context&)>& action);
  // The same for an operator action of `name`, which the step listeners hear
  // of first. Every front end names the actions its operator asks for.
  Outcome Call(const ActionName& name, const std::function<int(Context&)>& action);

  // Told of each event as it happens, in the order the listeners were added.
  void AddListener(NetworkEvents& listener);
  // Told at the end of each step, in the order added.
  void AddStepListener(StepListener& listener);

 private:
  class RecordingLog;
  class FanOut;
  struct Step;

  void EndStep();

  std::unique_ptr<Backend> backend_;
  Registry registry_;
  std::unique_ptr<RecordingLog> log_;
  std::unique_ptr<FanOut> events_;
  Context ctx_;
  std::vector<StepListener*> step_listeners_;
  std::vector<NetworkEvent> step_events_;
  int depth_ = 0;
  std::vector<Outcome*> calls_;  // the outcomes being recorded, outermost first
};

}  // namespace shelvane
