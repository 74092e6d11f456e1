// SPDX-License-Identifier: MIT
#include "platform/posix/sqlite_registry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

namespace {

// How long a call waits for another writer's lock. The window's thread waits at most about a
// second per call, so a store locked by another tool never freezes the window for longer; the
// caller then tells the user. Other threads (tools without a window, the tests' writers) wait
// longer, since nobody is watching them.
constexpr int kInteractiveBusyTimeoutMs = 1000;
constexpr int kBusyTimeoutMs = 5000;

// The errors that mean the file itself cannot be read, as opposed to a refused or busy write.
bool isUnreadable(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR;
}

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

// SQLite's own words of a RegistryError made by `errorOf`, without the file's name. Read from the
// error, since the failed statement was finalized on the way out and SQLite's last message then
// says "not an error".
std::string reasonOf(const RegistryError& error, sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  const std::string prefix = std::string("settings store ") + (file != nullptr ? file : "") + ": ";
  const std::string_view text = error.what();
  return std::string(text.starts_with(prefix) ? text.substr(prefix.size()) : text);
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
void switchToWal(sqlite3* db, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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

// What the file holds, read without writing anything; nullopt with `why` set when it is not ours:
// exactly our two tables with exactly their columns, our version, and every page readable. A
// file that merely looks like ours (more tables, other columns) is another program's and is
// never changed.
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
    // SQLite's own tables (statistics of ANALYZE) may be there; triggers and indexes that the
    // owner added leave the format as it is.
    Statement tables(db,
                     "SELECT name FROM sqlite_master WHERE type IN ('table', 'view')"
                     " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
    std::string names;
    while (tables.step()) names += (names.empty() ? "" : ", ") + tables.text(0);
    if (names != "keys, vals") {
      why = "it is a database of another program (tables " + names + ")";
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
    Statement columns(db,
                      "SELECT (SELECT count(*) FROM pragma_table_info('keys')),"
                      " (SELECT count(*) FROM pragma_table_info('vals'))");
    columns.step();
    if (columns.integer(0) != 2 || columns.integer(1) != 5) {
      why = "it is a database of another program (other columns)";
      return std::nullopt;
    }
    // The header and the schema can be intact while the pages of the tables are not.
    Statement check(db, "PRAGMA quick_check");
    std::string damage;
    while (check.step()) {
      const std::string line = check.text(0);
      if (line != "ok" && damage.empty()) damage = line;
    }
    if (!damage.empty()) {
      why = "the file is damaged: " + damage;
      return std::nullopt;
    }
    return Shape::Settings;
  } catch (const RegistryError& error) {
    why = reasonOf(error, db);
    return std::nullopt;
  }
}

// Whether a missing file could be made: the nearest folder that exists above it lets us create
// entries. Only an administrator can create the machine's file, and for everyone else its absence
// is the normal state.
bool canCreate(const std::string& file) {
  std::string folder = file;
  while (true) {
    const auto slash = folder.rfind('/');
    if (slash == std::string::npos) {
      folder = ".";
    } else {
      folder.resize(slash == 0 ? 1 : slash);
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
      // Not a folder: creating will fail, and say why.
      return !S_ISDIR(info.st_mode) || access(folder.c_str(), W_OK | X_OK) == 0;
    }
    if (errno != ENOENT || folder == "/" || folder == ".") return true;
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

// One hive's database: opened on first use, one connection behind one mutex. The mutex is
// recursive so that a transaction holds it for its whole run while the writes inside take it
// again.
class SqliteRegistry::Store {
 public:
  Store(std::string path, bool userHive, std::thread::id interactiveThread)
      : path_(std::move(path)), userHive_(userHive), interactiveThread_(interactiveThread) {}
  ~Store() { sqlite3_close_v2(db_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  /// The stored spelling of the key, or nullopt when it cannot be opened. While the hive's file
  /// does not exist, keys created are kept here and written with the first value, so that
  /// opening settings to read them creates no file.
  std::optional<std::string> openKey(const std::vector<std::string_view>& parts, bool create) {
    std::lock_guard lock(mutex_);
    std::string wanted;
    for (auto part : parts) wanted = join(wanted, part);
    // A key is looked for in the file now at the path, not in one deleted or replaced since.
    if (state_ == State::Open && depth_ == 0 && !stillAtPath()) letGoOfMovedFile();
    if (!ensureOpen(false)) {
      if (state_ != State::Absent) return std::nullopt;
      if (pendingHas(wanted)) return wanted;
      if (!create || !canCreate(path_)) return std::nullopt;
      pendingKeys_.push_back(wanted);
      return wanted;
    }
    try {
      if (auto found = read([&] { return findKey(db_, wanted); })) return found;
      if (!create || state_ != State::Open) return std::nullopt;
      std::string stored;
      writing([&] { stored = createKeyRows(parts); });
      return stored;
    } catch (const RegistryError&) {
      return std::nullopt;  // a store that refuses to create the key cannot open it
    }
  }

  std::optional<StoredValue> value(const std::string& key, std::string_view name) {
    std::lock_guard lock(mutex_);
    if (!ensureOpen(false)) return std::nullopt;
    try {
      return read([&]() -> std::optional<StoredValue> {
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
      });
    } catch (const RegistryError&) {
      return std::nullopt;
    }
  }

  std::vector<std::string> valueNames(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!ensureOpen(false)) return {};
    try {
      return read([&] {
        std::vector<std::string> names;
        Statement st(db_,
                     "SELECT v.name FROM vals v JOIN keys k ON v.key_id = k.id"
                     " WHERE k.path = ?1 ORDER BY v.id");
        st.bind(1, key);
        while (st.step()) names.push_back(st.text(0));
        return names;
      });
    } catch (const RegistryError&) {
      return {};
    }
  }

  void write(const std::string& key, std::string_view name, ValueType type, std::string_view text,
             std::int32_t number) {
    std::lock_guard lock(mutex_);
    writing([&] {
      const auto id = findKeyId(db_, key);
      if (!id) {
        throw RegistryError("settings store " + path_ + ": the key " + key + " was deleted");
      }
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
    });
  }

  bool deleteValue(const std::string& key, std::string_view name) {
    std::lock_guard lock(mutex_);
    if (!hasFile()) return false;
    bool deleted = false;
    writing([&] {
      const auto id = findKeyId(db_, key);
      if (!id) return;
      Statement st(db_, "DELETE FROM vals WHERE key_id = ?1 AND name = ?2");
      st.bind(1, *id).bind(2, name).step();
      deleted = sqlite3_changes(db_) > 0;
    });
    return deleted;
  }

  bool deleteSubKey(const std::string& key, const std::vector<std::string_view>& parts) {
    std::lock_guard lock(mutex_);
    if (!hasFile()) {
      if (!pendingHas(key)) return false;
      std::string target = key;
      for (auto part : parts) target = join(target, part);
      const std::string below = fold(target) + "\\";
      return std::erase_if(pendingKeys_, [&](const std::string& pending) {
               const std::string folded = fold(pending);
               return folded == fold(target) || folded.starts_with(below);
             }) > 0;
    }
    bool deleted = false;
    writing([&] {
      if (!findKeyId(db_, key)) return;
      std::string target = key;
      for (auto part : parts) target = join(target, part);
      // The subkeys are the paths that start with "target\" in any case. A compared prefix
      // rather than LIKE, where "_" and "%" in key names would be wildcards. Values go by the
      // foreign key's cascade.
      Statement st(db_,
                   "DELETE FROM keys WHERE path = ?1"
                   " OR substr(path, 1, length(?2)) COLLATE NOCASE = ?2");
      st.bind(1, target).bind(2, target + "\\").step();
      deleted = sqlite3_changes(db_) > 0;
    });
    return deleted;
  }

  void transaction(const std::function<void()>& fn) {
    std::lock_guard lock(mutex_);
    if (depth_ > 0) {
      // Joined: the outermost call commits or rolls back.
      ++depth_;
      struct Leave {
        int& depth;
        ~Leave() { --depth; }
      } leave{depth_};
      fn();
      return;
    }
    depth_ = 1;
    struct Finish {
      Store& store;
      ~Finish() {
        store.depth_ = 0;
        if (store.begun_ && store.db_ != nullptr && !sqlite3_get_autocommit(store.db_)) {
          sqlite3_exec(store.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        store.begun_ = false;
        store.givenUp_ = false;
      }
    } finish{*this};
    // Begun at once when the file exists, so that the reads inside see a settled store; a
    // missing file is created by the first write inside, which begins the transaction then.
    if (ensureOpen(false)) beginOuter();
    fn();
    if (!begun_) return;
    if (givenUp_ || db_ == nullptr || sqlite3_get_autocommit(db_)) {
      throw RegistryError("settings store " + path_ +
                          ": the transaction was given up, nothing was stored");
    }
    setWait();
    exec(db_, "COMMIT");
  }

  /// Forgets what was found about the file, so that the next call opens the path anew: a file
  /// given up (or read-only) may have been mended or moved away since. Nothing is written into
  /// a file let go of here that was not already its own.
  void retry() {
    std::lock_guard lock(mutex_);
    if (depth_ > 0) return;
    if (state_ == State::Open) letGoOfMovedFile();
    state_ = State::Untried;
    reason_.clear();
    readOnly_ = false;
    readOnlyWhy_.clear();
  }

  std::optional<std::string> readOnlyReason() {
    std::lock_guard lock(mutex_);
    ensureOpen(false);
    if (state_ != State::Open || !readOnly_) return std::nullopt;
    return path_ + ": " + readOnlyWhy_;
  }

  std::optional<std::string> unavailableReason() {
    std::lock_guard lock(mutex_);
    ensureOpen(false);
    if (state_ != State::Unavailable) return std::nullopt;
    return path_ + ": " + reason_;
  }

 private:
  enum class State { Untried, Absent, Open, Unavailable };

  int waitMs() const {
    return std::this_thread::get_id() == interactiveThread_ ? kInteractiveBusyTimeoutMs
                                                            : kBusyTimeoutMs;
  }

  void setWait() {
    if (db_ != nullptr) sqlite3_busy_timeout(db_, waitMs());
  }

  // Runs a read; an error that says the file cannot be read makes the hive unavailable, as a
  // file that could not be opened: defaults from now on, and nothing is written into it.
  template <class Fn>
  auto read(Fn&& fn) -> decltype(fn()) {
    setWait();
    try {
      return fn();
    } catch (const RegistryError& error) {
      if (isUnreadable(sqlite3_extended_errcode(db_))) giveUp(error.what());
      throw;
    }
  }

  // Runs one change in a transaction of its own, or as a savepoint of the caller's transaction
  // (so that a change that fails is undone alone and the transaction goes on).
  template <class Fn>
  void writing(Fn&& fn) {
    prepareWrite();
    if (depth_ > 0) {
      if (!begun_) beginOuter();
      if (givenUp_ || sqlite3_get_autocommit(db_)) {
        givenUp_ = true;
        throw RegistryError("settings store " + path_ +
                            ": the transaction was given up after an earlier failure");
      }
      exec(db_, "SAVEPOINT change");
      try {
        createPendingKeys();
        fn();
      } catch (...) {
        if (!sqlite3_get_autocommit(db_)) {
          sqlite3_exec(db_, "ROLLBACK TO change; RELEASE change", nullptr, nullptr, nullptr);
        } else {
          givenUp_ = true;  // SQLite rolled the whole transaction back (disk full, I/O error)
        }
        throw;
      }
      exec(db_, "RELEASE change");
      return;
    }
    // BEGIN IMMEDIATE takes the write lock up front (waiting for the busy timeout), so the reads
    // inside see what the write will change; anything not committed is rolled back.
    exec(db_, "BEGIN IMMEDIATE");
    try {
      createPendingKeys();
      fn();
      exec(db_, "COMMIT");
    } catch (...) {
      // A failed COMMIT may already have rolled back on its own.
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  void beginOuter() {
    prepareWrite();
    exec(db_, "BEGIN IMMEDIATE");
    begun_ = true;
  }

  /// Makes the connection ready for a write: the file created when missing, and the open file
  /// still the one at the path. A file deleted or replaced since it was opened is let go and the
  /// path opened anew, since a write into the old file would be lost; inside a transaction whose
  /// earlier writes went to the old file, the transaction fails instead.
  void prepareWrite() {
    if (state_ == State::Open && !stillAtPath()) {
      if (begun_) {
        givenUp_ = true;
        throw RegistryError("settings store " + path_ +
                            ": the file was deleted or replaced while the tool ran");
      }
      letGoOfMovedFile();
    }
    if (!ensureOpen(true)) {
      throw RegistryError("settings store " + path_ + " cannot be used: " + reason_);
    }
    if (readOnly_) {
      throw RegistryError("settings store " + path_ + " cannot be changed: " + readOnlyWhy_);
    }
    setWait();
  }

  // SQLite leaves the write-ahead log of a file that was moved at the path when it closes, and
  // the file then put at the path would read the old file's pages from it. Emptying the log
  // first leaves nothing there to read.
  void letGoOfMovedFile() {
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    state_ = State::Untried;
  }

  bool stillAtPath() const {
    struct stat info {};
    return stat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
  }

  // Whether there is a file to change at all: deleting from a missing file creates none.
  bool hasFile() { return ensureOpen(false); }

  // Lets go of the file after a read error: nothing more is read from or written into it.
  void giveUp(const std::string& why) {
    if (state_ != State::Open) return;
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // Closing would copy the write-ahead log into the damaged file: leave both as they are.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    state_ = State::Unavailable;
    if (depth_ > 0) givenUp_ = true;
    reason_ = why;
    std::fprintf(stderr, "Settings store %s cannot be read (%s); going on with default settings.\n",
                 path_.c_str(), why.c_str());
  }

  static std::string fold(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }

  // Whether `path` is a key created while the file did not exist, or a parent of one.
  bool pendingHas(const std::string& path) const {
    const std::string wanted = fold(path);
    return std::any_of(pendingKeys_.begin(), pendingKeys_.end(), [&](const std::string& pending) {
      const std::string folded = fold(pending);
      return folded == wanted || folded.starts_with(wanted + "\\");
    });
  }

  // The keys created while the file did not exist go in with the first write.
  void createPendingKeys() {
    for (const std::string& pending : pendingKeys_) createKeyRows(splitKeyPath(pending));
    pendingKeys_.clear();
  }

  // Inserts the rows of the key and its missing parents; the stored spelling of the key.
  std::string createKeyRows(const std::vector<std::string_view>& parts) {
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
    return stored;
  }

  /// Whether the connection is open; with `forWrite`, a missing file is created. A missing file
  /// is not a fault (nothing has been stored yet) and is looked for again on the next call.
  bool ensureOpen(bool forWrite) {
    if (state_ == State::Open) return true;
    if (state_ == State::Unavailable) return false;
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0 && errno == ENOENT && !forWrite) {
      state_ = State::Absent;
      return false;
    }
    const bool existed = stat(path_.c_str(), &info) == 0;
    std::string why;
    if (!open(why)) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      // A file this call created and could not make a store of (a full disk) holds nothing of
      // anyone's: leave no empty file behind.
      if (!existed) removeUnfinishedFile();
      state_ = State::Unavailable;
      reason_ = why;
      std::fprintf(stderr,
                   "Settings store %s cannot be opened (%s); starting with default settings.\n",
                   path_.c_str(), why.c_str());
      return false;
    }
    if (stat(path_.c_str(), &info) == 0) {
      device_ = info.st_dev;
      inode_ = info.st_ino;
    }
    state_ = State::Open;
    return true;
  }

  void removeUnfinishedFile() {
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0 || info.st_size != 0) return;
    std::remove(path_.c_str());
    std::remove((path_ + "-wal").c_str());
    std::remove((path_ + "-shm").c_str());
  }

  // A read-only file in write-ahead-log mode whose folder this user may not write either cannot
  // be read the usual way: SQLite needs to make its shared-memory file beside it. Opened as an
  // unchanging file instead, it is read as it is on disk. False when that fails too.
  bool openUnchanging() {
    std::string uri = "file:";
    for (const char c : path_) {
      if (c == '%' || c == '?' || c == '#') {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
        uri += escaped;
      } else {
        uri += c;
      }
    }
    uri += "?immutable=1";
    sqlite3* unchanging = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &unchanging, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
      sqlite3_close_v2(unchanging);
      return false;
    }
    sqlite3_close_v2(db_);
    db_ = unchanging;
    setWait();
    return true;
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
    setWait();
    readOnly_ = false;
    try {
      exec(db_, "PRAGMA foreign_keys = ON");
      // Examine before anything writes: switching to WAL would rewrite the header of a foreign
      // database.
      auto shape = examine(db_, why);
      const bool readOnly = sqlite3_db_readonly(db_, "main") == 1;
      if (!shape && readOnly && openUnchanging()) shape = examine(db_, why);
      if (!shape) return false;
      if (!readOnly) switchToWal(db_, waitMs());
      exec(db_, "PRAGMA synchronous = FULL");
      if (readOnly) {
        readOnly_ = true;
        readOnlyWhy_ = "the file is read-only for this user, so changes cannot be saved";
      }
      if (*shape == Shape::Empty) {
        if (readOnly) {
          why = "the file is read-only and holds no settings";
          return false;
        }
        exec(db_, "BEGIN IMMEDIATE");
        try {
          // Another tool may have created the tables since the first look.
          shape = examine(db_, why);
          if (!shape) {
            exec(db_, "ROLLBACK");
            return false;
          }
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
          exec(db_, "COMMIT");
        } catch (...) {
          if (!sqlite3_get_autocommit(db_)) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
          }
          throw;
        }
      }
      return true;
    } catch (const RegistryError& error) {
      why = reasonOf(error, db_);
      return false;
    }
  }

  const std::string path_;
  const bool userHive_;
  const std::thread::id interactiveThread_;
  std::recursive_mutex mutex_;
  sqlite3* db_ = nullptr;
  State state_ = State::Untried;
  std::string reason_;
  std::vector<std::string> pendingKeys_;  // created while the file did not exist
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int depth_ = 0;          // of the running transaction's nesting
  bool begun_ = false;     // the running transaction's BEGIN was issued
  bool givenUp_ = false;   // the running transaction can store nothing any more
  bool readOnly_ = false;  // the open file can be read, never written
  std::string readOnlyWhy_;
};

namespace {

bool holdsNul(std::string_view name) { return name.find('\0') != std::string_view::npos; }

void refuseNul(std::string_view name) {
  if (holdsNul(name)) throw RegistryError("settings store: a value name holds a NUL character");
}

}  // namespace

class SqliteRegistry::Key : public RegistryKey {
 public:
  Key(std::shared_ptr<Store> store, std::string path)
      : store_(std::move(store)), path_(std::move(path)) {}

  bool valueExists(std::string_view name) override {
    return !holdsNul(name) && store_->value(path_, name).has_value();
  }

  std::optional<std::string> readString(std::string_view name) override {
    if (holdsNul(name)) return std::nullopt;
    auto v = store_->value(path_, name);
    if (!v || v->type != static_cast<int>(ValueType::String)) return std::nullopt;
    return std::move(v->text);
  }

  std::optional<std::int32_t> readNumber(std::string_view name) override {
    if (holdsNul(name)) return std::nullopt;
    auto v = store_->value(path_, name);
    if (!v || v->type != static_cast<int>(ValueType::Number) || v->storage != SQLITE_INTEGER ||
        v->number < INT32_MIN || v->number > INT32_MAX) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(v->number);
  }

  void writeString(std::string_view name, std::string_view data) override {
    refuseNul(name);
    store_->write(path_, name, ValueType::String, data, 0);
  }

  void writeNumber(std::string_view name, std::int32_t data) override {
    refuseNul(name);
    store_->write(path_, name, ValueType::Number, {}, data);
  }

  bool deleteValue(std::string_view name) override {
    refuseNul(name);
    return store_->deleteValue(path_, name);
  }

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

SqliteRegistry::SqliteRegistry(std::string userDatabasePath, std::string machineDatabasePath)
    : user_(std::make_shared<Store>(std::move(userDatabasePath), true, std::this_thread::get_id())),
      machine_(std::make_shared<Store>(std::move(machineDatabasePath), false,
                                       std::this_thread::get_id())) {}

SqliteRegistry::~SqliteRegistry() = default;

std::unique_ptr<RegistryKey> SqliteRegistry::openKey(Hive hive, std::string_view path,
                                                     bool create) {
  const auto parts = splitKeyPath(path);
  if (parts.empty()) return nullptr;
  const auto& store = hive == Hive::CurrentUser ? user_ : machine_;
  auto stored = store->openKey(parts, create);
  if (!stored) return nullptr;
  return std::make_unique<Key>(store, std::move(*stored));
}

void SqliteRegistry::transaction(Hive hive, const std::function<void()>& fn) {
  (hive == Hive::CurrentUser ? user_ : machine_)->transaction(fn);
}

std::optional<std::string> SqliteRegistry::readOnlyReason(Hive hive) {
  return (hive == Hive::CurrentUser ? user_ : machine_)->readOnlyReason();
}

void SqliteRegistry::retry(Hive hive) { (hive == Hive::CurrentUser ? user_ : machine_)->retry(); }

std::optional<std::string> SqliteRegistry::unavailableReason(Hive hive) {
  return (hive == Hive::CurrentUser ? user_ : machine_)->unavailableReason();
}

std::string SqliteRegistry::defaultUserDatabasePath() {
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

std::string SqliteRegistry::defaultMachineDatabasePath() {
  const char* path = std::getenv("QUORVIA_MACHINE_REGISTRY");
  if (path != nullptr && *path != '\0') return path;
  return "/var/lib/morvane/quorvia/registry.db";
}

}  // namespace platform::posix
