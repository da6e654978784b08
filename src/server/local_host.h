// The host that the server drives until the shared one takes its place: the
// USB backend, the registry and the context, with the operator's channels
// recorded per action.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/backend.h"
#include "server/host_thread.h"
#include "sim/simulator.h"

namespace shelvane {

// Where every line and message goes as it happens, on the host thread.
using OperatorSink = std::function<void(Pane pane, std::string_view text, bool message)>;

struct LocalHostOptions {
  std::string usb_library;  // empty: the built-in simulator on wall-clock time
  std::string snapshot_dir;
  std::string trace_file;
};

class LocalHost final : public HostCore {
 public:
  // Null with `error` set when the vendor library or the trace file cannot be opened.
  static std::unique_ptr<LocalHost> Make(const LocalHostOptions& options, std::string& error);
  // The listener of the network events; set before the host thread starts.
  void SetListener(NetworkEvents* listener) { events_.target = listener; }
  ~LocalHost() override;

  void Tick() override;
  ActionOutcome Call(const std::function<int(Context&)>& action) override;
  Context& context() override { return *context_; }
  void SetSink(OperatorSink sink);
  // The built-in simulator; null on a vendor library. Host thread only.
  Simulator* simulator() { return backend_->simulator(); }

 private:
  class Log;
  struct Events final : NetworkEvents {
    void Publish(const NetworkEvent& event) override {
      if (target != nullptr) target->Publish(event);
    }
    NetworkEvents* target = nullptr;
  };
  LocalHost();

  std::unique_ptr<Backend> backend_;
  Events events_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<Log> log_;
  std::unique_ptr<Context> context_;
};

}  // namespace shelvane
