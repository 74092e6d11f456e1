// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "sampling/process_list.h"

namespace sampling {

/// What places a row in the process tree.
struct TreeEntry {
  std::uint32_t processId = 0;
  std::uint32_t parentProcessId = 0;
  std::uint64_t creationTime = 0;
};

/// The parent index of an entry that stands at the top of the tree.
inline constexpr std::size_t kNoParent = std::numeric_limits<std::size_t>::max();

/// For each entry, the index of its parent entry, or `kNoParent`. The parent is the entry whose
/// id is the child's parent id and that was created no later than the child; an entry with that
/// id created after the child took the id of a parent that had exited, and is not the parent. Of
/// several candidates, the one created last. Parent id 0 names no process (the idle process has
/// no children), an entry is never its own parent, and a link that would close a loop (possible
/// only between entries created at the same time) is dropped.
std::vector<std::size_t> treeParents(const std::vector<TreeEntry>& entries);

/// The indexes of every entry below `root` (not `root` itself), level by level: parents before
/// their children.
std::vector<std::size_t> treeDescendants(const std::vector<std::size_t>& parents, std::size_t root);

/// The entries of the rows of `list`, in row order. The caller holds the row lock.
std::vector<TreeEntry> treeEntries(const ProcessList& list);

}  // namespace sampling
