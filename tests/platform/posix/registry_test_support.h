// SPDX-License-Identifier: MIT
// What the tests of the settings store share: a direct connection to a database file, as
// another tool would open it, and the file format spelled as another tool would create it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace registrytest {

inline std::string readBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A direct connection, as another tool or script would open the database.
class RawDb {
 public:
  explicit RawDb(const std::string& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");
    }
    sqlite3_free(error);
  }

  // Every row, its columns joined by "|".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> result;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return result;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int col = 0; col < sqlite3_column_count(st); ++col) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        row += (col > 0 ? "|" : "") + std::string(text != nullptr ? text : "NULL");
      }
      result.push_back(row);
    }
    sqlite3_finalize(st);
    return result;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The file format, spelled as another tool would create it.
inline constexpr const char* kSchema =
    "CREATE TABLE keys (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE COLLATE NOCASE);"
    "CREATE TABLE vals (id INTEGER PRIMARY KEY,"
    " key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data, UNIQUE (key_id, name));"
    "PRAGMA user_version = 1;";

}  // namespace registrytest
