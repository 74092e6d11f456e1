// SPDX-License-Identifier: MIT
#include "platform/windows/windows_registry.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/windows/wide_text.h"

namespace platform::windows {

namespace {

// Every key is opened in the system's own (64-bit) view: a 32-bit build on 64-bit Windows would
// otherwise be redirected below Wow6432Node for much of the machine's hive, where, for one, the
// system's choice of its task manager is not read. A 64-bit program and 32-bit Windows have that
// view already.
constexpr REGSAM kView = KEY_WOW64_64KEY;

// RegDeleteTreeW with a subkey takes no view, so the key is opened in ours and emptied, then
// deleted in ours.
LONG deleteTree(HKEY parent, const std::wstring& path) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(
      parent, path.c_str(), 0,
      DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | kView, &key);
  // The status goes back unchanged, because `deleteSubKey` reads ERROR_FILE_NOT_FOUND as "there
  // was nothing to delete" and turns other failures into an exception.
  if (status != ERROR_SUCCESS) return status;
  // With a null subkey this removes the values and subkeys of `key` but leaves `key` itself, hence
  // the separate delete below.
  status = RegDeleteTreeW(key, nullptr);
  // Closed before the delete, since Windows keeps a deleted key in being until the last handle to
  // it is closed.
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return status;
  return RegDeleteKeyExW(parent, path.c_str(), kView, 0);
}

// One value as the registry holds it, whatever its type.
struct RawValue {
  std::wstring name;
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// A key with everything below it, as it was before a transaction deleted it.
struct Tree {
  std::vector<RawValue> values;
  std::vector<std::pair<std::wstring, Tree>> children;
};

// What the undo journal puts back. Paths are relative to the hive's predefined root.
struct ValueBefore {
  std::wstring keyPath;
  std::wstring name;
  std::optional<RawValue> value;  // nullopt: there was none
};
// Holds the whole content rather than a handle, because after the delete there is nothing left in
// the registry to copy from.
struct TreeBefore {
  std::wstring keyPath;
  Tree tree;
};
// The topmost key that `openKey` had to make. Keys made below it need no steps of their own, as
// undoing this one deletes the whole tree.
struct CreatedKey {
  std::wstring keyPath;
};
using UndoStep = std::variant<ValueBefore, TreeBefore, CreatedKey>;

// An empty parent adds no backslash, so a path built up from nothing has no leading one: "A", then
// "B", gives "A\B".
std::wstring join(const std::wstring& parent, const std::wstring& child) {
  return parent.empty() ? child : parent + L"\\" + child;
}

// The value `name` of `key`; nullopt when it is missing or cannot be read.
std::optional<RawValue> readRaw(HKEY key, const std::wstring& name) {
  RawValue value{name, REG_NONE, {}};
  DWORD size = 0;
  // Asks for the size only. The loop below then reads the data, and repeats with the size it is
  // told whenever the value has outgrown the buffer between two calls.
  LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    value.bytes.resize(size);
    DWORD got = size;
    status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type,
                              value.bytes.empty() ? nullptr : value.bytes.data(), &got);
    if (status == ERROR_SUCCESS) {
      // The second read may return fewer bytes than the first call announced, so the buffer is cut
      // to what really arrived.
      value.bytes.resize(got);
      return value;
    }
    size = got;  // the value grew meanwhile
  }
  return std::nullopt;
}

// The names of a key's direct subkeys, or of its values.
std::vector<std::wstring> enumerateNames(HKEY key, bool subKeys) {
  std::vector<std::wstring> names;
  DWORD maxSubKey = 0;
  DWORD maxValue = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxSubKey, nullptr, nullptr,
                       &maxValue, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return names;
  }
  // The reported maximum leaves out the terminating NUL, which the enumeration calls need room
  // for: a longest name of 5 characters gives a buffer of 7.
  std::wstring buffer(std::size_t{subKeys ? maxSubKey : maxValue} + 2, L'\0');
  for (DWORD index = 0;;) {
    // Set anew on each pass, because the call overwrites it with the length of the name it
    // returned; left as it was, the next longer name would seem not to fit.
    DWORD length = static_cast<DWORD>(buffer.size());
    const LONG status =
        subKeys
            ? RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr)
            : RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) {  // a longer name was added meanwhile
      buffer.resize(buffer.size() * 2);
      // `index` stays where it is, so the name that did not fit is asked for again and not
      // skipped.
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    names.emplace_back(buffer.data(), length);
    ++index;
  }
  return names;
}

// Copies the values first, then each subkey by recursion. A value or subkey that cannot be read is
// left out of the copy, and so `restore` cannot bring it back.
Tree snapshot(HKEY key) {
  Tree tree;
  for (const std::wstring& name : enumerateNames(key, false)) {
    if (auto value = readRaw(key, name)) tree.values.push_back(std::move(*value));
  }
  for (const std::wstring& name : enumerateNames(key, true)) {
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ | kView, &child) != ERROR_SUCCESS) continue;
    tree.children.emplace_back(name, snapshot(child));
    RegCloseKey(child);
  }
  return tree;
}

// The reverse of `snapshot`. `name` may be a path of several levels, as `undo` passes one from the
// hive's root; RegCreateKeyExW makes the missing levels and opens those that exist. Errors are not
// reported, so the rest of a rollback still runs.
void restore(HKEY parent, const std::wstring& name, const Tree& tree) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | kView, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  for (const RawValue& value : tree.values) {
    RegSetValueExW(key, value.name.c_str(), 0, value.type,
                   value.bytes.empty() ? nullptr : value.bytes.data(),
                   static_cast<DWORD>(value.bytes.size()));
  }
  for (const auto& [childName, child] : tree.children) restore(key, childName, child);
  RegCloseKey(key);
}

// Works on the registry directly and not through `Key`, so that undoing records no new steps. It
// relies on steps being taken newest first: a key deleted after one of its values was changed is
// back before that value is set.
void undo(HKEY root, const UndoStep& step) {
  if (const auto* value = std::get_if<ValueBefore>(&step)) {
    HKEY key = nullptr;
    // Opens without creating: when the key no longer exists, there is no value to put back or
    // remove.
    if (RegOpenKeyExW(root, value->keyPath.c_str(), 0, KEY_SET_VALUE | kView, &key) !=
        ERROR_SUCCESS) {
      return;
    }
    if (value->value) {
      RegSetValueExW(key, value->name.c_str(), 0, value->value->type,
                     value->value->bytes.empty() ? nullptr : value->value->bytes.data(),
                     static_cast<DWORD>(value->value->bytes.size()));
    } else {
      RegDeleteValueW(key, value->name.c_str());
    }
    RegCloseKey(key);
  } else if (const auto* tree = std::get_if<TreeBefore>(&step)) {
    // Whatever was made at this path after the delete goes first; otherwise `restore` would merge
    // the old content into it.
    deleteTree(root, tree->keyPath);
    restore(root, tree->keyPath, tree->tree);
  } else if (const auto* created = std::get_if<CreatedKey>(&step)) {
    deleteTree(root, created->keyPath);
  }
}

// The registry functions used here take names that end at the first NUL, so "a", NUL, "b" would
// silently reach the value "a".
bool holdsNul(std::string_view name) { return name.find('\0') != std::string_view::npos; }

}  // namespace

// One hive's root, lock and undo journal, shared by `WindowsRegistry` and every `Key` opened in
// that hive. A `Key` takes the lock for each operation and reports its changes through `record`.
class WindowsRegistry::Store {
 public:
  explicit Store(HiveRoot where) : where_(std::move(where)) {}

  HKEY root() const { return where_.root; }
  const std::wstring& basePath() const { return where_.path; }
  // Recursive because `run` holds it while `fn` works on keys, whose methods lock it again on the
  // same thread.
  std::recursive_mutex& mutex() { return mutex_; }

  bool journaling() const { return depth_ > 0; }
  // Called with the mutex held and only after the change has succeeded. Outside a transaction the
  // step is dropped.
  void record(UndoStep step) {
    if (journaling()) journal_.push_back(std::move(step));
  }

  // Holds the lock for the whole of `fn`, so other threads' key operations on this hive wait until
  // the transaction ends. Nested calls join the outermost one: if an inner `fn` throws and the
  // outer one catches it, the inner changes stay and are kept or undone with the outer
  // transaction.
  void run(const std::function<void()>& fn) {
    std::lock_guard lock(mutex_);
    ++depth_;
    try {
      fn();
    } catch (...) {
      if (--depth_ == 0) rollBack();
      throw;
    }
    if (--depth_ == 0) {
      // Changes are written to disk only when something was recorded; a transaction that merely
      // read costs no flush.
      if (!journal_.empty()) RegFlushKey(where_.root);
      journal_.clear();
    }
  }

 private:
  void rollBack() {
    // Newest first, so that each step finds the registry as it was right after its own change.
    // With a value going from 1 to 2 to 3, the steps put back 2, then 1.
    for (auto step = journal_.rbegin(); step != journal_.rend(); ++step) undo(where_.root, *step);
    journal_.clear();
  }

  HiveRoot where_;
  std::recursive_mutex mutex_;
  int depth_ = 0;
  std::vector<UndoStep> journal_;
};

// An open key that owns its handle. It shares ownership of the `Store`, so it stays usable after
// the `WindowsRegistry` that opened it is gone.
class WindowsRegistry::Key : public RegistryKey {
 public:
  Key(std::shared_ptr<Store> store, HKEY handle, std::wstring path)
      : store_(std::move(store)), handle_(handle), path_(std::move(path)) {}
  ~Key() override { RegCloseKey(handle_); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  bool valueExists(std::string_view name) override {
    if (holdsNul(name)) return false;
    std::lock_guard lock(store_->mutex());
    // Asks for neither type nor data, so a value of any type counts as existing, even one that
    // `readString` and `readNumber` refuse.
    return RegQueryValueExW(handle_, toWide(name).c_str(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
  }

  std::optional<std::string> readString(std::string_view name) override {
    const auto value = read(name);
    if (!value || value->type != REG_SZ) return std::nullopt;
    // Counts whole UTF-16 units: "ab" with its terminator is 6 bytes, so 3 units, and 2 after the
    // terminator is dropped. An odd last byte is ignored.
    std::wstring text(value->bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), value->bytes.data(), text.size() * sizeof(wchar_t));
    // The stored terminator is not part of the text; a NUL inside it is.
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    return toUtf8(text);
  }

  std::optional<std::int32_t> readNumber(std::string_view name) override {
    const auto value = read(name);
    if (!value || value->type != REG_DWORD || value->bytes.size() != sizeof(DWORD)) {
      return std::nullopt;
    }
    DWORD number = 0;
    std::memcpy(&number, value->bytes.data(), sizeof number);
    // The same 32 bits read as signed, matching `writeNumber`: -1 is stored as 0xFFFFFFFF and
    // comes back as -1.
    return static_cast<std::int32_t>(number);
  }

  void writeString(std::string_view name, std::string_view data) override {
    std::wstring text = toWide(data);
    // The terminator belongs to the stored data of a REG_SZ value, so it is counted in the size
    // passed on.
    text.push_back(L'\0');
    write(name, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), text.size() * sizeof(wchar_t));
  }

  void writeNumber(std::string_view name, std::int32_t data) override {
    const auto number = static_cast<DWORD>(data);
    write(name, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  }

  bool deleteValue(std::string_view name) override {
    checkName(name);
    std::lock_guard lock(store_->mutex());
    const std::wstring wide = toWide(name);
    std::optional<RawValue> before;
    // The old value must be read before the delete, and only a transaction needs it.
    if (store_->journaling()) before = readRaw(handle_, wide);
    const LONG status = RegDeleteValueW(handle_, wide.c_str());
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_KEY_DELETED) return false;
    if (status != ERROR_SUCCESS) fail("cannot delete the value", name, status);
    store_->record(ValueBefore{path_, wide, std::move(before)});
    return true;
  }

  std::vector<std::string> valueNames() override {
    std::lock_guard lock(store_->mutex());
    std::vector<std::string> names;
    for (const std::wstring& name : enumerateNames(handle_, false)) names.push_back(toUtf8(name));
    return names;
  }

  bool deleteSubKey(std::string_view name) override {
    // A backslash would reach below the direct subkeys, and an empty name would open this key
    // itself.
    if (name.empty() || holdsNul(name) || name.find('\\') != std::string_view::npos) return false;
    std::lock_guard lock(store_->mutex());
    const std::wstring wide = toWide(name);
    std::optional<Tree> before;
    if (store_->journaling()) {
      HKEY child = nullptr;
      // Within a transaction, a subkey that cannot be opened for reading is not deleted, since it
      // could not be put back.
      if (RegOpenKeyExW(handle_, wide.c_str(), 0, KEY_READ | kView, &child) != ERROR_SUCCESS)
        return false;
      before = snapshot(child);
      RegCloseKey(child);
    }
    const LONG status = deleteTree(handle_, wide);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_KEY_DELETED) return false;
    if (status != ERROR_SUCCESS) fail("cannot delete the subkey", name, status);
    // Recorded by its path from the root, as this `Key` and its handle may be gone when the
    // journal is undone.
    if (before) store_->record(TreeBefore{join(path_, wide), std::move(*before)});
    return true;
  }

 private:
  static void checkName(std::string_view name) {
    if (holdsNul(name)) throw RegistryError("settings store: a value name holds a NUL character");
  }

  [[noreturn]] void fail(const char* what, std::string_view name, LONG status) const {
    throw RegistryError("settings store: " + std::string(what) + " \"" + std::string(name) +
                        "\" of " + toUtf8(path_) + ": " +
                        errorText(static_cast<unsigned long>(status)));
  }

  std::optional<RawValue> read(std::string_view name) {
    if (holdsNul(name)) return std::nullopt;
    std::lock_guard lock(store_->mutex());
    return readRaw(handle_, toWide(name));
  }

  void write(std::string_view name, DWORD type, const BYTE* bytes, std::size_t size) {
    checkName(name);
    // RegSetValueExW takes the size as a DWORD; a larger one would be cut by the cast below.
    if (size > MAXDWORD) throw RegistryError("settings store: a value is too long to store");
    std::lock_guard lock(store_->mutex());
    const std::wstring wide = toWide(name);
    std::optional<RawValue> before;
    if (store_->journaling()) before = readRaw(handle_, wide);
    const LONG status =
        RegSetValueExW(handle_, wide.c_str(), 0, type, bytes, static_cast<DWORD>(size));
    if (status != ERROR_SUCCESS) fail("cannot write the value", name, status);
    // When the value did not exist, `before` is empty, and undoing the write deletes the value.
    store_->record(ValueBefore{path_, wide, std::move(before)});
  }

  std::shared_ptr<Store> store_;
  HKEY handle_;
  std::wstring path_;  // relative to the hive's predefined root
};

WindowsRegistry::WindowsRegistry()
    : WindowsRegistry(HiveRoot{HKEY_CURRENT_USER, L""}, HiveRoot{HKEY_LOCAL_MACHINE, L""}) {}

// Each hive gets its own `Store`, so locks and transactions of the two are independent.
WindowsRegistry::WindowsRegistry(HiveRoot user, HiveRoot machine)
    : user_(std::make_shared<Store>(std::move(user))),
      machine_(std::make_shared<Store>(std::move(machine))) {}

WindowsRegistry::~WindowsRegistry() = default;

std::unique_ptr<RegistryKey> WindowsRegistry::openKey(Hive hive, std::string_view path,
                                                      bool create) {
  const auto parts = splitKeyPath(path);
  if (parts.empty()) return nullptr;
  const std::shared_ptr<Store>& store = hive == Hive::CurrentUser ? user_ : machine_;
  std::vector<std::wstring> components;
  const std::string base = toUtf8(store->basePath());
  for (const auto& part : splitKeyPath(base)) components.push_back(toWide(part));
  for (const auto& part : parts) components.push_back(toWide(part));
  std::wstring full;
  for (const auto& component : components) full = join(full, component);

  std::lock_guard lock(store->mutex());
  HKEY handle = nullptr;
  // The handle is opened by the full path from the root, the same form that journal steps use.
  LONG status = RegOpenKeyExW(store->root(), full.c_str(), 0, KEY_ALL_ACCESS | kView, &handle);
  if (status == ERROR_ACCESS_DENIED) {
    // Readable but not ours to change: reads work, writes say why they fail.
    status = RegOpenKeyExW(store->root(), full.c_str(), 0, KEY_READ | kView, &handle);
  }
  if (status == ERROR_SUCCESS) return std::make_unique<Key>(store, handle, full);
  // Only a missing key is created; any other failure gives null, even with `create`.
  if (status != ERROR_FILE_NOT_FOUND || !create) return nullptr;

  // Level by level, so that the first key made is known: a failure further down takes it away
  // again, and a transaction that fails later does too.
  HKEY parent = store->root();
  std::wstring levelPath;
  std::optional<std::wstring> firstMade;
  for (std::size_t i = 0; i < components.size(); ++i) {
    levelPath = join(levelPath, components[i]);
    const bool last = i + 1 == components.size();
    HKEY child = nullptr;
    DWORD disposition = 0;
    status = RegCreateKeyExW(parent, components[i].c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             (last ? KEY_ALL_ACCESS : KEY_CREATE_SUB_KEY) | kView, nullptr, &child,
                             &disposition);
    // The predefined root is not ours to close; each handle opened on the way is, once its child
    // has been opened or the attempt has failed.
    if (parent != store->root()) RegCloseKey(parent);
    if (status != ERROR_SUCCESS) {
      if (firstMade) deleteTree(store->root(), *firstMade);
      return nullptr;
    }
    // With "A" present and "B" and "C" missing, this keeps "A\B"; deleting that takes "C" along. A
    // level that already existed is never noted, so it is never deleted.
    if (disposition == REG_CREATED_NEW_KEY && !firstMade) firstMade = levelPath;
    parent = child;
  }
  if (firstMade) store->record(CreatedKey{*firstMade});
  // `parent` is by now the last level, opened with full access, and its handle passes to the
  // `Key`.
  return std::make_unique<Key>(store, parent, full);
}

// Covers the chosen hive only: changes that `fn` makes in the other one are not rolled back.
void WindowsRegistry::transaction(Hive hive, const std::function<void()>& fn) {
  (hive == Hive::CurrentUser ? user_ : machine_)->run(fn);
}

// Tests reading only, so a hive that can be read but not written gives no reason here.
std::optional<std::string> WindowsRegistry::unavailableReason(Hive hive) {
  const std::shared_ptr<Store>& store = hive == Hive::CurrentUser ? user_ : machine_;
  HKEY handle = nullptr;
  const LONG status =
      RegOpenKeyExW(store->root(), store->basePath().empty() ? nullptr : store->basePath().c_str(),
                    0, KEY_READ | kView, &handle);
  if (status == ERROR_SUCCESS) {
    RegCloseKey(handle);
    return std::nullopt;
  }
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;  // made by the first write
  return "the registry's " +
         std::string(hive == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE") +
         " cannot be read: " + errorText(static_cast<unsigned long>(status));
}

}  // namespace platform::windows
