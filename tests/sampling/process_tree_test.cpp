// SPDX-License-Identifier: MIT
#include "sampling/process_tree.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using sampling::kNoParent;
using sampling::TreeEntry;

// Same value as `kNoParent`, so the expected vectors below can mix it with row indexes.
constexpr std::size_t kTop = kNoParent;

// `parents[i]` is the index in `entries`, not the process id, of the parent expected for entry i.
// In the first case entry 0 has parent id 10, which stands at index 1, so `parents[0]` is 1.
struct TreeCase {
  const char* what;
  std::vector<TreeEntry> entries;  // id, parent id, creation time
  std::vector<std::size_t> parents;
};

class TreeParents : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeParents, PlaceEachEntryUnderTheProcessThatStartedIt) {
  // Ids alone do not decide: among entries with the parent id, the latest one not created after
  // the child wins, so a child of 200 picks 150 out of 50, 150 and 900. Equal times still count,
  // which is what lets a loop form; the cases expect it to be cut at its first entry, with the
  // other links kept.
  EXPECT_EQ(sampling::treeParents(GetParam().entries), GetParam().parents);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeParents,
    testing::Values(
        TreeCase{"children under their parent, wherever it stands",
                 {{20, 10, 200}, {10, 1, 100}, {21, 10, 210}, {30, 20, 300}},
                 {1, kTop, 1, 0}},
        TreeCase{"a parent that exited leaves its child at the top", {{20, 10, 200}}, {kTop}},
        TreeCase{"an id reused after the child started is not its parent",
                 {{10, 1, 500}, {20, 10, 200}},
                 {kTop, kTop}},
        TreeCase{"of two with the parent id, the one created last before the child",
                 {{10, 1, 50}, {10, 1, 150}, {10, 1, 900}, {20, 10, 200}},
                 {kTop, kTop, kTop, 1}},
        TreeCase{
            "created at the same moment as its parent", {{10, 1, 100}, {20, 10, 100}}, {kTop, 0}},
        TreeCase{"parent id 0 names no process", {{0, 0, 0}, {1, 0, 10}}, {kTop, kTop}},
        TreeCase{"never its own parent", {{7, 7, 100}}, {kTop}},
        TreeCase{"a loop is opened", {{10, 20, 100}, {20, 10, 100}}, {kTop, 0}},
        TreeCase{"a longer loop is opened once",
                 {{10, 30, 100}, {20, 10, 100}, {30, 20, 100}, {40, 30, 100}},
                 {kTop, 0, 1, 2}}),
    [](const testing::TestParamInfo<TreeCase>& param) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, so blanks and
      // punctuation are dropped. The `what` texts must still differ after that, because duplicate
      // names are refused.
      std::string name;
      for (const char* c = param.param.what; *c; ++c) {
        // The cast matters where `char` is signed: `std::isalnum` is undefined for negative values
        // other than EOF.
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST(TreeDescendants, ComeParentsFirstAndStopAtTheRoot) {
  //        0
  //      1   2
  //     3     4
  //            5      6 (top, not below 0)
  const std::vector<std::size_t> parents = {kTop, 0, 0, 1, 2, 4, kTop};
  // The order is level by level: 1 and 2, then 3 and 4, then 5. Going down one branch first would
  // give 1, 3, 2, 4, 5. The root itself is not in the result.
  EXPECT_EQ(sampling::treeDescendants(parents, 0), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(sampling::treeDescendants(parents, 2), (std::vector<std::size_t>{4, 5}));
  EXPECT_TRUE(sampling::treeDescendants(parents, 6).empty());
  // 99 lies beyond the seven entries and must give an empty result, just like row 6, which exists
  // but has nothing below it.
  EXPECT_TRUE(sampling::treeDescendants(parents, 99).empty());
}

TEST(TreeEntries, AreReadFromTheRowsInRowOrder) {
  sampling::ProcessList list;
  sampling::ProcessRecord& first = list.append();
  first.processId = 5;
  first.parentProcessId = 1;
  first.creationTime = 50;
  list.append().processId = 6;
  const std::vector<TreeEntry> entries = sampling::treeEntries(list);
  // Stops the test here on a wrong size, since the lines below index both entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].processId, 5u);
  EXPECT_EQ(entries[0].parentProcessId, 1u);
  EXPECT_EQ(entries[0].creationTime, 50u);
  EXPECT_EQ(entries[1].processId, 6u);
}

}  // namespace
