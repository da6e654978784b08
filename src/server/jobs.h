// Jobs: the record of each queued write, from queued through running to
// done, with what its action said and, for tag updates, each tag's result.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/host_thread.h"

namespace shelvane {

enum class JobState : uint8_t { kQueued, kRunning, kDone };
const char* JobStateText(JobState state);

struct JobTagResult {
  std::string ieee;    // 16 upper-case digits
  std::string result;  // "queued", "pending", "delivered", "failed", "given up", "unchanged", ...
};

struct Job {
  uint64_t id = 0;
  std::string kind;  // "add gateway", "update", ...
  JobState state = JobState::kQueued;
  int status = 0;
  std::vector<std::string> messages;
  std::vector<std::string> log;
  std::vector<JobTagResult> tags;
  // The paced run of its action: what it does, nodes done of the total.
  std::string progress_what;
  int progress_done = 0;
  int progress_total = 0;
  bool action_done = false;
  nlohmann::json ToJson() const;
};

// Tag results that end a tag's part in a job.
bool IsFinalTagResult(const std::string& result);

class JobTable {
 public:
  explicit JobTable(std::size_t kept = 1000) : kept_(kept) {}

  uint64_t Add(std::string kind, std::vector<JobTagResult> tags);
  std::optional<Job> Find(uint64_t id) const;
  // Each returns the job as it is now, for the event stream; empty when the
  // job has left the table.
  std::optional<Job> MarkRunning(uint64_t id);
  std::optional<Job> MarkActionDone(uint64_t id, const ActionOutcome& outcome);
  // Sets the result of `ieee` in every job still waiting for it; the jobs
  // that changed are returned.
  std::vector<Job> SetTagResult(const std::string& ieee, const std::string& result);
  std::vector<Job> Running() const;
  std::optional<Job> SetProgress(uint64_t id, std::string what, int done, int total);

 private:
  static void Settle(Job& job);

  const std::size_t kept_;
  mutable std::mutex mutex_;
  std::map<uint64_t, Job> jobs_;
  uint64_t next_id_ = 1;
};

}  // namespace shelvane
