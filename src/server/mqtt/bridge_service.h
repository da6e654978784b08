// What the bridge needs from the label server: the API's checks and jobs, and
// its JSON objects. The server implements it over its service; the bridge is
// one more caller of that service, named "mqtt" in the audit log.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace shelvane::mqtt {

inline constexpr const char* kCallerName = "mqtt";

// A command either became a job or was refused before anything was queued.
struct Submission {
  std::optional<int64_t> job_id;
  // When refused: the API's answer body, {"error": TEXT} with "field" where
  // one field is at fault, and the HTTP status the API would give.
  nlohmann::json error;
  int status = 202;
};

// Told of every change, on whichever thread makes it; must not call back into
// the service. A null object means the gateway or tag is gone.
class BridgeWatcher {
 public:
  virtual ~BridgeWatcher() = default;
  virtual void GatewayChanged(int gateway_id, const nlohmann::json* gateway) = 0;
  virtual void TagChanged(const std::string& ieee, const nlohmann::json* tag) = 0;
  // The API's event objects, as the event stream sends them.
  virtual void Event(const nlohmann::json& event) = 0;
  // The API's job object after each change of its state.
  virtual void JobChanged(const nlohmann::json& job) = 0;
};

class BridgeService {
 public:
  virtual ~BridgeService() = default;
  // `command` is {"image": BASE64, "dither", "threshold", "fit"...},
  // {"label": {"template", "fields"}} or {"data": TEXT}. Never waits for the
  // host: the checks run here, the work is queued.
  virtual Submission SetTag(const std::string& ieee, const nlohmann::json& command,
                            const std::string& caller) = 0;
  // The API's update batch, {"tags": [{"ieee", "image" or "label"}, ...]}.
  virtual Submission Update(const nlohmann::json& batch, const std::string& caller) = 0;
  // The API's job object, or nothing for an unknown id.
  virtual std::optional<nlohmann::json> Job(int64_t id) = 0;
  // The API's gateway and tag lists, from the state published after each poll
  // cycle (never waits for the host).
  virtual nlohmann::json Gateways() = 0;
  virtual nlohmann::json Tags() = 0;
  // Extra fields of the status message, e.g. the version and the counts.
  virtual nlohmann::json Health() = 0;
  // nullptr stops the calls; after it returns no call is under way.
  virtual void Watch(BridgeWatcher* watcher) = 0;
};

}  // namespace shelvane::mqtt
