// The host on its own thread: a poll cycle every 20 ms and the queued actions
// in the order they came, one at a time. Everything that touches the registry
// or a dongle runs here; other threads only queue and read what is published.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "inventory/tag_inventory.h"
#include "link/context.h"

namespace shelvane {

// What an action did: its status and what the operator was told meanwhile.
struct ActionOutcome {
  int status = 0;
  std::vector<std::string> messages;  // message-box texts
  std::vector<std::string> log;       // log lines, in order
};

// The host as the thread drives it: one poll cycle, one action.
class HostCore {
 public:
  virtual ~HostCore() = default;
  virtual void Tick() = 0;
  // `name` goes into the audit log, once, as the action begins.
  virtual ActionOutcome Call(const ActionName& name,
                             const std::function<int(Context&)>& action) = 0;
  // For the step hooks only, on the host thread.
  virtual Context& context() = 0;
  // What the network events told of every tag; host thread only. Null when
  // the host keeps none.
  virtual const TagInventory* inventory() const { return nullptr; }
};

struct LatenessFigures {
  double p50_ms = 0;
  double p99_ms = 0;
  std::size_t cycles = 0;  // cycles measured (the last few thousand)
};

class HostThread {
 public:
  using Action = std::function<int(Context&)>;
  using Done = std::function<void(const ActionOutcome&)>;
  using Step = std::function<void(Context&)>;

  static constexpr std::chrono::milliseconds kPeriod{20};

  explicit HostThread(HostCore& core) : core_(core) {}
  ~HostThread() { Stop(); }
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  // `started` runs on the host thread before the first cycle; `after_step`
  // after each poll cycle and each action, with `action` telling which.
  void Start(Step started, std::function<void(Context&, bool action)> after_step);
  // Ends after the cycle or action under way; queued actions are dropped.
  void Stop();

  // Queues `action` of `name`; `running` is called on the host thread when it
  // starts, `done` when it has ended.
  void Post(ActionName name, Action action, std::function<void()> running, Done done);
  std::size_t queued() const;

  // How late the poll cycles started against their 20 ms schedule. A cycle
  // held up by an action's own waits is not counted: it says nothing about
  // the thread's timing.
  LatenessFigures Lateness() const;
  // The host itself, for the step hooks and the actions (host thread only).
  HostCore& core() { return core_; }
  // Forgets the cycles measured so far, to measure a stretch of its own.
  void ClearLateness();

 private:
  struct Job {
    ActionName name;
    Action action;
    std::function<void()> running;
    Done done;
  };
  void Run(Step started, std::function<void(Context&, bool)> after_step, std::promise<void>* ready);

  HostCore& core_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
  mutable std::mutex lateness_mutex_;
  std::vector<uint32_t> lateness_us_;  // ring of the last kLatenessKept cycles
  std::size_t lateness_next_ = 0;
};

}  // namespace shelvane
