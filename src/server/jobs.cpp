// The job table.
#include "server/jobs.h"

#include <algorithm>

namespace shelvane {

// Keeps jobs in a map ordered by id, from being added through running to done, behind one mutex.
// Lookups and changes hand out copies, so callers can read a job after the lock is released. A job
// ends through Settle, which runs both when the action returns and when a tag result changes,
// since either may come last.
const char* JobStateText(JobState state) {
  switch (state) {
    case JobState::kQueued:
      return "queued";
    case JobState::kRunning:
      return "running";
    case JobState::kDone:
      return "done";
  }
  // Reached only by a value outside the enumerators.
  return "done";
}

bool IsFinalTagResult(const std::string& result) {
  // "failed" is not in this list, so a failed tag keeps its job open and a later result may
  // replace it.
  return result == "delivered" || result == "given up" || result == "unchanged" ||
         result == "not sent";
}

nlohmann::json Job::ToJson() const {
  nlohmann::json tag_list = nlohmann::json::array();
  for (const JobTagResult& tag : tags) {
    tag_list.push_back({{"ieee", tag.ieee}, {"result", tag.result}});
  }
  // Stays JSON null until a positive total has been set.
  nlohmann::json progress = nullptr;
  if (progress_total > 0) {
    progress = {{"what", progress_what}, {"done", progress_done}, {"total", progress_total}};
  }
  return {{"id", id},         {"kind", kind},         {"state", JobStateText(state)},
          {"status", status}, {"messages", messages}, {"log", log},
          {"tags", tag_list}, {"progress", progress}};
}

uint64_t JobTable::Add(std::string kind, std::vector<JobTagResult> tags) {
  std::lock_guard lock(mutex_);
  Job job;
  job.id = next_id_++;
  job.kind = std::move(kind);
  job.tags = std::move(tags);
  const uint64_t id = job.id;
  jobs_.emplace(id, std::move(job));
  // Old jobs that are done leave first; a job in progress is never dropped.
  for (auto it = jobs_.begin(); jobs_.size() > kept_ && it != jobs_.end();) {
    // Ids only grow, so the walk goes from oldest to newest. With kept_ 2 and jobs 1 running, 2
    // done, 3 done, adding 4 skips 1 and erases 2 and 3. If too few are done, the table stays
    // above kept_.
    if (it->second.state == JobState::kDone) {
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  return id;
}

std::optional<Job> JobTable::Find(uint64_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

std::optional<Job> JobTable::MarkRunning(uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  it->second.state = JobState::kRunning;
  return it->second;
}

std::optional<Job> JobTable::MarkActionDone(uint64_t id, const ActionOutcome& outcome) {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  Job& job = it->second;
  job.status = outcome.status;
  job.messages.insert(job.messages.end(), outcome.messages.begin(), outcome.messages.end());
  job.log.insert(job.log.end(), outcome.log.begin(), outcome.log.end());
  job.action_done = true;
  Settle(job);
  return job;
}

std::vector<Job> JobTable::SetTagResult(const std::string& ieee, const std::string& result) {
  std::lock_guard lock(mutex_);
  std::vector<Job> changed;
  for (auto& [id, job] : jobs_) {
    if (job.state == JobState::kDone) continue;
    bool touched = false;
    for (JobTagResult& tag : job.tags) {
      // A final result is never overwritten, and a repeated result does not count as a change.
      if (tag.ieee == ieee && !IsFinalTagResult(tag.result) && tag.result != result) {
        tag.result = result;
        touched = true;
      }
    }
    if (touched) {
      Settle(job);
      // Copied after Settle, so the caller sees the new state too.
      changed.push_back(job);
    }
  }
  return changed;
}

std::optional<Job> JobTable::SetProgress(uint64_t id, std::string what, int done, int total) {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  it->second.progress_what = std::move(what);
  it->second.progress_done = done;
  it->second.progress_total = total;
  return it->second;
}

std::vector<Job> JobTable::Running() const {
  std::lock_guard lock(mutex_);
  std::vector<Job> out;
  for (const auto& [id, job] : jobs_) {
    // Queued jobs are included as well.
    if (job.state != JobState::kDone) out.push_back(job);
  }
  return out;
}

// A job is done once its action has returned and every tag it sent to has a
// final result.
void JobTable::Settle(Job& job) {
  // Tag results may arrive while the action still runs; they alone cannot finish the job.
  if (!job.action_done) return;
  // True for an empty list, so a job without tags is done as soon as its action returns.
  const bool all_final = std::all_of(job.tags.begin(), job.tags.end(), [](const JobTagResult& t) {
    return IsFinalTagResult(t.result);
  });
  job.state = all_final ? JobState::kDone : JobState::kRunning;
}

}  // namespace shelvane
