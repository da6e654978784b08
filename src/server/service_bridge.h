// The label server's service as the MQTT bridge sees it: commands in the
// API's JSON become the service's calls, and the service's event stream and
// published state become the retained gateway and tag states, the events and
// the job changes the bridge publishes.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/mqtt/bridge_service.h"
#include "server/service.h"

namespace shelvane {

class ServiceBridge : public mqtt::BridgeService {
 public:
  explicit ServiceBridge(Service& service);
  ~ServiceBridge() override;
  ServiceBridge(const ServiceBridge&) = delete;
  ServiceBridge& operator=(const ServiceBridge&) = delete;

  mqtt::Submission SetTag(const std::string& ieee, const nlohmann::json& command,
                          const std::string& caller) override;
  mqtt::Submission Update(const nlohmann::json& batch, const std::string& caller) override;
  std::optional<nlohmann::json> Job(int64_t id) override;
  nlohmann::json Gateways() override;
  nlohmann::json Tags() override;
  nlohmann::json Health() override;
  void Watch(mqtt::BridgeWatcher* watcher) override;

 private:
  struct Pending {
    ServiceEvent event;
    // The state readers saw when the event happened: the change shows in
    // the next one the host publishes.
    uint64_t snapshot = 0;
  };
  void Run();
  void TellStates(bool everything);

  Service& service_;
  int listener_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Pending> pending_;
  bool stopping_ = false;

  // The watcher thread's own.
  std::mutex watch_mutex_;
  mqtt::BridgeWatcher* watcher_ = nullptr;
  std::map<std::string, uint64_t> dirty_tags_;
  uint64_t gateways_dirty_ = 0;
  bool gateways_pending_ = false;
  std::unordered_map<std::string, std::string> told_tags_;
  std::map<int, std::string> told_gateways_;
  std::thread thread_;
};

}  // namespace shelvane
