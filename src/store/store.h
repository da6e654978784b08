// The durable state of a program started with a state folder: shelvane.db
// (SQLite, WAL) with the gateway and node tables, the tag states, the frames
// they show, and the audit log. Facts that matter (a delivery result, a node
// admitted, moved or removed, a gateway added, removed, lost or failed over)
// are committed durably at the end of the step they happened in, before the
// step's listeners after the store hear of them; other changes (a tag seen,
// node data) ride along with the next commit, at the latest after
// kLazyCommitMs.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "base/network_events.h"
#include "inventory/tag_inventory.h"
#include "link/context.h"
#include "store/sqlite_db.h"

namespace shelvane {

inline constexpr const char* kDatabaseName = "shelvane.db";
inline constexpr WallMs kLazyCommitMs = 10'000;
inline constexpr WallMs kDayMs = 24LL * 60 * 60 * 1000;

struct StoreSettings {
  int64_t audit_retention_days = 90;
};

// The retention that a program was started with.
inline StoreSettings StoreSettingsOf(const Settings& settings) {
  return {settings.audit_retention_days};
}

struct AuditEntry {
  WallMs at_ms = 0;
  std::string caller;  // "window", "runner", "api:NAME"; "network" for what the network did
  std::string what;
};

class Store {
 public:
  // Opens `state_dir`/shelvane.db, making the folder and the file when they
  // are missing and migrating an older schema. Null with `error` set when the
  // file cannot be opened or is of a newer schema.
  static std::unique_ptr<Store> Open(const std::string& state_dir, std::string& error,
                                     StoreSettings settings = {});
  ~Store();

  // Puts the stored gateway and node tables into the registry (opening each
  // gateway's dongle; an absent one goes through the failover as usual) and
  // the tag states into the inventory. For a program's start, on an empty
  // registry. An update still pending at the last commit is told as failed:
  // the program that sent it is gone.
  void Load(Context& ctx, TagInventory& inventory);
  // The tag and gateway states alone, for the state commands.
  void LoadInventory(TagInventory& inventory);

  // The end of a step: writes what the inventory changed and the audit lines of
  // the events. Commits now when a fact is among them or the last commit is
  // older than kLazyCommitMs; `force` commits whatever is waiting.
  void CommitStep(std::span<const NetworkEvent> events, TagInventory& inventory, WallMs now,
                  bool force = false);
  // An operator action, committed at once.
  void AuditAction(WallMs at_ms, const std::string& caller, const std::string& what);
  // Audit lines from `since_ms` on, oldest first.
  std::vector<AuditEntry> AuditLog(WallMs since_ms = 0);
  // Deletes audit lines older than the retention; returns how many.
  int64_t PruneAudit(WallMs now);

  // The number of commits made, for tests and benchmarks.
  int64_t commits() const { return commits_; }
  const std::string& path() const { return path_; }
  Db& db() { return db_; }

 private:
  Store(Db db, std::string path, StoreSettings settings);
  void WriteTags(const InventoryChanges& changes, const TagInventory& inventory);
  void WriteGateways(const TagInventory& inventory);

  Db db_;
  std::string path_;
  StoreSettings settings_;
  // Frames known to be in the frames table already.
  std::set<std::string> stored_frames_;
  WallMs last_commit_ms_ = 0;
  WallMs last_prune_ms_ = 0;
  int64_t commits_ = 0;
};

// "<dir>/shelvane.db".
std::string DatabasePath(const std::string& state_dir);

// The platform's state folder: $XDG_STATE_HOME/shelvane, else
// ~/.local/state/shelvane; %LOCALAPPDATA%\Shelvane on Windows.
std::string DefaultStateDir();

}  // namespace shelvane
