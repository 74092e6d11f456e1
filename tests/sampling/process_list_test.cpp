// SPDX-License-Identifier: MIT
#include "sampling/process_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "sampling/row_sort.h"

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
  list.append().processId = 10;
  sampling::ProcessRecord& second = list.append();
  EXPECT_EQ(second.processId, 0u);
  EXPECT_TRUE(second.name.empty());
  EXPECT_FALSE(second.seen);
  EXPECT_FALSE(second.history.has_value());
  EXPECT_EQ(second.memUsage, 0u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).processId, 10u);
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

// Rows that go together are told as runs of adjacent rows: run by run from the last to the
// first (each run removed between its two notices), or, when the observer asks for it, as one
// change in which all of them go at once. The rows that stay keep their order and records.
TEST(ProcessList, RowsThatGoTogetherAreToldAsRuns) {
  class RunObserver final : public RecordingObserver {
   public:
    bool runByRun = true;
    std::vector<std::string> runs;
    sampling::ProcessList* list = nullptr;
    bool rowsAboutToBeRemovedTogether(const std::vector<sampling::RowRun>& told) override {
      for (const sampling::RowRun& run : told) {
        runs.push_back(std::to_string(run.first) + "-" + std::to_string(run.last));
      }
      events.push_back("together " + std::to_string(list->size()));
      return runByRun;
    }
    void rowsRemovedTogether(const std::vector<sampling::RowRun>&) override {
      events.push_back("removed together " + std::to_string(list->size()));
    }
  };
  const struct {
    const char* what;
    std::vector<std::uint32_t> gone;  // process ids 0 to 9 stand in rows 0 to 9
    bool runByRun;
    std::vector<std::string> runs;
    std::vector<std::string> events;
  } cases[] = {
      {"nothing goes", {}, true, {}, {}},
      {"one row",
       {4},
       true,
       {"4-4"},
       {"together 10", "remove 4-4", "removed", "removed together 9"}},
      {"runs, the last first",
       {0, 1, 5, 7, 8, 9},
       true,
       {"0-1", "5-5", "7-9"},
       {"together 10", "remove 7-9", "removed", "remove 5-5", "removed", "remove 0-1", "removed",
        "removed together 4"}},
      {"as one change",
       {0, 1, 5, 7, 8, 9},
       false,
       {"0-1", "5-5", "7-9"},
       {"together 10", "removed together 4"}},
      {"every row",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       false,
       {"0-9"},
       {"together 10", "removed together 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sampling::ProcessList list;
    std::vector<const sampling::ProcessRecord*> kept;
    for (std::uint32_t id = 0; id < 10; ++id) {
      const sampling::ProcessRecord& record = list.append(id);
      if (std::find(c.gone.begin(), c.gone.end(), id) == c.gone.end()) kept.push_back(&record);
    }
    RunObserver observer;
    observer.list = &list;
    observer.runByRun = c.runByRun;
    list.setObserver(&observer);
    const std::size_t removed = list.removeIf([&](const sampling::ProcessRecord& record) {
      return std::find(c.gone.begin(), c.gone.end(), record.processId) != c.gone.end();
    });
    EXPECT_EQ(removed, c.gone.size());
    EXPECT_EQ(observer.runs, c.runs);
    EXPECT_EQ(observer.events, c.events);
    ASSERT_EQ(list.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(&list.at(i), kept[i]);
      EXPECT_EQ(list.rowsWithId(kept[i]->processId).size(), 1u);
    }
    for (std::uint32_t id : c.gone) EXPECT_TRUE(list.rowsWithId(id).empty());
    list.setObserver(nullptr);
  }
}

TEST(ProcessList, RecordsKeepTheirAddressWhileOtherRowsGo) {
  sampling::ProcessList list;
  list.append().processId = 1;
  sampling::ProcessRecord& kept = list.append();
  kept.processId = 2;
  list.append().processId = 3;
  list.removeAt(0);
  EXPECT_EQ(kept.processId, 2u);
  EXPECT_EQ(list.indexOf(&kept), 0u);
  EXPECT_EQ(list.indexOf(nullptr), list.size());
}

TEST(ProcessList, MemoryFiguresDoNotWrapAboveFourGibibytes) {
  sampling::ProcessList list;
  sampling::ProcessRecord& record = list.append();
  record.memUsage = 6ull * 1024 * 1024 * 1024;
  EXPECT_EQ(record.memUsage / 1024, 6ull * 1024 * 1024);
}

}  // namespace

namespace {

// The ids of the rows the index gives for `id`, as (id, name) in the order given.
std::vector<std::string> namesWithId(const sampling::ProcessList& list, std::uint32_t id) {
  std::vector<std::string> names;
  for (const sampling::ProcessRecord* row : list.rowsWithId(id)) {
    EXPECT_EQ(row->processId, id);
    names.push_back(row->name);
  }
  return names;
}

}  // namespace

// The index follows every append and removal, also when an id comes back for another process
// while the row of the old one is still there, and after a sort moved the rows.
TEST(ProcessList, IndexFollowsAddsRemovesAndAReusedId) {
  sampling::ProcessList list;
  const auto add = [&](std::uint32_t id, const char* name) { list.append(id).name = name; };
  const auto removeNamed = [&](const char* name) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list.at(i).name == name) return list.removeAt(i);
    }
    FAIL() << name;
  };
  add(5, "old five");
  add(7, "seven");
  add(5, "new five");  // the id is reused before the old row goes
  add(9, "nine");
  EXPECT_EQ(namesWithId(list, 5), (std::vector<std::string>{"old five", "new five"}));
  list.sortStable([](const auto& a, const auto& b) { return a.name > b.name; });
  removeNamed("old five");
  EXPECT_EQ(namesWithId(list, 5), (std::vector<std::string>{"new five"}));
  removeNamed("new five");
  EXPECT_TRUE(namesWithId(list, 5).empty());
  EXPECT_EQ(namesWithId(list, 7), (std::vector<std::string>{"seven"}));
  add(5, "third five");
  EXPECT_EQ(namesWithId(list, 5), (std::vector<std::string>{"third five"}));
  list.clear();
  for (const std::uint32_t id : {5u, 7u, 9u}) EXPECT_TRUE(namesWithId(list, id).empty()) << id;
}

// The block enforcement finds rows by executable name through the list's own index.
TEST(ProcessList, RowsAreFoundByTheirExecutableName) {
  sampling::ProcessList rows;
  // `exe` is the program's name; a script's process names its interpreter as its executable.
  const auto add = [&rows](std::uint32_t id, const std::string& exe,
                           const std::string& interpreter = {}) {
    sampling::ProcessRecord& record = rows.append();
    record.processId = id;
    // Written after the append, as the hand-overs do.
    record.exeName = interpreter.empty() ? exe : interpreter;
    record.programName = exe;
  };
  const auto idsNamed = [&](const std::string& name) {
    const sampling::ProcessList::ReadView locked = rows.read();
    std::vector<std::uint32_t> ids;
    for (const sampling::ProcessRecord* record : locked.rowsNamed(name)) {
      ids.push_back(record->processId);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  add(1, "a.exe");
  add(2, "B.EXE");
  add(3, "A.EXE");
  EXPECT_EQ(idsNamed("a.EXE"), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(idsNamed("b.exe"), std::vector<std::uint32_t>{2});
  EXPECT_EQ(idsNamed("a"), std::vector<std::uint32_t>{});
  // A script is found by its own name, never by its interpreter's.
  add(6, "job.sh", "dash");
  EXPECT_EQ(idsNamed("JOB.sh"), std::vector<std::uint32_t>{6});
  EXPECT_EQ(idsNamed("dash"), std::vector<std::uint32_t>{});
  rows.removeAt(rows.size() - 1);
  EXPECT_EQ(idsNamed("job.sh"), std::vector<std::uint32_t>{});
  // Rows that came in a batch, after the index was asked.
  rows.beginBatch();
  add(4, "a.exe");
  rows.endBatch();
  EXPECT_EQ(idsNamed("A.exe"), (std::vector<std::uint32_t>{1, 3, 4}));
  sampling::sortRows(rows, sampling::kColumnPid, false);
  EXPECT_EQ(idsNamed("A.exe"), (std::vector<std::uint32_t>{1, 3, 4}));
  rows.removeAt(rows.indexOf(&rows.at(0)));  // id 4, first after the sort
  EXPECT_EQ(idsNamed("A.exe"), (std::vector<std::uint32_t>{1, 3}));
  add(5, "c.exe");
  rows.removeAt(rows.size() - 1);  // gone before any lookup
  EXPECT_EQ(idsNamed("c.exe"), std::vector<std::uint32_t>{});
  rows.clear();
  EXPECT_EQ(idsNamed("A.exe"), std::vector<std::uint32_t>{});
  EXPECT_EQ(idsNamed("b.exe"), std::vector<std::uint32_t>{});
}
