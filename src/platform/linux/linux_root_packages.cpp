// SPDX-License-Identifier: MIT
#include "platform/linux/linux_root_packages.h"

#include <fcntl.h>

#include <algorithm>
#include <string>

namespace platform::linuxos {
namespace {

// A folder opened by descriptor, as a path that the database's reads go through.
std::string descriptorPath(const FileDescriptor& folder) {
  // The path goes through this process's own descriptor table, so descriptor 7 gives
  // "/proc/self/fd/7". It leads to the folder only while that descriptor stays open.
  return "/proc/self/fd/" + std::to_string(folder.get());
}

}  // namespace

std::shared_ptr<const DpkgDatabase> RootPackageDatabases::get(const ProcessRoot& root) {
  std::shared_ptr<Root> found;
  {
    std::lock_guard lock(mutex_);
    const auto key = std::tuple{root.device(), root.inode(), root.mountNamespace()};
    if (const auto it = roots_.find(key); it != roots_.end()) {
      found = it->second;
    } else {
      auto made = std::make_shared<Root>();
      // O_PATH makes a descriptor that only locates the folder, which is enough to resolve paths
      // below it.
      made->dpkgFolder = root.openFile("/var/lib/dpkg", O_PATH | O_DIRECTORY);
      made->docFolder = root.openFile("/usr/share/doc", O_PATH | O_DIRECTORY);
      if (made->dpkgFolder.valid()) {
        made->packages = std::make_shared<CurrentPackageDatabase>(
            descriptorPath(made->dpkgFolder), made->docFolder.valid()
                                                  ? descriptorPath(made->docFolder)
                                                  : std::string("/nonexistent"));
      }
      // Room is made before the insertion: a new entry still has lastUse 0 and would itself be the
      // minimum. An evicted root lives on while a handle from `get` holds it.
      if (roots_.size() >= kMaxRoots) {
        roots_.erase(std::min_element(
            roots_.begin(), roots_.end(),
            [](const auto& a, const auto& b) { return a.second->lastUse < b.second->lastUse; }));
      }
      found = roots_.emplace(key, std::move(made)).first->second;
    }
    found->lastUse = ++uses_;
  }
  // A root without a dpkg folder keeps its entry too, so later calls answer nullptr without
  // opening anything.
  if (!found->packages) return nullptr;
  // The database reads through the root's folders: it keeps them open as long as it lives.
  struct Held {
    std::shared_ptr<Root> root;
    std::shared_ptr<const DpkgDatabase> database;
  };
  auto held = std::make_shared<Held>(Held{found, found->packages->get()});
  const DpkgDatabase* database = held->database.get();
  // The returned pointer shares ownership of `held` but points at the database. `Held` destroys
  // its members in reverse order, so the database goes before the root.
  return std::shared_ptr<const DpkgDatabase>(std::move(held), database);
}

std::size_t RootPackageDatabases::size() {
  std::lock_guard lock(mutex_);
  return roots_.size();
}

}  // namespace platform::linuxos
