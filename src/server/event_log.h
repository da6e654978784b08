// The server's event stream: every log line, message box, tag and gateway
// change and job change, numbered, with a bounded history so that a client
// that lost its connection resumes where it left off.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace shelvane {

struct ServiceEvent {
  uint64_t id = 0;
  std::string type;  // "log", "message", "tag", "gateway", "job", "batch"
  nlohmann::json data;
};

class EventLog {
 public:
  using Listener = std::function<void(const ServiceEvent&)>;

  explicit EventLog(std::size_t history = 4096) : history_(history) {}

  // Numbers the event, keeps it and tells the listeners (on the caller's
  // thread, which must not be held up: listeners only queue).
  uint64_t Publish(std::string type, nlohmann::json data);

  // The kept events after `last_id`, at most `max`. `gap` is set when events
  // after `last_id` have already left the history.
  std::vector<ServiceEvent> Since(uint64_t last_id, std::size_t max, bool* gap = nullptr) const;
  // Waits until an event after `last_id` exists, Close() is called or the
  // timeout passes; true when there is one.
  bool WaitAfter(uint64_t last_id, std::chrono::milliseconds timeout) const;
  uint64_t last_id() const;

  // Listeners are called for each event published after they were added.
  int AddListener(Listener listener);
  void RemoveListener(int handle);

  // Wakes every waiter for good (the server is stopping).
  void Close();
  bool closed() const;

 private:
  const std::size_t history_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<ServiceEvent> events_;
  uint64_t last_id_ = 0;
  bool closed_ = false;
  std::mutex listeners_mutex_;
  std::vector<std::pair<int, Listener>> listeners_;
  int next_listener_ = 1;
};

}  // namespace shelvane
