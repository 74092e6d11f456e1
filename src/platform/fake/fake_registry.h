// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace platform::fake {

/// An in-memory settings store that behaves like the SQLite store of the Linux backend, plus
/// switches that let a test make a hive unavailable or writes fail.
///
/// Paths: one leading and one trailing "\" are ignored; an empty path, an empty component
/// ("a\\b") or a NUL character names no key, so `openKey` gives nullptr. The hive root is not a
/// key.
///
/// A key object names its key by path. Once the key is deleted (through any object), reads give
/// nothing, writes throw `RegistryError` and recreate nothing, and deletes give false; if a key
/// of the same path is created again, the object works on that new key.
///
/// `transaction` keeps a copy of the hive and puts it back when the transaction fails, so a
/// test sees exactly what the SQLite store would keep.
///
/// Thread: every member may be called from any thread; one mutex guards the whole store (held by
/// a transaction for its whole run), and key objects may outlive the registry.
class FakeRegistry : public Registry {
 public:
  FakeRegistry();
  ~FakeRegistry() override;
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;

  std::unique_ptr<RegistryKey> openKey(Hive hive, std::string_view path, bool create) override;
  void transaction(Hive hive, const std::function<void()>& fn) override;
  std::optional<std::string> unavailableReason(Hive hive) override;
  std::optional<std::string> readOnlyReason(Hive hive) override;

  /// With false, `openKey` gives nullptr for that hive, as for a store that cannot be opened;
  /// a non-empty `reason` is then what `unavailableReason` gives (else nullopt, as for a hive
  /// that simply does not exist). Key objects opened before keep working.
  void setHiveOpenable(Hive hive, bool openable, std::string reason = {});

  /// With a non-empty `reason`, the hive is read as usual but never written, as a file this user
  /// may only read: every write and delete throws, creating a missing key gives nullptr, and
  /// `readOnlyReason` gives `reason`. An empty reason makes it writable again.
  void setHiveReadOnly(Hive hive, std::string reason);

  /// With true, every write and delete throws `RegistryError`, and `openKey` with `create` gives
  /// nullptr for a missing key (an existing key still opens).
  void setFailWrites(bool fail);

  /// The next `count` writes and deletes succeed, then every one fails as with
  /// `setFailWrites(true)`, as a disk that fills half-way through a save.
  void failWritesAfter(int count);

  /// From now on, `openKey` with `create` of a missing key at `path` (in any spelling) gives
  /// nullptr and creates nothing, not even its missing parents: a store that refuses that one
  /// key (a disk that fills just then). Every other write goes on.
  void refuseKeyCreation(std::string_view path);

 private:
  struct State;
  class Key;

  std::shared_ptr<State> state_;
};

}  // namespace platform::fake
