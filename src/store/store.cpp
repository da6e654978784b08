// Opening, loading and committing shelvane.db.
#include "store/store.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "base/text.h"
#include "link/mailbox.h"
#include "store/schema.h"

namespace shelvane {
namespace {

// Keeps the tag inventory in a SQLite file: it opens the folder's database, rebuilds inventory and
// registry from the tables, and writes later changes back. The inventory collects what changed;
// CommitStep takes that list, writes the current state of those tags in one transaction, and
// returns the list if the write fails. A step with a fact is written at once, while other changes
// wait for the lazy interval. Frames are stored once per digest, and stored_frames_ remembers
// which ones were already sent. Old audit rows and unused frames are pruned after a commit, at
// intervals of an hour or more.
std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The events whose loss in a crash would make the stored tables lie.
bool IsFact(const NetworkEvent& event) {
  // Only the four listed types are not facts, so a new event type counts as one until it is added
  // here.
  return std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        return !(std::is_same_v<T, NodeSeen> || std::is_same_v<T, NodeDataRead> ||
                 std::is_same_v<T, StatisticRead> || std::is_same_v<T, ContentAnnounced>);
      },
      event);
}

int64_t Flag(bool value) {
  return value ? 1 : 0;
}

}  // namespace

std::string DatabasePath(const std::string& state_dir) {
  return (FsPath(state_dir) / kDatabaseName).string();
}

std::string DefaultStateDir() {
#ifdef _WIN32
  const char* local = std::getenv("LOCALAPPDATA");
  return std::string(local != nullptr ? local : ".") + "\\Shelvane";
#else
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is passed over, and the path under HOME is used instead.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/shelvane";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/state/shelvane";
#endif
}

std::unique_ptr<Store> Store::Open(const std::string& state_dir, std::string& error,
                                   StoreSettings settings) {
  std::error_code code;
  std::filesystem::create_directories(FsPath(state_dir), code);
  if (code) {
    error = "cannot make the state folder " + state_dir + ": " + code.message();
    return nullptr;
  }
  const std::string path = DatabasePath(state_dir);
  try {
    Db db = Db::Open(path);
    db.Exec("PRAGMA journal_mode = WAL");
    // Every commit reaches the disk before the program goes on.
    db.Exec("PRAGMA synchronous = FULL");
    db.Exec("PRAGMA foreign_keys = ON");
    PrepareSchema(db);
    return std::unique_ptr<Store>(new Store(std::move(db), path, settings));
  } catch (const DbError& e) {
    error = path + ": " + e.what();
    return nullptr;
  }
}

Store::Store(Db db, std::string path, StoreSettings settings)
    : db_(std::move(db)), path_(std::move(path)), settings_(settings) {}

Store::~Store() = default;

void Store::LoadInventory(TagInventory& inventory) {
  {
    Transaction transaction(db_);
    // An update that was pending when its program ended will not complete.
    db_.Exec(
        "UPDATE tags SET update_state = " + std::to_string(static_cast<int>(UpdateState::kFailed)) +
        " WHERE update_state = " + std::to_string(static_cast<int>(UpdateState::kPending)));
    // The IS NOT NULL matters: a single NULL in the list would make NOT IN match no row, and
    // nothing would be deleted.
    db_.Exec(
        "DELETE FROM frames WHERE sha256 NOT IN "
        "(SELECT shown_sha256 FROM tags WHERE shown_sha256 IS NOT NULL)");
    transaction.Commit();
  }

  // Failovers are gathered by gateway first, in the order they were written, so each gateway is
  // restored once with its full history.
  std::map<uint16_t, std::vector<Failover>> failovers;
  Statement failover_rows =
      db_.Prepare("SELECT gw_id, at_ms, from_usb_id, to_usb_id FROM failovers ORDER BY rowid");
  while (failover_rows.Step()) {
    failovers[static_cast<uint16_t>(failover_rows.Int(0))].push_back(
        Failover{failover_rows.Int(1), static_cast<uint16_t>(failover_rows.Int(2)),
                 static_cast<uint16_t>(failover_rows.Int(3))});
  }
  std::set<uint16_t> gateway_ids;
  Statement gateways = db_.Prepare(
      "SELECT gw_id, pan_id, channel, usb_id, present, lost_ms, table_order FROM gateways "
      "ORDER BY table_order");
  while (gateways.Step()) {
    GatewayState state;
    state.gw_id = static_cast<uint16_t>(gateways.Int(0));
    state.pan_id = static_cast<uint16_t>(gateways.Int(1));
    state.channel = static_cast<uint8_t>(gateways.Int(2));
    state.usb_id = static_cast<uint16_t>(gateways.Int(3));
    state.present = gateways.Int(4) != 0;
    state.lost_ms = gateways.Int(5);
    state.table_order = static_cast<uint64_t>(gateways.Int(6));
    state.failovers = failovers[state.gw_id];
    gateway_ids.insert(state.gw_id);
    inventory.RestoreGateway(std::move(state));
  }
  Statement standby = db_.Prepare("SELECT usb_id FROM standby WHERE id = 1");
  if (standby.Step()) inventory.RestoreStandby(static_cast<uint16_t>(standby.Int(0)));

  std::map<std::string, std::map<std::string, std::string>> products;
  Statement product_rows = db_.Prepare("SELECT ieee, key, value FROM product_fields");
  while (product_rows.Step()) {
    products[product_rows.Text(0)][product_rows.Text(1)] = product_rows.Text(2);
  }
  // Frames already read, by digest: tags showing the same content share one buffer.
  std::map<std::string, SharedBytes> frames;
  Statement frame = db_.Prepare("SELECT bytes FROM frames WHERE sha256 = ?");
  Statement tags = db_.Prepare(
      "SELECT ieee, gw_id, node_id, screen_type, admitted, table_order, shown_kind, "
      "shown_sha256, shown_ms, update_state, update_ms, update_retries, battery_mv, tag_clock, "
      "node_data_ms, last_seen_ms, statistic, statistic_ms, label_name FROM tags "
      "ORDER BY table_order");
  while (tags.Step()) {
    TagState tag;
    const std::string digits = tags.Text(0);
    if (!ParseAddressDigits(digits, tag.ieee)) continue;
    tag.gw_id = static_cast<uint16_t>(tags.Int(1));
    tag.node_id = static_cast<uint16_t>(tags.Int(2));
    tag.screen_type = static_cast<uint8_t>(tags.Int(3));
    tag.admitted = tags.Int(4) != 0;
    tag.table_order = static_cast<uint64_t>(tags.Int(5));
    tag.shown_kind = static_cast<ContentKind>(tags.Int(6));
    if (!tags.IsNull(7)) {
      const std::string sha = tags.Text(7);
      // A digest without a frames row leaves an empty entry here, and the tag is restored with
      // nothing shown.
      SharedBytes& bytes = frames[sha];
      if (!bytes) {
        frame.Bind(1, sha);
        if (frame.Step()) bytes = std::make_shared<const std::vector<uint8_t>>(frame.Blob(0));
        // Needed before the next Bind: a statement that has been stepped accepts no new values
        // until it is reset.
        frame.Reset();
      }
      tag.shown = bytes;
      if (bytes) tag.shown_sha256 = Sha256Of(*bytes);
    }
    tag.shown_ms = tags.Int(8);
    tag.update = static_cast<UpdateState>(tags.Int(9));
    tag.update_ms = tags.Int(10);
    tag.update_retries = static_cast<int32_t>(tags.Int(11));
    if (!tags.IsNull(12)) tag.battery_mv = static_cast<int32_t>(tags.Int(12));
    if (!tags.IsNull(13)) tag.tag_clock = static_cast<uint32_t>(tags.Int(13));
    tag.node_data_ms = tags.Int(14);
    tag.last_seen_ms = tags.Int(15);
    if (!tags.IsNull(16)) tag.statistic = static_cast<uint8_t>(tags.Int(16));
    tag.statistic_ms = tags.Int(17);
    tag.label_name = tags.Text(18);
    if (const auto it = products.find(digits); it != products.end()) tag.product = it->second;
    // Load dereferences the gateway of each admitted tag, so a tag whose gateway has no row is
    // restored as not admitted. This is why the gateways are read first.
    if (tag.admitted && gateway_ids.count(tag.gw_id) == 0) tag.admitted = false;
    inventory.RestoreTag(std::move(tag));
  }
  // Empties the change list, so that loading itself gives the first commit nothing to write.
  inventory.TakeChanges();
  inventory.PublishSnapshot();
}

void Store::Load(Context& ctx, TagInventory& inventory) {
  LoadInventory(inventory);
  // Gateways go into the registry before the nodes, which are appended to their gateway below.
  for (const GatewayState& state : inventory.CurrentGateways()) {
    auto entry = std::make_unique<GatewayEntry>();
    entry->gw_id = state.gw_id;
    entry->pan_id = state.pan_id;
    entry->channel = state.channel;
    entry->usb_id = state.usb_id;
    OpenDongle(ctx, *entry);
    AppendGateway(ctx.registry, std::move(entry));
  }
  ctx.registry.second_usb_id = inventory.CurrentStandby();
  std::vector<const TagState*> admitted;
  // The pointers in admitted come from this snapshot, so it is held until the last node is
  // appended.
  const auto state = inventory.Snapshot();
  for (const TagState* tag : state->Tags()) {
    if (tag->admitted) admitted.push_back(tag);
  }
  // Registry order follows the stored table_order, whatever order Tags() gives.
  std::sort(admitted.begin(), admitted.end(),
            [](const TagState* a, const TagState* b) { return a->table_order < b->table_order; });
  for (const TagState* tag : admitted) {
    auto node = std::make_unique<NodeEntry>();
    node->ieee_addr = tag->ieee;
    node->node_id = tag->node_id;
    node->screen_type = tag->screen_type;
    AppendNode(*FindGateway(ctx.registry, tag->gw_id), std::move(node));
  }
}

void Store::CommitStep(std::span<const NetworkEvent> events, TagInventory& inventory, WallMs now,
                       bool force) {
  // A fact commits even when no tag changed, for its audit row. Without one, a commit needs
  // changes and either force or the elapsed interval; force alone writes nothing.
  const bool fact = std::any_of(events.begin(), events.end(), IsFact);
  // The inventory keeps its changes until a commit takes them.
  if (!fact && !(inventory.HasChanges() && (force || now - last_commit_ms_ >= kLazyCommitMs)))
    return;
  // Taken before the transaction, so the catch block holds the exact list to give back.
  const InventoryChanges changes = inventory.TakeChanges();
  try {
    Transaction transaction(db_);
    WriteTags(changes, inventory);
    if (changes.gateways) WriteGateways(inventory);
    if (fact) {
      Statement audit = db_.Prepare("INSERT INTO audit(at_ms, caller, what) VALUES (?, ?, ?)");
      for (const NetworkEvent& event : events) {
        if (!IsFact(event)) continue;
        audit.Bind(1, now).Bind(2, std::string_view("network")).Bind(3, DescribeEvent(event));
        audit.Run();
      }
    }
    transaction.Commit();
  } catch (const DbError&) {
    // Rolled back: the frames written in it are not there after all, and the
    // changes go back to wait for the next commit.
    stored_frames_.clear();
    inventory.KeepChanges(changes);
    throw;
  }
  ++commits_;
  // Moved on success only, so after a failed lazy commit the next step tries again without
  // waiting.
  last_commit_ms_ = now;
  // One hour is 3,600,000 ms. The pruning runs after the step's transaction has ended, so its
  // deletes are not part of it.
  if (now - last_prune_ms_ >= 60LL * 60 * 1000) {
    PruneAudit(now);
    // Frames that no tag shows any more.
    db_.Exec(
        "DELETE FROM frames WHERE sha256 NOT IN "
        "(SELECT shown_sha256 FROM tags WHERE shown_sha256 IS NOT NULL)");
    // Some of the remembered digests may just have been deleted; with the set kept, WriteTags
    // would skip storing such a frame when a tag shows it again.
    stored_frames_.clear();
  }
}

void Store::WriteTags(const InventoryChanges& changes, const TagInventory& inventory) {
  Statement remove = db_.Prepare("DELETE FROM tags WHERE ieee = ?");
  Statement remove_product = db_.Prepare("DELETE FROM product_fields WHERE ieee = ?");
  Statement upsert = db_.Prepare(
      "INSERT OR REPLACE INTO tags(ieee, gw_id, node_id, screen_type, admitted, table_order, "
      "shown_kind, shown_sha256, shown_ms, update_state, update_ms, update_retries, battery_mv, "
      "tag_clock, node_data_ms, last_seen_ms, statistic, statistic_ms, label_name) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  Statement frame = db_.Prepare("INSERT OR IGNORE INTO frames(sha256, bytes) VALUES (?, ?)");
  Statement product = db_.Prepare("INSERT INTO product_fields(ieee, key, value) VALUES (?, ?, ?)");
  // The sets in this method drop duplicates: a tag noted several times is written once, with its
  // present state.
  const std::set<IeeeAddr> removed(changes.removed_tags.begin(), changes.removed_tags.end());
  for (const IeeeAddr& ieee : removed) {
    if (inventory.Current(ieee) != nullptr) continue;  // back again since
    const std::string digits = AddressDigits(ieee);
    remove.Bind(1, digits).Run();
    remove_product.Bind(1, digits).Run();
  }
  const std::set<IeeeAddr> shop(changes.shop_tags.begin(), changes.shop_tags.end());
  for (const IeeeAddr& ieee : shop) {
    const TagState* tag = inventory.Current(ieee);
    if (tag == nullptr) continue;
    const std::string digits = AddressDigits(ieee);
    // All rows of the tag go first, so keys that it no longer has vanish and the inserts cannot
    // meet an existing key.
    remove_product.Bind(1, digits).Run();
    for (const auto& [key, value] : tag->product) {
      product.Bind(1, digits).Bind(2, key).Bind(3, value).Run();
    }
  }
  const std::set<IeeeAddr> changed(changes.tags.begin(), changes.tags.end());
  for (const IeeeAddr& ieee : changed) {
    const TagState* tag = inventory.Current(ieee);
    const std::string digits = AddressDigits(ieee);
    if (tag == nullptr) {
      remove.Bind(1, digits).Run();
      remove_product.Bind(1, digits).Run();
      continue;
    }
    // Parameters follow the column list: 1 to 7 here, 8 depends on whether something is shown, 9
    // to 19 come after it. REPLACE writes the whole row, so a column left out here would lose its
    // stored value.
    upsert.Bind(1, digits)
        .Bind(2, int64_t{tag->gw_id})
        .Bind(3, int64_t{tag->node_id})
        .Bind(4, int64_t{tag->screen_type})
        .Bind(5, Flag(tag->admitted))
        .Bind(6, static_cast<int64_t>(tag->table_order))
        .Bind(7, static_cast<int64_t>(tag->shown_kind));
    if (tag->shown) {
      const std::string sha = Sha256Hex(tag->shown_sha256);
      // The set saves sending the bytes again; after it has been cleared, OR IGNORE covers a frame
      // that is still in the table.
      if (stored_frames_.insert(sha).second) frame.Bind(1, sha).BindBlob(2, *tag->shown).Run();
      upsert.Bind(8, sha);
    } else {
      upsert.BindNull(8);
    }
    // Empty optionals (battery, clock, statistic) are bound as NULL, and LoadInventory leaves them
    // unset again.
    upsert.Bind(9, tag->shown_ms)
        .Bind(10, static_cast<int64_t>(tag->update))
        .Bind(11, tag->update_ms)
        .Bind(12, int64_t{tag->update_retries})
        .Bind(13, tag->battery_mv)
        .Bind(14, tag->tag_clock)
        .Bind(15, tag->node_data_ms)
        .Bind(16, tag->last_seen_ms)
        .Bind(17, tag->statistic)
        .Bind(18, tag->statistic_ms)
        .Bind(19, tag->label_name);
    upsert.Run();
  }
}

void Store::WriteGateways(const TagInventory& inventory) {
  // Rewrites all three tables in full. The transaction of CommitStep keeps other connections from
  // seeing them empty.
  db_.Exec("DELETE FROM gateways; DELETE FROM failovers; DELETE FROM standby");
  Statement gateway = db_.Prepare(
      "INSERT INTO gateways(gw_id, pan_id, channel, usb_id, present, lost_ms, table_order) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  Statement failover = db_.Prepare(
      "INSERT INTO failovers(gw_id, at_ms, from_usb_id, to_usb_id) VALUES (?, ?, ?, ?)");
  for (const GatewayState& g : inventory.CurrentGateways()) {
    gateway.Bind(1, int64_t{g.gw_id})
        .Bind(2, int64_t{g.pan_id})
        .Bind(3, int64_t{g.channel})
        .Bind(4, int64_t{g.usb_id})
        .Bind(5, Flag(g.present))
        .Bind(6, g.lost_ms)
        .Bind(7, static_cast<int64_t>(g.table_order))
        .Run();
    // Rowids grow with each insert, which is what lets LoadInventory read the history back in this
    // order.
    for (const Failover& f : g.failovers) {
      failover.Bind(1, int64_t{g.gw_id})
          .Bind(2, f.at_ms)
          .Bind(3, int64_t{f.from_usb_id})
          .Bind(4, int64_t{f.to_usb_id})
          .Run();
    }
  }
  db_.Prepare("INSERT INTO standby(id, usb_id) VALUES (1, ?)")
      .Bind(1, int64_t{inventory.CurrentStandby()})
      .Run();
}

void Store::AuditAction(WallMs at_ms, const std::string& caller, const std::string& what) {
  // With no transaction open, the insert commits by itself. The temporary statement lives to the
  // end of the chain and is finalized there.
  db_.Prepare("INSERT INTO audit(at_ms, caller, what) VALUES (?, ?, ?)")
      .Bind(1, at_ms)
      .Bind(2, caller)
      .Bind(3, what)
      .Run();
}

std::vector<AuditEntry> Store::AuditLog(WallMs since_ms) {
  std::vector<AuditEntry> entries;
  // Entries from since_ms itself are included, and id gives the order of writing even when the
  // wall clock was set back.
  Statement rows =
      db_.Prepare("SELECT at_ms, caller, what FROM audit WHERE at_ms >= ? ORDER BY id");
  rows.Bind(1, since_ms);
  while (rows.Step()) entries.push_back(AuditEntry{rows.Int(0), rows.Text(1), rows.Text(2)});
  return entries;
}

int64_t Store::PruneAudit(WallMs now) {
  // Noted before the delete, so a failing one is not repeated at each commit but waits an hour.
  last_prune_ms_ = now;
  // With a retention of 30 days, rows older than now minus 30 times kDayMs go; a row exactly at
  // that time stays.
  db_.Prepare("DELETE FROM audit WHERE at_ms < ?")
      .Bind(1, now - settings_.audit_retention_days * kDayMs)
      .Run();
  return db_.Changes();
}

}  // namespace shelvane
