// A real Mosquitto broker for the tests, started on a free loopback port with
// a configuration of its own in a temporary folder; and a head office client
// that records what it receives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/mqtt/mqtt_client.h"

namespace shelvane::mqtt::testing {

// Where the broker program is; tests skip when it is missing.
const char* BrokerProgram();
// Whether mosquitto_passwd, which makes broker password files, is there.
bool PasswordToolInstalled();
// A password file at `path`, readable by its owner only, that admits `user`
// with `password`; false when the tool fails.
bool MakePasswordFile(const std::string& path, const std::string& user,
                      const std::string& password);

class TestBroker {
 public:
  struct Config {
    bool persistence = false;
    std::string password_file;  // empty: anonymous clients allowed
    // All three set: the listener speaks TLS only.
    std::string ca_file;
    std::string cert_file;
    std::string key_file;

    static Config Persistent() {
      Config c;
      c.persistence = true;
      return c;
    }
    static Config WithPasswords(std::string file) {
      Config c;
      c.password_file = std::move(file);
      return c;
    }
    static Config Tls(std::string ca, std::string cert, std::string key) {
      Config c;
      c.ca_file = std::move(ca);
      c.cert_file = std::move(cert);
      c.key_file = std::move(key);
      return c;
    }
  };
  explicit TestBroker(Config config);
  TestBroker() : TestBroker(Config{}) {}
  ~TestBroker();

  // Starts the broker and waits (boundedly) until its port accepts.
  bool Start();
  // SIGTERM, as a service manager stops it; persistence is written then.
  void Stop();
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

 private:
  Config config_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Makes a certificate authority and a certificate for 127.0.0.1 signed by it
// in `dir` (ca.pem, server.pem, server.key) with openssl; false when openssl
// is missing or fails.
bool MakeTestCertificates(const std::string& dir);

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The head office: subscribes to everything of the site, publishes commands.
class HeadOffice {
 public:
  HeadOffice(int port, const std::string& site, const std::string& client_id = "head-office",
             const std::string& username = {}, const std::string& password = {});
  ~HeadOffice();

  bool WaitConnected(std::chrono::milliseconds bound = std::chrono::seconds(20));
  bool Publish(const std::string& topic, const std::string& payload);
  // Waits until some message satisfies `match`; returns it (or an empty topic).
  Message WaitFor(const std::function<bool(const Message&)>& match,
                  std::chrono::milliseconds bound = std::chrono::seconds(20));
  Message WaitForTopic(const std::string& topic,
                       std::chrono::milliseconds bound = std::chrono::seconds(20));
  // Waits until `count` messages of `topic` have come.
  bool WaitForCount(const std::string& topic, size_t count,
                    std::chrono::milliseconds bound = std::chrono::seconds(20));
  std::vector<Message> Received() const;
  size_t Count(const std::string& topic) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Message> received_;
  std::string filter_;
  std::unique_ptr<Client> client_;
};

}  // namespace shelvane::mqtt::testing
