// SPDX-License-Identifier: MIT
#include "platform/linux/linux_registry.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::linuxos {

namespace {

constexpr int kBusyTimeoutMs = 5000;

std::string join(const std::string& parent, std::string_view child) {
  std::string path = parent;
  if (!path.empty()) path += '\\';
  path += child;
  return path;
}

RegistryError errorOf(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  return RegistryError(std::string("settings store ") + (file != nullptr ? file : "") + ": " +
                       sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw errorOf(db);
}

// One prepared statement; failures throw RegistryError with SQLite's message.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw errorOf(db);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text) {
    if (text.size() > INT_MAX) throw RegistryError("settings store: a text is too long");
    // A null pointer would bind SQL NULL, but an empty name or string is ''.
    const char* data = text.data() != nullptr ? text.data() : "";
    check(sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }

  Statement& bind(int index, std::int64_t number) {
    check(sqlite3_bind_int64(stmt_, index, number));
    return *this;
  }

  /// True while there is a row to read.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw errorOf(db_);
  }

  int columnType(int col) { return sqlite3_column_type(stmt_, col); }
  std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (data == nullptr) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw errorOf(db_);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE takes the write lock up front (waiting for the busy timeout), so the reads
// inside see what the write will change; anything not committed is rolled back.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db) { exec(db, "BEGIN IMMEDIATE"); }
  ~WriteTransaction() {
    // A failed COMMIT may already have rolled back on its own.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit() { exec(db_, "COMMIT"); }

 private:
  sqlite3* db_;
};

std::optional<std::string> findKey(sqlite3* db, std::string_view path) {
  Statement st(db, "SELECT path FROM keys WHERE path = ?1");
  st.bind(1, path);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

std::optional<std::int64_t> findKeyId(sqlite3* db, std::string_view path) {
  Statement st(db, "SELECT id FROM keys WHERE path = ?1");
  st.bind(1, path);
  if (!st.step()) return std::nullopt;
  return st.integer(0);
}

// Changing the journal mode needs the file to itself, and SQLite reports a concurrent user
// of a fresh database as busy at once instead of calling the busy handler; so wait here.
void switchToWal(sqlite3* db) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (true) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    const int primary = rc & 0xff;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() > deadline) {
      throw errorOf(db);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

enum class Shape { Empty, Settings };

// What the file holds, read without writing anything; nullopt with `why` set when it is not ours.
std::optional<Shape> examine(sqlite3* db, std::string& why) {
  try {
    Statement version(db, "PRAGMA user_version");
    version.step();
    const std::int64_t userVersion = version.integer(0);
    Statement objects(db, "SELECT count(*) FROM sqlite_master");
    objects.step();
    const std::int64_t objectCount = objects.integer(0);
    if (userVersion == 0) {
      if (objectCount == 0) return Shape::Empty;
      why = "it is a database of another program";
      return std::nullopt;
    }
    if (userVersion != 1) {
      why = "unknown format version " + std::to_string(userVersion);
      return std::nullopt;
    }
    static constexpr std::pair<const char*, const char*> kColumns[] = {
        {"keys", "id"},   {"keys", "path"}, {"vals", "id"},   {"vals", "key_id"},
        {"vals", "name"}, {"vals", "type"}, {"vals", "data"},
    };
    for (const auto& [table, column] : kColumns) {
      Statement st(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
      st.bind(1, table).bind(2, column);
      if (!st.step()) {
        why = std::string("column ") + table + "." + column + " is missing";
        return std::nullopt;
      }
    }
    return Shape::Settings;
  } catch (const RegistryError&) {
    why = sqlite3_errmsg(db);
    return std::nullopt;
  }
}

// Creates the missing folders above `file`; an error text when one cannot be made.
std::optional<std::string> makeFolders(const std::string& file, mode_t mode) {
  for (auto slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    const std::string folder = file.substr(0, slash);
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
      return "cannot create folder " + folder + ": " + std::strerror(errno);
    }
  }
  return std::nullopt;
}

struct StoredValue {
  std::int64_t type = 0;
  int storage = SQLITE_NULL;
  std::string text;
  std::int64_t number = 0;
};

}  // namespace

// One hive's database: opened on first use, one connection behind one mutex.
class LinuxRegistry::Store {
 public:
  Store(std::string path, bool userHive) : path_(std::move(path)), userHive_(userHive) {}
  ~Store() { sqlite3_close_v2(db_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  /// The stored spelling of the key, or nullopt when it cannot be opened.
  std::optional<std::string> openKey(const std::vector<std::string_view>& parts, bool create) {
    std::lock_guard lock(mutex_);
    if (!ensureOpen()) return std::nullopt;
    try {
      std::string wanted;
      for (auto part : parts) wanted = join(wanted, part);
      if (auto found = findKey(db_, wanted)) return found;
      if (!create) return std::nullopt;
      WriteTransaction tx(db_);
      std::string stored;
      for (auto part : parts) {
        const std::string candidate = join(stored, part);
        if (auto found = findKey(db_, candidate)) {
          stored = *found;
          continue;
        }
        Statement insert(db_, "INSERT INTO keys (path) VALUES (?1)");
        insert.bind(1, candidate).step();
        stored = candidate;
      }
      tx.commit();
      return stored;
    } catch (const RegistryError&) {
      return std::nullopt;  // a store that refuses to create the key cannot open it
    }
  }

  std::optional<StoredValue> value(const std::string& key, std::string_view name) {
    std::lock_guard lock(mutex_);
    try {
      Statement st(db_,
                   "SELECT v.type, v.data FROM vals v JOIN keys k ON v.key_id = k.id"
                   " WHERE k.path = ?1 AND v.name = ?2");
      st.bind(1, key).bind(2, name);
      if (!st.step()) return std::nullopt;
      StoredValue v;
      v.type = st.integer(0);
      v.storage = st.columnType(1);
      if (v.storage == SQLITE_INTEGER) v.number = st.integer(1);
      v.text = st.text(1);
      return v;
    } catch (const RegistryError&) {
      return std::nullopt;
    }
  }

  std::vector<std::string> valueNames(const std::string& key) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    try {
      Statement st(db_,
                   "SELECT v.name FROM vals v JOIN keys k ON v.key_id = k.id"
                   " WHERE k.path = ?1 ORDER BY v.id");
      st.bind(1, key);
      while (st.step()) names.push_back(st.text(0));
    } catch (const RegistryError&) {
      names.clear();
    }
    return names;
  }

  void write(const std::string& key, std::string_view name, ValueType type, std::string_view text,
             std::int32_t number) {
    std::lock_guard lock(mutex_);
    WriteTransaction tx(db_);
    const auto id = findKeyId(db_, key);
    if (!id) throw RegistryError("settings store " + path_ + ": the key " + key + " was deleted");
    // Updating in place keeps vals.id, hence the value's place and its first spelling.
    Statement st(db_,
                 "INSERT INTO vals (key_id, name, type, data) VALUES (?1, ?2, ?3, ?4)"
                 " ON CONFLICT (key_id, name) DO UPDATE SET type = excluded.type,"
                 " data = excluded.data");
    st.bind(1, *id).bind(2, name).bind(3, static_cast<std::int64_t>(type));
    if (type == ValueType::String) {
      st.bind(4, text);
    } else {
      st.bind(4, static_cast<std::int64_t>(number));
    }
    st.step();
    tx.commit();
  }

  bool deleteValue(const std::string& key, std::string_view name) {
    std::lock_guard lock(mutex_);
    WriteTransaction tx(db_);
    const auto id = findKeyId(db_, key);
    if (!id) return false;
    Statement st(db_, "DELETE FROM vals WHERE key_id = ?1 AND name = ?2");
    st.bind(1, *id).bind(2, name).step();
    const bool deleted = sqlite3_changes(db_) > 0;
    tx.commit();
    return deleted;
  }

  bool deleteSubKey(const std::string& key, const std::vector<std::string_view>& parts) {
    std::lock_guard lock(mutex_);
    WriteTransaction tx(db_);
    if (!findKeyId(db_, key)) return false;
    std::string target = key;
    for (auto part : parts) target = join(target, part);
    // The subkeys are the paths that start with "target\" in any case. A compared prefix
    // rather than LIKE, where "_" and "%" in key names would be wildcards. Values go by the
    // foreign key's cascade.
    Statement st(db_,
                 "DELETE FROM keys WHERE path = ?1"
                 " OR substr(path, 1, length(?2)) COLLATE NOCASE = ?2");
    st.bind(1, target).bind(2, target + "\\").step();
    const bool deleted = sqlite3_changes(db_) > 0;
    tx.commit();
    return deleted;
  }

 private:
  bool ensureOpen() {
    if (tried_) return db_ != nullptr;
    tried_ = true;
    std::string why;
    if (!open(why)) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      std::fprintf(stderr,
                   "Settings store %s cannot be opened (%s); starting with default settings.\n",
                   path_.c_str(), why.c_str());
    }
    return db_ != nullptr;
  }

  bool open(std::string& why) {
    // Only the user's own folders are made private; the machine's are readable by all users,
    // and making them needs the rights of an administrator.
    if (auto failed = makeFolders(path_, userHive_ ? 0700 : 0755)) {
      why = *failed;
      return false;
    }
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      // SQLite's "unable to open database file" alone does not say what the system refused.
      if (db_ != nullptr && sqlite3_system_errno(db_) != 0) {
        why += std::string(": ") + std::strerror(sqlite3_system_errno(db_));
      }
      return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
      exec(db_, "PRAGMA foreign_keys = ON");
      // Examine before anything writes: switching to WAL would rewrite the header of a foreign
      // database.
      auto shape = examine(db_, why);
      if (!shape) return false;
      const bool readOnly = sqlite3_db_readonly(db_, "main") == 1;
      if (!readOnly) switchToWal(db_);
      exec(db_, "PRAGMA synchronous = FULL");
      if (*shape == Shape::Empty) {
        if (readOnly) {
          why = "the file is read-only and holds no settings";
          return false;
        }
        WriteTransaction tx(db_);
        // Another tool may have created the tables since the first look.
        shape = examine(db_, why);
        if (!shape) return false;
        if (*shape == Shape::Empty) {
          exec(db_,
               "CREATE TABLE keys (id INTEGER PRIMARY KEY,"
               " path TEXT NOT NULL UNIQUE COLLATE NOCASE);"
               "CREATE TABLE vals (id INTEGER PRIMARY KEY,"
               " key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
               " name TEXT NOT NULL COLLATE NOCASE,"
               " type INTEGER NOT NULL,"
               " data,"
               " UNIQUE (key_id, name));"
               "PRAGMA user_version = 1;");
        }
        tx.commit();
      }
      return true;
    } catch (const RegistryError&) {
      why = sqlite3_errmsg(db_);
      return false;
    }
  }

  const std::string path_;
  const bool userHive_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  bool tried_ = false;
};

class LinuxRegistry::Key : public RegistryKey {
 public:
  Key(std::shared_ptr<Store> store, std::string path)
      : store_(std::move(store)), path_(std::move(path)) {}

  bool valueExists(std::string_view name) override {
    return store_->value(path_, name).has_value();
  }

  std::optional<std::string> readString(std::string_view name) override {
    auto v = store_->value(path_, name);
    if (!v || v->type != static_cast<int>(ValueType::String)) return std::nullopt;
    return std::move(v->text);
  }

  std::optional<std::int32_t> readNumber(std::string_view name) override {
    auto v = store_->value(path_, name);
    if (!v || v->type != static_cast<int>(ValueType::Number) || v->storage != SQLITE_INTEGER ||
        v->number < INT32_MIN || v->number > INT32_MAX) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(v->number);
  }

  void writeString(std::string_view name, std::string_view data) override {
    store_->write(path_, name, ValueType::String, data, 0);
  }

  void writeNumber(std::string_view name, std::int32_t data) override {
    store_->write(path_, name, ValueType::Number, {}, data);
  }

  bool deleteValue(std::string_view name) override { return store_->deleteValue(path_, name); }

  std::vector<std::string> valueNames() override { return store_->valueNames(path_); }

  bool deleteSubKey(std::string_view name) override {
    const auto parts = splitKeyPath(name);
    if (parts.empty()) return false;
    return store_->deleteSubKey(path_, parts);
  }

 private:
  std::shared_ptr<Store> store_;
  std::string path_;  // as stored
};

LinuxRegistry::LinuxRegistry(std::string userDatabasePath, std::string machineDatabasePath)
    : user_(std::make_shared<Store>(std::move(userDatabasePath), true)),
      machine_(std::make_shared<Store>(std::move(machineDatabasePath), false)) {}

LinuxRegistry::~LinuxRegistry() = default;

std::unique_ptr<RegistryKey> LinuxRegistry::openKey(Hive hive, std::string_view path, bool create) {
  const auto parts = splitKeyPath(path);
  if (parts.empty()) return nullptr;
  const auto& store = hive == Hive::CurrentUser ? user_ : machine_;
  auto stored = store->openKey(parts, create);
  if (!stored) return nullptr;
  return std::make_unique<Key>(store, std::move(*stored));
}

std::string LinuxRegistry::defaultUserDatabasePath() {
  const auto nonEmpty = [](const char* name) -> const char* {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
  };
  if (const char* path = nonEmpty("QUORVIA_USER_REGISTRY")) return path;
  std::string config;
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (const char* xdg = nonEmpty("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    config = xdg;
  } else if (const char* home = nonEmpty("HOME")) {
    config = std::string(home) + "/.config";
  } else {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
      config = std::string(entry.pw_dir) + "/.config";
    }
  }
  return config + "/morvane/quorvia/registry.db";
}

std::string LinuxRegistry::defaultMachineDatabasePath() {
  const char* path = std::getenv("QUORVIA_MACHINE_REGISTRY");
  if (path != nullptr && *path != '\0') return path;
  return "/var/lib/morvane/quorvia/registry.db";
}

}  // namespace platform::linuxos
