// SPDX-License-Identifier: MIT
// The core that every face runs on, over the fake backend and without a window: what its
// passes tell, and the first pass of the listing (titles, shares of the interval, verdicts).
#include "monitor/monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "base/environment.h"
#include "headless/headless_passes.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_desktop_services.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_integrity_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_window_source.h"
#include "sampling/integrity_check.h"
#include "sampling/sampling_fixture.h"

namespace {

using sampling::PassFailure;
using sampling::PassReport;
using sampling::PassStep;
using testsupport::kNow;
using testsupport::kSecond;

TEST(RefreshFailures, TellsEachDistinctFailureOnceAndCountsEveryOne) {
  std::ostringstream err;
  monitor::RefreshFailures failures(err);
  PassReport snapshot;
  snapshot.add(PassStep::SnapshotWalk, "no process table");
  failures.take(snapshot);
  failures.take(snapshot);
  EXPECT_EQ(err.str(), "tasksmanager: refresh failed at the snapshot walk: no process table\n");
  EXPECT_EQ(failures.current(), snapshot.failures());

  PassReport entries;
  entries.add(PassStep::EntryUpdate, "no access");
  entries.add(PassStep::EntryUpdate, "no access to another");
  entries.add(PassStep::SnapshotWalk, "the table moved");
  failures.take(entries);
  EXPECT_EQ(err.str(),
            "tasksmanager: refresh failed at the snapshot walk: no process table\n"
            "tasksmanager: refresh failed at an entry's update: no access\n"
            "tasksmanager: refresh failed at the snapshot walk: the table moved\n");
  EXPECT_EQ(failures.total(PassStep::SnapshotWalk), 3u);
  EXPECT_EQ(failures.total(PassStep::EntryUpdate), 2u);
  EXPECT_EQ(failures.total(PassStep::ShareStep), 0u);

  failures.take(PassReport{});  // a pass that went through
  EXPECT_TRUE(failures.current().empty());
  EXPECT_EQ(failures.total(PassStep::SnapshotWalk), 3u);
}

TEST(RefreshFailures, StopsWritingAfterManyDistinctFailures) {
  std::ostringstream err;
  monitor::RefreshFailures failures(err);
  for (std::size_t i = 0; i < monitor::RefreshFailures::kMostToldFailures + 5; ++i) {
    PassReport report;
    report.add(PassStep::EntryUpdate, "process " + std::to_string(i));
    failures.take(report);
  }
  const std::string told = err.str();
  EXPECT_EQ(static_cast<std::size_t>(std::count(told.begin(), told.end(), '\n')),
            monitor::RefreshFailures::kMostToldFailures + 1);
  EXPECT_NE(told.find("further refresh failures are not written"), std::string::npos);
  EXPECT_EQ(failures.total(PassStep::EntryUpdate), monitor::RefreshFailures::kMostToldFailures + 5);
}

// Every service fake, the environment record with the shipped English texts.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto vars = std::make_unique<base::Environment>();
    std::ifstream in(std::string(TM_SOURCE_DIR) + "/languages/english.lng");
    for (std::string line; std::getline(in, line);) vars->englishTexts.push_back(line);
    vars->languageTexts = vars->englishTexts;
    vars->syntax = platform::fake::FakeFolders::linuxSyntax();
    vars->toolDir = "/opt/tm/";
    base::installEnvironment(std::move(vars));
    std::ifstream data(std::string(TM_BIN_DIR) + "/data/process.dat", std::ios::binary);
    fileSystem.addFile("/opt/tm/data/process.dat",
                       std::string(std::istreambuf_iterator<char>(data), {}));
    clock.setCurrentFileTime(kNow);
    clock.setTickCount(3600 * 1000);
    load.setMachine(0, 0);
  }
  void TearDown() override { base::releaseEnvironment(); }

  void add(std::uint32_t id, const std::string& name, std::uint64_t cpu = 0) {
    platform::fake::FakeProcess p;
    p.processId = id;
    p.parentProcessId = 1;
    p.exeFile = name;
    p.executablePath = "/usr/bin/" + name;
    p.creationTime = kNow - 60 * kSecond - id;
    p.userTime = cpu;
    processes.add(p);
  }

  const sampling::ProcessRecord* row(monitor::Monitor& monitor, std::uint32_t id) {
    for (std::size_t i = 0; i < monitor.rows().size(); ++i) {
      if (monitor.rows().at(i).processId == id) return &monitor.rows().at(i);
    }
    return nullptr;
  }

  platform::fake::FakeProcessSource processes;
  platform::fake::FakeRegistry registry;
  platform::fake::FakeFolders folders;
  platform::fake::FakeClock clock;
  platform::fake::FakeFileSystem fileSystem;
  platform::fake::FakeFileInfoSource files;
  testsupport::ScriptedLoad load;
  platform::fake::FakeWindowSource windows;
  platform::fake::FakeDesktopServices desktop;
  platform::Backend backend{processes, registry, folders, clock,  fileSystem,
                            files,     load,     windows, desktop};
};

// The sampler's full-read interval comes from the settings, in seconds, kept within 1 s and an
// hour; without a setting it is the default.
TEST_F(MonitorTest, TheFullReadIntervalIsASetting) {
  struct Case {
    std::optional<std::int32_t> stored;
    std::int64_t expectedSeconds;
  };
  const Case cases[] = {
      {std::nullopt, monitor::kDefaultFullReadSeconds}, {2, 2}, {0, 1}, {-7, 1}, {100000, 3600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or(-1000));
    platform::fake::FakeRegistry settings;
    if (c.stored) {
      settings.openKey(platform::Hive::CurrentUser, base::kToolKey, true)
          ->writeNumber(monitor::kFullReadIntervalValue, *c.stored);
    }
    platform::fake::FakeProcessSource source;
    platform::Backend withSettings{source, settings, folders, clock,  fileSystem,
                                   files,  load,     windows, desktop};
    const monitor::Monitor monitor(withSettings);
    ASSERT_TRUE(source.fullReadInterval());
    EXPECT_EQ(*source.fullReadInterval(), std::chrono::seconds(c.expectedSeconds));
  }
}

// The listing's first pass: the window titles of the desktop, the shares of the interval since
// the population, and the rating, as the window would show them.
TEST_F(MonitorTest, TheFirstPassShowsTitlesAndTheSharesOfItsInterval) {
  add(0, "[System Process]");
  add(40, "editor", 100 * kSecond);
  add(41, "busy", 500 * kSecond);
  windows.setWindows({{40, true, "notes.txt - Editor"}});
  load.setMachine(1000 * kSecond, 2000 * kSecond, 4);
  monitor::Monitor monitor(backend);
  headless::startHeadless(monitor, false);
  // The interval: the loop goes on using a processor; the editor waits.
  processes.addCpuTime(41, 0, kSecond);
  load.setMachine(1003 * kSecond, 2004 * kSecond, 4);  // one of four processors busy
  monitor.readWindowTitles();
  monitor.refresh();
  EXPECT_TRUE(monitor.completeIntegrityCheck(std::chrono::steady_clock::now()));
  EXPECT_EQ(row(monitor, 40)->name, "notes.txt - Editor");
  EXPECT_EQ(row(monitor, 41)->name, "busy");
  EXPECT_DOUBLE_EQ(row(monitor, 41)->cpu, 25);
  EXPECT_DOUBLE_EQ(row(monitor, 40)->cpu, 0);
  EXPECT_DOUBLE_EQ(row(monitor, 0)->cpu, 75);
  EXPECT_TRUE(monitor.failures().current().empty());
}

// The listing waits for the integrity check to come to every row's final verdict, for as long as
// its bound allows; a verdict it did not reach says so.
TEST_F(MonitorTest, TheIntegrityCheckIsCompletedWithinItsBound) {
  platform::fake::FakeIntegritySource integrity;
  files.setIntegrity(&integrity);
  platform::ExecutableFacts packaged;
  packaged.inspected = true;
  packaged.packagesKnown = true;
  packaged.packageOwned = true;
  packaged.package = "big";
  integrity.setFacts("/usr/bin/big", packaged);
  // Three passes' budget: the pass compares a third, the wait the rest.
  integrity.setContent("/usr/bin/big", platform::ContentCheck::Differs,
                       3 * sampling::IntegrityCheck::kBytesPerPass);
  add(7, "big");
  {
    monitor::Monitor monitor(backend);
    EXPECT_FALSE(headless::sampleFirstPass(monitor, std::chrono::milliseconds(0),
                                           std::chrono::milliseconds(0)));
    EXPECT_TRUE(row(monitor, 7)->integrityPending);
    EXPECT_EQ(sampling::integrityText(row(monitor, 7)->integrity, true), "still being checked");
  }
  platform::fake::FakeIntegritySource again;
  files.setIntegrity(&again);
  again.setFacts("/usr/bin/big", packaged);
  again.setContent("/usr/bin/big", platform::ContentCheck::Differs,
                   3 * sampling::IntegrityCheck::kBytesPerPass);
  monitor::Monitor monitor(backend);
  EXPECT_TRUE(
      headless::sampleFirstPass(monitor, std::chrono::milliseconds(0), std::chrono::seconds(30)));
  EXPECT_FALSE(row(monitor, 7)->integrityPending);
  EXPECT_EQ(row(monitor, 7)->integrity, sampling::kFindingModified);
  files.setIntegrity(nullptr);
}

// The passes on the calling thread tell what failed, once per failure on standard error, and
// count it for the exporter.
TEST_F(MonitorTest, PassesTellTheirFailures) {
  add(1, "a");
  monitor::Monitor monitor(backend);
  headless::startHeadless(monitor, false);
  processes.setHook([](platform::fake::FakeCall call, std::uint32_t) {
    if (call == platform::fake::FakeCall::Snapshot) throw std::runtime_error("no process table");
  });
  std::ostringstream err;
  std::streambuf* const standardError = std::cerr.rdbuf(err.rdbuf());
  monitor.refresh();
  monitor.refresh();
  std::cerr.rdbuf(standardError);
  EXPECT_EQ(err.str(), "tasksmanager: refresh failed at the snapshot walk: no process table\n");
  EXPECT_EQ(monitor.failures().current(),
            (std::vector<PassFailure>{{PassStep::SnapshotWalk, "no process table", 1}}));
  EXPECT_EQ(monitor.failures().total(PassStep::SnapshotWalk), 2u);
  processes.setHook(nullptr);
  monitor.refresh();
  EXPECT_TRUE(monitor.failures().current().empty());
  EXPECT_EQ(monitor.rows().size(), 1u);
}

TEST_F(MonitorTest, TheBlockEnforcementEndsTheRowsOfBlockedNames) {
  add(5, "miner");
  add(6, "editor");
  monitor::Monitor monitor(backend);
  headless::startHeadless(monitor, true);
  monitor.lists().blockedNames = {"MINER"};
  const std::vector<knowledge::ListedProcess> ended = monitor.enforceBlockedNames();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].identity.processId, 5u);
  EXPECT_FALSE(processes.find(5));
  EXPECT_TRUE(processes.find(6));
}

}  // namespace

namespace {

// After a large drop of rows the monitor gives the freed memory back, and only then: a quarter
// of the peak at most, a thousand rows fewer at least, the peak counted since the last release.
TEST_F(MonitorTest, MemoryIsGivenBackAfterLargeDropsOnly) {
  const struct {
    const char* what;
    std::size_t rows;  // the rows there are when the pass ends
    bool released;
  } steps[] = {
      {"the first rows", 32000, false},
      {"a third went", 21000, false},
      {"down to a quarter of the peak", 8000, true},
      {"the peak is now the rows after the release", 2500, false},
      {"a quarter of the new peak", 1200, true},
      {"down to a quarter, but fewer than a thousand went", 250, false},
      {"up again", 6000, false},
      {"down to 50", 50, true},
      {"nothing went", 50, false},
  };
  monitor::Monitor monitor(backend);
  std::uint64_t releases = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    sampling::ProcessList& rows = monitor.rows();
    while (rows.size() < step.rows) rows.append(static_cast<std::uint32_t>(rows.size() + 100));
    std::size_t index = 0;
    const std::size_t extra = rows.size() - step.rows;
    rows.removeIf([&](const sampling::ProcessRecord&) { return index++ < extra; });
    ASSERT_EQ(rows.size(), step.rows);
    EXPECT_EQ(monitor.releaseMemoryAfterDrop(), step.released);
    if (step.released) ++releases;
    EXPECT_EQ(processes.memoryReleases(), releases);
  }
}

}  // namespace
