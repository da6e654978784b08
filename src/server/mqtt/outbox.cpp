// The bounded queue of messages for the broker.
#include "server/mqtt/outbox.h"

namespace shelvane::mqtt {

// Holds messages in three queues until the caller takes them to publish, and takes back those that
// failed. state_by_topic_ points into states_, a list because its iterators survive changes to
// other elements; each waiting state has one entry there, so a newer payload overwrites the old in
// place and needs no room.
void Outbox::PutState(const std::string& topic, std::string payload) {
  auto it = state_by_topic_.find(topic);
  if (it != state_by_topic_.end()) {
    it->second->payload = std::move(payload);
    return;
  }
  MakeRoom();
  states_.push_back(Message{topic, std::move(payload), true});
  state_by_topic_[topic] = std::prev(states_.end());
}

void Outbox::PutEvent(const std::string& topic, std::string payload) {
  MakeRoom();
  events_.push_back(Message{topic, std::move(payload), false});
}

void Outbox::PutResult(const std::string& topic, std::string payload) {
  MakeRoom();
  results_.push_back(Message{topic, std::move(payload), false});
}

// Frees one place for the coming message: with a limit of 4 and 4 waiting, one event or result
// goes. When only states wait, the queue grows past the limit.
void Outbox::MakeRoom() {
  while (size() >= max_queued_) {
    if (!events_.empty()) {
      events_.pop_front();
    } else if (!results_.empty()) {
      results_.pop_front();
    } else {
      return;  // states only: each is the one newest state of its topic
    }
    ++dropped_;
  }
}

std::optional<Outbox::Queued> Outbox::Take() {
  if (!states_.empty()) {
    Queued q{std::move(states_.front()), Kind::kState};
    // The entry must go with its element, or the next PutState would write through a dead
    // iterator.
    state_by_topic_.erase(q.message.topic);
    states_.pop_front();
    return q;
  }
  if (!results_.empty()) {
    Queued q{std::move(results_.front()), Kind::kResult};
    results_.pop_front();
    return q;
  }
  if (!events_.empty()) {
    Queued q{std::move(events_.front()), Kind::kEvent};
    events_.pop_front();
    return q;
  }
  return std::nullopt;
}

void Outbox::PutBack(Queued queued) {
  switch (queued.kind) {
    case Kind::kState:
      if (state_by_topic_.count(queued.message.topic)) return;  // a newer state waits already
      states_.push_front(std::move(queued.message));
      state_by_topic_[states_.front().topic] = states_.begin();
      break;
    case Kind::kResult:
      results_.push_front(std::move(queued.message));
      break;
    case Kind::kEvent:
      events_.push_front(std::move(queued.message));
      break;
  }
}

}  // namespace shelvane::mqtt
