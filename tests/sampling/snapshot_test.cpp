// SPDX-License-Identifier: MIT
#include "sampling/snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_process_source.h"

namespace {

using platform::fake::FakeCall;
using platform::fake::FakeProcess;
using platform::fake::FakeProcessSource;

const platform::PathSyntax kLinux{"/", '/', false};
const platform::PathSyntax kWindows{"\\/", '\\', true};

FakeProcess Process(std::uint32_t id, std::string exeFile, std::string path) {
  FakeProcess p;
  p.processId = id;
  p.parentProcessId = 1;
  p.exeFile = std::move(exeFile);
  p.executablePath = std::move(path);
  return p;
}

// Builds the rows of one snapshot the way the workers do: create, then the path rule.
void rowsOf(sampling::ProcessList& rows, FakeProcessSource& source,
            const platform::PathSyntax& syntax) {
  sampling::walkProcessSnapshot(source, nullptr, [&](const platform::ProcessEntry& entry) {
    sampling::applyPathRule(sampling::createRowFromEntry(rows, entry, syntax), entry, source,
                            syntax);
  });
}

TEST(Snapshot, RowCreationCopiesTheEntryAndNamesTheRow) {
  FakeProcessSource source;
  FakeProcess p = Process(4242, "C:\\Tools\\worker.exe", "");
  p.threadCount = 7;
  p.parentProcessId = 99;
  p.priorityBase = 13;
  p.state = platform::ProcessState::Stopped;
  source.add(p);
  const auto entries = source.snapshot();
  ASSERT_TRUE(entries && entries->size() == 1);

  sampling::ProcessList rows;
  const sampling::ProcessRecord& r = sampling::createRowFromEntry(rows, entries->front(), kWindows);
  EXPECT_EQ(r.processId, 4242u);
  EXPECT_EQ(r.threadCount, 7u);
  EXPECT_EQ(r.parentProcessId, 99u);
  EXPECT_EQ(r.priorityBase, 13);
  EXPECT_EQ(r.state, platform::ProcessState::Stopped);
  EXPECT_EQ(r.exePath, "C:\\Tools\\worker.exe");
  EXPECT_EQ(r.exeName, "worker.exe");
  EXPECT_EQ(r.name, "worker.exe");
  EXPECT_FALSE(r.seen);
  EXPECT_FALSE(r.history.has_value());
}

// A later pass follows what changes while a process runs and keeps what the row was made with.
TEST(Snapshot, AMatchedRowTakesTheChangingValuesOnly) {
  sampling::ProcessRecord r;
  r.processId = 4242;
  r.parentProcessId = 99;
  r.threadCount = 7;
  r.priorityBase = 13;
  r.exePath = "C:\\Tools\\worker.exe";
  r.exeName = "worker.exe";
  r.name = "Worker";
  platform::ProcessEntry entry;
  entry.processId = 4242;
  entry.parentProcessId = 4;  // the parent ended; the system handed the process on
  entry.threadCount = 9;
  entry.priorityBase = 8;
  entry.state = platform::ProcessState::Running;
  entry.exeFile = "other.exe";
  sampling::copyEntry(r, entry, sampling::EntryCopy::MatchedRow, kWindows);
  EXPECT_EQ(r.threadCount, 9u);
  EXPECT_EQ(r.priorityBase, 8);
  EXPECT_EQ(r.state, platform::ProcessState::Running);
  EXPECT_EQ(r.parentProcessId, 99u);
  EXPECT_EQ(r.exePath, "C:\\Tools\\worker.exe");
  EXPECT_EQ(r.exeName, "worker.exe");
  EXPECT_EQ(r.name, "Worker");
}

TEST(Snapshot, PathRuleTable) {
  const struct Case {
    const char* what;
    std::uint32_t id;
    const char* exeFile;
    const char* modulePath;
    const char* wantPath;
    const char* wantName;
  } cases[] = {
      {"process 0 keeps its fixed path", 0, "[System Process]", "", "System Idle Process",
       "[System Process]"},
      {"no module: the bare name twice", 2, "System", "", "System", "System"},
      {"a full path is taken", 10, "bash", "/usr/bin/bash", "/usr/bin/bash", "bash"},
      {"three characters are no path", 11, "sh", "/sh", "sh", "sh"},
      {"blanks do not count", 12, "ab", "  /b\t\n", "ab", "ab"},
      {"four characters are a path", 13, "ab", "/bin", "/bin", "ab"},
      {"non-ASCII names survive", 14, "prüfer", "/opt/ünï/prüfer", "/opt/ünï/prüfer", "prüfer"},
      {"a name with ) and blanks", 15, "job ) (x", "/tmp/job ) (x", "/tmp/job ) (x", "job ) (x"},
  };
  for (const Case& c : cases) {
    FakeProcessSource source;
    source.add(Process(c.id, c.exeFile, c.modulePath));
    sampling::ProcessList rows;
    rowsOf(rows, source, kLinux);
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows.at(0).exePath, c.wantPath) << c.what;
    EXPECT_EQ(rows.at(0).exeName, c.wantName) << c.what;
  }
}

TEST(Snapshot, InaccessibleProcessFallsBackToItsBareName) {
  FakeProcessSource source;
  FakeProcess p = Process(300, "secret-daemon", "/usr/sbin/secret-daemon");
  p.accessible = false;
  source.add(p);
  sampling::ProcessList rows;
  rowsOf(rows, source, kLinux);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(0).exePath, "secret-daemon");
}

TEST(Snapshot, ProcessThatEndsBeforeItsPathIsReadGetsTheBareName) {
  FakeProcessSource source;
  source.add(Process(500, "short-lived", "/usr/bin/short-lived"));
  source.setHook([&](FakeCall call, std::uint32_t id) {
    if (call == FakeCall::ExecutablePath && id == 500) source.exit(500);
  });
  sampling::ProcessList rows;
  rowsOf(rows, source, kLinux);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(0).exePath, "short-lived");
  EXPECT_EQ(rows.at(0).exeName, "short-lived");
}

TEST(Snapshot, SameExecutableTwiceKeepsTwoRows) {
  FakeProcessSource source;
  source.add(Process(20, "bash", "/usr/bin/bash"));
  source.add(Process(21, "bash", "/usr/bin/bash"));
  sampling::ProcessList rows;
  rowsOf(rows, source, kLinux);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(0).processId, 20u);
  EXPECT_EQ(rows.at(1).processId, 21u);
}

TEST(Snapshot, WalkAsksForTheStopBeforeEveryEntry) {
  FakeProcessSource source;
  for (std::uint32_t id = 1; id <= 5; ++id) source.add(Process(id, "p" + std::to_string(id), ""));
  int asked = 0;
  std::vector<std::uint32_t> visited;
  const std::size_t count = sampling::walkProcessSnapshot(
      source, [&] { return ++asked > 2; },
      [&](const platform::ProcessEntry& e) { visited.push_back(e.processId); });
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(visited, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(asked, 3);
}

TEST(Snapshot, NoSnapshotYieldsNothing) {
  FakeProcessSource source;
  source.add(Process(1, "init", "/sbin/init"));
  source.setSnapshotFails(true);
  int visits = 0;
  EXPECT_EQ(sampling::walkProcessSnapshot(source, nullptr, [&](const auto&) { ++visits; }), 0u);
  EXPECT_EQ(visits, 0);
}

TEST(Snapshot, InspectionRightsRefusedAreNotReported) {
  FakeProcessSource source;
  source.setInspectionRightsResult(false);
  EXPECT_NO_THROW(sampling::requestInspectionRights(source));
}

}  // namespace
