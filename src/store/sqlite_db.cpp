// The SQLite C API behind Db and Statement.
#include "store/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace shelvane {
namespace {

// Wraps SQLite connections, statements and transactions in objects that clean up on destruction
// and turn error codes into DbError. A Db prepares a Statement, which is bound, stepped and read,
// then reset before it is bound again. The Statement keeps the raw connection pointer for error
// texts, so it must not outlive its Db. A Transaction likewise refers to its Db and rolls back
// when it is left without a commit.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw DbError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Db Db::Open(const std::string& path, bool read_only) {
  sqlite3* db = nullptr;
  const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite can hand out a handle even when opening fails; the message lives in it, so it is
    // copied before the close.
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw DbError("cannot open " + path + ": " + message);
  }
  sqlite3_extended_result_codes(db, 1);
  // Another program's reader (a backup) holds the file only briefly.
  sqlite3_busy_timeout(db, 5000);
  return Db(db);
}

Db::Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Db::~Db() {
  sqlite3_close(db_);
}

void Db::Exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string error = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw DbError(error);
  }
}

Statement Db::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    Fail(db_, "cannot prepare " + std::string(sql));
  }
  return Statement(db_, stmt);
}

int64_t Db::IntPragma(const char* name) {
  Statement statement = Prepare(std::string("PRAGMA ") + name);
  return statement.Step() ? statement.Int(0) : 0;
}

int64_t Db::Changes() {
  return sqlite3_changes64(db_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before the
  // statement runs.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail(db_, "bind");
  }
  return *this;
}

Statement& Statement::BindBlob(int index, std::span<const uint8_t> bytes) {
  // An empty blob is still a blob, not NULL.
  static const uint8_t kNothing = 0;
  // A null pointer would bind NULL, which frames.bytes refuses by its NOT NULL.
  const void* data = bytes.empty() ? &kNothing : bytes.data();
  if (sqlite3_bind_blob(stmt_, index, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    Fail(db_, "bind");
  }
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

bool Statement::Step() {
  const int result = sqlite3_step(stmt_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  Fail(db_, "step");
}

void Statement::Run() {
  Step();
  Reset();
}

// Resetting alone would keep the old values; clearing them makes an unbound parameter NULL in the
// next run.
void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::Text(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  // The byte count is asked for after sqlite3_column_text so that it measures the UTF-8 form, and
  // it keeps embedded zero bytes.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::vector<uint8_t> Statement::Blob(int column) const {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  // SQLite gives a null pointer for an empty blob as well as for NULL, so both come back empty.
  return data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(data, data + size);
}

Transaction::Transaction(Db& db) : db_(db) {
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
  // halfway through.
  db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    db_.Exec("ROLLBACK");
  } catch (const DbError&) {
    // The transaction is gone already (SQLite rolled it back itself).
  }
}

void Transaction::Commit() {
  db_.Exec("COMMIT");
  // Set after COMMIT has succeeded; if it throws, the destructor still rolls back.
  done_ = true;
}

}  // namespace shelvane
