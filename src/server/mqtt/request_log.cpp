// The file is appended to and flushed with each id; once it holds twice the
// capacity it is rewritten with the newest ids only (to a temporary file
// first, then renamed over the old one).
#include "server/mqtt/request_log.h"

#include <filesystem>

#include "server/mqtt/topics.h"

namespace shelvane::mqtt {

RequestLog::RequestLog(std::string path, size_t capacity)
    : path_(std::move(path)), capacity_(capacity == 0 ? 1 : capacity) {
  if (path_.empty()) return;
  {
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
      ++lines_in_file_;
      if (!ValidRequestId(line) || ids_.count(line)) continue;
      order_.push_back(line);
      ids_.insert(line);
      Forget();
    }
  }
  if (lines_in_file_ > order_.size()) Rewrite();
  file_.open(path_, std::ios::app);
}

bool RequestLog::Accept(const std::string& id) {
  if (ids_.count(id)) return false;
  order_.push_back(id);
  ids_.insert(id);
  Forget();
  if (path_.empty()) return true;
  if (lines_in_file_ >= 2 * capacity_) {
    file_.close();
    Rewrite();
    file_.open(path_, std::ios::app);
  }
  file_ << id << '\n';
  file_.flush();
  ++lines_in_file_;
  return true;
}

void RequestLog::Forget() {
  while (order_.size() > capacity_) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
}

void RequestLog::Rewrite() {
  const std::string temporary = path_ + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const std::string& id : order_) out << id << '\n';
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path_, ec);
  if (!ec) lines_in_file_ = order_.size();
}

}  // namespace shelvane::mqtt
