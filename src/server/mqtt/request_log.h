// The request ids of the commands already accepted, so that a command the
// broker delivers twice (QoS 1 is "at least once") runs once. The newest ids
// are kept, boundedly, in memory and in a file of the state folder, one id a
// line, so that a redelivery after a server restart is recognised as well.
#pragma once

#include <cstddef>
#include <deque>
#include <fstream>
#include <string>
#include <unordered_set>

namespace shelvane::mqtt {

class RequestLog {
 public:
  // `path` empty: memory only.
  explicit RequestLog(std::string path, size_t capacity = 10000);

  // True when `id` is new (and is now recorded); false for an id seen before.
  bool Accept(const std::string& id);
  bool Seen(const std::string& id) const { return ids_.count(id) != 0; }
  size_t size() const { return order_.size(); }

 private:
  void Forget();
  void Rewrite();

  std::string path_;
  size_t capacity_;
  std::deque<std::string> order_;
  std::unordered_set<std::string> ids_;
  std::ofstream file_;
  size_t lines_in_file_ = 0;
};

}  // namespace shelvane::mqtt
