// Start-up and shut-down of shelvane-server.
#include "server/server_app.h"

#include <chrono>
#include <cstdlib>
#include <future>

#include "picture/fonts.h"
#include "server/service_bridge.h"
#include "server/token.h"

namespace shelvane {

namespace {

// Turns the command line into options, builds the server's objects one upon another and takes them
// down again. RunServer parses the arguments, answers --help and --version itself, and otherwise
// starts a ServerRuntime and waits for the stop flag. Start fills the runtime step by step and
// returns null with a text at the first step that fails. The half-built runtime is then destroyed
// through the same Stop as at an ordinary shut-down, so Stop has to cope with members that were
// not made yet.
const char* const kServerUsageHead =
    "Usage: shelvane-server [OPTIONS]\n"
    "\n"
    "Serves the label network over HTTP: a JSON API, live events and a web\n"
    "dashboard. Without --usb-library it runs on the built-in gateway simulator.\n"
    "\n"
    "Options:\n"
    "  --listen ADDR:PORT     where to serve HTTP (default 127.0.0.1:8080)\n"
    "  --state-dir DIR        folder of the API token and the tag store\n"
    "                         (default ~/.local/state/shelvane)\n"
    "  --usb-library PATH     use the vendor USB library at PATH instead of the\n"
    "                         built-in gateway simulator\n"
    "  --snapshot-dir DIR     folder of the PAN snapshot files\n"
    "  --trace FILE           write every USB transfer to FILE, one line each\n"
    "  --mqtt URL             also serve a head office through the MQTT broker\n"
    "                         at URL: mqtt://HOST:PORT or mqtts://HOST:PORT\n"
    "  --site NAME            the shop's name in the MQTT topics (with --mqtt)\n"
    "  --mqtt-credentials FILE  the broker's user name and password, one a line,\n"
    "                         in a file readable by its owner only\n"
    "  --mqtt-ca FILE         the certificate authority of an mqtts:// broker\n";
const char* const kServerUsageTail =
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n";

// Splits at the last colon, so that "[::1]:8080" gives the host "[::1]" and the port 8080. A text
// with no colon, no host or no port is refused, and the options are written only once the whole
// text has passed.
bool ParseListen(const std::string& text, ServerOptions& options) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  const std::string port = text.substr(colon + 1);
  // Five digits keep the sum below 100000, so the int cannot overflow; "00080" still reads as 80.
  if (port.size() > 5) return false;
  int value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Five digits can still spell 65536 to 99999, which are no ports.
  if (value > 65535) return false;
  options.listen_host = text.substr(0, colon);
  options.listen_port = value;
  return true;
}

}  // namespace

std::string ServerUsage() {
  // The lines of the setting options go between the two fixed parts, so that --help and --version
  // close the list.
  return kServerUsageHead + SettingOptionsHelp() + kServerUsageTail;
}

// Takes both "--name value" and "--name=value". On failure `options` may already hold the
// arguments read before the bad one, so the caller must not use it then. A repeated option that is
// stored here overwrites the earlier value.
bool ParseServerOptions(std::span<const std::string> args, ServerOptions& options,
                        std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    // Only the first '=' splits, so a value may itself contain '='. An argument without the
    // leading "--" stays whole and is quoted in full by the error below.
    if (const std::size_t eq = name.find('=');
        eq != std::string::npos && name.rfind("--", 0) == 0) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "--help" || name == "--version") {
      if (has_value) {
        error = "option " + name + " takes no value";
        return false;
      }
      (name == "--help" ? options.help : options.version) = true;
      continue;
    }
    const bool setting = IsSettingOption(name);
    if (!setting && name != "--listen" && name != "--state-dir" && name != "--usb-library" &&
        name != "--snapshot-dir" && name != "--trace" && name != "--mqtt" && name != "--site" &&
        name != "--mqtt-credentials" && name != "--mqtt-ca") {
      error = name.rfind("--", 0) == 0 ? "unknown option " + name : "unexpected argument " + name;
      return false;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like: "--trace --help" makes "--help" the
      // trace file.
      value = args[++i];
    }
    // Since no empty value gets through, an empty text in the options means "not given"; the MQTT
    // checks after the loop and Start rely on that.
    if (value.empty()) {
      error = "option " + name + " needs a value";
      return false;
    }
    if (setting) {
      if (!ParseSettingOption(name, value, options.settings, error)) return false;
    } else if (name == "--listen") {
      if (!ParseListen(value, options)) {
        error = "--listen takes ADDR:PORT, not " + value;
        return false;
      }
    } else if (name == "--state-dir") {
      options.state_dir = value;
    } else if (name == "--usb-library") {
      options.usb_library = value;
    } else if (name == "--snapshot-dir") {
      options.snapshot_dir = value;
    } else if (name == "--mqtt") {
      options.mqtt.url = value;
    } else if (name == "--site") {
      options.mqtt.site = value;
    } else if (name == "--mqtt-credentials") {
      options.mqtt.credentials_file = value;
    } else if (name == "--mqtt-ca") {
      options.mqtt.ca_file = value;
    } else {
      // Only --trace is left here, because the list of names above stopped everything else. A new
      // option has to go into both that list and this chain, or its value ends up as the trace
      // file.
      options.trace_file = value;
    }
  }
  // Checked after the loop because the options may come in any order: --site may stand before
  // --mqtt.
  const mqtt::BridgeOptions& bridge = options.mqtt;
  if (bridge.url.empty() &&
      (!bridge.site.empty() || !bridge.credentials_file.empty() || !bridge.ca_file.empty())) {
    error = "--site, --mqtt-credentials and --mqtt-ca need --mqtt";
    return false;
  }
  if (!bridge.url.empty() && bridge.site.empty()) {
    error = "--mqtt needs --site";
    return false;
  }
  return true;
}

std::unique_ptr<ServerRuntime> ServerRuntime::Start(const ServerOptions& options,
                                                    PictureCodec& codec, std::string& error) {
  // The bridge's options (and its credentials file) are checked before
  // anything starts.
  mqtt::ConnectionSettings mqtt_settings;
  if (!options.mqtt.url.empty() &&
      !mqtt::MakeConnectionSettings(options.mqtt, mqtt_settings, error))
    return nullptr;
  // The constructor is private, which std::make_unique could not call. From here on each early
  // return destroys the runtime and so stops what has been started.
  std::unique_ptr<ServerRuntime> runtime(new ServerRuntime());
  const std::string state_dir = options.state_dir.empty() ? DefaultStateDir() : options.state_dir;
  if (!LoadOrMakeToken(state_dir, runtime->token_, error)) return nullptr;

  LocalHostOptions host_options;
  host_options.usb_library = options.usb_library;
  host_options.snapshot_dir = options.snapshot_dir;
  host_options.trace_file = options.trace_file;
  host_options.state_dir = state_dir;
  host_options.settings = options.settings;
  runtime->host_ = LocalHost::Make(host_options, error);
  if (runtime->host_ == nullptr) return nullptr;
  // Each object from here on is built over a reference to an earlier one. The class declares its
  // members in the same order, so they are destroyed the other way round.
  runtime->thread_ = std::make_unique<HostThread>(*runtime->host_);
  ServiceOptions service_options;
  service_options.version = SHELVANE_VERSION;
  service_options.font_dir = LabelFontDirectory("", options.program_dir);
  runtime->service_ =
      std::make_unique<Service>(*runtime->thread_, codec, std::move(service_options));
  // The listener and both sinks are attached before the service starts, so that what the host
  // reports while loading finds them. They hold a bare pointer, so the service must outlive the
  // host's last call.
  Service* service = runtime->service_.get();
  runtime->host_->AddListener(service->listener());
  runtime->host_->SetProgressSink([service](std::string_view what, int done, int total) {
    service->OnProgress(what, done, total);
  });
  runtime->host_->SetSink([service](Pane pane, std::string_view text, bool message) {
    service->OnOperatorLine(pane, text, message);
  });

  runtime->api_ = std::make_unique<Api>(*runtime->service_, runtime->token_);
  Api* api = runtime->api_.get();
  runtime->http_ =
      std::make_unique<HttpServer>([api](const HttpRequest& request, HttpResponse& response) {
        api->Handle(request, response);
      });
  // Binding comes before the host thread is started, so a port that is taken ends the start-up
  // before the network is loaded.
  if (!runtime->http_->Bind(options.listen_host, options.listen_port, error)) return nullptr;
  runtime->host_name_ = options.listen_host;
  LocalHost* host = runtime->host_.get();
  // Loading is handed over as the start step instead of being called here, because the host's
  // tables belong to the host thread.
  runtime->service_->Start([host](Context&) { host->Load(); });
  runtime->http_thread_ = std::thread([http = runtime->http_.get()] { http->Run(); });
  if (!options.mqtt.url.empty()) {
    runtime->bridge_service_ = std::make_unique<ServiceBridge>(*runtime->service_);
    // The bridge comes last, on a service that already runs. If it cannot start, the return
    // destroys the runtime, which stops HTTP and the host thread again.
    runtime->bridge_ = std::make_unique<mqtt::Bridge>(
        *runtime->bridge_service_, mqtt_settings, options.mqtt.site, state_dir + "/mqtt-requests");
    if (!runtime->bridge_->Start(error)) return nullptr;
  }
  return runtime;
}

ServerRuntime::~ServerRuntime() {
  Stop();
}

// Blocks until the action's outcome arrives, so it must be called from a thread other than the
// host thread, which would wait for itself. The callback refers to the promise on this stack
// frame.
ActionOutcome ServerRuntime::RunOnHost(const std::function<int(Context&)>& action) {
  std::promise<ActionOutcome> promise;
  std::future<ActionOutcome> result = promise.get_future();
  thread_->Post({}, action, {},
                [&promise](const ActionOutcome& outcome) { promise.set_value(outcome); });
  return result.get();
}

void ServerRuntime::Stop() {
  if (stopped_) return;
  // Set before the work, so that the destructor's call after an explicit Stop does nothing. It is
  // a plain bool: two threads must not call Stop at once.
  stopped_ = true;
  // The bridge first: its last results go out and it leaves {"online": false}.
  if (bridge_) bridge_->Stop();
  // The bridge was built over bridge_service_, so it goes first.
  bridge_.reset();
  bridge_service_.reset();
  // The event streams end first, so that the HTTP workers come free.
  if (service_) service_->events().Close();
  // A paced run under way ends after its current node.
  if (host_) host_->RequestStop();
  if (http_) http_->Stop();
  // Not joinable when Start gave up before it made the thread.
  if (http_thread_.joinable()) http_thread_.join();
  if (service_) service_->Stop();
  // The host thread has ended: what waits is committed from here.
  if (host_) host_->Flush();
}

int RunServer(std::span<const std::string> args, const std::string& program_dir,
              PictureCodec& codec, std::ostream& out, std::ostream& err,
              const std::atomic<bool>& stop) {
  ServerOptions options;
  options.program_dir = program_dir;
  std::string error;
  if (!ParseServerOptions(args, options, error)) {
    err << "shelvane-server: " << error << "\nTry shelvane-server --help.\n";
    return 1;
  }
  if (options.help) {
    out << ServerUsage();
    return 0;
  }
  if (options.version) {
    out << "shelvane-server " << SHELVANE_VERSION << "\n";
    return 0;
  }
  std::unique_ptr<ServerRuntime> runtime = ServerRuntime::Start(options, codec, error);
  if (runtime == nullptr) {
    err << "shelvane-server: " << error << "\n";
    return 1;
  }
  // The port is asked of the HTTP server, not of the options. The token stands behind '#', a part
  // of the address that browsers do not send, and std::endl flushes the line so that a program
  // reading a pipe gets it at once.
  out << "Dashboard: http://" << runtime->host_name() << ":" << runtime->port()
      << "/#token=" << runtime->token() << std::endl;
  while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  runtime->Stop();
  return 0;
}

}  // namespace shelvane
