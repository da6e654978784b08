// The host thread's schedule: poll cycles on a fixed 20 ms grid, actions in
// between.
#include "server/host_thread.h"

#include <algorithm>
#include <future>

namespace shelvane {
namespace {

constexpr std::size_t kLatenessKept = 4096;
constexpr std::chrono::microseconds kAwake{1000};

}  // namespace

void HostThread::Start(Step started, std::function<void(Context&, bool)> after_step) {
  // Start returns once the first step (the loading of the state folder) has
  // run and its state is published, so that no read made after the start sees
  // an empty network.
  std::promise<void> ready;
  std::future<void> loaded = ready.get_future();
  thread_ = std::thread([this, started = std::move(started), after_step = std::move(after_step),
                         ready = std::move(ready)]() mutable {
    Run(std::move(started), std::move(after_step), &ready);
  });
  loaded.wait();
}

void HostThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void HostThread::Post(ActionName name, Action action, std::function<void()> running, Done done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(name), std::move(action), std::move(running), std::move(done)});
  }
  wake_.notify_all();
}

std::size_t HostThread::queued() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void HostThread::Run(Step started, std::function<void(Context&, bool)> after_step,
                     std::promise<void>* ready) {
  using Clock = std::chrono::steady_clock;
  if (started) started(core_.context());
  if (after_step) after_step(core_.context(), true);
  ready->set_value();
  Clock::time_point due = Clock::now();
  bool held = false;  // an action ran past the due moment of the next cycle
  for (;;) {
    Job job;
    bool have_job = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, due - kAwake, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      // A due cycle goes first, so that a long queue does not starve the
      // gateways of their reports.
      if (Clock::now() < due && !jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
        have_job = true;
      }
    }
    if (have_job) {
      if (job.running) job.running();
      const ActionOutcome outcome = core_.Call(job.name, job.action);
      if (after_step) after_step(core_.context(), true);
      if (job.done) job.done(outcome);
      if (Clock::now() > due) held = true;
      continue;
    }
    // The last stretch before a cycle is waited out awake: a thread woken
    // from its sleep on a busy machine may start a few milliseconds late.
    if (Clock::now() < due) {
      if (due - Clock::now() > kAwake) continue;
      while (Clock::now() < due) std::this_thread::yield();
    }
    const Clock::time_point now = Clock::now();
    if (!held) {
      const auto late = std::chrono::duration_cast<std::chrono::microseconds>(now - due).count();
      std::lock_guard lock(lateness_mutex_);
      const auto value = static_cast<uint32_t>(std::min<int64_t>(late, UINT32_MAX));
      if (lateness_us_.size() < kLatenessKept) {
        lateness_us_.push_back(value);
      } else {
        lateness_us_[lateness_next_] = value;
      }
      lateness_next_ = (lateness_next_ + 1) % kLatenessKept;
    }
    core_.Tick();
    if (after_step) after_step(core_.context(), false);
    due += kPeriod;
    held = false;
    // After a long action the schedule starts again from now rather than
    // running the missed cycles back to back.
    if (Clock::now() > due + kPeriod) {
      due = Clock::now() + kPeriod;
    }
  }
}

void HostThread::ClearLateness() {
  std::lock_guard lock(lateness_mutex_);
  lateness_us_.clear();
  lateness_next_ = 0;
}

LatenessFigures HostThread::Lateness() const {
  std::vector<uint32_t> values;
  {
    std::lock_guard lock(lateness_mutex_);
    values = lateness_us_;
  }
  LatenessFigures figures;
  figures.cycles = values.size();
  if (values.empty()) return figures;
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return static_cast<double>(values[index]) / 1000.0;
  };
  figures.p50_ms = at(0.50);
  figures.p99_ms = at(0.99);
  return figures;
}

}  // namespace shelvane
