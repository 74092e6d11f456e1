// SPDX-License-Identifier: MIT
#include "sampling/process_tree.h"

#include <unordered_map>

namespace sampling {

std::vector<std::size_t> treeParents(const std::vector<TreeEntry>& entries) {
  std::unordered_multimap<std::uint32_t, std::size_t> byId;
  byId.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) byId.emplace(entries[i].processId, i);

  std::vector<std::size_t> parents(entries.size(), kNoParent);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TreeEntry& child = entries[i];
    if (child.parentProcessId == 0) continue;
    const auto [first, last] = byId.equal_range(child.parentProcessId);
    for (auto it = first; it != last; ++it) {
      const std::size_t candidate = it->second;
      if (candidate == i || entries[candidate].creationTime > child.creationTime) continue;
      if (parents[i] == kNoParent ||
          entries[candidate].creationTime > entries[parents[i]].creationTime) {
        parents[i] = candidate;
      }
    }
  }

  // Loops: walk up from each entry; meeting an entry of the same walk again closes a loop, and
  // that entry goes to the top.
  enum : unsigned char { kUnvisited, kOnWalk, kDone };
  std::vector<unsigned char> state(entries.size(), kUnvisited);
  std::vector<std::size_t> walk;
  for (std::size_t start = 0; start < entries.size(); ++start) {
    walk.clear();
    std::size_t at = start;
    while (at != kNoParent && state[at] == kUnvisited) {
      state[at] = kOnWalk;
      walk.push_back(at);
      at = parents[at];
    }
    if (at != kNoParent && state[at] == kOnWalk) parents[at] = kNoParent;
    for (std::size_t visited : walk) state[visited] = kDone;
  }
  return parents;
}

std::vector<std::size_t> treeDescendants(const std::vector<std::size_t>& parents,
                                         std::size_t root) {
  std::vector<std::vector<std::size_t>> children(parents.size());
  for (std::size_t i = 0; i < parents.size(); ++i) {
    if (parents[i] != kNoParent) children[parents[i]].push_back(i);
  }
  std::vector<std::size_t> found;
  if (root >= parents.size()) return found;
  // Breadth first: every parent comes before its children.
  std::vector<std::size_t> level = children[root];
  while (!level.empty()) {
    std::vector<std::size_t> next;
    for (std::size_t entry : level) {
      found.push_back(entry);
      next.insert(next.end(), children[entry].begin(), children[entry].end());
    }
    level = std::move(next);
  }
  return found;
}

std::vector<TreeEntry> treeEntries(const ProcessList& list) {
  std::vector<TreeEntry> entries;
  entries.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ProcessRecord& record = list.at(i);
    entries.push_back({record.processId, record.parentProcessId, record.creationTime});
  }
  return entries;
}

}  // namespace sampling
