// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.h"

namespace platform::fake {

/// Scripted `Folders`: every fact is what the test set, nothing of the machine is read.
///
/// Defaults: a Linux system (kernel "6.1.0-fake" in its own numbering, "/" paths, no drives, an
/// empty search path, the session menu named for what it does), no environment variables or
/// folders, both shell folders records missing, the executable "/opt/quorvia/tasksmanager".
///
/// Thread: setters and facts may be called from any thread; one mutex guards the state.
class FakeFolders : public Folders {
 public:
  FakeFolders();

  static PathSyntax linuxSyntax();    ///< "/" only, no drives
  static PathSyntax windowsSyntax();  ///< "\" and "/", "\" preferred, drive colon

  // Scripting.
  void setEnvironmentVariable(const std::string& name, const std::string& value);
  void unsetEnvironmentVariable(const std::string& name);
  /// The text `knownFolder` returns; empty (the default) means "not named".
  void setKnownFolder(KnownFolder folder, const std::string& text);
  /// `std::nullopt` makes the hive's shell folders record missing.
  void setShellFolders(Hive hive, std::optional<ShellFolders> folders);
  void setSearchPath(std::vector<std::string> folders);
  void setOsVersion(const OsVersion& version);
  void setPathSyntax(const PathSyntax& syntax);
  void setSessionMenuName(SessionMenuName name);
  void setExecutablePath(const std::string& path);

  // Folders.
  std::string environmentVariable(std::string_view name) override;
  std::string executablePath() override;
  std::string knownFolder(KnownFolder folder) override;
  std::optional<ShellFolders> shellFolders(Hive hive) override;
  std::vector<std::string> searchPath() override;
  OsVersion osVersion() override;
  PathSyntax pathSyntax() override;
  SessionMenuName sessionMenuName() override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> environment_;
  std::map<KnownFolder, std::string> folders_;
  std::optional<ShellFolders> userShellFolders_;
  std::optional<ShellFolders> machineShellFolders_;
  std::vector<std::string> searchPath_;
  OsVersion version_;
  PathSyntax syntax_;
  SessionMenuName sessionMenuName_ = SessionMenuName::ShutDownOrRestart;
  std::string executablePath_;
};

}  // namespace platform::fake
