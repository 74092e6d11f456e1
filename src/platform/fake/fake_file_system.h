// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/path_syntax.h"

namespace platform::fake {

/// Scripted `FileSystem`: the files live in memory, keyed by their exact path text; nothing of
/// the machine is read.
///
/// A folder exists when it was added or when a file lies somewhere below it, by the delimiters
/// of the fake's path syntax (Linux's unless set). `readFile` refuses content longer than its
/// limit, as the real backends do, and an added folder as one. INI values are read from the
/// text of an in-memory file, parsed like the real backends: `[section]` lines, `key=value`
/// lines (blanks around both trimmed, the first occurrence wins), comment lines starting with
/// ";" or "#"; any other non-blank line makes the file unparsable, so every lookup in it gives
/// `std::nullopt`. A program file is present when a file or a folder is at its path; executables
/// carry no extension unless one is set.
///
/// Thread: setters and facts may be called from any thread; one mutex guards the state.
class FakeFileSystem : public FileSystem {
 public:
  FakeFileSystem();

  // Scripting.
  void setPathSyntax(const PathSyntax& syntax);
  void addFile(const std::string& path, const std::string& content);
  void removeFile(const std::string& path);
  void addDirectory(const std::string& path);
  /// Sets one INI value in the in-memory file `file` (created when missing): replaces the value
  /// of an existing key, else adds the key to the section, else appends the section.
  void setIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value);
  void setExecutableExtension(const std::string& extension);
  /// What `loginShells` answers (empty until set).
  void setLoginShells(std::vector<std::string> shells);

  // FileSystem.
  bool fileExists(const std::string& path) override;
  bool directoryExists(const std::string& path) override;
  std::string readFile(const std::string& path, std::size_t maxBytes) override;
  std::optional<std::string> readIniValue(const std::string& file, std::string_view section,
                                          std::string_view key) override;
  bool executablePresent(const std::string& path) override;
  std::string executableExtension() override;
  std::vector<std::string> loginShells() override;
  std::vector<std::string> fileNames(const std::string& folder) override;

 private:
  std::string withoutTrailingDelimiters(const std::string& path) const;
  bool isDirectory(const std::string& path) const;  // with the mutex held

  mutable std::mutex mutex_;
  PathSyntax syntax_;
  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::string executableExtension_;
  std::vector<std::string> loginShells_;
};

}  // namespace platform::fake
