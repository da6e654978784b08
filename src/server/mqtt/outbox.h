// What waits to be published while the broker is away or busy. A retained
// state has one place per topic, so the newest state of each tag and gateway
// wins; events and results queue in order. The whole is bounded: when full,
// the oldest event goes first, then the oldest result; states are never
// dropped (there is one per tag or gateway, a bounded number).
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "server/mqtt/mqtt_client.h"

namespace shelvane::mqtt {

class Outbox {
 public:
  enum class Kind { kState, kResult, kEvent };
  struct Queued {
    Message message;
    Kind kind = Kind::kState;
  };

  explicit Outbox(size_t max_queued = 4096) : max_queued_(max_queued) {}

  // Replaces any waiting state of the same topic, keeping its place.
  void PutState(const std::string& topic, std::string payload);
  void PutEvent(const std::string& topic, std::string payload);
  void PutResult(const std::string& topic, std::string payload);

  // The next message in order: states first (in the order their topics were
  // first put), then results, then events.
  std::optional<Queued> Take();
  // A message taken but not published goes back in front, unless a newer
  // state of its topic has arrived since.
  void PutBack(Queued queued);

  size_t size() const { return states_.size() + results_.size() + events_.size(); }
  size_t dropped() const { return dropped_; }

 private:
  void MakeRoom();

  size_t max_queued_;
  std::list<Message> states_;
  std::unordered_map<std::string, std::list<Message>::iterator> state_by_topic_;
  std::deque<Message> results_;
  std::deque<Message> events_;
  size_t dropped_ = 0;
};

}  // namespace shelvane::mqtt
