// Numbered events with a bounded history.
#include "server/event_log.h"

#include <algorithm>

namespace shelvane {

// Publishing numbers an event, stores it under mutex_, then wakes the waiters and calls the
// listeners under listeners_mutex_, so a listener must not publish, add or remove listeners
// itself. A reader passes the last id it saw to WaitAfter and then to Since to follow the stream.
uint64_t EventLog::Publish(std::string type, nlohmann::json data) {
  ServiceEvent event;
  {
    std::lock_guard lock(mutex_);
    event.id = ++last_id_;
    event.type = std::move(type);
    event.data = std::move(data);
    events_.push_back(event);
    while (events_.size() > history_) events_.pop_front();
  }
  changed_.notify_all();
  std::lock_guard lock(listeners_mutex_);
  for (const auto& [handle, listener] : listeners_) listener(event);
  return event.id;
}

std::vector<ServiceEvent> EventLog::Since(uint64_t last_id, std::size_t max, bool* gap) const {
  std::lock_guard lock(mutex_);
  std::vector<ServiceEvent> out;
  // With 10 as the oldest kept id, a last_id of 9 has missed nothing, while 8 sets the gap because
  // 9 is gone.
  if (gap != nullptr) {
    *gap = !events_.empty() && last_id + 1 < events_.front().id;
  }
  // Ids are consecutive, so the first wanted event is found by arithmetic.
  std::size_t start = 0;
  if (!events_.empty() && last_id >= events_.front().id) {
    // With ids 10 to 20 kept, last_id 12 gives index 3, which holds 13; last_id 20 gives 11, past
    // the end, so the result is empty.
    start = static_cast<std::size_t>(last_id - events_.front().id + 1);
  }
  for (std::size_t i = start; i < events_.size() && out.size() < max; ++i) {
    out.push_back(events_[i]);
  }
  return out;
}

bool EventLog::WaitAfter(uint64_t last_id, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Closing ends the wait but is not an event: with nothing newer the result is then false at
  // once.
  changed_.wait_for(lock, timeout, [&] { return closed_ || last_id_ > last_id; });
  return last_id_ > last_id;
}

uint64_t EventLog::last_id() const {
  std::lock_guard lock(mutex_);
  return last_id_;
}

int EventLog::AddListener(Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.emplace_back(next_listener_, std::move(listener));
  return next_listener_++;
}

void EventLog::RemoveListener(int handle) {
  std::lock_guard lock(listeners_mutex_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == handle; });
}

void EventLog::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool EventLog::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace shelvane
