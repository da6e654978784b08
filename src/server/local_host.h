// The host that the server drives: the shared Host over the backend of the
// options, with the tag inventory and the store of the state folder as its
// listeners, and the runs' progress told as it goes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_progress.h"
#include "host/host.h"
#include "inventory/tag_inventory.h"
#include "server/host_thread.h"
#include "sim/simulator.h"
#include "store/state_lock.h"
#include "store/store.h"

namespace shelvane {

// Where every line and message goes as it happens, on the host thread.
using OperatorSink = std::function<void(Pane pane, std::string_view text, bool message)>;
// A paced run's progress: what it does, nodes done of the total.
using ProgressSink = std::function<void(std::string_view what, int done, int total)>;

struct LocalHostOptions {
  std::string usb_library;  // empty: the built-in simulator on wall-clock time
  std::string snapshot_dir;
  std::string trace_file;
  std::string state_dir;  // empty: no store (the fuzz target)
  SettingOptions settings;
};

// Milliseconds since 1970 UTC.
WallMs WallNow();

class LocalHost final : public HostCore, private StepListener {
 public:
  // Null with `error` set when the state folder is held by another program or
  // its store cannot be opened, or the vendor library or the trace file
  // cannot be opened.
  static std::unique_ptr<LocalHost> Make(const LocalHostOptions& options, std::string& error);
  ~LocalHost() override;

  // Each ends a step: the store commits what the step changed, then the
  // inventory publishes its snapshot.
  void Tick() override;
  ActionOutcome Call(const ActionName& name, const std::function<int(Context&)>& action) override;
  Context& context() override { return host_->context(); }
  const TagInventory* inventory() const override { return &inventory_; }

  // The stored gateway and tag tables, put back before the first cycle.
  void Load();
  // Commits whatever waits; for the stop, once the host thread has ended.
  void Flush();
  // Any thread: a paced run under way ends after its current node, and no
  // later one starts. For the stop.
  void RequestStop() { stopping_.store(true); }

  // Listeners, set before the host thread starts.
  void AddListener(NetworkEvents& listener) { host_->AddListener(listener); }
  void SetSink(OperatorSink sink);
  void SetProgressSink(ProgressSink sink) { progress_.sink = std::move(sink); }
  // The built-in simulator; null on a vendor library. Host thread only.
  Simulator* simulator() { return host_->backend()->simulator(); }

 private:
  class Log;
  struct Progress final : RunProgress {
    explicit Progress(const std::atomic<bool>& stopping) : stopping(stopping) {}
    void Begin(std::string_view begun, int count, uint32_t) override {
      what = begun;
      total = count;
      if (sink) sink(what, 0, total);
    }
    bool Advance(int done) override {
      if (sink) sink(what, done, total);
      return !stopping.load();
    }
    // Short slices, so that a stop is heard within one node's pacing.
    uint32_t WaitSlice(uint32_t remaining_ms) override {
      return std::min<uint32_t>(remaining_ms, 50);
    }
    const std::atomic<bool>& stopping;
    ProgressSink sink;
    std::string what;
    int total = 0;
  };
  explicit LocalHost(HealthSettings health);
  void OnStepEnd(std::span<const NetworkEvent> events) override;
  // Every named action into the audit log, by its caller.
  void OnAction(const ActionName& action) override;

  std::unique_ptr<Log> log_;
  std::unique_ptr<Host> host_;
  TagInventory inventory_;
  std::unique_ptr<StateLock> lock_;
  std::unique_ptr<Store> store_;
  std::atomic<bool> stopping_{false};
  Progress progress_{stopping_};
};

}  // namespace shelvane
