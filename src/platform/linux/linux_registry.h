// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace platform::linuxos {

/// The settings store on Linux: one SQLite database file per hive.
///
/// File format (read by other tools, so it never changes without a new `user_version`):
///   keys(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE COLLATE NOCASE)
///   vals(id INTEGER PRIMARY KEY, key_id -> keys(id) ON DELETE CASCADE,
///        name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data, UNIQUE(key_id, name))
///   PRAGMA user_version = 1
/// `path` has no leading "\" and keeps the spelling of its first creation; every parent of a key
/// is a row of its own. Type 1 is a string (TEXT), type 4 a 32-bit number (INTEGER).
///
/// A hive's database is opened on the first `openKey` for that hive. When it cannot be opened
/// (no access, not a database, a foreign schema or version) the hive stays unavailable for the
/// life of this object: `openKey` gives nullptr, one message on standard error says why, and the
/// file is left exactly as it was. The other hive is unaffected.
///
/// Every write is its own transaction begun with BEGIN IMMEDIATE in WAL mode with full sync, and
/// waits up to 5 s for another writer, so concurrent tools and crashes lose no write.
///
/// Paths: one leading and one trailing "\" are ignored; an empty path, an empty component
/// ("a\\b") or a NUL character names no key. The hive root is not a key.
///
/// A key object names its key by path. Once the key is deleted (by anyone), reads give nothing,
/// writes throw `RegistryError` and recreate nothing, and deletes give false; if a key of the same
/// path is created again, the object works on that new key.
///
/// Thread: `openKey` from any thread. Each hive has one connection, guarded by a mutex that every
/// key object of that hive takes for each call, so key objects may even be shared; they keep the
/// connection alive and may outlive this object.
class LinuxRegistry : public Registry {
 public:
  LinuxRegistry(std::string userDatabasePath, std::string machineDatabasePath);
  ~LinuxRegistry() override;
  LinuxRegistry(const LinuxRegistry&) = delete;
  LinuxRegistry& operator=(const LinuxRegistry&) = delete;

  std::unique_ptr<RegistryKey> openKey(Hive hive, std::string_view path, bool create) override;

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

}  // namespace platform::linuxos
