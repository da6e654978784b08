// The libmosquitto calls, all in this file: the library runs its network loop
// on a thread of its own (mosquitto_loop_start), reconnecting by itself.
#include "server/mqtt/mqtt_client.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>

namespace shelvane::mqtt {

namespace {

// Runs one broker connection through libmosquitto, whose network thread calls back into the static
// On functions; these get the Client as `self` and pass events on to its handlers. Start
// configures a fresh mosquitto object, connects and starts the thread, Publish and Subscribe hand
// work to that object, and Stop ends the thread. The atomics started_ and connected_ are shared by
// callers and the network thread, while final_mutex_ guards the wait for Stop's last message.
// Messages, subscriptions and the last will use QoS 1, so a receiver must expect duplicates.
constexpr int kQos = 1;

void InitLibraryOnce() {
  // The library's own process-wide set-up; it is never undone, as other
  // clients may live as long as the process.
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// The deleter of Client's mosq_: the object belongs to a C library and must be freed by its call,
// not by delete.
void DestroyMosquitto(mosquitto* mosq) {
  if (mosq) mosquitto_destroy(mosq);
}

}  // namespace

// The empty topic is turned away first; the library's check then refuses wildcards and topics that
// are too long.
bool ValidPublishTopic(const std::string& topic) {
  return !topic.empty() && mosquitto_pub_topic_check(topic.c_str()) == MOSQ_ERR_SUCCESS;
}

Client::Client(ConnectionSettings settings, Handlers handlers)
    : settings_(std::move(settings)),
      handlers_(std::move(handlers)),
      mosq_(nullptr, DestroyMosquitto) {}

// The network thread holds a pointer to this object, so it has to end before the members are
// destroyed.
Client::~Client() {
  Stop();
}

bool Client::Start(std::string& error) {
  // A second Start leaves the running connection alone; after Stop or a failed Start a new
  // mosquitto object replaces the old one.
  if (started_) return true;
  InitLibraryOnce();
  mosq_.reset(mosquitto_new(settings_.client_id.c_str(), /*clean_session=*/false, this));
  if (!mosq_) {
    error = "cannot make an MQTT client";
    return false;
  }
  mosquitto* mosq = mosq_.get();
  mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(mosq, &Client::OnConnect);
  mosquitto_disconnect_callback_set(mosq, &Client::OnDisconnect);
  mosquitto_message_callback_set(mosq, &Client::OnMessage);
  mosquitto_publish_callback_set(mosq, &Client::OnPublish);
  mosquitto_reconnect_delay_set(mosq, static_cast<unsigned>(settings_.reconnect_min_s),
                                static_cast<unsigned>(settings_.reconnect_max_s), true);
  // Credentials, TLS and the last will must be set before connecting, as they take effect when the
  // connection is made.
  if (!settings_.username.empty() &&
      mosquitto_username_pw_set(mosq, settings_.username.c_str(), settings_.password.c_str()) !=
          MOSQ_ERR_SUCCESS) {
    error = "the MQTT credentials are refused";
    return false;
  }
  if (settings_.tls) {
    const char* ca = settings_.ca_file.empty() ? nullptr : settings_.ca_file.c_str();
    // Without a CA file the system's certificate store is used.
    int rc = ca ? mosquitto_tls_set(mosq, ca, nullptr, nullptr, nullptr, nullptr)
                : mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
      error = std::string("the MQTT TLS settings are refused: ") + mosquitto_strerror(rc);
      return false;
    }
  }
  if (!settings_.will_topic.empty() &&
      mosquitto_will_set(mosq, settings_.will_topic.c_str(),
                         static_cast<int>(settings_.will_payload.size()),
                         settings_.will_payload.data(), kQos, true) != MOSQ_ERR_SUCCESS) {
    error = "the MQTT last will is refused";
    return false;
  }
  // A broker that is not up yet is no error: the loop keeps trying.
  int rc =
      mosquitto_connect_async(mosq, settings_.host.c_str(), settings_.port, settings_.keepalive_s);
  // Saved at once, because later calls may overwrite errno before the reason is turned into text.
  const int connect_errno = errno;
  if (rc == MOSQ_ERR_INVAL) {
    error = "the MQTT broker address is refused";
    return false;
  }
  if (rc != MOSQ_ERR_SUCCESS && handlers_.failed) {
    handlers_.failed(rc == MOSQ_ERR_ERRNO ? std::strerror(connect_errno) : mosquitto_strerror(rc),
                     false);
  }
  // Before the thread starts: its first connection may come at once, and
  // the handlers subscribe and publish through this client.
  started_ = true;
  rc = mosquitto_loop_start(mosq);
  if (rc != MOSQ_ERR_SUCCESS) {
    started_ = false;
    error = std::string("cannot start the MQTT thread: ") + mosquitto_strerror(rc);
    return false;
  }
  return true;
}

void Client::Stop(const Message* final_message) {
  // The exchange lets one caller through: a repeated Stop, or one without a successful Start,
  // returns here and never touches mosq_. From now on Publish and Subscribe return false.
  if (!started_.exchange(false)) return;
  mosquitto* mosq = mosq_.get();
  if (final_message && connected_) {
    // A clean disconnect right after a publish could drop it: wait, boundedly,
    // for the broker's acknowledgement first.
    std::unique_lock lock(final_mutex_);
    // No message id is negative, so an acknowledgement of an earlier message cannot end the wait.
    // The lock is held across the publish, so OnPublish cannot compare ids before final_mid_ is
    // set.
    final_mid_ = -1;
    int mid = 0;
    if (mosquitto_publish(mosq, &mid, final_message->topic.c_str(),
                          static_cast<int>(final_message->payload.size()),
                          final_message->payload.data(), kQos,
                          final_message->retain) == MOSQ_ERR_SUCCESS) {
      final_mid_ = mid;
      final_acked_.wait_for(lock, std::chrono::seconds(2),
                            [&] { return final_mid_ == 0 || !connected_; });
    }
  }
  mosquitto_disconnect(mosq);
  // Without force this waits for the thread to end, which it does only because the disconnect was
  // asked for first.
  mosquitto_loop_stop(mosq, false);
  connected_ = false;
}

// True means the library took the message, not that the broker has it; that is told later through
// `delivered`. The link may drop after the check of the flags, so the library's return code still
// counts.
bool Client::Publish(const Message& message) {
  if (!started_ || !connected_) return false;
  int rc = mosquitto_publish(mosq_.get(), nullptr, message.topic.c_str(),
                             static_cast<int>(message.payload.size()), message.payload.data(), kQos,
                             message.retain);
  return rc == MOSQ_ERR_SUCCESS;
}

// Stops at the first topic refused, leaving the earlier ones requested. True does not mean that
// the broker granted the subscriptions.
bool Client::Subscribe(const std::vector<std::string>& topics) {
  if (!started_) return false;
  for (const std::string& topic : topics) {
    if (mosquitto_subscribe(mosq_.get(), nullptr, topic.c_str(), kQos) != MOSQ_ERR_SUCCESS)
      return false;
  }
  return true;
}

void Client::OnConnect(mosquitto*, void* self, int rc) {
  auto* client = static_cast<Client*>(self);
  if (rc != 0) {
    // Refused (credentials, id): the loop tries again later.
    if (client->handlers_.failed) client->handlers_.failed(mosquitto_connack_string(rc), true);
    return;
  }
  // Set before the handler runs, since Publish refuses messages while this is false.
  client->connected_ = true;
  if (client->handlers_.connected) client->handlers_.connected();
}

void Client::OnDisconnect(mosquitto*, void* self, int) {
  auto* client = static_cast<Client*>(self);
  client->connected_ = false;
  {
    // Taking the mutex after clearing connected_ keeps the wake-up from falling between Stop's
    // check of its condition and its sleep.
    std::lock_guard lock(client->final_mutex_);
    client->final_acked_.notify_all();
  }
  if (client->handlers_.disconnected) client->handlers_.disconnected();
}

void Client::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<Client*>(self);
  if (!client->handlers_.message || !message->topic) return;
  // Copied, because the library frees its message after the callback. A message without a payload
  // arrives as an empty string.
  Message m;
  m.topic = message->topic;
  if (message->payload && message->payloadlen > 0)
    m.payload.assign(static_cast<const char*>(message->payload),
                     static_cast<size_t>(message->payloadlen));
  m.retain = message->retain;
  client->handlers_.message(m);
}

void Client::OnPublish(mosquitto*, void* self, int mid) {
  auto* client = static_cast<Client*>(self);
  {
    std::lock_guard lock(client->final_mutex_);
    // Stop's wait ends only for its own message id; `delivered` is called for each acknowledged
    // message, without saying which.
    if (mid == client->final_mid_) {
      client->final_mid_ = 0;
      client->final_acked_.notify_all();
    }
  }
  if (client->handlers_.delivered) client->handlers_.delivered();
}

}  // namespace shelvane::mqtt
