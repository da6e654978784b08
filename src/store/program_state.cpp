// A program's state folder from start to exit.
#include "store/program_state.h"

#include <chrono>

namespace shelvane {

// Ties the state database to a running host: it opens the folder, fills the inventory and registry
// from it, then commits at the end of a step and writes named actions to the audit log. Opening
// goes lock, store, load, attach, and the order matters. Without a store the same object serves
// from memory, and the commit and audit calls are skipped. Database errors after the start are
// caught here and do not reach the host.
WallMs SystemWallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ProgramState::ProgramState(Host& host, std::string caller, TagInventory::WallClock now)
    : ProgramState(host, std::move(caller), std::move(now), Unattached{}) {
  Attach();
}

// now_ takes a copy first, since the inventory's initializer moves the argument away; the members
// are declared in that order.
ProgramState::ProgramState(Host& host, std::string caller, TagInventory::WallClock now, Unattached)
    : host_(host),
      caller_(std::move(caller)),
      now_(now),
      inventory_(std::move(now), HealthSettingsOf(host.context().settings)) {}

void ProgramState::Attach() {
  host_.AddListener(inventory_);
  host_.AddStepListener(*this);
}

std::unique_ptr<ProgramState> ProgramState::Open(const std::string& state_dir, Host& host,
                                                 std::string caller, std::string& error,
                                                 TagInventory::WallClock now) {
  auto lock = StateLock::Take(state_dir, error);
  if (!lock) return nullptr;
  auto store = Store::Open(state_dir, error, StoreSettingsOf(host.context().settings));
  if (!store) return nullptr;
  // Left unattached until the load has succeeded: on a failure the object is destroyed, and the
  // host must not keep listeners that point into it.
  std::unique_ptr<ProgramState> state(
      new ProgramState(host, std::move(caller), std::move(now), Unattached{}));
  try {
    store->Load(host.context(), state->inventory_);
  } catch (const DbError& e) {
    error = store->path() + ": " + e.what();
    return nullptr;
  }
  // lock_ is declared before store_, so at destruction the store goes before the folder is
  // released.
  state->lock_ = std::move(lock);
  state->store_ = std::move(store);
  state->Attach();
  return state;
}

std::unique_ptr<ProgramState> ProgramState::Make(const std::string& state_dir, Host& host,
                                                 std::string caller, std::string& error,
                                                 TagInventory::WallClock now) {
  if (state_dir.empty()) {
    return std::make_unique<ProgramState>(host, std::move(caller), std::move(now));
  }
  return Open(state_dir, host, std::move(caller), error, std::move(now));
}

ProgramState::~ProgramState() {
  if (!store_) return;
  try {
    // The force flag writes changes that still wait for the lazy interval.
    store_->CommitStep({}, inventory_, now_(), true);
  } catch (const DbError&) {
    // Nothing to tell at exit; the last committed state stays.
  }
}

void ProgramState::OnStepEnd(std::span<const NetworkEvent> events) {
  if (store_) {
    try {
      store_->CommitStep(events, inventory_, now_());
      failing_ = false;
    } catch (const DbError& e) {
      // The flag falls with the next good commit, so a later run of failures gets its own log
      // line.
      if (!failing_) {
        host_.context().log.AppendLine(Pane::kInteraction,
                                       std::string("State database not written: ") + e.what());
      }
      failing_ = true;
    }
  }
  inventory_.PublishSnapshot();
}

void ProgramState::OnAction(const ActionName& action) {
  Audit(action.caller.empty() ? caller_ : action.caller, action.what);
}

void ProgramState::Audit(const std::string& caller, const std::string& what) {
  if (!store_) return;
  try {
    store_->AuditAction(now_(), caller, what);
  } catch (const DbError&) {
    // Told with the next failing commit.
  }
}

}  // namespace shelvane
