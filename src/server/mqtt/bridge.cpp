// Commands arrive on the MQTT client's thread and are checked and queued
// there, before the broker gets its acknowledgement; everything published
// goes through the outbox and one publishing thread, so the states of a topic
// reach the broker in the order they were made.
#include "server/mqtt/bridge.h"

#include <chrono>
#include <utility>

namespace shelvane::mqtt {

namespace {

using nlohmann::json;

// The request id of a command that is not valid JSON, when its text still
// shows one plainly ("request_id": "ID"), so that its error can be answered.
std::string ScanRequestId(const std::string& payload) {
  const std::string key = "\"request_id\"";
  size_t at = payload.find(key);
  if (at == std::string::npos) return {};
  at = payload.find_first_not_of(" \t\r\n", at + key.size());
  if (at == std::string::npos || payload[at] != ':') return {};
  at = payload.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos || payload[at] != '"') return {};
  size_t end = payload.find('"', at + 1);
  if (end == std::string::npos) return {};
  std::string id = payload.substr(at + 1, end - at - 1);
  return ValidRequestId(id) && id.find('\\') == std::string::npos ? id : std::string();
}

bool IsDone(const json& job) {
  return job.value("state", std::string()) == "done";
}

// queued, running, done; a job changes within a state too (its tags' results).
int StateRank(const json& job) {
  const std::string state = job.value("state", std::string());
  return state == "done" ? 2 : state == "running" ? 1 : 0;
}

}  // namespace

nlohmann::json LinkStatus::ToJson() const {
  json status = {{"state", state}, {"broker", broker}};
  if (!error.empty()) status["error"] = error;
  return status;
}

Bridge::Bridge(BridgeService& service, ConnectionSettings settings, const std::string& site,
               const std::string& request_log_path, BridgeLimits limits)
    : service_(service),
      topics_(site),
      site_(site),
      limits_(limits),
      outbox_(limits.max_queued),
      requests_(request_log_path, limits.remembered_ids) {
  link_.broker =
      (settings.tls ? "mqtts://" : "mqtt://") + settings.host + ":" + std::to_string(settings.port);
  Client::Handlers handlers;
  handlers.connected = [this] {
    SetLink("connected", {});
    OnConnected();
  };
  handlers.disconnected = [this] {
    // The stop's own disconnection is no loss.
    if (!link_stopping_.load()) SetLink("lost", "the connection was lost");
    wake_.notify_all();
  };
  handlers.failed = [this](const std::string& reason, bool refused) {
    SetLink(refused ? "refused" : "unreachable", reason);
  };
  handlers.message = [this](const Message& m) { OnMessage(m); };
  handlers.delivered = [this] {
    std::lock_guard lock(mutex_);
    if (in_flight_ > 0) --in_flight_;
    ++counters_.published;
    wake_.notify_all();
  };
  client_ = std::make_unique<Client>(std::move(settings), std::move(handlers));
}

Bridge::~Bridge() {
  Stop();
}

bool Bridge::Start(std::string& error) {
  service_.Watch(this);
  if (!client_->Start(error)) {
    service_.Watch(nullptr);
    return false;
  }
  publisher_ = std::thread([this] { PublishLoop(); });
  return true;
}

void Bridge::Stop() {
  if (!publisher_.joinable()) return;
  service_.Watch(nullptr);
  {
    // What is queued still goes out, within a bound, while the broker is there.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(2), [this] {
      return !client_->Connected() || (outbox_.size() == 0 && in_flight_ == 0);
    });
    stopping_ = true;
  }
  wake_.notify_all();
  publisher_.join();
  link_stopping_ = true;
  Message offline{topics_.Status(), StatusPayload(false), true};
  client_->Stop(&offline);
}

LinkStatus Bridge::Status() const {
  std::lock_guard lock(link_mutex_);
  return link_;
}

void Bridge::SetLink(std::string state, std::string error) {
  std::lock_guard lock(link_mutex_);
  if (state == link_.state && error == link_.error) return;
  // A refused connection ends with a disconnection too: only a connection
  // that was up is lost.
  if (state == "lost" && link_.state != "connected") return;
  // A failure that repeats the last one was told already; one that follows
  // a connection, or differs, is told.
  const bool failure = state != "connected";
  link_.state = std::move(state);
  link_.error = std::move(error);
  std::string line;
  if (failure) {
    if (link_.state == "refused") {
      line = "the MQTT broker at " + link_.broker + " refuses the bridge (" + link_.error +
             "); trying again";
    } else if (link_.state == "unreachable") {
      line = "the MQTT broker at " + link_.broker + " cannot be reached (" + link_.error +
             "); trying again";
    } else {
      line = "the connection to the MQTT broker at " + link_.broker + " was lost; trying again";
    }
    problem_told_ = true;
  } else if (problem_told_) {
    line = "connected to the MQTT broker at " + link_.broker;
    problem_told_ = false;
  }
  if (status_listener_) status_listener_(link_, line);
}

bool Bridge::Connected() const {
  return client_->Connected();
}

BridgeCounters Bridge::Counters() const {
  std::lock_guard lock(mutex_);
  BridgeCounters c = counters_;
  c.dropped = outbox_.dropped();
  return c;
}

std::string Bridge::StatusPayload(bool online) {
  json status = {{"online", online}, {"site", site_}};
  if (online) {
    json health = service_.Health();
    if (health.is_object())
      for (auto& [key, value] : health.items())
        if (!status.contains(key)) status[key] = value;
  }
  return status.dump();
}

void Bridge::OnConnected() {
  client_->Subscribe({topics_.TagSetFilter(), topics_.Updates()});
  // The broker may have lost the retained states (a restart without
  // persistence): every connection publishes them all again.
  json gateways = service_.Gateways();
  json tags = service_.Tags();
  std::string status = StatusPayload(true);
  std::lock_guard lock(mutex_);
  in_flight_ = 0;  // the client sends again by itself what was not acknowledged
  outbox_.PutState(topics_.Status(), status);
  if (gateways.is_array())
    for (const json& g : gateways)
      if (g.contains("gateway_id"))
        outbox_.PutState(topics_.Gateway(g["gateway_id"].get<int>()), g.dump());
  if (tags.is_array())
    for (const json& t : tags)
      if (t.contains("ieee")) outbox_.PutState(topics_.Tag(t["ieee"].get<std::string>()), t.dump());
  wake_.notify_all();
}

void Bridge::PublishLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] {
      return stopping_ ||
             (client_->Connected() && outbox_.size() > 0 && in_flight_ < limits_.max_in_flight);
    });
    if (stopping_) return;
    std::optional<Outbox::Queued> next = outbox_.Take();
    if (!next) continue;
    ++in_flight_;
    lock.unlock();
    bool taken = client_->Publish(next->message);
    lock.lock();
    if (!taken) {
      --in_flight_;
      outbox_.PutBack(std::move(*next));
      // Not connected any more (the client tells a moment later): wait for
      // the next connection, looking again now and then.
      wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; });
    }
  }
}

void Bridge::GatewayChanged(int gateway_id, const nlohmann::json* gateway) {
  std::lock_guard lock(mutex_);
  // An empty retained message removes the retained state at the broker.
  outbox_.PutState(topics_.Gateway(gateway_id), gateway ? gateway->dump() : std::string());
  wake_.notify_all();
}

void Bridge::TagChanged(const std::string& ieee, const nlohmann::json* tag) {
  std::lock_guard lock(mutex_);
  outbox_.PutState(topics_.Tag(ieee), tag ? tag->dump() : std::string());
  wake_.notify_all();
}

void Bridge::Event(const nlohmann::json& event) {
  std::lock_guard lock(mutex_);
  outbox_.PutEvent(topics_.Events(), event.dump());
  wake_.notify_all();
}

void Bridge::JobChanged(const nlohmann::json& job) {
  TellJob(job);
}

void Bridge::TellJob(const nlohmann::json& job) {
  if (!job.contains("id") || !job["id"].is_number_integer()) return;
  const int64_t id = job["id"].get<int64_t>();
  const int rank = StateRank(job);
  std::lock_guard lock(mutex_);
  auto it = request_of_job_.find(id);
  if (it == request_of_job_.end()) return;  // not ours, or answered already
  // Changes may be told from two threads: an older state never follows a
  // newer one to the head office.
  if (rank < it->second.rank) return;
  it->second.rank = rank;
  const std::string request_id = it->second.request_id;
  if (IsDone(job)) request_of_job_.erase(it);
  json result = job;
  result["request_id"] = request_id;
  PutResultLocked(request_id, result.dump());
}

void Bridge::PutResult(const std::string& request_id, nlohmann::json result) {
  std::lock_guard lock(mutex_);
  PutResultLocked(request_id, result.dump());
}

void Bridge::PutResultLocked(const std::string& request_id, std::string payload) {
  if (!results_.count(request_id)) {
    result_order_.push_back(request_id);
    while (result_order_.size() > limits_.remembered_results) {
      results_.erase(result_order_.front());
      result_order_.pop_front();
    }
  }
  results_[request_id] = payload;
  outbox_.PutResult(topics_.Result(request_id), std::move(payload));
  wake_.notify_all();
}

void Bridge::Refuse(const std::string& request_id, const std::string& topic, nlohmann::json error,
                    int status) {
  {
    std::lock_guard lock(mutex_);
    ++counters_.refused;
  }
  json result = error.is_object() ? std::move(error) : json{{"error", "refused"}};
  result["status"] = status;
  if (!request_id.empty()) {
    result["request_id"] = request_id;
    PutResult(request_id, std::move(result));
    return;
  }
  // Nowhere of its own to answer: the site's error topic, naming the topic.
  result["topic"] = topic;
  std::lock_guard lock(mutex_);
  outbox_.PutResult(topics_.Errors(), result.dump());
  wake_.notify_all();
}

void Bridge::OnMessage(const Message& message) {
  std::string ieee;
  const CommandTopic kind = topics_.Classify(message.topic, ieee);
  if (kind == CommandTopic::kNone) return;

  json command = json::parse(message.payload, nullptr, /*allow_exceptions=*/false);
  if (command.is_discarded() || !command.is_object()) {
    std::string request_id = ScanRequestId(message.payload);
    if (!request_id.empty()) {
      std::lock_guard lock(mutex_);
      if (!requests_.Accept(request_id)) {
        ++counters_.duplicates;
        return;
      }
    }
    Refuse(request_id, message.topic,
           {{"error", command.is_discarded() ? "malformed JSON" : "a command is a JSON object"}},
           400);
    return;
  }

  std::string request_id;
  if (command.contains("request_id")) {
    const json& id = command["request_id"];
    if (id.is_string()) request_id = id.get<std::string>();
    if (id.is_number_integer()) request_id = std::to_string(id.get<int64_t>());
    if (!ValidRequestId(request_id)) {
      Refuse({}, message.topic,
             {{"error", "request_id must be 1 to 128 printable characters without '/', '+' or '#'"},
              {"field", "request_id"}},
             422);
      return;
    }
    command.erase("request_id");
    std::lock_guard lock(mutex_);
    if (!requests_.Accept(request_id)) {
      // Delivered again: run nothing, answer again what is known.
      ++counters_.duplicates;
      auto it = results_.find(request_id);
      if (it != results_.end()) {
        outbox_.PutResult(topics_.Result(request_id), it->second);
        wake_.notify_all();
      }
      return;
    }
  }

  Submission submission = kind == CommandTopic::kTagSet
                              ? service_.SetTag(ieee, command, kCallerName)
                              : service_.Update(command, kCallerName);
  if (!submission.job_id) {
    Refuse(request_id, message.topic, submission.error, submission.status);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ++counters_.commands;
    if (request_id.empty()) return;
    request_of_job_[*submission.job_id] = JobRequest{request_id, -1};
  }
  // The job's changes so far went by before it was mapped to its request.
  if (std::optional<json> job = service_.Job(*submission.job_id)) TellJob(*job);
}

}  // namespace shelvane::mqtt
