// shelvane-server as a function of its arguments: options, the state folder
// and its token, the host thread, the HTTP server; and a runtime that tests
// start in-process on a loopback port.
#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <thread>

#include "server/api.h"
#include "server/http.h"
#include "server/local_host.h"
#include "server/mqtt/bridge.h"
#include "server/mqtt/mqtt_options.h"
#include "server/service.h"

namespace shelvane {

struct ServerOptions {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8080;
  std::string state_dir;  // empty: the platform's default
  std::string usb_library;
  std::string snapshot_dir;
  std::string trace_file;
  mqtt::BridgeOptions mqtt;  // url empty: no MQTT bridge
  SettingOptions settings;
  bool help = false;
  bool version = false;
  // The program's folder, where the label fonts are looked for beside it
  // (unless $SHELVANE_FONT_DIR names their folder).
  std::string program_dir;
};

// False with `error` for an unknown option, a missing value or a bad --listen.
bool ParseServerOptions(std::span<const std::string> args, ServerOptions& options,
                        std::string& error);
// The text of --help.
std::string ServerUsage();

// A running server: host thread, service and HTTP on their threads.
class ServerRuntime {
 public:
  // Null with `error` set when it cannot start (state folder, port, library).
  static std::unique_ptr<ServerRuntime> Start(const ServerOptions& options, PictureCodec& codec,
                                              std::string& error);
  ~ServerRuntime();

  int port() const { return http_->port(); }
  const std::string& token() const { return token_; }
  const std::string& host_name() const { return host_name_; }
  Service& service() { return *service_; }
  // Runs `action` on the host thread and waits for it; for tests and set-up.
  ActionOutcome RunOnHost(const std::function<int(Context&)>& action);
  Simulator* simulator() { return host_->simulator(); }
  HostThread& host_thread() { return *thread_; }
  // The MQTT bridge, when --mqtt was given.
  mqtt::Bridge* bridge() { return bridge_.get(); }
  // Stops HTTP, the event streams and the host thread; idempotent.
  void Stop();

 private:
  ServerRuntime() = default;

  std::string token_;
  std::string host_name_;
  std::unique_ptr<LocalHost> host_;
  std::unique_ptr<HostThread> thread_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<Api> api_;
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<mqtt::BridgeService> bridge_service_;
  std::unique_ptr<mqtt::Bridge> bridge_;
  std::thread http_thread_;
  bool stopped_ = false;
};

// The program: prints "Dashboard: http://ADDR:PORT/#token=TOKEN" and serves
// until `stop` becomes true (the signal handlers set it).
int RunServer(std::span<const std::string> args, const std::string& program_dir,
              PictureCodec& codec, std::ostream& out, std::ostream& err,
              const std::atomic<bool>& stop);

}  // namespace shelvane
