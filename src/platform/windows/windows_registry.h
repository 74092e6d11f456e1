// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace platform::windows {

/// The settings store on Windows: the system's registry itself, current user's hive as
/// HKEY_CURRENT_USER and the machine's as HKEY_LOCAL_MACHINE. Values are the registry's own:
/// strings are REG_SZ, numbers REG_DWORD; values of other types exist but read as nothing.
///
/// Names fold as the registry folds them: letter case is ignored for every letter the system
/// knows, not only ASCII ("Ä" is "ä"). Values enumerate in the registry's order (creation order
/// on Windows, sorted under Wine), which callers must not rely on.
///
/// Keys are opened for reading and writing; a key that exists but refuses writing to this user
/// (the machine's keys for a user who is no administrator) still opens, for reading only, and
/// its writes throw `RegistryError` with the system's reason. A missing key that cannot be
/// created gives nullptr.
///
/// A key object holds the key's handle. Once the key is deleted (by anyone), reads give
/// nothing, writes throw and deletes give false, also after a key of that path is created anew:
/// such an object stays invalid, open the key again.
///
/// Transactions: the registry's own transactions (RegCreateKeyTransacted) are missing from
/// Wine and from some systems, so `transaction` keeps its own undo journal instead: before each
/// write, delete or key creation made inside it through keys of that hive, what it changes is
/// saved (a value's previous type and bytes, a deleted key's whole subtree, the first key a
/// create made), and when `fn` throws, the journal is replayed backwards to put everything back
/// before the exception is passed on. The hive's lock is held for the whole run, so other
/// threads of this tool wait; another program writing the same keys meanwhile, or the tool
/// being killed half-way, is not covered: the part already written then stays.
///
/// `unavailableReason`: nullopt while the hive's root key opens; the system's reason when it
/// does not (a profile whose hive failed to load).
///
/// Thread: every member from any thread. Each hive has a recursive mutex that every key object
/// of that hive takes for each call (and a transaction for its whole run); key objects keep the
/// hive's state alive and may outlive this object.
class WindowsRegistry : public Registry {
 public:
  /// Where a hive lives: a predefined root key and a path below it ("" for the root itself).
  struct HiveRoot {
    HKEY root = HKEY_CURRENT_USER;
    std::wstring path;
  };

  /// The real hives.
  WindowsRegistry();
  /// Hives at other places (tests put both below a key of their own in the user's hive).
  WindowsRegistry(HiveRoot user, HiveRoot machine);
  ~WindowsRegistry() override;
  WindowsRegistry(const WindowsRegistry&) = delete;
  WindowsRegistry& operator=(const WindowsRegistry&) = delete;

  std::unique_ptr<RegistryKey> openKey(Hive hive, std::string_view path, bool create) override;
  void transaction(Hive hive, const std::function<void()>& fn) override;
  std::optional<std::string> unavailableReason(Hive hive) override;

 private:
  class Store;
  class Key;

  std::shared_ptr<Store> user_;
  std::shared_ptr<Store> machine_;
};

}  // namespace platform::windows
