// SPDX-License-Identifier: MIT
#include "sampling/integrity_check.h"
#include "sampling/first_population.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/fake/fake_integrity_source.h"
#include "sampling/refresh_pass.h"
#include "sampling/row_sort.h"
#include "sampling_fixture.h"

namespace {

using platform::ContentCheck;
using platform::ExecutableFacts;

// The program-wide record as it was, with the texts of the shipped English file.
void installEnglishTexts() {
  // Starts from a copy of the installed environment, so that replacing it changes the texts and
  // keeps its other settings; an empty one serves when none is installed yet.
  auto vars = base::hasEnvironment()
                  ? std::make_unique<base::Environment>(base::currentEnvironment())
                  : std::make_unique<base::Environment>();
  std::ifstream in(std::string(TM_SOURCE_DIR) + "/languages/english.lng");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // On failure this returns from the helper alone, before the environment is replaced, and the
  // calling test goes on. The macro needs a function that returns void.
  ASSERT_FALSE(lines.empty());
  // Both lists get the same lines, so the strings expected below are English whichever list a text
  // is read from.
  vars->englishTexts = lines;
  vars->languageTexts = lines;
  base::installEnvironment(std::move(vars));
}

// The neutral start for the other builders: inspected, with a package database, but owned by no
// package. By itself it gives no finding.
ExecutableFacts inspected() {
  ExecutableFacts facts;
  facts.inspected = true;
  facts.packagesKnown = true;
  return facts;
}

// Package ownership is what makes a content difference count: the same difference on inspected()
// facts gives no finding.
ExecutableFacts packaged(const std::string& package) {
  ExecutableFacts facts = inspected();
  facts.packageOwned = true;
  facts.package = package;
  return facts;
}

// A file no package owns that shares its name with a packaged program at another path. This alone
// gives the impostor finding, as long as packagesKnown stays true.
ExecutableFacts namesake(const std::string& path, const std::string& package) {
  ExecutableFacts facts = inspected();
  facts.namesakePath = path;
  facts.namesakePackage = package;
  return facts;
}

// Takes the facts by value, so the change is made to a copy and a table row can state one
// deviation from a builder's result in place.
template <typename Fn>
ExecutableFacts with(ExecutableFacts facts, Fn&& change) {
  change(facts);
  return facts;
}

// Findings are bits that can be joined, as deleted with an unreadable root. Some facts silence
// others: an anonymous memory file is reported for its place only, even when it is marked deleted
// or has a namesake. Deletion counts without an inspection, while a content difference counts only
// for a packaged file.
TEST(IntegrityFindings, FollowTheRules) {
  using sampling::kFindingDeleted;
  using sampling::kFindingImpostor;
  using sampling::kFindingModified;
  using sampling::kFindingUnusualPlace;
  struct Case {
    const char* what;
    ExecutableFacts facts;
    // Kept apart from the facts because it is the result of comparing the content, which the check
    // may finish in a later pass.
    bool contentDiffers;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"a packaged program", packaged("bash"), false, 0},
      {"nothing inspected", ExecutableFacts{}, true, 0},
      {"deleted, not inspected", with(ExecutableFacts{}, [](auto& f) { f.deleted = true; }), false,
       kFindingDeleted},
      {"deleted packaged program", with(packaged("bash"), [](auto& f) { f.deleted = true; }), false,
       kFindingDeleted},
      {"in a temporary folder", with(packaged("x"), [](auto& f) { f.unusualFolder = "/tmp"; }),
       false, kFindingUnusualPlace},
      {"anonymous memory file", with(inspected(), [](auto& f) { f.anonymousMemory = true; }), false,
       kFindingUnusualPlace},
      // The system marks every anonymous memory file deleted: it never had a file to lose.
      {"anonymous memory file, marked deleted",
       with(inspected(),
            [](auto& f) {
              f.anonymousMemory = true;
              f.deleted = true;
            }),
       false, kFindingUnusualPlace},
      {"named like a protected packaged program", namesake("/usr/bin/sudo", "sudo"), false,
       kFindingImpostor},
      {"a program of its own name (or of an ordinary one's)", inspected(), false, 0},
      {"no package database: nobody's namesake",
       with(namesake("/usr/bin/sudo", "sudo"), [](auto& f) { f.packagesKnown = false; }), false, 0},
      {"anonymous memory file with a namesake",
       with(namesake("/usr/bin/sudo", "sudo"), [](auto& f) { f.anonymousMemory = true; }), false,
       kFindingUnusualPlace},
      {"changed content", packaged("bash"), true, kFindingModified},
      {"changed content, but not packaged", inspected(), true, 0},
      {"a container's root that cannot be read",
       with(ExecutableFacts{}, [](auto& f) { f.rootUnreadable = true; }), true,
       sampling::kFindingUnreadableRoot},
      {"deleted, in a container's root that cannot be read",
       with(ExecutableFacts{}, [](auto& f) { f.rootUnreadable = f.deleted = true; }), false,
       kFindingDeleted | sampling::kFindingUnreadableRoot},
      {"copy of sleep as /tmp/x/sudo",
       with(namesake("/usr/bin/sudo", "sudo"), [](auto& f) { f.unusualFolder = "/tmp"; }), false,
       kFindingUnusualPlace | kFindingImpostor},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sampling::integrityFindings(c.facts, c.contentDiffers), c.expected) << c.what;
  }
}

// The order of the words is fixed and does not follow the order of the flags in the expression:
// impostor | unusual place still reads "unusual place, impostor". Unknown bits add no text and no
// stray comma.
TEST(IntegrityText, NamesTheFindingsInOrder) {
  installEnglishTexts();
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, ""},
      {sampling::kFindingModified, "modified"},
      {sampling::kFindingImpostor | sampling::kFindingUnusualPlace, "unusual place, impostor"},
      {0xF, "deleted, unusual place, impostor, modified"},
      {sampling::kFindingUnreadableRoot, "in a container whose files cannot be read"},
      {sampling::kFindingDeleted | sampling::kFindingUnreadableRoot,
       "deleted, in a container whose files cannot be read"},
      {0x20, ""},  // a bit no finding has
  };
  for (const auto& [findings, expected] : cases) {
    EXPECT_EQ(sampling::integrityText(findings), expected) << findings;
  }
}

// Each reason is the finding's name, a dash (the three escaped UTF-8 bytes) and an explanation;
// several are joined by "; ". Some checks compare only the start of the text, by asking that
// find() returns 0, so that the rest of the wording may change.
TEST(IntegrityReason, SaysWhyForEachFinding) {
  installEnglishTexts();
  ExecutableFacts facts = namesake("/usr/bin/bash", "bash");
  facts.unusualFolder = "/tmp";
  // The facts also hold an unusual folder, but only the finding asked for is explained.
  EXPECT_EQ(sampling::integrityReason(sampling::kFindingImpostor, facts, "/tmp/x/bash"),
            "impostor \xE2\x80\x94 named like /usr/bin/bash of package bash, but it runs from "
            "/tmp/x/bash");
  const std::string both = sampling::integrityReason(
      sampling::kFindingUnusualPlace | sampling::kFindingImpostor, facts, "/tmp/x/bash");
  EXPECT_EQ(both.find("unusual place \xE2\x80\x94 it runs from /tmp,"), 0u) << both;
  EXPECT_NE(both.find("; impostor \xE2\x80\x94 "), std::string::npos) << both;
  EXPECT_EQ(sampling::integrityReason(sampling::kFindingModified, packaged("coreutils"),
                                      "/usr/bin/sleep"),
            "modified \xE2\x80\x94 its content no longer matches the checksum of package "
            "coreutils");
  // The flags decide, not the facts: with no finding set the reason is empty, although these facts
  // would support two.
  EXPECT_EQ(sampling::integrityReason(0, facts, "/tmp/x/bash"), "");
  ExecutableFacts unreadable;
  unreadable.rootUnreadable = true;
  EXPECT_EQ(sampling::integrityReason(sampling::kFindingUnreadableRoot, unreadable, "/usr/sbin/x")
                .find("in a container whose files cannot be read \xE2\x80\x94 it runs in a "
                      "container or sandbox whose files this user may not read"),
            0u);
}

// Connects the fake integrity source to the fixture's file source, so that real refresh passes
// fill the rows' integrity fields. The texts are installed in the constructor, because the reasons
// stored in the rows are built from them.
class IntegrityCheckTest : public ::testing::Test, public testsupport::SamplingFixture {
 protected:
  IntegrityCheckTest() {
    installEnglishTexts();
    files.setIntegrity(&integrity);
    services.rate = [](const std::string& path) { return path == "/miner" ? 100 : -1; };
  }
  // Makes a new RefreshPass over the same services each time. What has to last from one pass to
  // the next, such as a half-read file, therefore cannot live in the pass object.
  void pass() {
    std::atomic<bool> stop{false};
    sampling::RefreshPass(services).run(stop);
  }
  platform::fake::FakeIntegritySource integrity;
};

TEST_F(IntegrityCheckTest, ThePassFlagsTheRowsAndSaysWhy) {
  add(10, "bash");
  add(11, "sleep");
  add(12, "miner");
  // Facts are set by path, and the row of process 10 runs from /usr/bin/bash. The namesake at
  // /bin/bash is a different path, which makes it an impostor.
  integrity.setFacts("/usr/bin/bash", namesake("/bin/bash", "bash"));
  integrity.setFacts("/usr/bin/sleep", packaged("coreutils"));
  integrity.setFacts("/usr/bin/miner", inspected());
  pass();
  EXPECT_EQ(row(10)->integrity, sampling::kFindingImpostor);
  EXPECT_EQ(row(10)->integrityReason,
            "impostor \xE2\x80\x94 named like /bin/bash of package bash, but it runs from "
            "/usr/bin/bash");
  EXPECT_EQ(row(11)->integrity, 0u);
  EXPECT_EQ(row(11)->integrityReason, "");
  // A rated name alone (the process database knows "miner") is no impostor: only the names of
  // protected packaged programs are, and the platform tells which those are.
  EXPECT_EQ(row(12)->integrity, 0u);
}

TEST_F(IntegrityCheckTest, AFileDeletedWhileItRunsIsSeenWithinTenPasses) {
  add(20, "daemon");
  integrity.setFacts("/usr/bin/daemon", packaged("daemon"));
  pass();
  EXPECT_EQ(row(20)->integrity, 0u);
  // Deletion is set by process id, unlike the facts, which go by path: another process may run a
  // new file under the same name.
  integrity.setDeleted(20, true);
  int passes = 0;
  // The limit ends the loop when the deletion is never noticed, so the check below fails instead
  // of the test hanging.
  while (row(20)->integrity == 0 && passes < sampling::IntegrityCheck::kDeletedEvery) {
    pass();
    ++passes;
  }
  EXPECT_EQ(row(20)->integrity, sampling::kFindingDeleted);
  // A process met after the deletion has it in its first facts.
  add(21, "daemon");
  // Set before the process's first pass, so one pass is enough and the wait for the periodic look
  // does not apply.
  integrity.setDeleted(21, true);
  pass();
  EXPECT_EQ(row(21)->integrity, sampling::kFindingDeleted);
  EXPECT_NE(row(20)->integrityReason.find("deleted or replaced"), std::string::npos);
}

// The population's rows say that their verdict is still to come, through a first pass that leaves
// the check to the next one; that pass comes to it.
TEST_F(IntegrityCheckTest, TheFirstPassAfterThePopulationLeavesTheCheckToTheNext) {
  add(10, "bash");
  integrity.setFacts("/usr/bin/bash", namesake("/bin/bash", "bash"));
  std::atomic<bool> stop{false};
  sampling::runFirstPopulation(services, stop);
  // Stops here if the row is missing, as the lines below follow the pointer.
  ASSERT_NE(row(10), nullptr);
  EXPECT_TRUE(row(10)->integrityPending);
  sampling::RefreshPass first(services);
  // Has to be called before run(). It holds for this pass object only: pass() below makes a new
  // one, which does the check.
  first.leaveIntegrityToNextPass();
  first.run(stop);
  EXPECT_TRUE(row(10)->integrityPending);
  // Zero here means no verdict yet, not that nothing was found; integrityPending tells the two
  // apart.
  EXPECT_EQ(row(10)->integrity, 0u);
  pass();
  EXPECT_FALSE(row(10)->integrityPending);
  EXPECT_EQ(row(10)->integrity, sampling::kFindingImpostor);
}

// A pass compares up to 32 MiB. The first one spends 1 MiB on the small file and 31 on the big
// one, which leaves 9 of its 40 MiB for the second pass.
TEST_F(IntegrityCheckTest, ContentIsComparedAtABoundedRateAndOncePerFile) {
  constexpr std::uint64_t kMiB = 1u << 20;
  add(30, "big");
  add(31, "small");
  add(32, "small");  // a second process of the same file
  integrity.setFacts("/usr/bin/big", packaged("big"));
  integrity.setFacts("/usr/bin/small", packaged("small"));
  integrity.setContent("/usr/bin/big", ContentCheck::Differs, 40 * kMiB);
  integrity.setContent("/usr/bin/small", ContentCheck::Differs, 1 * kMiB);
  pass();
  // The small file comes first, although its row comes after the big one's: its verdict is
  // final at once, for both of its processes. What is left of the 32 MiB goes to the big file,
  // which is not finished: no verdict for it yet, and it says so.
  EXPECT_EQ(row(31)->integrity, sampling::kFindingModified);
  EXPECT_EQ(row(32)->integrity, sampling::kFindingModified);
  EXPECT_FALSE(row(31)->integrityPending);
  EXPECT_EQ(row(30)->integrity, 0u);
  EXPECT_TRUE(row(30)->integrityPending);
  // Counts finished comparisons: the small file counts once for its two processes, and the
  // half-read big file does not count yet.
  EXPECT_EQ(integrity.contentReads(), 1);
  pass();
  EXPECT_EQ(row(30)->integrity, sampling::kFindingModified);
  EXPECT_FALSE(row(30)->integrityPending);
  EXPECT_EQ(integrity.contentReads(), 2);
  // Nothing is left to compare, so the third pass keeps the verdicts and the count stays at 2.
  pass();
  EXPECT_EQ(integrity.contentReads(), 2);
}

TEST_F(IntegrityCheckTest, OneLargeProgramDoesNotHoldBackTheOthers) {
  constexpr std::uint64_t kMiB = 1u << 20;
  // A 94 MiB program first in the list, then ten small ones: all small ones are final after the
  // first pass.
  add(50, "node");
  integrity.setFacts("/usr/bin/node", packaged("nodejs"));
  // The contents match, so integrity would be 0 before and after the comparison; the test has to
  // watch integrityPending instead.
  integrity.setContent("/usr/bin/node", ContentCheck::Matches, 94 * kMiB);
  for (std::uint32_t i = 0; i < 10; ++i) {
    const std::string name = "tool" + std::to_string(i);
    add(51 + i, name);
    integrity.setFacts("/usr/bin/" + name, packaged(name));
    integrity.setContent("/usr/bin/" + name, ContentCheck::Matches, 2 * kMiB);
  }
  pass();
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_FALSE(row(51 + i)->integrityPending) << i;
  EXPECT_TRUE(row(50)->integrityPending);
  // Starts at 1 for the pass made above. The large file has 12, 44 and 76 MiB behind it after
  // three passes, and the fourth reads the last 18.
  int passes = 1;
  while (row(50)->integrityPending && passes < 10) {
    pass();
    ++passes;
  }
  EXPECT_FALSE(row(50)->integrityPending);
  EXPECT_EQ(passes, 4);  // 12 MiB in the first pass, then 32 MiB a pass: 94 MiB in four
}

// With a budget for one file and two rows, the row on screen is compared first, though its
// file is the larger; without the hint, the smaller one goes first.
TEST_F(IntegrityCheckTest, TheRowsOnScreenAreComparedFirst) {
  constexpr std::uint64_t kMiB = 1u << 20;
  struct Case {
    const char* what;
    bool largerVisible;
    bool smallerVisible;
    bool largerPending;  // after the first pass
    bool smallerPending;
  };
  // The files have 30 and 20 MiB: either fits into the 32 MiB of a pass, both do not. Whichever
  // goes first is final, and the 2 or 12 MiB left cannot finish the other. With both on screen,
  // size decides again.
  const std::vector<Case> cases = {
      {"no row on screen", false, false, true, false},
      {"the larger on screen", true, false, false, true},
      {"the smaller on screen", false, true, true, false},
      {"both on screen", true, true, true, false},
  };
  // Ids go on from case to case, and the names are built from them, so no case meets a path that
  // an earlier one has compared.
  std::uint32_t id = 70;
  for (const Case& c : cases) {
    const std::uint32_t larger = id++;
    const std::uint32_t smaller = id++;
    const std::string largerName = "large" + std::to_string(larger);
    const std::string smallerName = "small" + std::to_string(smaller);
    // The rows have to exist before the hint can be given, since it needs their creation times.
    // Without a check this pass makes them and spends nothing on content.
    services.integrity = nullptr;  // the rows first, without a check
    add(smaller, smallerName);     // first in the list, too
    add(larger, largerName);
    integrity.setFacts("/usr/bin/" + largerName, packaged("large"));
    integrity.setFacts("/usr/bin/" + smallerName, packaged("small"));
    integrity.setContent("/usr/bin/" + largerName, ContentCheck::Matches, 30 * kMiB);
    integrity.setContent("/usr/bin/" + smallerName, ContentCheck::Matches, 20 * kMiB);
    pass();
    // A new check has no progress and no hint from the case before, so the next pass starts with
    // its full budget.
    services.integrity = std::make_shared<sampling::IntegrityCheck>();
    std::vector<platform::ProcessIdentity> onScreen;
    // A row is named by process id and creation time together, as the system may give an id to a
    // new process later.
    if (c.largerVisible) onScreen.push_back({larger, row(larger)->creationTime});
    if (c.smallerVisible) onScreen.push_back({smaller, row(smaller)->creationTime});
    onScreen.push_back({9999, 1});  // a row that is not in the list is ignored
    // Has to come before the pass, which chooses the order of the files by it.
    services.integrity->setVisibleRows(onScreen);
    pass();
    EXPECT_EQ(row(larger)->integrityPending, c.largerPending) << c.what;
    EXPECT_EQ(row(smaller)->integrityPending, c.smallerPending) << c.what;
    processes.exit(larger);
    processes.exit(smaller);
    // The rows of the ended processes are removed by a pass without a check, so the next case
    // starts with its own two files only.
    services.integrity = nullptr;
    pass();
    EXPECT_EQ(row(larger), nullptr);
  }
}

TEST_F(IntegrityCheckTest, NoFactsNoFindings) {
  // Takes the source away, so the facts set below, which would make an impostor, never reach the
  // pass. It still has to run to its end and leave the row without a finding.
  files.setIntegrity(nullptr);
  add(40, "bash");
  integrity.setFacts("/usr/bin/bash", namesake("/bin/bash", "bash"));
  pass();
  EXPECT_EQ(row(40)->integrity, 0u);
}

// A positive result means that the first row ranks higher. The flagged row has rating 0 and still
// beats rating 100, so the finding is compared before the rating.
TEST(IntegritySort, AFlaggedRowRanksAboveEveryRatedOne) {
  sampling::ProcessRecord dangerous;
  dangerous.rating = 100;
  sampling::ProcessRecord flagged;
  flagged.rating = 0;
  flagged.integrity = sampling::kFindingImpostor;
  sampling::ProcessRecord unrated;
  unrated.rating = -1;
  EXPECT_GT(sampling::compareRows(flagged, dangerous, sampling::kColumnRating), 0);
  EXPECT_LT(sampling::compareRows(unrated, flagged, sampling::kColumnRating), 0);
  // A row compared with itself has to give 0; a flag that won outright on either side would break
  // the order a sort relies on.
  EXPECT_EQ(sampling::compareRows(flagged, flagged, sampling::kColumnRating), 0);
}

}  // namespace
