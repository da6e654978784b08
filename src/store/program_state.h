// What a program started with a state folder keeps: the folder's lock, the
// store, and the tag inventory that the store loads at start and commits at
// the end of every step. Without a state folder a program keeps only the
// inventory, in memory.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/network_events.h"
#include "host/host.h"
#include "inventory/tag_inventory.h"
#include "link/context.h"
#include "store/state_lock.h"
#include "store/store.h"

namespace shelvane {

// Milliseconds since 1970 from the system clock.
WallMs SystemWallMs();

// The host's first step listener: whatever listens after it hears only of
// what is stored. Kept for as long as the host runs.
class ProgramState final : public StepListener {
 public:
  // In memory only: the inventory on the host's events, nothing written.
  ProgramState(Host& host, std::string caller, TagInventory::WallClock now = SystemWallMs);
  // On `state_dir`: takes its lock, opens shelvane.db and loads the tables into
  // the host's registry (which must be empty) and the tags into the inventory.
  // Null with `error` set when the folder is held by another program or the
  // database cannot be opened. Made before any other step listener is added.
  static std::unique_ptr<ProgramState> Open(const std::string& state_dir, Host& host,
                                            std::string caller, std::string& error,
                                            TagInventory::WallClock now = SystemWallMs);
  // What a program keeps for its options' `state_dir`: Open on a folder, in
  // memory when none is named. Null with `error` set as Open.
  static std::unique_ptr<ProgramState> Make(const std::string& state_dir, Host& host,
                                            std::string caller, std::string& error,
                                            TagInventory::WallClock now = SystemWallMs);
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;
  // Commits what is waiting.
  ~ProgramState();

  TagInventory& inventory() { return inventory_; }
  // Null without a state folder.
  Store* store() { return store_.get(); }

  // The end of a step: commits the step's facts, then publishes the
  // inventory's snapshot. A failing commit is told once in the interaction
  // log and the program goes on in memory; the next commit tries again.
  void OnStepEnd(std::span<const NetworkEvent> events) override;
  // A named action of the host: into the audit log, by its caller or, when
  // it names none, by this program's caller name.
  void OnAction(const ActionName& action) override;
  // An operator action for the audit log that is not a call of the host (a
  // runner line), by this program's caller name.
  void Action(const std::string& what) { Audit(caller_, what); }

 private:
  Host& host_;
  std::string caller_;
  TagInventory::WallClock now_;
  TagInventory inventory_;
  std::unique_ptr<StateLock> lock_;
  std::unique_ptr<Store> store_;
  bool failing_ = false;

  struct Unattached {};
  ProgramState(Host& host, std::string caller, TagInventory::WallClock now, Unattached);
  void Attach();
  void Audit(const std::string& caller, const std::string& what);
};

}  // namespace shelvane
