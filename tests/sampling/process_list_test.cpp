// SPDX-License-Identifier: MIT
#include "sampling/process_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingObserver : public sampling::ProcessListObserver {
 public:
  std::vector<std::string> events;
  void rowsAboutToBeInserted(std::size_t first, std::size_t last) override {
    events.push_back("insert " + std::to_string(first) + "-" + std::to_string(last));
  }
  void rowsInserted() override { events.push_back("inserted"); }
  void rowsAboutToBeRemoved(std::size_t first, std::size_t last) override {
    events.push_back("remove " + std::to_string(first) + "-" + std::to_string(last));
  }
  void rowsRemoved() override { events.push_back("removed"); }
};

TEST(ProcessList, NewRowIsEmptyAndAppendedAtTheEnd) {
  sampling::ProcessList list;
  list.append().ProcessID = 10;
  sampling::ProcessRecord& second = list.append();
  EXPECT_EQ(second.ProcessID, 0u);
  EXPECT_TRUE(second.Name.empty());
  EXPECT_FALSE(second.Seen);
  EXPECT_FALSE(second.History.has_value());
  EXPECT_EQ(second.MemUsage, 0u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).ProcessID, 10u);
  EXPECT_EQ(list.indexOf(&second), 1u);
}

TEST(ProcessList, ObserverHearsOfEveryChangeAroundIt) {
  sampling::ProcessList list;
  RecordingObserver observer;
  list.setObserver(&observer);
  list.append();
  list.append();
  list.append();
  list.removeAt(1);
  list.removeAt(7);  // out of range: nothing happens
  list.clear();
  list.clear();  // already empty: nothing to report
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "insert 0-0", "inserted", "insert 1-1", "inserted", "insert 2-2",
                                 "inserted", "remove 1-1", "removed", "remove 0-1", "removed"}));
  EXPECT_TRUE(list.empty());
}

TEST(ProcessList, RecordsKeepTheirAddressWhileOtherRowsGo) {
  sampling::ProcessList list;
  list.append().ProcessID = 1;
  sampling::ProcessRecord& kept = list.append();
  kept.ProcessID = 2;
  list.append().ProcessID = 3;
  list.removeAt(0);
  EXPECT_EQ(kept.ProcessID, 2u);
  EXPECT_EQ(list.indexOf(&kept), 0u);
  EXPECT_EQ(list.indexOf(nullptr), list.size());
}

TEST(ProcessList, MemoryFiguresDoNotWrapAboveFourGibibytes) {
  sampling::ProcessList list;
  sampling::ProcessRecord& record = list.append();
  record.MemUsage = 6ull * 1024 * 1024 * 1024;
  EXPECT_EQ(record.MemUsage / 1024, 6ull * 1024 * 1024);
}

}  // namespace
