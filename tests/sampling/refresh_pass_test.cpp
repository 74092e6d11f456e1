// SPDX-License-Identifier: MIT
#include "sampling/refresh_pass.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <tuple>

#include "knowledge/process_database.h"
#include "platform/fake/fake_registry.h"
#include "sampling/columns.h"
#include "sampling/first_population.h"
#include "sampling/optional_columns.h"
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
  info.companyName = "Example";
  info.fileDescription = "Example worker";
  files.setVersionInfo("/usr/bin/worker", info);
  files.setIconIndexByPath("/usr/bin/worker", 3);
  pass();

  const sampling::ProcessRecord* r = row(42);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->exePath, "/usr/bin/worker");
  EXPECT_EQ(r->exeName, "worker");
  EXPECT_EQ(r->name, "Example worker");  // no window yet: the description
  EXPECT_EQ(r->commandLine, "--flag");
  EXPECT_EQ(r->company, "Example");
  EXPECT_EQ(r->iconIndex, 3);
  EXPECT_EQ(r->rating, 0);
  EXPECT_EQ(r->memUsage, 4096u * 42);
  EXPECT_TRUE(r->cpuTimeKnown);
  EXPECT_DOUBLE_EQ(r->lastCpuTime, 5.0 * kSecond);
  EXPECT_EQ(r->priorityBase, 8);
  EXPECT_EQ(r->threadCount, 1u);
  EXPECT_EQ(r->creationTime, kNow - 60 * kSecond - 42);
  EXPECT_FALSE(r->startedText.empty());
  EXPECT_TRUE(r->seen);
  ASSERT_TRUE(r->history.has_value());
  EXPECT_EQ(r->history->size(), 1u);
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
    const std::uint64_t oldCreation = before->creationTime;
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
    EXPECT_EQ(row(id)->history->size(), c.sameRow ? 2u : 1u);
    processes.exit(id);
  }
}

// A share is the process's processor time over the interval against the machine's capacity over
// it (the interval times the processors), whatever the processes that ended in the meantime used.
TEST_F(RefreshPassTest, SharesAreTheProcessorTimeOverTheMachinesCapacity) {
  const struct {
    const char* what;
    std::size_t processors;
    std::uint64_t steadyUse;  // of the one-second interval, in file-time units
    std::uint64_t quietUse;   // likewise
    std::uint64_t endedUse;   // by processes that ran during the interval and ended
    std::uint64_t unseenUse;  // by processes that started and ended between two passes
    double steadyShare;
    double quietShare;
  } cases[] = {
      {"one processor, nothing ended", 1, kSecond / 2, kSecond / 4, 0, 0, 50, 25},
      {"one of four processors, others ended", 4, kSecond, 0, kSecond / 2, kSecond, 25, 0},
      {"one of fifteen under churn", 15, kSecond, kSecond / 10, 2 * kSecond, 3 * kSecond,
       100.0 / 15, 100.0 / 150},
  };
  std::uint64_t idle = 0;
  std::uint64_t total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rows.clear();
    for (std::uint32_t id : {0u, 1u, 2u, 3u}) {
      if (processes.find(id)) processes.exit(id);
    }
    add(0, "[System Process]");
    add(1, "steady", 40 * kSecond);
    add(2, "quiet");
    add(3, "ends-mid-interval");
    load.setMachine(idle, total, c.processors);
    pass();
    processes.addCpuTime(1, 0, c.steadyUse);
    processes.addCpuTime(2, 0, c.quietUse);
    processes.exit(3);
    const std::uint64_t capacity = c.processors * kSecond;
    const std::uint64_t used = c.steadyUse + c.quietUse + c.endedUse + c.unseenUse;
    idle += capacity - used;
    total += capacity;
    load.setMachine(idle, total, c.processors);
    pass();
    const double busy = 100.0 * static_cast<double>(used) / static_cast<double>(capacity);
    EXPECT_DOUBLE_EQ(row(1)->cpu, c.steadyShare);
    EXPECT_DOUBLE_EQ(row(2)->cpu, c.quietShare);
    EXPECT_DOUBLE_EQ(rows.read().machineLoad(), busy);
    EXPECT_DOUBLE_EQ(row(0)->cpu, 100 - busy);                   // the idle row shows what is left
    EXPECT_NEAR(row(1)->history->back(), c.steadyShare, 0.005);  // kept in hundredths
    EXPECT_LE(row(1)->cpu + row(2)->cpu, busy);
    EXPECT_EQ(row(3), nullptr);
  }
}

// Read at other moments than the machine's counters, the processes' times can add up to a little
// more than the machine was busy; the shares never do.
TEST_F(RefreshPassTest, SharesNeverAddUpToMoreThanTheMachineWasBusy) {
  add(0, "[System Process]");
  add(1, "a");
  add(2, "b");
  load.setMachine(0, 0, 2);
  pass();
  processes.addCpuTime(1, 0, kSecond);
  processes.addCpuTime(2, 0, kSecond / 2);
  load.setMachine(kSecond, 2 * kSecond, 2);  // busy 50 %, the processes say 75 %
  pass();
  EXPECT_DOUBLE_EQ(rows.read().machineLoad(), 50);
  EXPECT_DOUBLE_EQ(row(1)->cpu + row(2)->cpu, 50);
  EXPECT_DOUBLE_EQ(row(1)->cpu, 2 * row(2)->cpu);  // in the proportion of their times
  EXPECT_DOUBLE_EQ(row(0)->cpu, 50);
}

// A process that calls exec keeps its id and start but runs another executable: its new row's
// first share is what it used over the interval, not its whole life.
TEST_F(RefreshPassTest, ExecGivesANewRowWhoseFirstShareCoversTheIntervalOnly) {
  add(0, "[System Process]");
  add(30, "launcher", 500 * kSecond);
  add(31, "bystander");
  load.setMachine(0, 0, 4);
  pass();
  const sampling::ProcessRecord* before = row(30);
  ASSERT_NE(before, nullptr);
  platform::fake::FakeProcess after = *processes.find(30);
  after.exeFile = "game";
  after.executablePath = "/usr/games/game";
  after.userTime += kSecond;  // one processor for the whole interval
  processes.reuseId(30, after);
  processes.addCpuTime(31, 0, kSecond / 2);
  load.setMachine(2 * kSecond + kSecond / 2, 4 * kSecond, 4);
  pass();
  const sampling::ProcessRecord* now = row(30);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->exePath, "/usr/games/game");
  EXPECT_EQ(rows.size(), 3u);  // the old row went
  EXPECT_DOUBLE_EQ(now->cpu, 25);
  EXPECT_DOUBLE_EQ(row(31)->cpu, 12.5);
  EXPECT_EQ(now->history->size(), 1u);
  EXPECT_DOUBLE_EQ(now->lastCpuTime, 501.0 * kSecond);
  processes.addCpuTime(30, 0, kSecond / 2);
  load.setMachine(6 * kSecond, 8 * kSecond, 4);
  pass();
  EXPECT_EQ(row(30), now);
  EXPECT_DOUBLE_EQ(now->cpu, 12.5);
}

// A process first met by a later pass has its whole processor time as its first delta: that is
// its use over the interval only when it started within the interval.
TEST_F(RefreshPassTest, NewRowsFirstShareIsNoMoreThanTheIntervalAllows) {
  const struct {
    const char* what;
    std::uint64_t startedAgo;  // before the pass, in file-time units
    std::uint64_t used;
    double share;
  } cases[] = {
      {"started during the interval", kSecond / 2, kSecond / 2, 12.5},
      {"started just as the interval began", kSecond, kSecond, 25},
      {"started long before: first met after a stopped pass", 3600 * kSecond, 900 * kSecond, 0},
  };
  add(0, "[System Process]");
  load.setMachine(0, 0, 4);
  pass();
  std::uint64_t idle = 0;
  std::uint64_t total = 0;
  std::uint32_t id = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::fake::FakeProcess p;
    p.processId = ++id;
    p.exeFile = "late";
    p.executablePath = "/usr/bin/late";
    p.creationTime = kNow - c.startedAgo;
    p.userTime = c.used;
    processes.add(p);
    idle += 3 * kSecond;  // one second on four processors, one of them busy
    total += 4 * kSecond;
    load.setMachine(idle, total, 4);
    pass();
    ASSERT_NE(row(id), nullptr);
    EXPECT_DOUBLE_EQ(row(id)->cpu, c.share);
    processes.addCpuTime(id, 0, kSecond);
    idle += 3 * kSecond;
    total += 4 * kSecond;
    load.setMachine(idle, total, 4);
    pass();
    EXPECT_DOUBLE_EQ(row(id)->cpu, 25);  // measured from its first pass on
    processes.exit(id);
  }
}

TEST_F(RefreshPassTest, HistoryKeepsTheLast101Values) {
  add(7, "steady");
  for (int i = 0; i < 105; ++i) pass();
  EXPECT_EQ(row(7)->history->size(), sampling::kHistoryLength);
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
  EXPECT_EQ(r->exePath, "secret");
  EXPECT_EQ(r->cpu, 0);
  EXPECT_EQ(r->memUsage, 0u);
  EXPECT_TRUE(r->cpuTimeKnown);
  EXPECT_EQ(r->lastCpuTime, 0);
  EXPECT_EQ(r->startedText, sampling::bootTimeText(clock));
}

// The figures a snapshot entry carries stand for an opened process: the pass opens a process
// only when its entry carries none, the rows come out the same either way, and a known row does
// not ask for its executable again.
TEST(RefreshPassSweep, EntryFiguresUsedWhenPresentAndOpenOtherwise) {
  using Figures = std::tuple<double, double, std::uint64_t, std::uint64_t, std::string,
                             std::string>;  // CPU, LastCPUTime, memory, creation, texts
  std::vector<Figures> byMode;
  for (const bool sweeps : {false, true}) {
    SCOPED_TRACE(sweeps);
    testsupport::SamplingFixture f;
    f.processes.setSweeps(sweeps);
    f.add(7, "steady", 10 * kSecond);
    platform::fake::FakeProcess hidden;
    hidden.processId = 99;
    hidden.exeFile = "secret";
    hidden.accessible = false;
    hidden.userTime = 50 * kSecond;
    f.processes.add(hidden);
    std::map<std::pair<FakeCall, std::uint32_t>, int> calls;
    f.processes.setHook([&](FakeCall call, std::uint32_t id) { ++calls[{call, id}]; });
    const auto count = [](const auto& made, FakeCall call, std::uint32_t id) {
      const auto it = made.find({call, id});
      return it == made.end() ? 0 : it->second;
    };
    std::atomic<bool> stop{false};
    f.load.setMachine(0, 0);
    sampling::RefreshPass(f.services).run(stop);
    f.processes.addCpuTime(7, 0, kSecond / 2);
    f.processes.setWorkingSet(7, 1 << 20);
    f.load.setMachine(0, kSecond);
    const auto firstPass = calls;
    calls.clear();
    sampling::RefreshPass(f.services).run(stop);

    const int opensOf7 = sweeps ? 0 : 1;
    EXPECT_EQ(count(firstPass, FakeCall::Open, 7), opensOf7);
    EXPECT_EQ(count(calls, FakeCall::Open, 7), opensOf7);
    EXPECT_EQ(count(calls, FakeCall::Open, 99), 1);  // carries nothing: still asked
    EXPECT_EQ(count(calls, FakeCall::ExecutablePath, 7), 0);
    EXPECT_EQ(count(calls, FakeCall::ExecutablePath, 99), 0);
    const sampling::ProcessRecord* r = f.row(7);
    ASSERT_NE(r, nullptr);
    const sampling::ProcessRecord* h = f.row(99);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->memUsage, 0u);
    EXPECT_TRUE(h->cpuTimeKnown);
    EXPECT_EQ(h->lastCpuTime, 0);
    byMode.emplace_back(r->cpu, r->lastCpuTime, r->memUsage, r->creationTime,
                        r->cpuTimeKnown ? "known" : "", r->startedText);
  }
  ASSERT_EQ(byMode.size(), 2u);
  EXPECT_EQ(byMode[0], byMode[1]);
  EXPECT_GT(std::get<0>(byMode[1]), 0);
  EXPECT_EQ(std::get<2>(byMode[1]), 1u << 20);
}

TEST_F(RefreshPassTest, FailedSampleKeepsTheLastSharesAndAddsNoHistory) {
  add(5, "p");
  pass();
  processes.addCpuTime(5, 0, 2 * kSecond);
  load.setMachine(0, 4 * kSecond);
  pass();
  ASSERT_DOUBLE_EQ(row(5)->cpu, 50);
  const std::size_t values = row(5)->history->size();
  processes.addCpuTime(5, 0, 3 * kSecond);
  load.setMissing();
  pass();
  // The three seconds of this interval are a delta, not a share: the last share stays.
  EXPECT_DOUBLE_EQ(row(5)->cpu, 50);
  EXPECT_EQ(row(5)->history->size(), values);
}

// Runs each hand-over at once, as the user-interface thread does, and then reads every row's CPU
// figure as the window would draw it at that moment.
class FigureReadingDispatcher final : public platform::UiDispatcher {
 public:
  explicit FigureReadingDispatcher(const sampling::ProcessList& rows) : rows_(rows) {}
  void runOnUi(std::function<void()> fn) override {
    fn();
    const auto locked = rows_.read();
    for (std::size_t i = 0; i < locked.size(); ++i) seen.push_back(locked.at(i).cpu);
  }
  void runPending() override {}
  void waitAndRunPending(int) override {}
  std::vector<double> seen;

 private:
  const sampling::ProcessList& rows_;
};

TEST_F(RefreshPassTest, TheCpuFigureIsAShareAtEveryMomentOfAPass) {
  // One process used two seconds of a four-second capacity (raw: 2e7 units); new processes come
  // after it in the snapshot, so rows are made while its figure is between the two steps.
  const struct {
    const char* what;
    bool sampleFails;
    int newProcesses;
  } cases[] = {
      {"a pass with a few new rows", false, 3},
      {"more new rows than one hand-over makes", false, 150},
      {"the sample fails", true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rows.clear();
    for (std::uint32_t id = 1; id < 400; ++id) {
      if (processes.find(id)) processes.exit(id);
    }
    add(1, "busy");
    load.setMachine(0, 0);
    pass();
    processes.addCpuTime(1, 0, 2 * kSecond);
    for (int i = 0; i < c.newProcesses; ++i) add(static_cast<std::uint32_t>(10 + i), "new");
    if (c.sampleFails) {
      load.setMissing();
    } else {
      load.setMachine(0, 4 * kSecond);
    }
    FigureReadingDispatcher reading(rows);
    sampling::SamplingServices watched{processes, files,   clock,
                                       reading,   rows,    titles,
                                       sampler,   nullptr, platform::PathSyntax{"/", '/', false},
                                       {}};
    std::atomic<bool> stop{false};
    sampling::RefreshPass(watched).run(stop);
    ASSERT_FALSE(reading.seen.empty());
    for (double figure : reading.seen) {
      EXPECT_GE(figure, 0);
      EXPECT_LE(figure, 100);
    }
    EXPECT_DOUBLE_EQ(row(1)->cpu, c.sampleFails ? 0 : 50);
  }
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
  EXPECT_EQ(row(2)->exePath, "b");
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
  EXPECT_EQ(row(3)->threadCount, 8u);
}

// The state comes with every snapshot entry, whichever columns are shown.
TEST_F(RefreshPassTest, StateFollowsTheSnapshot) {
  add(42, "worker");
  pass();
  EXPECT_EQ(row(42)->state, platform::ProcessState::Sleeping);
  processes.setState(42, platform::ProcessState::Stopped);
  pass();
  EXPECT_EQ(row(42)->state, platform::ProcessState::Stopped);
}

// The user and the counters are read only while their columns are shown; a hidden column's
// values are cleared, so that it starts afresh when it is shown again.
TEST_F(RefreshPassTest, OptionalReadsOnlyForShownColumns) {
  platform::fake::FakeProcess p;
  p.processId = 42;
  p.exeFile = "worker";
  p.executablePath = "/usr/bin/worker";
  p.creationTime = kNow - 60 * kSecond;
  p.realUserId = 1000;
  p.userName = "alice";
  p.io = platform::IoCounters{1000, 0};
  processes.add(p);
  pass();
  EXPECT_EQ(processes.statusReads(platform::kStatusUser), 0u);
  EXPECT_EQ(processes.statusReads(platform::kStatusIo), 0u);
  EXPECT_EQ(row(42)->userName, "");
  EXPECT_LT(row(42)->diskReadRate, 0);

  services.optionalReads->setColumnShown(sampling::kColumnUser, true);
  pass();
  EXPECT_EQ(processes.statusReads(platform::kStatusUser), 1u);
  EXPECT_EQ(processes.statusReads(platform::kStatusIo), 0u);
  EXPECT_EQ(row(42)->userName, "alice");

  services.optionalReads->setColumnShown(sampling::kColumnDiskIo, true);
  services.optionalReads->setColumnShown(sampling::kColumnUser, false);
  pass();
  EXPECT_EQ(processes.statusReads(platform::kStatusUser), 1u);
  EXPECT_EQ(processes.statusReads(platform::kStatusIo), 1u);
  EXPECT_EQ(row(42)->userName, "");
  EXPECT_LT(row(42)->diskReadRate, 0);  // one reading is no rate yet

  // Passes a second apart until one reads the counters again: every `kIoRereadPasses` passes,
  // and in between the rates stay.
  const auto passesUntilIoRead = [&] {
    const std::uint64_t before = processes.statusReads(platform::kStatusIo);
    for (std::uint64_t i = 1; i <= sampling::kIoRereadPasses; ++i) {
      clock.setTickCount(clock.tickCount() + 1000);
      pass();
      if (processes.statusReads(platform::kStatusIo) > before) return i;
    }
    return std::uint64_t{0};
  };
  processes.setIo(42, platform::IoCounters{1000 + 6000 * sampling::kIoRereadPasses,
                                           3000 * sampling::kIoRereadPasses});
  const std::uint64_t seconds = passesUntilIoRead();
  ASSERT_NE(seconds, 0u);
  const double rounds = static_cast<double>(sampling::kIoRereadPasses);
  EXPECT_DOUBLE_EQ(row(42)->diskReadRate, 6000.0 * rounds / static_cast<double>(seconds));
  EXPECT_DOUBLE_EQ(row(42)->diskWriteRate, 3000.0 * rounds / static_cast<double>(seconds));
  const double rate = row(42)->diskReadRate;
  processes.setIo(42, platform::IoCounters{1000000, 1000000});
  ASSERT_EQ(passesUntilIoRead(), sampling::kIoRereadPasses);  // now a whole round apart
  EXPECT_NE(row(42)->diskReadRate, rate);
  for (std::uint64_t i = 1; i < sampling::kIoRereadPasses; ++i) {
    const double last = row(42)->diskReadRate;
    pass();
    EXPECT_DOUBLE_EQ(row(42)->diskReadRate, last);
  }

  // Unreadable counters leave the rate unknown; the next pass tries again, and readable ones
  // start afresh.
  processes.setIo(42, std::nullopt);
  ASSERT_NE(passesUntilIoRead(), 0u);
  EXPECT_LT(row(42)->diskReadRate, 0);
  processes.setIo(42, platform::IoCounters{2000000, 3000000});
  ASSERT_EQ(passesUntilIoRead(), 1u);
  EXPECT_LT(row(42)->diskReadRate, 0);
  EXPECT_TRUE(row(42)->lastIo);

  const std::uint64_t reads = processes.statusReads(platform::kStatusIo);
  services.optionalReads->setColumnShown(sampling::kColumnDiskIo, false);
  pass();
  EXPECT_EQ(processes.statusReads(platform::kStatusIo), reads);
  EXPECT_FALSE(row(42)->lastIo);
}

// Spread over passes, except for a listing that asked for every read at every pass.
TEST(FieldsToRead, WhichPartsAPassReads) {
  const std::uint32_t both = platform::kStatusUser | platform::kStatusIo;
  sampling::ProcessRecord known;
  known.userName = "alice";
  known.lastIo = platform::IoCounters{};
  sampling::ProcessRecord fresh;
  // Process 1 in pass 47: 48 is a multiple of 16 and of 3; in pass 48 neither; in pass 50 of 3.
  EXPECT_EQ(sampling::fieldsToRead(nullptr, 1, both, 48), both);
  EXPECT_EQ(sampling::fieldsToRead(&fresh, 1, both, 48), both);
  EXPECT_EQ(sampling::fieldsToRead(&known, 1, both, 47), both);
  EXPECT_EQ(sampling::fieldsToRead(&known, 1, both, 48), 0u);
  EXPECT_EQ(sampling::fieldsToRead(&known, 1, both, 48, false), both);
  EXPECT_EQ(sampling::fieldsToRead(&known, 1, platform::kStatusIo, 47),
            std::uint32_t{platform::kStatusIo});
  EXPECT_EQ(sampling::fieldsToRead(&known, 1, both, 50), std::uint32_t{platform::kStatusIo});
  EXPECT_EQ(sampling::fieldsToRead(&known, 1, 0, 47), 0u);
  sampling::OptionalReads reads;
  EXPECT_TRUE(reads.spreadsReads());
  reads.wantAll();
  EXPECT_FALSE(reads.spreadsReads());
  EXPECT_EQ(reads.fields(), both);
}

// A part that is shown but not read this pass stays; one that is hidden goes.
TEST(StoreStatus, APartNotReadNowStaysWhileShown) {
  sampling::ProcessRecord row;
  row.userName = "alice";
  row.diskReadRate = 5;
  row.diskWriteRate = 6;
  row.lastIo = platform::IoCounters{1, 2};
  const std::uint32_t both = platform::kStatusUser | platform::kStatusIo;
  sampling::storeStatus(row, {}, 0, both, 1000);
  EXPECT_EQ(row.userName, "alice");
  EXPECT_EQ(row.diskReadRate, 5);
  EXPECT_EQ(row.diskWriteRate, 6);
  EXPECT_TRUE(row.lastIo);
  sampling::storeStatus(row, {}, 0, 0, 1000);
  EXPECT_EQ(row.userName, "");
  EXPECT_LT(row.diskReadRate, 0);
  EXPECT_FALSE(row.lastIo);
}

// The user is read for a new row and one without a name, else once in `kUserRereadPasses`
// passes, so that a change shows within that many seconds; the counters every pass.
TEST_F(RefreshPassTest, TheUserIsReadAgainEverySixteenPasses) {
  platform::fake::FakeProcess p;
  p.processId = 42;
  p.exeFile = "worker";
  p.executablePath = "/usr/bin/worker";
  p.creationTime = kNow - 60 * kSecond;
  p.realUserId = 0;
  p.userName = "root";
  processes.add(p);
  services.optionalReads->setColumnShown(sampling::kColumnUser, true);
  pass();
  EXPECT_EQ(processes.statusReads(platform::kStatusUser), 1u);
  EXPECT_EQ(row(42)->userName, "root");
  processes.exit(42);
  p.userName = "alice";
  p.realUserId = 1000;
  processes.add(p);  // the same process, now of another user
  for (std::uint64_t i = 0; i < sampling::kUserRereadPasses; ++i) pass();
  EXPECT_EQ(processes.statusReads(platform::kStatusUser), 2u);
  EXPECT_EQ(row(42)->userName, "alice");
}

// A status reading as a row stores it, for the parts asked for.
TEST(StoreStatus, UserNamesAndRates) {
  struct Case {
    const char* what;
    platform::ProcessStatus status;
    std::uint32_t fields;
    std::optional<platform::IoCounters> lastIo;
    std::uint64_t tick;
    std::string userName;
    double readRate;
    double writeRate;
  };
  const auto status = [](std::optional<std::uint32_t> uid, std::string name,
                         std::optional<platform::IoCounters> io) {
    platform::ProcessStatus s;
    s.realUserId = uid;
    s.userName = std::move(name);
    s.io = io;
    return s;
  };
  const std::uint32_t both = platform::kStatusUser | platform::kStatusIo;
  const std::vector<Case> cases = {
      {"named user", status(1000, "alice", {}), both, {}, 5000, "alice", -1, -1},
      {"user without a name shows its number",
       status(4000000000u, "", {}),
       both,
       {},
       5000,
       "4000000000",
       -1,
       -1},
      {"no user at all", status({}, "", {}), both, {}, 5000, "", -1, -1},
      {"user not asked for", status(1000, "alice", {}), platform::kStatusIo, {}, 5000, "", -1, -1},
      {"half a second", status({}, "", platform::IoCounters{1500, 100}), both,
       platform::IoCounters{1000, 100}, 1500, "", 1000, 0},
      {"counters that went back", status({}, "", platform::IoCounters{10, 10}), both,
       platform::IoCounters{1000, 5}, 2000, "", 0, 5},
      {"same moment: no rate", status({}, "", platform::IoCounters{1500, 100}), both,
       platform::IoCounters{1000, 100}, 1000, "", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sampling::ProcessRecord row;
    row.lastIo = c.lastIo;
    row.lastIoTick = 1000;
    sampling::storeStatus(row, c.status, c.fields, c.fields, c.tick);
    EXPECT_EQ(row.userName, c.userName);
    EXPECT_DOUBLE_EQ(row.diskReadRate, c.readRate);
    EXPECT_DOUBLE_EQ(row.diskWriteRate, c.writeRate);
  }
}

// A new process of a program already seen takes the program's description, without the file
// being read again, as long as it is the same file run the same way.
struct ProgramEntryCase {
  const char* what;
  bool described;  ///< the second process is described from the program's entry
  std::optional<platform::FileStamp> secondStamp;
  std::string secondArguments = "--flag";
};

class ProgramEntryTest : public RefreshPassTest,
                         public ::testing::WithParamInterface<ProgramEntryCase> {};

constexpr platform::FileStamp kWorkerFile{64769, 1234, 56000, 1700000000123456789};

TEST_P(ProgramEntryTest, ANewProcessOfAKnownProgramTakesItsDescription) {
  const ProgramEntryCase& c = GetParam();
  platform::FileVersionInfo before;
  before.companyName = "Example";
  before.fileDescription = "Example worker";
  files.setVersionInfo("/usr/bin/worker", before);
  files.setIconIndexByPath("/usr/bin/worker", 3);
  platform::fake::FakeProcess first;
  first.processId = 40;
  first.exeFile = "worker";
  first.executablePath = "/usr/bin/worker";
  first.commandLine = "/usr/bin/worker --flag";
  first.creationTime = kNow - 2 * kSecond;
  first.executableStamp = kWorkerFile;
  processes.add(first);
  pass();
  ASSERT_NE(row(40), nullptr);
  EXPECT_EQ(row(40)->company, "Example");
  const int readsBefore = files.versionReads();

  // What reading the file would tell now.
  platform::FileVersionInfo after;
  after.companyName = "Other maker";
  after.fileDescription = "Other worker";
  files.setVersionInfo("/usr/bin/worker", after);
  files.setIconIndexByPath("/usr/bin/worker", 5);
  platform::fake::FakeProcess second = first;
  second.processId = 41;
  second.commandLine = "/usr/bin/worker " + c.secondArguments;
  second.executableStamp = c.secondStamp;
  processes.add(second);
  pass();
  const sampling::ProcessRecord* r = row(41);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->company, c.described ? "Example" : "Other maker");
  EXPECT_EQ(r->iconIndex, c.described ? 3 : 5);
  EXPECT_EQ(files.versionReads() == readsBefore, c.described);
}

platform::FileStamp changed(platform::FileStamp stamp, int field) {
  switch (field) {
    case 0:
      ++stamp.device;
      break;
    case 1:
      ++stamp.inode;
      break;
    case 2:
      ++stamp.size;
      break;
    default:
      ++stamp.changeTime;
      break;
  }
  return stamp;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramEntryTest,
    ::testing::Values(ProgramEntryCase{"the same file", true, kWorkerFile},
                      ProgramEntryCase{"another device", false, changed(kWorkerFile, 0)},
                      ProgramEntryCase{"another inode", false, changed(kWorkerFile, 1)},
                      ProgramEntryCase{"another size", false, changed(kWorkerFile, 2)},
                      ProgramEntryCase{"changed since", false, changed(kWorkerFile, 3)},
                      ProgramEntryCase{"no stamp to compare", false, std::nullopt},
                      ProgramEntryCase{"other arguments", false, kWorkerFile, "--other"}),
    [](const ::testing::TestParamInfo<ProgramEntryCase>& param) {
      std::string name = param.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// The first population shows each process's first sample (memory, processor time) but no share,
// which needs an interval.
TEST_F(RefreshPassTest, FirstPopulationFillsWithoutMeasurements) {
  add(0, "[System Process]");
  add(8, "tool", 7 * kSecond);
  add(9, "miner");
  files.setIconIndexByExtension("", 2);
  std::atomic<bool> stop{false};
  sampling::runFirstPopulation(services, stop);
  ASSERT_EQ(rows.size(), 3u);
  const sampling::ProcessRecord* tool = row(8);
  EXPECT_EQ(tool->name, "tool");              // no description: the file name
  EXPECT_EQ(tool->exePath, "/usr/bin/tool");  // never completed with ".exe" here
  EXPECT_EQ(tool->iconIndex, 2);
  EXPECT_EQ(tool->commandLine, "--flag");
  EXPECT_EQ(tool->priorityBase, 8);
  EXPECT_EQ(tool->memUsage, 4096u * 8);
  EXPECT_TRUE(tool->cpuTimeKnown);
  EXPECT_DOUBLE_EQ(tool->lastCpuTime, 7.0 * kSecond);  // also the first pass's baseline
  EXPECT_DOUBLE_EQ(tool->cpu, 0);
  EXPECT_EQ(row(0)->memUsage, 0u);  // the idle task has no memory of its own
  EXPECT_FALSE(tool->seen);
  EXPECT_EQ(row(9)->rating, 100);
  EXPECT_EQ(row(0)->exePath, "System Idle Process");

  // The first pass continues the same rows, measured from the population's baselines.
  const sampling::ProcessRecord* before = row(8);
  pass();
  EXPECT_EQ(row(8), before);
  EXPECT_TRUE(row(8)->cpuTimeKnown);
  EXPECT_DOUBLE_EQ(row(8)->lastCpuTime, 7.0 * kSecond);
}

// Processes that see files of their own (containers) get their program's record as they see it,
// in the first population and in a pass alike; records by path are not shared across views.
TEST_F(RefreshPassTest, ARowIsDescribedByItsProcesssOwnViewOfItsFile) {
  add(8, "nginx");
  add(9, "nginx");
  add(10, "nginx");
  platform::FileVersionInfo host;
  host.companyName = "Host Maintainers";
  host.fileDescription = "Host nginx";
  files.setVersionInfo("/usr/bin/nginx", host);
  platform::FileVersionInfo container;
  container.companyName = "Container Maintainers";
  container.fileDescription = "Container nginx";
  files.setProcessVersionInfo(9, "/usr/bin/nginx", container);
  files.setProcessVersionInfo(10, "/usr/bin/nginx", container);
  files.setProcessFileView(9, "container");
  files.setProcessFileView(10, "container");
  std::atomic<bool> stop{false};
  sampling::runFirstPopulation(services, stop);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(row(8)->company, "Host Maintainers");
  EXPECT_EQ(row(8)->description, "Host nginx");
  EXPECT_EQ(row(9)->company, "Container Maintainers");
  EXPECT_EQ(row(9)->description, "Container nginx");
  EXPECT_EQ(row(10)->description, "Container nginx");
  // Names stay those of the window-title list, by executable name: the first row's.
  EXPECT_EQ(row(9)->name, "Host nginx");
  // One record per view and path: the second container process shares the first one's.
  EXPECT_EQ(files.versionReads(), 2);

  add(11, "nginx");
  files.setProcessVersionInfo(11, "/usr/bin/nginx", container);
  files.setProcessFileView(11, "container");
  pass();
  ASSERT_NE(row(11), nullptr);
  EXPECT_EQ(row(11)->company, "Container Maintainers");
  EXPECT_EQ(row(11)->description, "Container nginx");
  EXPECT_EQ(row(8)->company, "Host Maintainers");
}

// A sandboxed application's rows are named after the application, keyed on it rather than on
// the helper's executable name, so that two applications run by the same helper keep their own.
TEST_F(RefreshPassTest, ASandboxedApplicationIsNamedAsItself) {
  add(20, "bwrap");
  add(21, "bwrap");
  platform::FileVersionInfo helper;
  helper.fileDescription = "Sandbox helper";
  files.setVersionInfo("/usr/bin/bwrap", helper);
  platform::FileVersionInfo editor;
  editor.application = "org.example.Editor";
  editor.fileDescription = "Example Editor";
  files.setProcessVersionInfo(20, "/usr/bin/bwrap", editor);
  platform::FileVersionInfo viewer;
  viewer.application = "org.example.Viewer";
  viewer.fileDescription = "Example Viewer";
  files.setProcessVersionInfo(21, "/usr/bin/bwrap", viewer);
  files.setProcessFileView(20, "editor");
  files.setProcessFileView(21, "viewer");
  std::atomic<bool> stop{false};
  sampling::runFirstPopulation(services, stop);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(row(20)->name, "Example Editor");
  EXPECT_EQ(row(20)->nameKey, "org.example.Editor");
  EXPECT_EQ(row(21)->name, "Example Viewer");

  add(22, "bwrap");
  files.setProcessVersionInfo(22, "/usr/bin/bwrap", viewer);
  files.setProcessFileView(22, "viewer");
  add(23, "bwrap");  // the helper of no application
  pass();
  EXPECT_EQ(row(22)->name, "Example Viewer");
  EXPECT_EQ(row(22)->nameKey, "org.example.Viewer");
  EXPECT_EQ(row(23)->name, "Sandbox helper");
  EXPECT_TRUE(row(23)->nameKey.empty());
}

// The first phase hands every row over at once, named, rated and dated; the file information
// follows in batches, each announced.
TEST_F(RefreshPassTest, FirstPopulationShowsAllRowsFirstThenCompletesThemInBatches) {
  constexpr std::size_t kCount = 2 * sampling::kFirstPopulationBatch + 1;
  for (std::uint32_t id = 1; id <= kCount; ++id) add(id, id % 2 == 0 ? "miner" : "worker");
  platform::FileVersionInfo info;
  info.fileDescription = "Example worker";
  info.companyName = "Example";
  files.setVersionInfo("/usr/bin/worker", info);
  files.setVersionInfo("/usr/bin/miner", info);

  struct Watcher : sampling::ProcessListObserver {
    explicit Watcher(const sampling::ProcessList& watched) : rows(watched) {}
    void rowsAboutToBeInserted(std::size_t, std::size_t) override {}
    void rowsInserted() override {}
    void rowsAboutToBeRemoved(std::size_t, std::size_t) override {}
    void rowsRemoved() override {}
    std::size_t described() const {
      std::size_t count = 0;
      for (std::size_t i = 0; i < rows.size(); ++i) count += rows.at(i).company.empty() ? 0 : 1;
      return count;
    }
    void batchEnded() override {
      batchRows.push_back(rows.size());
      describedAtBatchEnd = described();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const sampling::ProcessRecord& row = rows.at(i);
        if (row.rating != (row.exeName == "miner" ? 100 : 0) || row.startedText.empty() ||
            row.name != row.exeName) {
          ++incompleteAtBatchEnd;
        }
      }
    }
    void rowValuesChanged() override { describedByAnnouncement.push_back(described()); }
    const sampling::ProcessList& rows;
    std::vector<std::size_t> batchRows;
    std::size_t describedAtBatchEnd = 0;
    std::size_t incompleteAtBatchEnd = 0;
    std::vector<std::size_t> describedByAnnouncement;
  } watcher(rows);
  rows.setObserver(&watcher);
  std::atomic<bool> stop{false};
  sampling::runFirstPopulation(services, stop);
  rows.setObserver(nullptr);

  EXPECT_EQ(watcher.batchRows, std::vector<std::size_t>{kCount});
  EXPECT_EQ(watcher.describedAtBatchEnd, 0u);
  EXPECT_EQ(watcher.incompleteAtBatchEnd, 0u);
  const std::size_t batch = sampling::kFirstPopulationBatch;
  EXPECT_EQ(watcher.describedByAnnouncement, (std::vector<std::size_t>{batch, 2 * batch, kCount}));
  EXPECT_EQ(row(1)->name, "Example worker");
}

TEST_F(RefreshPassTest, FirstPopulationCompletesExeWhereExecutablesHaveIt) {
  services.executableExtension = ".exe";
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
  services.rate = [](const std::string& path) { return path == "C:\\Tools\\noext.exe" ? 50 : 0; };
  std::atomic<bool> stop{false};
  sampling::runFirstPopulation(services, stop);
  EXPECT_EQ(row(12)->exePath, "C:\\Tools\\noext.exe");
  EXPECT_EQ(row(12)->rating, 50);  // rated as the path the row shows
  EXPECT_EQ(row(12)->iconIndex, 6);
  EXPECT_EQ(row(4)->exePath, "System");
  EXPECT_EQ(row(4)->iconIndex, 1);
}

// A rating that cannot be worked out leaves the row unrated; it never costs the row: a zombie
// has no executable path, which the database's headings and blank lines used to match.
TEST_F(RefreshPassTest, ProcessWhoseRatingCannotBeWorkedOutKeepsItsRow) {
  const knowledge::ProcessDatabaseIndex index(
      std::vector<std::string>{"# Processes", "", "worker=", "tool=30", "broken=20"},
      services.syntax);
  platform::fake::FakeRegistry registry;
  registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true)
      ->writeString("/usr/bin/broken", "|no opinion index");
  services.rate = [&](const std::string& path) {
    return knowledge::getProcessRating(index, registry, path);
  };
  platform::fake::FakeProcess zombie;
  zombie.processId = 6;
  zombie.parentProcessId = 1;
  zombie.creationTime = kNow - 10 * kSecond;
  processes.add(zombie);
  add(7, "worker");
  add(8, "broken");
  add(9, "tool");

  std::atomic<bool> stop{false};
  sampling::runFirstPopulation(services, stop);
  ASSERT_EQ(rows.size(), 4u);  // the population went on past every one of them
  const struct {
    std::uint32_t id;
    std::int32_t rating;
  } expected[] = {{6, -1}, {7, -1}, {8, -1}, {9, 30}};
  for (const auto& e : expected) EXPECT_EQ(row(e.id)->rating, e.rating) << e.id;

  std::vector<const sampling::ProcessRecord*> before;
  for (const auto& e : expected) before.push_back(row(e.id));
  for (int i = 0; i < 3; ++i) pass();
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(row(expected[i].id), before[i]) << expected[i].id;  // the same row, pass after pass
    ASSERT_NE(row(expected[i].id), nullptr);
    EXPECT_EQ(row(expected[i].id)->history->size(), 3u) << expected[i].id;
  }

  // A process first met by a refresh pass gets its row and keeps it as well.
  zombie.processId = 16;
  processes.add(zombie);
  pass();
  const sampling::ProcessRecord* late = row(16);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->rating, -1);
  pass();
  EXPECT_EQ(row(16), late);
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
  bash.summary = "GNU Bourne Again SHell";
  bash.companyName = "Free Software Foundation, Inc.";
  f.files.setVersionInfo("/usr/bin/bash", bash);
  platform::FileVersionInfo python;
  python.summary = "interactive high-level object-oriented language";
  f.files.setVersionInfo("/usr/bin/python3.11", python);
  platform::FileVersionInfo foo;
  foo.fileDescription = "Foo Server";  // its desktop entry's Name
  f.files.setVersionInfo("/usr/bin/foo", foo);
  platform::FileVersionInfo editor;
  editor.fileDescription = "Text Editor";
  editor.summary = "a small text editor";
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
    EXPECT_EQ(r->name, e.name) << e.id;
    EXPECT_EQ(r->exeName, e.exeName) << e.id;
    EXPECT_EQ(r->description, e.description) << e.id;
  }
  EXPECT_EQ(f.row(21)->exePath, "/usr/bin/python3.11");
  EXPECT_EQ(f.row(20)->company, "Free Software Foundation, Inc.");
}

TEST(RefreshPassNaming, NewRowsOfAPass) { checkNaming(false); }
TEST(RefreshPassNaming, RowsOfTheFirstPopulation) { checkNaming(true); }

}  // namespace
