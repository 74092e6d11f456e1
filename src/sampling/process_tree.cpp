// SPDX-License-Identifier: MIT
#include "sampling/process_tree.h"

namespace sampling {

std::vector<std::size_t> treeParents(const std::vector<TreeEntry>& entries) {
  // The entries of each id, found through a table of the first entry of each id (open
  // addressing, at most half full) and a chain of the next entry with the same id: no
  // allocation per entry, since the tree is made again on every change of the rows.
  constexpr std::size_t kEmpty = kNoParent;
  std::size_t capacity = 16;
  while (capacity < 2 * entries.size()) capacity *= 2;
  const std::size_t mask = capacity - 1;
  std::vector<std::size_t> firstOfId(capacity, kEmpty);
  std::vector<std::size_t> nextOfId(entries.size(), kEmpty);
  const auto slotOf = [&](std::uint32_t id) {
    std::size_t slot = static_cast<std::size_t>(
        ((static_cast<std::uint64_t>(id) * 0x9e3779b97f4a7c15ull) >> 32) & mask);
    while (firstOfId[slot] != kEmpty && entries[firstOfId[slot]].processId != id) {
      slot = (slot + 1) & mask;
    }
    return slot;
  };
  // Filled from the last entry back, so that each chain runs in the entries' order.
  for (std::size_t i = entries.size(); i-- > 0;) {
    std::size_t& first = firstOfId[slotOf(entries[i].processId)];
    nextOfId[i] = first;
    first = i;
  }

  std::vector<std::size_t> parents(entries.size(), kNoParent);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TreeEntry& child = entries[i];
    if (child.parentProcessId == 0) continue;
    for (std::size_t candidate = firstOfId[slotOf(child.parentProcessId)]; candidate != kEmpty;
         candidate = nextOfId[candidate]) {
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
