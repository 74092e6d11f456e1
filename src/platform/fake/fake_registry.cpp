// SPDX-License-Identifier: MIT
#include "platform/fake/fake_registry.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include "platform/plain_text.h"

namespace platform::fake {

namespace {

// Keeps an in-memory settings store of two hives, each a map from folded key path to values.
// Opening a key hands out a `Key` that holds the shared state and a path but no pointer to the
// data, so its calls look the key up again under the mutex and notice when it was deleted. Value
// writes and deletions first pass `checkWritable`, which throws when a test has scripted a
// failure. A transaction copies the hive's map and puts it back when its callback throws.
std::string fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = text::asciiLower(c);
  return folded;
}

struct Value {
  std::string name;  // spelling of its first write
  ValueType type;
  std::string text;
  std::int32_t number = 0;
};

struct KeyData {
  std::vector<Value> values;  // creation order

  // Compares folded names, so "Name" finds "name". A name holding NUL finds nothing here, whereas
  // writing or deleting one throws through `checkName`.
  Value* find(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return nullptr;
    const std::string folded = fold(name);
    for (Value& v : values) {
      if (fold(v.name) == folded) return &v;
    }
    return nullptr;
  }
};

constexpr int hiveIndex(Hive hive) { return hive == Hive::CurrentUser ? 0 : 1; }

}  // namespace

struct FakeRegistry::State {
  struct HiveData {
    bool openable = true;
    std::map<std::string, KeyData> keys;  // by folded path
  };

  // Recursive because `transaction` holds it while its callback runs, and the callback's own key
  // calls lock it again on the same thread. Other threads wait until the transaction ends.
  std::recursive_mutex mutex;
  bool failWrites = false;
  std::optional<int> writesLeft;         // before the writes fail
  std::vector<std::string> refusedKeys;  // folded paths whose creation is refused
  std::string unavailable[2];
  std::string readOnly[2];  // why the hive cannot be written; empty while it can
  HiveData hives[2];
  int transactionDepth[2] = {0, 0};

  // Called with the mutex held, before any change. A read-only hive throws first and uses up none
  // of `writesLeft`. With `writesLeft` at 2, two calls pass (2, 1, 0); the third sees 0, sets
  // `failWrites` and throws, as do later ones until `setFailWrites(false)`.
  void checkWritable(Hive hive) {
    if (const std::string& why = readOnly[hiveIndex(hive)]; !why.empty()) {
      throw RegistryError("settings store cannot be changed: " + why);
    }
    if (writesLeft && *writesLeft <= 0) failWrites = true;
    if (failWrites) throw RegistryError("settings store: writes are switched off for this test");
    if (writesLeft) --*writesLeft;
  }
};

namespace {

void checkName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    throw RegistryError("settings store: a value name holds a NUL character");
  }
}

}  // namespace

class FakeRegistry::Key : public RegistryKey {
 public:
  Key(std::shared_ptr<State> state, Hive hive, std::string foldedPath)
      : state_(std::move(state)), hive_(hive), path_(std::move(foldedPath)) {}

  bool valueExists(std::string_view name) override {
    std::lock_guard lock(state_->mutex);
    KeyData* key = find();
    return key != nullptr && key->find(name) != nullptr;
  }

  std::optional<std::string> readString(std::string_view name) override {
    std::lock_guard lock(state_->mutex);
    const Value* v = findValue(name);
    // A value of the other type reads as absent; nothing is converted.
    if (v == nullptr || v->type != ValueType::String) return std::nullopt;
    return v->text;
  }

  std::optional<std::int32_t> readNumber(std::string_view name) override {
    std::lock_guard lock(state_->mutex);
    const Value* v = findValue(name);
    if (v == nullptr || v->type != ValueType::Number) return std::nullopt;
    return v->number;
  }

  void writeString(std::string_view name, std::string_view data) override {
    write(name, Value{std::string(name), ValueType::String, std::string(data), 0});
  }

  void writeNumber(std::string_view name, std::int32_t data) override {
    write(name, Value{std::string(name), ValueType::Number, {}, data});
  }

  bool deleteValue(std::string_view name) override {
    std::lock_guard lock(state_->mutex);
    checkName(name);
    // Checked before the lookup, so deleting an absent value still throws in a read-only hive and
    // still counts as a write.
    state_->checkWritable(hive_);
    KeyData* key = find();
    if (key == nullptr) return false;
    const std::string folded = fold(name);
    return std::erase_if(key->values, [&](const Value& v) { return fold(v.name) == folded; }) > 0;
  }

  std::vector<std::string> valueNames() override {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> names;
    if (KeyData* key = find()) {
      for (const Value& v : key->values) names.push_back(v.name);
    }
    return names;
  }

  bool deleteSubKey(std::string_view name) override {
    std::lock_guard lock(state_->mutex);
    state_->checkWritable(hive_);
    if (find() == nullptr) return false;
    const auto parts = splitKeyPath(name);
    // Without this, an empty name would leave `target` equal to `path_` and delete this key
    // itself.
    if (parts.empty()) return false;
    std::string target = path_;
    for (auto part : parts) target += "\\" + fold(part);
    const std::string below = target + "\\";
    auto& hive = state_->hives[hiveIndex(hive_)];
    bool deleted = false;
    // The map is sorted, so all paths starting with `target` lie together. For target "a\name",
    // both "a\name" and "a\name\x" go, while "a\name2" stays; it sorts before "a\name\x" because
    // '2' precedes the backslash, so the loop must step over it rather than stop.
    for (auto it = hive.keys.lower_bound(target);
         it != hive.keys.end() && it->first.starts_with(target);) {
      if (it->first == target || it->first.starts_with(below)) {
        it = hive.keys.erase(it);
        deleted = true;
      } else {
        ++it;  // a sibling such as "name2" sorts among the subkeys
      }
    }
    return deleted;
  }

 private:
  KeyData* find() {
    auto& keys = state_->hives[hiveIndex(hive_)].keys;
    auto it = keys.find(path_);
    return it == keys.end() ? nullptr : &it->second;
  }

  const Value* findValue(std::string_view name) {
    KeyData* key = find();
    return key == nullptr ? nullptr : key->find(name);
  }

  void write(std::string_view name, Value value) {
    std::lock_guard lock(state_->mutex);
    checkName(name);
    state_->checkWritable(hive_);
    KeyData* key = find();
    // A write never brings a deleted key back; only `openKey` with `create` does.
    if (key == nullptr) throw RegistryError("settings store: the key was deleted");
    if (Value* existing = key->find(name)) {
      // Overwriting keeps the first spelling and the place in the list, but may change the type.
      value.name = existing->name;
      *existing = std::move(value);
    } else {
      key->values.push_back(std::move(value));
    }
  }

  std::shared_ptr<State> state_;
  Hive hive_;
  std::string path_;
};

FakeRegistry::FakeRegistry() : state_(std::make_shared<State>()) {}

FakeRegistry::~FakeRegistry() = default;

// Returns null for an empty path, a closed hive, or an absent key that may not be created. An
// existing key opens even while writes fail or the hive is read-only.
std::unique_ptr<RegistryKey> FakeRegistry::openKey(Hive hive, std::string_view path, bool create) {
  const auto parts = splitKeyPath(path);
  if (parts.empty()) return nullptr;
  std::lock_guard lock(state_->mutex);
  auto& data = state_->hives[hiveIndex(hive)];
  if (!data.openable) return nullptr;

  std::string folded;
  for (auto part : parts) folded += (folded.empty() ? "" : "\\") + fold(part);
  if (!data.keys.contains(folded)) {
    if (!create || state_->failWrites || !state_->readOnly[hiveIndex(hive)].empty()) return nullptr;
    if (std::find(state_->refusedKeys.begin(), state_->refusedKeys.end(), folded) !=
        state_->refusedKeys.end()) {
      return nullptr;
    }
    // Creates the ancestors too: "A\B\C" adds "a", "a\b" and "a\b\c". `try_emplace` leaves the
    // values of existing ones alone.
    std::string prefix;
    for (auto part : parts) {
      prefix += (prefix.empty() ? "" : "\\") + fold(part);
      data.keys.try_emplace(prefix);
    }
  }
  return std::make_unique<Key>(state_, hive, std::move(folded));
}

void FakeRegistry::transaction(Hive hive, const std::function<void()>& fn) {
  std::lock_guard lock(state_->mutex);
  const int index = hiveIndex(hive);
  if (state_->transactionDepth[index] > 0) {
    // Joined: the outermost transaction puts the hive back if anything fails.
    ++state_->transactionDepth[index];
    try {
      // If the outer callback catches an exception from here, the changes made so far stay, since
      // only the outermost level holds a copy.
      fn();
    } catch (...) {
      --state_->transactionDepth[index];
      throw;
    }
    --state_->transactionDepth[index];
    return;
  }
  // Only the keys are copied. Scripted settings, including a `writesLeft` already counted down,
  // are not rolled back.
  auto saved = state_->hives[index].keys;
  ++state_->transactionDepth[index];
  try {
    fn();
  } catch (...) {
    --state_->transactionDepth[index];
    state_->hives[index].keys = std::move(saved);
    throw;
  }
  --state_->transactionDepth[index];
}

std::optional<std::string> FakeRegistry::readOnlyReason(Hive hive) {
  std::lock_guard lock(state_->mutex);
  const std::string& why = state_->readOnly[hiveIndex(hive)];
  if (why.empty()) return std::nullopt;
  return why;
}

void FakeRegistry::setHiveReadOnly(Hive hive, std::string reason) {
  std::lock_guard lock(state_->mutex);
  // Takes effect on keys already open, because each write reads the reason anew. An empty reason
  // makes the hive writable again.
  state_->readOnly[hiveIndex(hive)] = std::move(reason);
}

std::optional<std::string> FakeRegistry::unavailableReason(Hive hive) {
  std::lock_guard lock(state_->mutex);
  const int index = hiveIndex(hive);
  if (state_->hives[index].openable || state_->unavailable[index].empty()) return std::nullopt;
  return state_->unavailable[index];
}

void FakeRegistry::setHiveOpenable(Hive hive, bool openable, std::string reason) {
  std::lock_guard lock(state_->mutex);
  // Affects `openKey` only; keys already open keep working.
  state_->hives[hiveIndex(hive)].openable = openable;
  state_->unavailable[hiveIndex(hive)] = std::move(reason);
}

void FakeRegistry::refuseKeyCreation(std::string_view path) {
  std::string folded;
  // Folded and joined as in `openKey`, whose comparison needs an exact match.
  for (auto part : splitKeyPath(path)) folded += (folded.empty() ? "" : "\\") + fold(part);
  std::lock_guard lock(state_->mutex);
  state_->refusedKeys.push_back(std::move(folded));
}

void FakeRegistry::failWritesAfter(int count) {
  std::lock_guard lock(state_->mutex);
  // A count of 0 makes the next write fail.
  state_->writesLeft = count;
}

void FakeRegistry::setFailWrites(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->failWrites = fail;
  // Drops the countdown as well; one left at 0 would switch the failures back on at the next
  // write.
  state_->writesLeft.reset();
}

}  // namespace platform::fake
