// The host that the server drives: the USB backend, the registry and the
// context, the tag inventory and the store of the state folder, with the
// operator's channels recorded per action.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend.h"
#include "inventory/tag_inventory.h"
#include "server/host_thread.h"
#include "sim/simulator.h"
#include "store/state_lock.h"
#include "store/store.h"

namespace shelvane {

// Where every line and message goes as it happens, on the host thread.
using OperatorSink = std::function<void(Pane pane, std::string_view text, bool message)>;

struct LocalHostOptions {
  std::string usb_library;  // empty: the built-in simulator on wall-clock time
  std::string snapshot_dir;
  std::string trace_file;
  std::string state_dir;  // empty: no store (the fuzz target)
};

// Milliseconds since 1970 UTC.
WallMs WallNow();

class LocalHost final : public HostCore {
 public:
  // Null with `error` set when the state folder is held by another program or
  // its store cannot be opened, or the vendor library or the trace file
  // cannot be opened.
  static std::unique_ptr<LocalHost> Make(const LocalHostOptions& options, std::string& error);
  ~LocalHost() override;

  // Both run on the host thread; each ends the step: the store commits what
  // the step changed and the inventory publishes its snapshot.
  void Tick() override;
  ActionOutcome Call(const std::function<int(Context&)>& action) override;
  Context& context() override { return *context_; }
  const TagInventory* inventory() const override { return &inventory_; }
  void Audit(const std::string& caller, const std::string& what) override;

  // The stored gateway and tag tables, put back before the first cycle.
  void Load();
  // Commits whatever waits; for the stop, once the host thread has ended.
  void Flush();

  // The listener of the network events; set before the host thread starts.
  void SetListener(NetworkEvents* listener) { events_.target = listener; }
  void SetSink(OperatorSink sink);
  // The built-in simulator; null on a vendor library. Host thread only.
  Simulator* simulator() { return backend_->simulator(); }

 private:
  class Log;
  // The inventory hears of each event first, then the service.
  struct Events final : NetworkEvents {
    void Publish(const NetworkEvent& event) override {
      step.push_back(event);
      if (inventory != nullptr) inventory->Publish(event);
      if (target != nullptr) target->Publish(event);
    }
    TagInventory* inventory = nullptr;
    NetworkEvents* target = nullptr;
    std::vector<NetworkEvent> step;
  };
  LocalHost();
  void EndStep();

  std::unique_ptr<Backend> backend_;
  TagInventory inventory_{WallNow};
  std::unique_ptr<StateLock> lock_;
  std::unique_ptr<Store> store_;
  Events events_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<Log> log_;
  std::unique_ptr<Context> context_;
};

}  // namespace shelvane
