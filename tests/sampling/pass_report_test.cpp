// SPDX-License-Identifier: MIT
// What a pass (and the first population) tells of the steps that failed, and what it still does
// after them.
#include "sampling/pass_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>

#include "platform/fake/fake_integrity_source.h"
#include "sampling/first_population.h"
#include "sampling/integrity_check.h"
#include "sampling/refresh_pass.h"
#include "sampling_fixture.h"

namespace {

using platform::fake::FakeCall;
using sampling::PassFailure;
using sampling::PassReport;
using sampling::PassStep;
using testsupport::kSecond;

TEST(PassReport, CountsAStepOnceWithItsFirstMessage) {
  PassReport report;
  EXPECT_FALSE(report.failed());
  report.add(PassStep::EntryUpdate, "no access to 7");
  report.add(PassStep::ShareStep, "no counters");
  report.add(PassStep::EntryUpdate, "no access to 9");
  PassReport later;
  later.add(PassStep::EntryUpdate, "no access to 11");
  later.add(PassStep::IntegrityCheck, "gone");
  report.merge(later);
  EXPECT_TRUE(report.failed());
  EXPECT_EQ(report.failures(),
            (std::vector<PassFailure>{{PassStep::EntryUpdate, "no access to 7", 3},
                                      {PassStep::ShareStep, "no counters", 1},
                                      {PassStep::IntegrityCheck, "gone", 1}}));
  EXPECT_EQ(sampling::failureText(report.failures()[0]),
            "an entry's update: no access to 7 (3 times)");
  EXPECT_EQ(sampling::failureText(report.failures()[1]), "the share step: no counters");
}

TEST(PassReport, EveryStepHasItsOwnKey) {
  std::set<std::string_view> keys;
  for (const PassStep step : sampling::kPassSteps) keys.insert(sampling::passStepKey(step));
  EXPECT_EQ(keys, (std::set<std::string_view>{"mark_unseen", "snapshot_walk", "entry_update",
                                              "share_step", "delete_unseen", "integrity_check",
                                              "worker_start"}));
}

// A hand-over queue of the test's thread of which one hand-over throws, as a user interface
// that is going away would.
class FailingDispatcher final : public platform::UiDispatcher {
 public:
  explicit FailingDispatcher(platform::UiDispatcher& inner) : inner_(inner) {}
  /// The `n`-th hand-over from now (1: the next one) throws.
  void failAfter(int n) { failAt_ = calls_ + n; }
  void runOnUi(std::function<void()> fn) override {
    if (++calls_ == failAt_) throw std::runtime_error("the window is closing");
    inner_.runOnUi(std::move(fn));
  }
  void runPending() override { inner_.runPending(); }
  void waitAndRunPending(int timeoutMs) override { inner_.waitAndRunPending(timeoutMs); }

 private:
  platform::UiDispatcher& inner_;
  int calls_ = 0;
  int failAt_ = 0;
};

// Facts that cannot be had for one program.
class FailingIntegrity final : public platform::IntegritySource {
 public:
  platform::ExecutableFacts executableFacts(std::uint32_t, const std::string& exePath) override {
    if (exePath == "/usr/bin/broken") throw std::runtime_error("cannot read " + exePath);
    return {};
  }
  bool processFileDeleted(std::uint32_t) override { return false; }
  platform::ContentCheck checkContent(std::uint32_t, const std::string&, std::uint64_t&) override {
    return platform::ContentCheck::NotApplicable;
  }
};

PassReport pass(sampling::SamplingServices& services) {
  std::atomic<bool> stop{false};
  return sampling::RefreshPass(services).run(stop);
}

// A fixture whose hand-overs may fail.
struct FailingFixture : testsupport::SamplingFixture {
  FailingDispatcher dispatcher{queue};
  FailingIntegrity facts;
  sampling::SamplingServices failing{processes, files,   clock,         dispatcher,      rows,
                                     titles,    sampler, services.rate, services.syntax, {}};
};

// Each step that fails is told with its message and count; the steps after it still run (the
// row of a process that ended goes, unless marking or deleting the rows is what failed).
TEST(PassFailures, EachFailingStepIsReportedAndThePassGoesOn) {
  struct Case {
    const char* what;
    std::function<void(FailingFixture&)> arrange;  // before the pass that fails
    PassFailure expected;
    bool endedRowGoes;
    bool liveRowStays;
  };
  const Case cases[] = {
      {"marking unseen",
       [](FailingFixture& f) { f.dispatcher.failAfter(1); },
       {PassStep::MarkUnseen, "the window is closing", 1},
       false,
       true},
      {"the snapshot",
       [](FailingFixture& f) {
         f.processes.setHook([](FakeCall call, std::uint32_t) {
           if (call == FakeCall::Snapshot) throw std::runtime_error("no process table");
         });
       },
       {PassStep::SnapshotWalk, "no process table", 1},
       true,
       false},
      {"two entries",
       [](FailingFixture& f) {
         f.failing.optionalReads->wantAll();
         f.processes.setHook([](FakeCall call, std::uint32_t id) {
           if (call == FakeCall::Status && id >= 20) {
             throw std::runtime_error("status of " + std::to_string(id));
           }
         });
       },
       {PassStep::EntryUpdate, "status of 20", 2},
       true,
       true},
      {"the machine's counters",
       [](FailingFixture& f) { f.load.setMissing(); },
       {PassStep::ShareStep, "Unable to locate the \"Processor\" performance object", 1},
       true,
       true},
      {"deleting the rows",
       [](FailingFixture& f) { f.dispatcher.failAfter(2); },
       {PassStep::DeleteUnseen, "the window is closing", 1},
       false,
       true},
      {"one process's facts",
       [](FailingFixture& f) { f.files.setIntegrity(&f.facts); },
       {PassStep::IntegrityCheck, "cannot read /usr/bin/broken", 1},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingFixture f;
    f.add(10, "steady");
    f.add(11, "ends");
    f.add(20, "broken");
    f.add(21, "other");
    EXPECT_FALSE(pass(f.failing).failed());
    f.processes.exit(11);
    c.arrange(f);
    EXPECT_EQ(pass(f.failing).failures(), std::vector<PassFailure>{c.expected});
    EXPECT_EQ(f.row(11) == nullptr, c.endedRowGoes);
    // A failed snapshot visits no row: every row goes, as at a stopped pass.
    EXPECT_EQ(f.row(10) != nullptr, c.liveRowStays);
    // The next pass that goes through says nothing, and does what the failed one left.
    f.processes.setHook(nullptr);
    f.load.setMachine(0, 0);
    f.files.setIntegrity(nullptr);
    EXPECT_FALSE(pass(f.failing).failed());
    EXPECT_EQ(f.row(11), nullptr);
    EXPECT_NE(f.row(21), nullptr);
  }
}

class PassFailureTest : public ::testing::Test, public testsupport::SamplingFixture {};

TEST_F(PassFailureTest, TheFirstPopulationTellsWhatItCouldNotDo) {
  add(1, "a");
  add(2, "b");
  std::atomic<bool> stop{false};
  processes.setHook([](FakeCall call, std::uint32_t id) {
    if (call == FakeCall::commandLine && id == 2) throw std::runtime_error("no arguments");
  });
  load.setMissing();
  const PassReport report = sampling::runFirstPopulation(services, stop);
  EXPECT_EQ(report.failures(),
            (std::vector<PassFailure>{
                {PassStep::ShareStep, "Unable to locate the \"Processor\" performance object", 1},
                {PassStep::EntryUpdate, "no arguments", 1}}));
  EXPECT_EQ(rows.size(), 1u);  // the rows before the failing entry; the next pass makes the rest

  rows.clear();
  processes.setHook([](FakeCall call, std::uint32_t) {
    if (call == FakeCall::Snapshot) throw std::runtime_error("no process table");
  });
  load.setMachine(0, 0);
  EXPECT_EQ(sampling::runFirstPopulation(services, stop).failures(),
            (std::vector<PassFailure>{{PassStep::SnapshotWalk, "no process table", 1}}));
}

// The first population takes the machine's counters and each process's processor time, so that
// the first pass shows the shares of its own interval, not since the system or the process
// started.
TEST_F(PassFailureTest, TheFirstPassAfterThePopulationMeasuresItsInterval) {
  add(0, "[System Process]");
  add(8, "tool", 70 * kSecond);  // busy long before the tool started
  load.setMachine(900 * kSecond, 1000 * kSecond, 2);
  std::atomic<bool> stop{false};
  EXPECT_FALSE(sampling::runFirstPopulation(services, stop).failed());
  processes.addCpuTime(8, 0, kSecond / 2);
  load.setMachine(901 * kSecond, 1002 * kSecond, 2);  // half of two processors busy
  EXPECT_FALSE(pass(services).failed());
  EXPECT_DOUBLE_EQ(rows.read().machineLoad(), 50);
  EXPECT_DOUBLE_EQ(row(8)->cpu, 25);  // half a second of two
  EXPECT_DOUBLE_EQ(row(0)->cpu, 50);  // the idle share of the interval
  EXPECT_DOUBLE_EQ(row(8)->lastCpuTime, 70.5 * kSecond);
}

// The program-wide record with the texts of the shipped English file.
void installEnglishTexts() {
  auto vars = base::hasEnvironment()
                  ? std::make_unique<base::Environment>(base::currentEnvironment())
                  : std::make_unique<base::Environment>();
  std::ifstream in(std::string(TM_SOURCE_DIR) + "/languages/english.lng");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  vars->englishTexts = lines;
  vars->languageTexts = lines;
  base::installEnvironment(std::move(vars));
}

// A verdict still to come is said, never shown as a clean one; the check says when every row has
// its final verdict.
TEST_F(PassFailureTest, AVerdictStillToComeIsPendingUntilTheCheckIsComplete) {
  installEnglishTexts();
  platform::fake::FakeIntegritySource facts;
  files.setIntegrity(&facts);
  platform::ExecutableFacts packaged;
  packaged.inspected = true;
  packaged.packagesKnown = true;
  packaged.packageOwned = true;
  packaged.package = "big";
  facts.setFacts("/usr/bin/big", packaged);
  facts.setContent("/usr/bin/big", platform::ContentCheck::Differs,
                   sampling::IntegrityCheck::kBytesPerPass * 2);
  platform::ExecutableFacts temporary;
  temporary.inspected = true;
  temporary.unusualFolder = "/tmp";
  facts.setFacts("/usr/bin/odd", temporary);
  add(1, "big");
  add(2, "odd");
  EXPECT_FALSE(services.integrity->complete());
  EXPECT_FALSE(pass(services).failed());
  EXPECT_FALSE(services.integrity->complete());
  EXPECT_TRUE(row(1)->integrityPending);
  EXPECT_EQ(row(1)->integrity, 0u);
  EXPECT_EQ(sampling::integrityText(row(1)->integrity, row(1)->integrityPending),
            "still being checked");
  EXPECT_FALSE(row(2)->integrityPending);
  EXPECT_EQ(sampling::integrityText(row(2)->integrity, row(2)->integrityPending), "unusual place");
  EXPECT_EQ(sampling::integrityText(sampling::kFindingDeleted, true),
            "deleted, still being checked");

  std::atomic<bool> stop{false};
  PassReport report;
  // The pass's step compared half the file; the next step compares the rest.
  services.integrity->run(services, stop, report);
  EXPECT_TRUE(services.integrity->complete());
  EXPECT_FALSE(report.failed());
  EXPECT_FALSE(row(1)->integrityPending);
  EXPECT_EQ(sampling::integrityText(row(1)->integrity, row(1)->integrityPending), "modified");
  files.setIntegrity(nullptr);
}

}  // namespace
