// SPDX-License-Identifier: MIT
#include "sampling/program_entries.h"

#include <utility>

namespace sampling {

// Keeps program descriptions in a hash map: the refresh pass builds a key, looks it up with the
// file's current stamp, and on a miss stores a fresh description under both.
std::string ProgramEntries::keyOf(const std::string& fileView, const std::string& exePath,
                                  const std::string& arguments) {
  // NUL ends none of the three (paths and command lines hold none): the parts stay apart.
  std::string key;
  key.reserve(fileView.size() + exePath.size() + arguments.size() + 2);
  key += fileView;
  key += '\0';
  key += exePath;
  key += '\0';
  key += arguments;
  return key;
}

std::optional<ExecutableDescription> ProgramEntries::find(const std::string& key,
                                                          const platform::FileStamp& stamp) const {
  const auto it = entries_.find(key);
  // A stale entry is only a miss here; it stays until `remember` overwrites it or empties the map.
  if (it == entries_.end() || !(it->second.stamp == stamp)) return std::nullopt;
  return it->second.description;
}

void ProgramEntries::remember(std::string key, const platform::FileStamp& stamp,
                              const ExecutableDescription& description) {
  // Replacing a present key adds no entry, so only a new key arriving at 4096 entries drops them
  // all.
  if (entries_.size() >= kMaxPrograms && entries_.count(key) == 0) entries_.clear();
  entries_.insert_or_assign(std::move(key), Entry{stamp, description});
}

}  // namespace sampling
