// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/process_source.h"
#include "sampling/exe_info.h"

namespace sampling {

/// What the rows learnt of each program, so that a new process of a program already seen takes
/// its description (company, description, name, icon) without the file being read again.
///
/// An entry is keyed by the process's view of its files (`FileInfoSource::processFileView`), the
/// executable's path and the arguments (the presentation may depend on them), and holds only
/// while the file is the same: the stamp of the file (device, inode, size, change time) must be
/// the one the entry was made with, so that a program replaced or changed in place is described
/// anew. At most `kMaxPrograms` entries; when full, it starts over.
///
/// Thread: the sampling worker only (one pass at a time).
class ProgramEntries {
 public:
  static constexpr std::size_t kMaxPrograms = 4096;

  /// The key of a process's program.
  static std::string keyOf(const std::string& fileView, const std::string& exePath,
                           const std::string& arguments);

  /// The description kept for `key`, when it was made with the same `stamp`.
  std::optional<ExecutableDescription> find(const std::string& key,
                                            const platform::FileStamp& stamp) const;
  void remember(std::string key, const platform::FileStamp& stamp,
                const ExecutableDescription& description);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    platform::FileStamp stamp;
    ExecutableDescription description;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace sampling
