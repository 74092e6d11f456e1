// SPDX-License-Identifier: MIT
#include "sampling/refresh_pass.h"

#include <gtest/gtest.h>

#include "sampling/first_population.h"
#include "sampling/row_texts.h"
#include "sampling_fixture.h"

namespace {

using platform::fake::FakeCall;
using testsupport::kNow;
using testsupport::kSecond;

class RefreshPassTest : public ::testing::Test, public testsupport::SamplingFixture {
 protected:
  void pass(bool stopped = false) {
    std::atomic<bool> stop{stopped};
    sampling::RefreshPass(services).run(stop);
  }
};

TEST_F(RefreshPassTest, NewProcessGetsACompleteRow) {
  add(42, "worker", 5 * kSecond);
  platform::FileVersionInfo info;
  info.CompanyName = "Example";
  info.FileDescription = "Example worker";
  files.setVersionInfo("/usr/bin/worker", info);
  files.setIconIndexByPath("/usr/bin/worker", 3);
  pass();

  const sampling::ProcessRecord* r = row(42);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ExePath, "/usr/bin/worker");
  EXPECT_EQ(r->ExeName, "worker");
  EXPECT_EQ(r->Name, "Example worker");  // no window yet: the description
  EXPECT_EQ(r->commandLine, "--flag");
  EXPECT_EQ(r->Company, "Example");
  EXPECT_EQ(r->IconIndex, 3);
  EXPECT_EQ(r->Rating, 0);
  EXPECT_EQ(r->MemUsage, 4096u * 42);
  EXPECT_EQ(r->CPUTimeText, "00:00:05");
  EXPECT_EQ(r->PriorityText, "Normal");
  EXPECT_EQ(r->ThreadCount, 1u);
  EXPECT_EQ(r->CreationTime, kNow - 60 * kSecond - 42);
  EXPECT_FALSE(r->StartedText.empty());
  EXPECT_TRUE(r->Seen);
  ASSERT_TRUE(r->History.has_value());
  EXPECT_EQ(r->History->size(), 1u);
}

TEST_F(RefreshPassTest, EndedProcessLosesItsRowAndOthersKeepTheirs) {
  add(10, "a");
  add(11, "b");
  pass();
  const sampling::ProcessRecord* kept = row(11);
  processes.exit(10);
  pass();
  EXPECT_EQ(row(10), nullptr);
  EXPECT_EQ(row(11), kept);
  EXPECT_EQ(rows.size(), 1u);
}

TEST_F(RefreshPassTest, ReusedIdTable) {
  const struct {
    const char* what;
    const char* newName;
    std::uint64_t creationShift;
    bool sameRow;
  } cases[] = {
      {"another executable", "other", 5, false},
      {"the same executable started again", "app", 5, false},
      {"the same process", "app", 0, true},
      {"the same name in other letter case", "APP", 0, true},
  };
  std::uint32_t id = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    add(id, "app", 9 * kSecond);
    pass();
    const sampling::ProcessRecord* before = row(id);
    ASSERT_NE(before, nullptr);
    const std::uint64_t oldCreation = before->CreationTime;
    if (c.creationShift != 0 || std::string(c.newName) != "app") {
      platform::fake::FakeProcess again = *processes.find(id);
      again.exeFile = c.newName;
      again.executablePath = std::string("/usr/bin/") + c.newName;
      again.creationTime = oldCreation + c.creationShift;
      again.userTime = 0;
      processes.reuseId(id, again);
    }
    pass();
    ASSERT_NE(row(id), nullptr);
    EXPECT_EQ(row(id) == before, c.sameRow);
    EXPECT_EQ(row(id)->History->size(), c.sameRow ? 2u : 1u);
    processes.exit(id);
  }
}

TEST_F(RefreshPassTest, SharesDivideTheMachineLoad) {
  add(0, "[System Process]");
  add(1, "busy");
  add(2, "quiet");
  add(3, "idle-one");
  load.setMachine(0, 0);
  pass();  // first pass: lifetime deltas
  processes.addCpuTime(1, 0, 3 * kSecond);
  processes.addCpuTime(2, 0, 1 * kSecond);
  // Over the interval the machine was busy half of the time.
  load.setMachine(5 * kSecond, 10 * kSecond);
  pass();
  EXPECT_DOUBLE_EQ(row(1)->CPU, 37.5);
  EXPECT_DOUBLE_EQ(row(2)->CPU, 12.5);
  EXPECT_DOUBLE_EQ(row(3)->CPU, 0);
  EXPECT_DOUBLE_EQ(row(0)->CPU, 50);  // the idle row shows what is left
  for (std::uint32_t id : {0u, 1u, 2u, 3u}) EXPECT_DOUBLE_EQ(row(id)->TotalCPU, 50);
  EXPECT_DOUBLE_EQ(row(3)->History->back(), 0);
  EXPECT_DOUBLE_EQ(row(1)->CPU + row(2)->CPU + row(3)->CPU, row(1)->TotalCPU);
}

TEST_F(RefreshPassTest, HistoryKeepsTheLast101Values) {
  add(7, "steady");
  for (int i = 0; i < 105; ++i) pass();
  EXPECT_EQ(row(7)->History->size(), sampling::kHistoryLength);
}

TEST_F(RefreshPassTest, UnopenableProcessShowsFallbacks) {
  platform::fake::FakeProcess p;
  p.processId = 99;
  p.exeFile = "secret";
  p.executablePath = "/usr/sbin/secret";
  p.accessible = false;
  p.userTime = 50 * kSecond;
  p.workingSet = 1 << 20;
  processes.add(p);
  pass();
  const sampling::ProcessRecord* r = row(99);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ExePath, "secret");
  EXPECT_EQ(r->CPU, 0);
  EXPECT_EQ(r->MemUsage, 0u);
  EXPECT_EQ(r->CPUTimeText, "00:00:00");
  EXPECT_EQ(r->StartedText, sampling::bootTimeText(system));
}

TEST_F(RefreshPassTest, FailedSampleKeepsTheDeltasAndAddsNoHistory) {
  add(5, "p", 2 * kSecond);
  load.setMissing();
  pass();
  EXPECT_DOUBLE_EQ(row(5)->CPU, 2.0 * kSecond);
  EXPECT_TRUE(row(5)->History->empty());
}

TEST_F(RefreshPassTest, StoppedPassDropsTheRowsItDidNotVisit) {
  add(1, "a");
  add(2, "b");
  pass();
  ASSERT_EQ(rows.size(), 2u);
  pass(/*stopped=*/true);
  EXPECT_TRUE(rows.empty());
  pass();
  EXPECT_EQ(rows.size(), 2u);
}

TEST_F(RefreshPassTest, ProcessExitingMidPassIsDroppedWithoutHarm) {
  add(1, "a");
  add(2, "b");
  add(3, "c");
  processes.setHook([&](FakeCall call, std::uint32_t id) {
    if (call == FakeCall::Open && id == 2) processes.exit(2);
  });
  pass();
  ASSERT_NE(row(2), nullptr);  // it was in the snapshot
  EXPECT_EQ(row(2)->ExePath, "b");
  processes.setHook(nullptr);
  pass();
  EXPECT_EQ(row(2), nullptr);
  EXPECT_NE(row(1), nullptr);
  EXPECT_NE(row(3), nullptr);
}

TEST_F(RefreshPassTest, NoSnapshotDeletesEveryRowUntilOneComesBack) {
  add(1, "a");
  pass();
  processes.setSnapshotFails(true);
  pass();
  EXPECT_TRUE(rows.empty());
  processes.setSnapshotFails(false);
  pass();
  EXPECT_EQ(rows.size(), 1u);
}

TEST_F(RefreshPassTest, ThreadCountFollowsTheSnapshot) {
  add(3, "grower");
  pass();
  platform::fake::FakeProcess grown = *processes.find(3);
  grown.threadCount = 8;
  processes.reuseId(3, grown);  // same identity, more threads
  pass();
  EXPECT_EQ(row(3)->ThreadCount, 8u);
}

TEST_F(RefreshPassTest, FirstPopulationFillsWithoutMeasurements) {
  add(0, "[System Process]");
  add(8, "tool", 7 * kSecond);
  add(9, "miner");
  files.setIconIndexByExtension("", 2);
  std::atomic<bool> stop{false};
  sampling::runFirstPopulation(services, stop);
  ASSERT_EQ(rows.size(), 3u);
  const sampling::ProcessRecord* tool = row(8);
  EXPECT_EQ(tool->Name, "tool");              // no description: the file name
  EXPECT_EQ(tool->ExePath, "/usr/bin/tool");  // never completed with ".exe" here
  EXPECT_EQ(tool->IconIndex, 2);
  EXPECT_EQ(tool->commandLine, "--flag");
  EXPECT_EQ(tool->PriorityText, "Normal");
  EXPECT_EQ(tool->MemUsage, 0u);
  EXPECT_TRUE(tool->CPUTimeText.empty());
  EXPECT_FALSE(tool->Seen);
  EXPECT_EQ(row(9)->Rating, 100);
  EXPECT_EQ(row(0)->ExePath, "System Idle Process");

  // The first pass continues the same rows with the processes' lifetime deltas.
  const sampling::ProcessRecord* before = row(8);
  pass();
  EXPECT_EQ(row(8), before);
  EXPECT_EQ(row(8)->CPUTimeText, "00:00:07");
}

TEST_F(RefreshPassTest, FirstPopulationCompletesExeWhereExecutablesHaveIt) {
  services.executablesHaveExeExtension = true;
  services.syntax = platform::PathSyntax{"\\/", '\\', true};
  platform::fake::FakeProcess p;
  p.processId = 4;
  p.exeFile = "System";
  processes.add(p);
  p.processId = 12;
  p.exeFile = "noext";
  p.executablePath = "C:\\Tools\\noext";
  processes.add(p);
  files.setIconIndexByExtension(".exe", 6);
  files.setIconIndexByExtension("", 1);
  std::atomic<bool> stop{false};
  sampling::runFirstPopulation(services, stop);
  EXPECT_EQ(row(12)->ExePath, "C:\\Tools\\noext.exe");
  EXPECT_EQ(row(12)->IconIndex, 6);
  EXPECT_EQ(row(4)->ExePath, "System");
  EXPECT_EQ(row(4)->IconIndex, 1);
}

}  // namespace

namespace {

// A package's summary describes the row, it never names it; a program that an interpreter runs
// names its row, however many others the same interpreter runs.
void checkNaming(bool firstPopulation) {
  testsupport::SamplingFixture f;
  const auto addProcess = [&](std::uint32_t id, const std::string& exe,
                              const std::string& commandLine) {
    platform::fake::FakeProcess p;
    p.processId = id;
    p.exeFile = exe.substr(exe.rfind('/') + 1);
    p.executablePath = exe;
    p.commandLine = commandLine;
    p.creationTime = kNow - id;
    f.processes.add(p);
  };
  addProcess(20, "/usr/bin/bash", "/bin/bash");
  addProcess(21, "/usr/bin/python3.11", "/usr/bin/python3 /usr/bin/foo --serve");
  addProcess(22, "/usr/bin/python3.11", "python3 -u /opt/bar.py");
  addProcess(23, "/usr/bin/python3.11", "python3 -c pass");
  addProcess(24, "/usr/lib/wine/wine64-preloader", "C:\\windows\\system32\\notepad.exe");
  addProcess(25, "/usr/bin/editor", "/usr/bin/editor notes.txt");
  platform::FileVersionInfo bash;
  bash.Summary = "GNU Bourne Again SHell";
  bash.CompanyName = "Free Software Foundation, Inc.";
  f.files.setVersionInfo("/usr/bin/bash", bash);
  platform::FileVersionInfo python;
  python.Summary = "interactive high-level object-oriented language";
  f.files.setVersionInfo("/usr/bin/python3.11", python);
  platform::FileVersionInfo foo;
  foo.FileDescription = "Foo Server";  // its desktop entry's Name
  f.files.setVersionInfo("/usr/bin/foo", foo);
  platform::FileVersionInfo editor;
  editor.FileDescription = "Text Editor";
  editor.Summary = "a small text editor";
  f.files.setVersionInfo("/usr/bin/editor", editor);

  std::atomic<bool> stop{false};
  if (firstPopulation) sampling::runFirstPopulation(f.services, stop);
  for (int i = 0; i < 2; ++i) sampling::RefreshPass(f.services).run(stop);  // names stay

  const std::string python3 = "interactive high-level object-oriented language";
  const struct {
    std::uint32_t id;
    std::string name;
    std::string exeName;
    std::string description;
  } expected[] = {
      {20, "bash", "bash", "GNU Bourne Again SHell"},
      {21, "Foo Server", "python3.11", python3},
      {22, "bar.py", "python3.11", python3},
      {23, "python3.11", "python3.11", python3},  // runs no file: the interpreter's name
      {24, "notepad.exe", "wine64-preloader", ""},
      {25, "Text Editor", "editor", "a small text editor"},
  };
  for (const auto& e : expected) {
    const sampling::ProcessRecord* r = f.row(e.id);
    ASSERT_NE(r, nullptr) << e.id;
    EXPECT_EQ(r->Name, e.name) << e.id;
    EXPECT_EQ(r->ExeName, e.exeName) << e.id;
    EXPECT_EQ(r->Description, e.description) << e.id;
  }
  EXPECT_EQ(f.row(21)->ExePath, "/usr/bin/python3.11");
  EXPECT_EQ(f.row(20)->Company, "Free Software Foundation, Inc.");
}

TEST(RefreshPassNaming, NewRowsOfAPass) { checkNaming(false); }
TEST(RefreshPassNaming, RowsOfTheFirstPopulation) { checkNaming(true); }

}  // namespace
