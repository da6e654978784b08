// Schema creation and migration, one step per version, each in the
// transaction that also writes the new version number.
#include "store/schema.h"

#include <string>

namespace shelvane {
namespace {

// Brings a database file to the current table layout by running the SQL scripts that its version
// still lacks. The version is kept in SQLite's user_version, which is 0 in a new file, so creating
// and migrating are the same loop. Scripts and version number are committed together, and an
// exception on the way rolls both back.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE gateways(
  gw_id INTEGER PRIMARY KEY, pan_id INTEGER NOT NULL, channel INTEGER NOT NULL,
  usb_id INTEGER NOT NULL, present INTEGER NOT NULL, lost_ms INTEGER NOT NULL,
  table_order INTEGER NOT NULL);
CREATE TABLE standby(id INTEGER PRIMARY KEY CHECK (id = 1), usb_id INTEGER NOT NULL);
CREATE TABLE tags(
  ieee TEXT PRIMARY KEY, gw_id INTEGER NOT NULL, node_id INTEGER NOT NULL,
  screen_type INTEGER NOT NULL, admitted INTEGER NOT NULL, table_order INTEGER NOT NULL,
  shown_kind INTEGER NOT NULL, shown_sha256 TEXT, shown_ms INTEGER NOT NULL,
  update_state INTEGER NOT NULL, update_ms INTEGER NOT NULL, update_retries INTEGER NOT NULL,
  battery_mv INTEGER, tag_clock INTEGER, node_data_ms INTEGER NOT NULL,
  last_seen_ms INTEGER NOT NULL, statistic INTEGER, statistic_ms INTEGER NOT NULL);
CREATE TABLE frames(sha256 TEXT PRIMARY KEY, bytes BLOB NOT NULL);
CREATE TABLE audit(id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, what TEXT NOT NULL);
CREATE INDEX audit_time ON audit(at_ms);
)sql";

// Existing rows need a value for the new NOT NULL columns, hence the empty defaults; audit rows
// from version 1 end up with an empty caller.
constexpr const char* kVersion1To2 = R"sql(
ALTER TABLE tags ADD COLUMN label_name TEXT NOT NULL DEFAULT '';
CREATE TABLE product_fields(
  ieee TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (ieee, key));
CREATE TABLE failovers(
  gw_id INTEGER NOT NULL, at_ms INTEGER NOT NULL, from_usb_id INTEGER NOT NULL,
  to_usb_id INTEGER NOT NULL);
ALTER TABLE audit ADD COLUMN caller TEXT NOT NULL DEFAULT '';
)sql";

// Step k turns a file of version k into version k + 1.
constexpr const char* kSteps[] = {kVersion1, kVersion1To2};
// Raising kSchemaVersion without adding a script, or the reverse, fails to compile.
static_assert(std::size(kSteps) == kSchemaVersion);

}  // namespace

int64_t SchemaVersionOf(Db& db) {
  return db.IntPragma("user_version");
}

void PrepareSchema(Db& db) {
  // The write lock is taken before the version is read, so two programs cannot both decide to
  // migrate.
  Transaction transaction(db);
  const int64_t version = SchemaVersionOf(db);
  if (version > kSchemaVersion) {
    throw DbError("the state database has schema version " + std::to_string(version) +
                  ", newer than version " + std::to_string(kSchemaVersion) +
                  " that this program knows; use a newer program");
  }
  if (version < 0) throw DbError("the state database has a bad schema version");
  // A new file runs steps 0 and 1, a version 1 file step 1 alone, a current file none.
  for (int64_t step = version; step < kSchemaVersion; ++step) db.Exec(kSteps[step]);
  if (version != kSchemaVersion) {
    db.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  }
  transaction.Commit();
}

}  // namespace shelvane
