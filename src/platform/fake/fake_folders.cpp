// SPDX-License-Identifier: MIT
#include "platform/fake/fake_folders.h"

#include <utility>

namespace platform::fake {

// Answers questions about folders, the environment and the system from values held in memory. Each
// setter stores its value under the mutex, and the matching getter returns a copy made under that
// same mutex, so a caller never holds a reference into state that another thread may change. The
// constructor sets only what neither a type's default nor the header's initialiser provides.
FakeFolders::FakeFolders()
    : version_{6, 1, VersionNumbering::Own, "6.1.0-fake"},
      syntax_(linuxSyntax()),
      executablePath_("/opt/quorvia/tasksmanager") {}

// The fields in order: the accepted delimiters, the preferred one, and whether a drive colon
// counts.
PathSyntax FakeFolders::linuxSyntax() { return PathSyntax{"/", '/', false}; }
PathSyntax FakeFolders::windowsSyntax() { return PathSyntax{"\\/", '\\', true}; }

void FakeFolders::setEnvironmentVariable(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  environment_[name] = value;
}

void FakeFolders::unsetEnvironmentVariable(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Erasing a name that was never set does nothing.
  environment_.erase(name);
}

void FakeFolders::setKnownFolder(KnownFolder folder, const std::string& text) {
  std::lock_guard lock(mutex_);
  folders_[folder] = text;
}

void FakeFolders::setShellFolders(Hive hive, std::optional<ShellFolders> folders) {
  // Every hive other than CurrentUser lands in the machine record. shellFolders picks with the
  // same test, so the two must change together.
  std::lock_guard lock(mutex_);
  (hive == Hive::CurrentUser ? userShellFolders_ : machineShellFolders_) = std::move(folders);
}

void FakeFolders::setSearchPath(std::vector<std::string> folders) {
  std::lock_guard lock(mutex_);
  searchPath_ = std::move(folders);
}

void FakeFolders::setOsVersion(const OsVersion& version) {
  std::lock_guard lock(mutex_);
  version_ = version;
}

void FakeFolders::setPathSyntax(const PathSyntax& syntax) {
  std::lock_guard lock(mutex_);
  syntax_ = syntax;
}

void FakeFolders::setSessionMenuName(SessionMenuName name) {
  std::lock_guard lock(mutex_);
  sessionMenuName_ = name;
}

void FakeFolders::setExecutablePath(const std::string& path) {
  std::lock_guard lock(mutex_);
  executablePath_ = path;
}

std::string FakeFolders::environmentVariable(std::string_view name) {
  std::lock_guard lock(mutex_);
  // The map's default ordering cannot look up a string_view, so a temporary string is built. An
  // unset variable and one set to empty text give the same answer.
  const auto it = environment_.find(std::string(name));
  return it == environment_.end() ? std::string() : it->second;
}

std::string FakeFolders::executablePath() {
  std::lock_guard lock(mutex_);
  return executablePath_;
}

std::string FakeFolders::knownFolder(KnownFolder folder) {
  std::lock_guard lock(mutex_);
  const auto it = folders_.find(folder);
  return it == folders_.end() ? std::string() : it->second;
}

std::optional<ShellFolders> FakeFolders::shellFolders(Hive hive) {
  std::lock_guard lock(mutex_);
  return hive == Hive::CurrentUser ? userShellFolders_ : machineShellFolders_;
}

std::vector<std::string> FakeFolders::searchPath() {
  std::lock_guard lock(mutex_);
  return searchPath_;
}

OsVersion FakeFolders::osVersion() {
  std::lock_guard lock(mutex_);
  return version_;
}

PathSyntax FakeFolders::pathSyntax() {
  std::lock_guard lock(mutex_);
  return syntax_;
}

SessionMenuName FakeFolders::sessionMenuName() {
  std::lock_guard lock(mutex_);
  return sessionMenuName_;
}

}  // namespace platform::fake
