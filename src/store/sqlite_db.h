// Our small adapter over the SQLite C API: a connection, prepared statements
// and the errors as texts. The rest of the store speaks these types only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace shelvane {

// Anything SQLite refuses, with its message.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Statement;

class Db {
 public:
  // Opens (and creates unless `read_only`) the database file at the UTF-8 path.
  static Db Open(const std::string& path, bool read_only = false);
  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  ~Db();

  // Runs one or more statements that return no rows.
  void Exec(std::string_view sql);
  Statement Prepare(std::string_view sql);
  int64_t IntPragma(const char* name);
  // Rows changed by the last statement.
  int64_t Changes();
  sqlite3* handle() { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  ~Statement();

  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, std::span<const uint8_t> bytes);
  Statement& BindNull(int index);
  template <typename T>
  Statement& Bind(int index, const std::optional<T>& value) {
    return value ? Bind(index, static_cast<int64_t>(*value)) : BindNull(index);
  }
  // True while there is a row; false at the end.
  bool Step();
  // Steps a statement that returns no rows, then resets it for the next use.
  void Run();
  void Reset();

  int64_t Int(int column) const;
  bool IsNull(int column) const;
  std::string Text(int column) const;
  std::vector<uint8_t> Blob(int column) const;

 private:
  friend class Db;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK unless Commit() was called.
class Transaction {
 public:
  explicit Transaction(Db& db);
  ~Transaction();
  void Commit();

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace shelvane
