// SPDX-License-Identifier: MIT
#include "sampling/held_file_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/fake/fake_process_source.h"

namespace sampling {
namespace {

using platform::HeldFileKind;

// Checks the search for processes that hold a file whose path contains a fragment, first the
// matching rule alone and then whole searches over fake processes. The fixture's add() scripts a
// process and what it holds, and search() collects the batches in found_ and returns the summary.
// A look hook runs code while a process is being searched, which lets the tests slow the search,
// end a process or set stop_ at a known point. Processes and hooks have to be in place before
// search() is called.
TEST(HeldFileMatches, FragmentsOfNamesAndPathsLetterCaseAside) {
  struct Case {
    const char* path;
    const char* fragment;
    bool matches;
  };
  const Case cases[] = {
      {"/media/USB-STICK/photo.jpg", "usb-stick", true},
      {"/media/USB-STICK/photo.jpg", "photo.jpg", true},
      {"/media/USB-STICK/photo.jpg", "/media/", true},
      {"/media/USB-STICK/photo.jpg", "photo.jpgx", false},
      {"/var/log/syslog", "", false},
      {"", "a", false},
      {"/tmp/Ärger.txt", "ärger", false},  // only ASCII letters fold
      {"/tmp/Ärger.txt", "Ärger", true},
      {"/a/b", "/a/b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heldFileMatches(c.path, c.fragment), c.matches) << c.path << " ~ " << c.fragment;
  }
}

class HeldFileSearchTest : public ::testing::Test {
 protected:
  // Derives the name and the creation time from the id, so a result can be traced to its process:
  // id 10 is "prog10", created at 5010. With accessible false the process is listed but its
  // contents are refused.
  void add(std::uint32_t id, platform::fake::FakeInspectedProcess inside, bool accessible = true,
           std::vector<platform::ModuleEntry> modules = {}) {
    platform::fake::FakeProcess process;
    process.processId = id;
    process.exeFile = "prog" + std::to_string(id);
    process.creationTime = 5000 + id;
    process.accessible = accessible;
    process.modules = std::move(modules);
    processes_.add(process);
    processes_.fakeInspection().script(id, std::move(inside));
  }

  SearchSummary search(const std::string& fragment,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
    // The callback appends to found_ without a lock; the tests read found_ and batches_ only after
    // searchHeldFiles has returned.
    return searchHeldFiles(
        processes_, fragment, stop_,
        [this](std::vector<FoundFile> batch) {
          ++batches_;
          found_.insert(found_.end(), batch.begin(), batch.end());
        },
        interval);
  }

  platform::fake::FakeProcessSource processes_;
  // Atomic and handed over as the object itself, so a change made during a search is seen by it.
  std::atomic<bool> stop_{false};
  std::vector<FoundFile> found_;
  int batches_ = 0;
};

TEST_F(HeldFileSearchTest, EveryKindOnceWithItsProcess) {
  platform::fake::FakeInspectedProcess a;
  // Two descriptors on one path make one result, but the same path as a mapping makes another:
  // results are told apart by kind as well as path.
  a.openFiles = {{3, "/data/x.db", platform::OpenFileKind::File, platform::FileAccess::Read},
                 {4, "/data/x.db", platform::OpenFileKind::File, platform::FileAccess::Write},
                 {5, "pipe:[1]", platform::OpenFileKind::Pipe, platform::FileAccess::Read}};
  a.mappedFiles = {"/data/x.db"};
  add(10, a, true, {{"/usr/lib/libx.db.so", 0, 0, false}});
  // Holds nothing, yet counts as searched: processesSearched is 2, for 10 and 20.
  add(20, {});
  platform::fake::FakeInspectedProcess locked;
  locked.openFiles = {{3, "/data/x.db", platform::OpenFileKind::File, platform::FileAccess::Read}};
  // Would match, but cannot be looked into, so it adds to processesRefused and not to the results.
  add(30, locked, false);
  const SearchSummary summary = search("X.DB");
  ASSERT_EQ(found_.size(), 3u);
  EXPECT_EQ(found_[0].kind, HeldFileKind::OpenFile);  // held twice, found once
  EXPECT_EQ(found_[1].kind, HeldFileKind::MappedFile);
  EXPECT_EQ(found_[2].kind, HeldFileKind::Module);
  EXPECT_EQ(found_[2].path, "/usr/lib/libx.db.so");
  for (const FoundFile& file : found_) {
    EXPECT_EQ(file.process.processId, 10u);
    EXPECT_EQ(file.process.creationTime, 5010u);
    EXPECT_EQ(file.programName, "prog10");
  }
  EXPECT_EQ(summary.matches, 3u);
  EXPECT_EQ(summary.processesSearched, 2u);
  EXPECT_EQ(summary.processesRefused, 1u);
  EXPECT_FALSE(summary.stopped);
}

TEST_F(HeldFileSearchTest, ResultsComeInBatchesWhileItRuns) {
  for (std::uint32_t id = 1; id <= 40; ++id) {
    platform::fake::FakeInspectedProcess inside;
    inside.mappedFiles = {"/lib/common.so"};
    add(id, inside);
  }
  // 40 looks of at least 2 ms take 80 ms or more, enough for several intervals of 10 ms. The test
  // asks for more than two batches only, since sleeps vary with the load of the machine.
  processes_.fakeInspection().setLookHook(
      [](std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  search("common", std::chrono::milliseconds(10));
  EXPECT_EQ(found_.size(), 40u);
  EXPECT_GT(batches_, 2);
}

TEST_F(HeldFileSearchTest, AProcessThatEndsAsItIsSearchedIsLeftOut) {
  platform::fake::FakeInspectedProcess inside;
  inside.mappedFiles = {"/lib/common.so"};
  add(1, inside);
  add(2, inside);
  // Ends process 1 in the middle of its own search. Its file is dropped, and it counts neither as
  // searched nor as refused, as a process that is gone has denied nothing.
  processes_.fakeInspection().setLookHook([this](std::uint32_t id) {
    if (id == 1) processes_.exit(1);
  });
  const SearchSummary summary = search("common");
  ASSERT_EQ(found_.size(), 1u);
  EXPECT_EQ(found_[0].process.processId, 2u);
  EXPECT_EQ(summary.processesSearched, 1u);
  EXPECT_EQ(summary.processesRefused, 0u);
}

TEST_F(HeldFileSearchTest, StopEndsItAtTheNextProcess) {
  platform::fake::FakeInspectedProcess inside;
  inside.mappedFiles = {"/lib/common.so"};
  for (std::uint32_t id = 1; id <= 5; ++id) add(id, inside);
  // The flag is set during the look at process 2, which is still finished and reported: two
  // results, and none from 3 to 5.
  processes_.fakeInspection().setLookHook([this](std::uint32_t id) {
    if (id == 2) stop_ = true;
  });
  const SearchSummary summary = search("common");
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(found_.size(), 2u);
}

TEST_F(HeldFileSearchTest, NoSnapshotIsTold) {
  // The summary has to tell a failed snapshot from a search that found nothing, as both leave
  // found_ empty.
  processes_.setSnapshotFails(true);
  EXPECT_TRUE(search("x").noSnapshot);
  EXPECT_TRUE(found_.empty());
}

}  // namespace
}  // namespace sampling
