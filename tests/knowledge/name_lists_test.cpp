// SPDX-License-Identifier: MIT
#include "knowledge/name_lists.h"

#include <gtest/gtest.h>

namespace {

TEST(NameLists, CreatedEmpty) {
  knowledge::SharedNameLists lists;
  EXPECT_TRUE(lists.processDatabase.empty());
  EXPECT_TRUE(lists.blockedNames.empty());
}

}  // namespace
