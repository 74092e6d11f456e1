// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The two stores of settings: the current user's and the machine's.
enum class Hive { CurrentUser, LocalMachine };

/// The type codes of stored values; the numbers are the stored codes and never change.
enum class ValueType : int { String = 1, Number = 4 };

/// A write or delete that the store could not carry out (disk full, read-only file, a lock
/// held for too long). The message says what failed and why.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An open key of the settings store. Closing is destroying it.
///
/// Names of values are compared with letter case folded: ASCII letters always ("Language" is
/// "LANGUAGE"), other letters as the platform's store folds them (the Windows registry folds "Ä"
/// to "ä", the SQLite store does not); the empty name is the key's default (unnamed) value. A name
/// holding a NUL character names no value: reads find nothing, writes and deletes throw
/// `RegistryError` (a store that keeps names as text would make "a\0b" and "a\0c" one value). Every
/// write is durable when the call returns (inside `Registry::transaction`, when the transaction
/// commits), and a concurrent writer (another thread or another running tool) never makes a write
/// half-done.
///
/// Once its key is deleted (through this object, another one or another program), a key object
/// reads nothing, its writes throw `RegistryError` and recreate nothing, and its deletes give
/// false. Whether it works again when a key of the same path is created anew is the store's
/// choice (a Windows key handle stays invalid): open the key again instead.
///
/// Thread: one thread at a time per key object; distinct key objects may be used from
/// distinct threads.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  /// Whether a value of that name exists, whatever its type.
  virtual bool valueExists(std::string_view name) = 0;

  /// A string value; `std::nullopt` when absent or of another type.
  virtual std::optional<std::string> readString(std::string_view name) = 0;

  /// A 32-bit number value; `std::nullopt` when absent or of another type.
  virtual std::optional<std::int32_t> readNumber(std::string_view name) = 0;

  /// Creates or replaces a value (a replaced value keeps its place in the enumeration).
  /// Throws `RegistryError` when the store refuses.
  virtual void writeString(std::string_view name, std::string_view data) = 0;
  virtual void writeNumber(std::string_view name, std::int32_t data) = 0;

  /// Deletes a value; false when there was none. Throws `RegistryError` when the store refuses.
  virtual bool deleteValue(std::string_view name) = 0;

  /// The names of the key's values, each once in the spelling of its first write (the default
  /// value, if set, as ""), in no promised order: the SQLite store gives creation order, the
  /// Windows registry its own (Wine's is sorted).
  virtual std::vector<std::string> valueNames() = 0;

  /// Deletes the direct subkey `name` with all its values and subkeys; false when there was
  /// none. Throws `RegistryError` when the store refuses.
  virtual bool deleteSubKey(std::string_view name) = 0;
};

/// The components of a key path as every store reads it: one leading and one trailing "\" are
/// ignored; an empty path, an empty component ("a\\b") or a NUL character (which would cut the
/// path short in a store that keeps it as text) names no key, which gives no components.
inline std::vector<std::string_view> splitKeyPath(std::string_view path) {
  if (path.starts_with('\\')) path.remove_prefix(1);
  if (path.ends_with('\\')) path.remove_suffix(1);
  std::vector<std::string_view> parts;
  if (path.empty() || path.find('\0') != std::string_view::npos) return parts;
  while (true) {
    const auto cut = path.find('\\');
    const std::string_view part = path.substr(0, cut);
    if (part.empty()) return {};
    parts.push_back(part);
    if (cut == std::string_view::npos) return parts;
    path.remove_prefix(cut + 1);
  }
}

/// The settings store: keys by path under a hive.
///
/// Paths are separated by "\" and compared with letter case folded as value names are; a
/// leading "\" is ignored, so "\SOFTWARE\Morvane\Quorvia" and "Software\Morvane\Quorvia" name
/// one key. Either hive may hold keys of other programs: a machine's hive is never promised to
/// be empty.
///
/// Thread: every member may be called from any thread.
class Registry {
 public:
  virtual ~Registry() = default;

  /// Runs `fn` so that every write and delete it makes through keys of `hive` is stored as one
  /// unit: all of them when `fn` returns, none when it throws or the store refuses to commit.
  /// So a key rewritten as a whole (delete it, write it anew) is afterwards the old one or the
  /// new one, never a part, even when the disk fills. Whether that also holds when the process is
  /// killed half-way is the store's to say (the SQLite store: yes; the Windows registry, which
  /// undoes by a journal kept in memory: no).
  ///
  /// Failure: an exception from `fn` is passed on after the rollback; a refused commit throws
  /// `RegistryError`. A write inside that throws leaves the transaction usable when `fn` catches
  /// it (that write alone is undone), unless the store has given up the whole transaction (disk
  /// full, lock lost); then every later write inside throws too and nothing is stored.
  ///
  /// Thread: the calling thread holds the hive for the whole call; other threads' calls on that
  /// hive wait until it returns, so `fn` must not wait for another thread that uses the hive.
  /// Nesting: a transaction inside another on the same hive joins it and commits with it. Writes
  /// to the other hive inside `fn` are not part of it. Reads inside see the writes made inside.
  /// A hive that cannot be opened runs `fn` all the same (its keys do not open).
  virtual void transaction(Hive hive, const std::function<void()>& fn) = 0;

  /// Why the stored settings of `hive` are not used, or nullopt while the hive works (a hive
  /// whose file does not exist yet works: it is created with the first write). Once a hive's
  /// store is found unreadable (no access, corrupt, not ours) it stays unavailable until `retry`
  /// (else for the life of this object): defaults are read, nothing is written and the file is
  /// left as it is. The window tells the user this once at start.
  virtual std::optional<std::string> unavailableReason(Hive hive) = 0;

  /// Why the settings of `hive` can be read but not written (a file this user may read but not
  /// change), or nullopt while writes may go through. The stored settings of such a hive are
  /// read and used as usual; every write throws `RegistryError` and creating a missing key gives
  /// nullptr. The window tells the user once at start and asks at close. A store that cannot tell
  /// keeps the default: nullopt, and a refused write is told when it happens.
  virtual std::optional<std::string> readOnlyReason(Hive /*hive*/) { return std::nullopt; }

  /// Lets go of what the store has found about `hive`'s file (unavailable, read-only), so that
  /// the next call opens whatever is at the path then, from the start, as on first use: for a
  /// Retry after the user has mended or moved away the file. A file found unusable again is again
  /// left exactly as it is and `unavailableReason` says why. Keys opened before work on the file
  /// opened anew. Called inside a transaction on that hive it does nothing. A store that keeps
  /// no such finding (the Windows registry opens its keys on every call) does nothing either.
  ///
  /// Thread: any.
  virtual void retry(Hive /*hive*/) {}

  /// Opens a key. With `create`, a missing key is created together with its missing parents;
  /// while the hive's store does not exist yet, the new key is kept in memory and stored, with
  /// the store, by the first write to the hive, so that only reading settings creates no file.
  /// `nullptr` means "the key cannot be opened": it is missing and `create` is false, or the hive's
  /// store cannot be opened (no access, a corrupt file). Never throws for those.
  virtual std::unique_ptr<RegistryKey> openKey(Hive hive, std::string_view path, bool create) = 0;
};

}  // namespace platform
