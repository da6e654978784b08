// The tables of shelvane.db, their version, and the migration of older files.
#pragma once

#include <cstdint>

#include "store/sqlite_db.h"

namespace shelvane {

// Version 1: gateways, tags, frames, audit. Version 2 adds the shop fields
// (label name, product fields), the failover history, the audit's caller.
inline constexpr int64_t kSchemaVersion = 2;

// Makes an empty file the current schema, migrates an older one; throws
// DbError naming both versions for a file newer than this program.
void PrepareSchema(Db& db);

// The schema version written in the file (0 for an empty file).
int64_t SchemaVersionOf(Db& db);

}  // namespace shelvane
