// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace platform::posix {

/// The settings store of the POSIX platforms: one SQLite database file per hive.
///
/// File format (read by other tools, so it never changes without a new `user_version`):
///   keys(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE COLLATE NOCASE)
///   vals(id INTEGER PRIMARY KEY, key_id -> keys(id) ON DELETE CASCADE,
///        name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data, UNIQUE(key_id, name))
///   PRAGMA user_version = 1
/// `path` has no leading "\" and keeps the spelling of its first creation; every parent of a key
/// is a row of its own. Type 1 is a string (TEXT), type 4 a 32-bit number (INTEGER).
///
/// A hive's database is opened on the first call for that hive. A missing file is the normal
/// state of a hive where nothing has been stored yet (the machine's, for most users): reads give
/// nothing, no message, and the file (with its folders) is created by the first write of a value,
/// never by a read; keys created before are kept in memory and stored with that write. While
/// the nearest existing folder above the file cannot be written, `openKey` gives nullptr even
/// with `create`. When an existing file cannot be used (no access, not a database, a schema
/// or version that is not exactly ours, a damaged page found by `PRAGMA quick_check` on opening
/// or by any later read) the hive stays unavailable until `retry`: `openKey` gives nullptr,
/// writes throw, `unavailableReason` says why, one message on standard error says it too, and
/// the file is left exactly as it was (no WAL switch, no write). The other hive is unaffected.
/// `retry` closes the hive's connection and opens the path anew on the next call: the tool's own
/// database found there then (or no file) works again, anything else is given up again as it is.
///
/// Every write outside `transaction` is its own transaction begun with BEGIN IMMEDIATE in WAL
/// mode with full sync; inside one, each write is a savepoint of it. Before each write the open
/// file is compared (device and inode) with the file now at the path: a file deleted or replaced
/// meanwhile is let go and the path opened (or created) anew, so that no write goes into a file
/// that is gone; a transaction that had already written into the old file fails instead.
///
/// Waiting for another writer's lock: calls on the thread that constructed this object (the
/// window's) wait at most 1 s each, so a store locked by another tool never freezes the window
/// for longer and the caller can tell the user; calls on other threads wait up to 5 s.
///
/// Paths: one leading and one trailing "\" are ignored; an empty path, an empty component
/// ("a\\b") or a NUL character names no key. The hive root is not a key.
///
/// A key object names its key by path. Once the key is deleted (by anyone), reads give nothing,
/// writes throw `RegistryError` and recreate nothing, and deletes give false; if a key of the same
/// path is created again, the object works on that new key.
///
/// Thread: every member from any thread. Each hive has one connection, guarded by a mutex that
/// every key object of that hive takes for each call (and a transaction for its whole run), so
/// key objects may even be shared; they keep the connection alive and may outlive this object.
class SqliteRegistry : public Registry {
 public:
  SqliteRegistry(std::string userDatabasePath, std::string machineDatabasePath);
  ~SqliteRegistry() override;
  SqliteRegistry(const SqliteRegistry&) = delete;
  SqliteRegistry& operator=(const SqliteRegistry&) = delete;

  std::unique_ptr<RegistryKey> openKey(Hive hive, std::string_view path, bool create) override;
  void transaction(Hive hive, const std::function<void()>& fn) override;
  std::optional<std::string> unavailableReason(Hive hive) override;
  /// A file that this user may read but not write (its folder read-only too, where SQLite cannot
  /// make its shared-memory file, it is read as it is on disk): read-only until `retry`.
  std::optional<std::string> readOnlyReason(Hive hive) override;
  void retry(Hive hive) override;

  /// $QUORVIA_USER_REGISTRY, else $XDG_CONFIG_HOME (or ~/.config) + /morvane/quorvia/registry.db.
  static std::string defaultUserDatabasePath();
  /// $QUORVIA_MACHINE_REGISTRY, else /var/lib/morvane/quorvia/registry.db.
  static std::string defaultMachineDatabasePath();

 private:
  class Store;
  class Key;

  std::shared_ptr<Store> user_;
  std::shared_ptr<Store> machine_;
};

}  // namespace platform::posix
