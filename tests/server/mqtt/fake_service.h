// A stand-in for the label server's service: a few tags, jobs run on a thread
// of its own after a set time per tag, and the changes told to the watcher as
// the server tells them. It counts what ran, so that the tests can tell a
// command that ran twice.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "server/mqtt/bridge_service.h"

namespace shelvane::mqtt::testing {

class FakeService : public BridgeService {
 public:
  explicit FakeService(std::chrono::milliseconds per_tag = std::chrono::milliseconds(20))
      : per_tag_(per_tag) {
    gateways_[1] = {
        {"gateway_id", 1},          {"pan_id", 1},     {"channel", 80}, {"usb_id", "CC01"},
        {"second_usb_id", nullptr}, {"present", true}, {"nodes", 3}};
    for (const char* ieee : {"AABBCCDDEEFF0001", "AABBCCDDEEFF0002", "AABBCCDDEEFF0003"})
      tags_[ieee] = {{"ieee", ieee}, {"gateway_id", 1}, {"content", nullptr}};
    worker_ = std::thread([this] { Run(); });
  }
  ~FakeService() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  Submission SetTag(const std::string& ieee, const nlohmann::json& command,
                    const std::string& caller) override {
    std::string upper = ieee;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::lock_guard lock(mutex_);
    callers_.push_back(caller);
    if (!tags_.count(upper)) return Refused({{"error", "unknown tag"}}, 404);
    if (!command.contains("image") && !command.contains("label") && !command.contains("data"))
      return Refused({{"error", "Error Input!"}, {"field", "image"}}, 422);
    return Queue({upper});
  }

  Submission Update(const nlohmann::json& batch, const std::string& caller) override {
    std::lock_guard lock(mutex_);
    callers_.push_back(caller);
    if (!batch.contains("tags") || !batch["tags"].is_array())
      return Refused({{"error", "Error Input!"}, {"field", "tags"}}, 422);
    std::vector<std::string> ieees;
    for (const auto& entry : batch["tags"]) {
      std::string ieee = entry.value("ieee", std::string());
      if (!tags_.count(ieee)) return Refused({{"error", "unknown tag"}, {"field", "ieee"}}, 422);
      ieees.push_back(ieee);
    }
    return Queue(ieees);
  }

  std::optional<nlohmann::json> Job(int64_t id) override {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    return it->second;
  }
  nlohmann::json Gateways() override {
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    for (auto& [id, g] : gateways_) list.push_back(g);
    return list;
  }
  nlohmann::json Tags() override {
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    for (auto& [ieee, t] : tags_) list.push_back(t);
    return list;
  }
  nlohmann::json Health() override { return {{"version", "test"}, {"tags", 3}}; }
  void Watch(BridgeWatcher* watcher) override {
    std::lock_guard lock(watch_mutex_);
    watcher_ = watcher;
  }

  // Jobs queued so far, whichever way they came.
  int JobsRun() const { return jobs_run_; }
  std::vector<std::string> Callers() {
    std::lock_guard lock(mutex_);
    return callers_;
  }
  nlohmann::json TagNow(const std::string& ieee) {
    std::lock_guard lock(mutex_);
    return tags_[ieee];
  }

 private:
  Submission Refused(nlohmann::json error, int status) {
    Submission s;
    s.error = std::move(error);
    s.status = status;
    return s;
  }
  Submission Queue(std::vector<std::string> ieees) {
    const int64_t id = next_id_++;
    jobs_[id] = {{"id", id},
                 {"state", "queued"},
                 {"status", 0},
                 {"messages", nlohmann::json::array()},
                 {"log", nlohmann::json::array()},
                 {"tags", nlohmann::json::array()}};
    queue_.push_back({id, std::move(ieees)});
    ++jobs_run_;
    wake_.notify_all();
    Submission s;
    s.job_id = id;
    return s;
  }
  void Tell(const std::function<void(BridgeWatcher&)>& tell) {
    std::lock_guard lock(watch_mutex_);
    if (watcher_) tell(*watcher_);
  }
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      auto [id, ieees] = queue_.front();
      queue_.pop_front();
      nlohmann::json results = nlohmann::json::array();
      for (size_t i = 0; i < ieees.size(); ++i) {
        const std::string& ieee = ieees[i];
        lock.unlock();
        std::this_thread::sleep_for(per_tag_);
        lock.lock();
        tags_[ieee]["content"] = {{"state", "delivered"}, {"job", id}};
        nlohmann::json tag = tags_[ieee];
        results.push_back({{"ieee", ieee}, {"result", "delivered"}});
        lock.unlock();
        Tell([&](BridgeWatcher& w) { w.TagChanged(ieee, &tag); });
        lock.lock();
      }
      jobs_[id]["state"] = "done";
      jobs_[id]["tags"] = results;
      nlohmann::json job = jobs_[id];
      lock.unlock();
      Tell([&](BridgeWatcher& w) {
        w.Event({{"type", "job"}, {"job", job}});
        w.JobChanged(job);
      });
      lock.lock();
    }
  }

  std::chrono::milliseconds per_tag_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<int, nlohmann::json> gateways_;
  std::map<std::string, nlohmann::json> tags_;
  std::map<int64_t, nlohmann::json> jobs_;
  std::deque<std::pair<int64_t, std::vector<std::string>>> queue_;
  std::vector<std::string> callers_;
  int64_t next_id_ = 1;
  std::atomic<int> jobs_run_{0};
  bool stopping_ = false;
  std::mutex watch_mutex_;
  BridgeWatcher* watcher_ = nullptr;
  std::thread worker_;
};

}  // namespace shelvane::mqtt::testing
