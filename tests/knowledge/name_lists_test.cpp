// SPDX-License-Identifier: MIT
#include "knowledge/name_lists.h"

#include <gtest/gtest.h>

namespace {

TEST(NameLists, CreatedEmptyExceptTheCriticalNames) {
  knowledge::SharedNameLists lists;
  EXPECT_TRUE(lists.ProcessDatabase.empty());
  EXPECT_TRUE(lists.BlockedNames.empty());
  ASSERT_EQ(lists.CriticalNames.size(), 8u);
  EXPECT_EQ(lists.CriticalNames.front(), "[system process]");
  EXPECT_EQ(lists.CriticalNames.back(), "lsass.exe");
}

TEST(NameLists, CriticalMatchesWholeNamesWithoutCase) {
  knowledge::SharedNameLists lists;
  const struct {
    const char* name;
    bool critical;
  } cases[] = {
      {"System", true},   {"[System Process]", true}, {"CSRSS.EXE", true}, {"svchost.exe", true},
      {"svchost", false}, {"my-svchost.exe", false},  {"system32", false}, {"", false},
      {" system", false},
  };
  for (const auto& c : cases) EXPECT_EQ(knowledge::isCritical(lists, c.name), c.critical) << c.name;
}

}  // namespace
