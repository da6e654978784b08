// The MQTT bridge of shelvane-server: publishes the site's status, gateways,
// tags, events and command results, and turns the commands the head office
// publishes into the server's jobs, with the API's checks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "server/mqtt/bridge_service.h"
#include "server/mqtt/mqtt_client.h"
#include "server/mqtt/outbox.h"
#include "server/mqtt/request_log.h"
#include "server/mqtt/topics.h"

namespace shelvane::mqtt {

struct BridgeLimits {
  size_t max_queued = 4096;       // messages waiting for the broker
  size_t max_in_flight = 64;      // handed to the client, not yet acknowledged
  size_t remembered_ids = 10000;  // request ids kept against redelivery
  size_t remembered_results = 256;
};

struct BridgeCounters {
  uint64_t commands = 0;    // accepted and handed to the service
  uint64_t duplicates = 0;  // redelivered request ids, not run again
  uint64_t refused = 0;     // malformed or failing the checks
  uint64_t published = 0;
  uint64_t dropped = 0;  // events or results dropped from a full queue
};

// The bridge's connection as the operator sees it.
struct LinkStatus {
  // "connecting", "connected", "unreachable", "refused" or "lost".
  std::string state = "connecting";
  std::string broker;  // mqtt://HOST:PORT
  std::string error;   // the last failure's reason; empty when connected
  nlohmann::json ToJson() const;
};

class Bridge : public BridgeWatcher {
 public:
  // `request_log_path` empty keeps the seen request ids in memory only.
  Bridge(BridgeService& service, ConnectionSettings settings, const std::string& site,
         const std::string& request_log_path, BridgeLimits limits = {});
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Told of every change of the connection's state, with the line to tell
  // the operator (empty when there is nothing to tell: the first connection,
  // or a failure told already). Set before Start; called on the client's
  // thread or in Start.
  using StatusListener = std::function<void(const LinkStatus& status, const std::string& line)>;
  void SetStatusListener(StatusListener listener) { status_listener_ = std::move(listener); }
  LinkStatus Status() const;

  bool Start(std::string& error);
  // Publishes {"online": false} and disconnects.
  void Stop();

  bool Connected() const;
  BridgeCounters Counters() const;

  // BridgeWatcher
  void GatewayChanged(int gateway_id, const nlohmann::json* gateway) override;
  void TagChanged(const std::string& ieee, const nlohmann::json* tag) override;
  void Event(const nlohmann::json& event) override;
  void JobChanged(const nlohmann::json& job) override;

 private:
  void OnConnected();
  void OnMessage(const Message& message);
  void PublishLoop();
  void PutResult(const std::string& request_id, nlohmann::json result);
  void PutResultLocked(const std::string& request_id, std::string payload);
  void Refuse(const std::string& request_id, const std::string& topic, nlohmann::json error,
              int status);
  // Publishes the job's state as the result of its request; the last one is
  // the job done.
  void TellJob(const nlohmann::json& job);
  std::string StatusPayload(bool online);
  void SetLink(std::string state, std::string error);

  BridgeService& service_;
  const Topics topics_;
  const std::string site_;
  const BridgeLimits limits_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Outbox outbox_;
  RequestLog requests_;
  struct JobRequest {
    std::string request_id;
    int rank = -1;  // of the last state told
  };
  std::map<int64_t, JobRequest> request_of_job_;
  // The newest results by request id, sent again when a command is redelivered.
  std::unordered_map<std::string, std::string> results_;
  std::deque<std::string> result_order_;
  size_t in_flight_ = 0;
  bool stopping_ = false;
  BridgeCounters counters_;

  mutable std::mutex link_mutex_;
  LinkStatus link_;
  bool problem_told_ = false;
  std::atomic<bool> link_stopping_{false};
  StatusListener status_listener_;

  std::unique_ptr<Client> client_;
  std::thread publisher_;
};

}  // namespace shelvane::mqtt
