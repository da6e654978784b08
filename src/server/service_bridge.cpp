// The bridge's thread takes the service's events as they come (the listener
// only queues them) and tells the watcher the tag and gateway objects whose
// change the published state shows; a full comparison now and then catches
// what changes without an event of its own (a tag's last report time).
#include "server/service_bridge.h"

#include <chrono>

#include "server/field_check.h"
#include "server/tag_frames.h"
#include "ui/dialogs.h"

namespace shelvane {

namespace {

using nlohmann::json;

// Upper limit on how long Run sleeps while nothing is pending. A change that raises no event
// reaches the watcher at the first pass after this interval.
constexpr auto kFullComparison = std::chrono::seconds(2);
// How often Run looks again for a newer snapshot while a tag or gateway change is still
// unpublished.
constexpr auto kSnapshotLook = std::chrono::milliseconds(10);

// Parses prepared text without exceptions: malformed JSON gives a discarded value, for which
// contains() and is_object() are false, so SubmissionOf turns it into a plain refusal.
json BodyOf(const ServiceAnswer& answer) {
  if (!answer.text.empty()) return json::parse(answer.text, nullptr, false);
  return answer.body;
}

mqtt::Submission SubmissionOf(const ServiceAnswer& answer) {
  mqtt::Submission submission;
  submission.status = answer.status;
  const json body = BodyOf(answer);
  if (answer.status == 202 && body.contains("job") && body["job"].is_string()) {
    // "/api/v1/jobs/ID"
    const std::string path = body["job"].get<std::string>();
    // For "/api/v1/jobs/17" the last slash is at index 12 and the text from 13 on, "17", becomes
    // the job id. Without any slash, npos + 1 wraps to 0 and the whole text is tried. stoll throws
    // when no number can be read, hence the catch.
    const std::size_t slash = path.rfind('/');
    try {
      submission.job_id = std::stoll(path.substr(slash + 1));
      return submission;
    } catch (const std::exception&) {
    }
  }
  // The bridge gets an object here in either case: a body that is not one is replaced by a generic
  // error.
  submission.error = body.is_object() ? body : json{{"error", "refused"}};
  return submission;
}

// A query value of the API from a JSON value: text as it is, a number as its
// digits; anything else is a text the checks will refuse.
std::string QueryValue(const json& command, const char* key) {
  // Empty means "not given" to ImageRequest, so a missing key gets the default.
  if (!command.contains(key)) return {};
  const json& value = command[key];
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  // For example 160.5 becomes "160.5" and null becomes "null", so a wrong type is not mistaken for
  // a missing value.
  return value.dump();
}

}  // namespace

ServiceBridge::ServiceBridge(Service& service) : service_(service) {
  listener_ = service_.events().AddListener([this](const ServiceEvent& event) {
    // The version is taken at the moment of the event, not when Run gets to it; TellStates
    // compares against it to know whether a newer state has been published.
    const uint64_t snapshot = service_.snapshot()->version();
    std::lock_guard lock(mutex_);
    pending_.push_back({event, snapshot});
    wake_.notify_all();
  });
  // Started last, since Run uses the other members at once. Events that arrive before it runs wait
  // in pending_.
  thread_ = std::thread([this] { Run(); });
}

ServiceBridge::~ServiceBridge() {
  // The listener captures this, so it is removed before the mutex and queue it uses go away.
  service_.events().RemoveListener(listener_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// When a command holds several kinds of content, the first found wins: image, then label, then
// data.
mqtt::Submission ServiceBridge::SetTag(const std::string& ieee, const json& command,
                                       const std::string& caller) {
  if (command.contains("image")) {
    std::optional<std::string> bytes;
    if (command["image"].is_string()) bytes = DecodeBase64(command["image"].get<std::string>());
    std::string format;
    // An image that is not a string leaves bytes empty, and the short circuit keeps it from being
    // dereferenced. The content type comes from the bytes themselves, not from the sender.
    if (!bytes || !SniffPictureFormat(*bytes, format)) {
      return SubmissionOf(ServiceAnswer::Error(422, kErrorInputText, "image"));
    }
    ImageRequest request;
    request.content_type = "image/" + format;
    request.bytes = std::move(*bytes);
    request.dither = QueryValue(command, "dither");
    request.threshold = QueryValue(command, "threshold");
    request.fit = QueryValue(command, "fit");
    return SubmissionOf(service_.PutImage(ieee, request, caller));
  }
  if (command.contains("label"))
    return SubmissionOf(service_.PutLabel(ieee, command["label"], caller));
  // PutData receives the whole command, whereas PutLabel receives only the value under "label".
  if (command.contains("data")) return SubmissionOf(service_.PutData(ieee, command, caller));
  // A tag that does not exist is told as such before the missing content.
  if (service_.GetTag(ieee).status == 404) return SubmissionOf(service_.GetTag(ieee));
  return SubmissionOf(ServiceAnswer::Error(422, kErrorInputText, "image"));
}

mqtt::Submission ServiceBridge::Update(const json& batch, const std::string& caller) {
  return SubmissionOf(service_.Updates(batch, caller));
}

std::optional<json> ServiceBridge::Job(int64_t id) {
  const ServiceAnswer answer = service_.GetJob(std::to_string(id));
  if (answer.status != 200) return std::nullopt;
  return BodyOf(answer);
}

json ServiceBridge::Gateways() {
  return BodyOf(service_.ListGateways());
}
json ServiceBridge::Tags() {
  return BodyOf(service_.ListTags());
}
json ServiceBridge::Health() {
  json health = BodyOf(service_.Health());
  // Starts as null and becomes an object with the first key copied.
  json status;
  for (const char* key : {"version", "gateways", "tags"})
    if (health.contains(key)) status[key] = health[key];
  return status;
}

// Holds watch_mutex_, which Run also holds while calling the watcher. Once Watch(nullptr) returns,
// no callback is running or will follow; a callback that called Watch itself would deadlock.
void ServiceBridge::Watch(mqtt::BridgeWatcher* watcher) {
  std::lock_guard lock(watch_mutex_);
  watcher_ = watcher;
  // A new watcher starts from what it is told at connection.
  told_tags_.clear();
  told_gateways_.clear();
  // Recording the present states as told keeps the next comparison from repeating them all as
  // changes.
  if (watcher_) {
    for (const json& tag : Tags())
      if (tag.contains("ieee")) told_tags_[tag["ieee"].get<std::string>()] = tag.dump();
    for (const json& gateway : Gateways())
      if (gateway.contains("gateway_id"))
        told_gateways_[gateway["gateway_id"].get<int>()] = gateway.dump();
  }
}

void ServiceBridge::Run() {
  auto next_full = std::chrono::steady_clock::now() + kFullComparison;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const bool waiting_for_state = !dirty_tags_.empty() || gateways_pending_;
    if (waiting_for_state) {
      // Has no predicate, so an early wakeup only causes one more look.
      wake_.wait_for(lock, kSnapshotLook);
    } else {
      wake_.wait_until(lock, next_full, [this] { return stopping_ || !pending_.empty(); });
    }
    if (stopping_) break;
    std::vector<Pending> events = std::move(pending_);
    pending_.clear();
    // Released before the watcher is called, so a slow watcher does not hold up the thread that
    // raises events.
    lock.unlock();
    {
      std::lock_guard watch(watch_mutex_);
      for (Pending& p : events) {
        const ServiceEvent& e = p.event;
        if (e.type == "tag" && e.data.contains("ieee")) {
          dirty_tags_.emplace(e.data["ieee"].get<std::string>(), p.snapshot);
          const std::string change = e.data.value("change", std::string());
          if (change == "admitted" || change == "removed" || change == "moved") {
            gateways_pending_ = true;
            gateways_dirty_ = p.snapshot;
          }
        } else if (e.type == "gateway") {
          gateways_pending_ = true;
          gateways_dirty_ = p.snapshot;
        }
        // Dirty marks above are kept even with no watcher; only the telling is skipped.
        if (!watcher_) continue;
        watcher_->Event({{"id", e.id}, {"type", e.type}, {"data", e.data}});
        if (e.type == "job") watcher_->JobChanged(e.data);
      }
      const bool full = std::chrono::steady_clock::now() >= next_full;
      // Counted from now rather than from the old deadline, so a late pass is not followed by a
      // burst of catch-up comparisons.
      if (full) next_full = std::chrono::steady_clock::now() + kFullComparison;
      TellStates(full);
    }
    lock.lock();
  }
}

void ServiceBridge::TellStates(bool everything) {
  const uint64_t now = service_.snapshot()->version();
  // A null tag means it is gone. Nothing is sent when the text equals what was last told, or when
  // a missing tag was not told of before.
  auto tell_tag = [&](const std::string& ieee, const json* tag) {
    std::string text = tag ? tag->dump() : std::string();
    auto it = told_tags_.find(ieee);
    if (it != told_tags_.end() && it->second == text) return;
    if (!tag && it == told_tags_.end()) return;
    if (tag) {
      told_tags_[ieee] = std::move(text);
    } else {
      told_tags_.erase(ieee);
    }
    if (watcher_) watcher_->TagChanged(ieee, tag);
  };
  if (everything) {
    std::set<std::string> seen;
    for (const json& tag : Tags()) {
      if (!tag.contains("ieee")) continue;
      const std::string ieee = tag["ieee"].get<std::string>();
      seen.insert(ieee);
      tell_tag(ieee, &tag);
    }
    // Collected first because tell_tag erases from told_tags_, which would invalidate the loop's
    // iterator.
    std::vector<std::string> gone;
    for (const auto& [ieee, text] : told_tags_)
      if (!seen.count(ieee)) gone.push_back(ieee);
    for (const std::string& ieee : gone) tell_tag(ieee, nullptr);
    dirty_tags_.clear();
    gateways_pending_ = true;
    gateways_dirty_ = 0;
  } else {
    for (auto it = dirty_tags_.begin(); it != dirty_tags_.end();) {
      if (it->second == now) {
        ++it;  // the host has not published this change yet
        continue;
      }
      const ServiceAnswer answer = service_.GetTag(it->first);
      if (answer.status == 200) {
        const json tag = BodyOf(answer);
        // Told under the spelling in the answer, so that it matches the keys a full comparison
        // uses.
        tell_tag(tag.value("ieee", it->first), &tag);
      } else {
        tell_tag(it->first, nullptr);
      }
      it = dirty_tags_.erase(it);
    }
  }
  // If the change was seen at version 41, nothing happens while the state is still 41; at 42 the
  // gateways are compared.
  if (gateways_pending_ && gateways_dirty_ != now) {
    gateways_pending_ = false;
    std::map<int, std::string> current;
    for (const json& gateway : Gateways())
      if (gateway.contains("gateway_id"))
        current[gateway["gateway_id"].get<int>()] = gateway.dump();
    for (const auto& [id, text] : current) {
      auto it = told_gateways_.find(id);
      if (it != told_gateways_.end() && it->second == text) continue;
      told_gateways_[id] = text;
      // Only the text was kept, so the object is rebuilt; the pointer passed on is valid just for
      // the call.
      const json gateway = json::parse(text);
      if (watcher_) watcher_->GatewayChanged(id, &gateway);
    }
    // Gateways told earlier but now absent are reported with null, before erase destroys the id.
    for (auto it = told_gateways_.begin(); it != told_gateways_.end();) {
      if (current.count(it->first)) {
        ++it;
        continue;
      }
      if (watcher_) watcher_->GatewayChanged(it->first, nullptr);
      it = told_gateways_.erase(it);
    }
  }
}

}  // namespace shelvane
