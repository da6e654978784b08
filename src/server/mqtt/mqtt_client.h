// Our small adapter over libmosquitto: one broker connection on its own
// thread, QoS 1 both ways, a persistent session, a last will, and reconnects
// with a growing delay. The rest of the server speaks these types only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace shelvane::mqtt {

struct ConnectionSettings {
  std::string host = "127.0.0.1";
  int port = 1883;
  bool tls = false;
  std::string ca_file;  // with tls: the broker's certificate authority
  // Stable across restarts, so that the broker keeps the session (its
  // subscriptions and the commands queued for it) while the server is away.
  std::string client_id;
  std::string username;  // empty: no credentials
  std::string password;
  std::string will_topic;  // empty: no last will
  std::string will_payload;
  int keepalive_s = 30;
  // Delay before the first reconnect; it doubles up to the maximum.
  int reconnect_min_s = 1;
  int reconnect_max_s = 30;
};

struct Message {
  std::string topic;
  std::string payload;
  bool retain = false;
};

class Client {
 public:
  struct Handlers {
    // On the client's thread after each accepted connection (subscribe here).
    std::function<void()> connected;
    std::function<void()> disconnected;
    // On the client's thread; the broker gets its acknowledgement after this
    // returns.
    std::function<void(const Message&)> message;
    // A message handed to Publish reached the broker.
    std::function<void()> delivered;
    // The broker could not be reached or refused the connection, with the
    // reason ("Connection refused", "not authorised"); the client keeps
    // trying. Told once per attempt that fails in a way the library reports.
    std::function<void(const std::string& reason, bool refused)> failed;
  };

  Client(ConnectionSettings settings, Handlers handlers);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts the connection thread; false with `error` when the settings are
  // refused before any connection is tried (TLS files, options).
  bool Start(std::string& error);
  // Publishes `final_message` (when given) and disconnects cleanly, so that
  // no last will is sent; then ends the thread.
  void Stop(const Message* final_message = nullptr);

  bool Connected() const { return connected_; }
  // Thread-safe. QoS 1; false when the client could not take the message
  // (not connected): the caller keeps it and tries again after `connected`.
  bool Publish(const Message& message);
  bool Subscribe(const std::vector<std::string>& topics);

 private:
  static void OnConnect(mosquitto* mosq, void* self, int rc);
  static void OnDisconnect(mosquitto* mosq, void* self, int rc);
  static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
  static void OnPublish(mosquitto* mosq, void* self, int mid);

  ConnectionSettings settings_;
  Handlers handlers_;
  std::unique_ptr<mosquitto, void (*)(mosquitto*)> mosq_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> started_{false};
  // The message id of Stop's final message while it waits for its
  // acknowledgement; 0 once acknowledged.
  std::mutex final_mutex_;
  std::condition_variable final_acked_;
  int final_mid_ = -1;
};

// Publish topics must not hold wildcards; a subscription filter may.
bool ValidPublishTopic(const std::string& topic);

}  // namespace shelvane::mqtt
