// SPDX-License-Identifier: MIT
#include "knowledge/block_list.h"

#include <gtest/gtest.h>

#include "knowledge/blocked_names.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"

namespace {

using knowledge::ListedProcess;
using platform::ProcessActionResult;
using platform::TerminateMode;
using platform::fake::CriticalRule;
using platform::fake::FakeAction;
using platform::fake::FakeProcess;
using platform::fake::FakeProcessSource;

constexpr std::uint64_t kStarted = 133500000000000000ull;

FakeProcess Process(std::uint32_t id, const std::string& exe, bool accessible = true,
                    bool critical = false) {
  FakeProcess p;
  p.processId = id;
  p.exeFile = exe;
  p.creationTime = kStarted + id;
  p.accessible = accessible;
  p.critical = critical;
  return p;
}

ListedProcess Listed(const FakeProcess& p) { return {p.identity(), p.exeFile}; }

FakeAction ended(const FakeProcess& p) {
  return {FakeAction::Kind::Terminate, p.processId, p.creationTime, std::nullopt,
          TerminateMode::Immediate};
}

// Loading only reads: a store without a block list keeps none afterwards; a save makes it.
TEST(BlockList, LoadingTheStoredNamesCreatesNoKey) {
  platform::fake::FakeRegistry registry;
  knowledge::SharedNameLists lists;
  knowledge::loadBlockedNames(lists, registry);
  EXPECT_TRUE(lists.blockedNames.empty());
  EXPECT_EQ(registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false), nullptr);
  EXPECT_EQ(registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedParentKey, false),
            nullptr);

  lists.blockedNames = {"miner.exe"};
  knowledge::writeBlockedNames(lists, registry);
  knowledge::SharedNameLists stored;
  knowledge::loadBlockedNames(stored, registry);
  EXPECT_EQ(stored.blockedNames, std::vector<std::string>{"miner.exe"});
}

TEST(BlockList, BlockedNamesMatchWholeNamesWithoutAsciiCase) {
  knowledge::SharedNameLists lists;
  lists.blockedNames = {"XMRig.exe", "Ärger"};
  struct Case {
    const char* exeName;
    bool blocked;
  } cases[] = {
      {"xmrig.exe", true},
      {"XMRIG.EXE", true},
      {"xmrig", false},
      {"xmrig.exe.bak", false},
      {"my-xmrig.exe", false},
      {"Ärger", true},
      // Only ASCII letters fold: "Ä" and "ä" are different bytes.
      {"ärger", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(knowledge::isBlocked(lists, c.exeName), c.blocked) << c.exeName;
}

TEST(BlockList, BlockingKeepsDuplicates) {
  knowledge::SharedNameLists lists;
  for (const char* name : {"tool", "tool", "Xorg"}) knowledge::blockName(lists, name);
  EXPECT_EQ(lists.blockedNames, (std::vector<std::string>{"tool", "tool", "Xorg"}));
  EXPECT_EQ(knowledge::questionSubject("Editor", "gedit"), "Editor (gedit)");
}

// One step over a list as a pass left it: the blocked names are ended at once in list order
// through their identities; critical processes (the real Xorg, where a copy of it was blocked),
// other names, reused ids and refusals are passed over.
TEST(BlockList, EnforcementEndsOnlyBlockedNamesOfTheListedIdentities) {
  FakeProcessSource source;
  const FakeProcess miner = Process(10, "miner");
  const FakeProcess upper = Process(11, "MINER");
  const FakeProcess critical = Process(12, "Xorg", true, /*critical=*/true);
  const FakeProcess other = Process(13, "bash");
  const FakeProcess refused = Process(14, "miner", /*accessible=*/false);
  const FakeProcess recycled = Process(15, "miner");
  const FakeProcess last = Process(16, "miner");
  for (const FakeProcess& p : {miner, upper, critical, other, refused, recycled, last})
    source.add(p);
  // The row of 15 was read before its process ended and the id came back for another one.
  FakeProcess successor = Process(15, "miner");
  successor.creationTime = recycled.creationTime + 1;
  source.reuseId(15, successor);

  knowledge::SharedNameLists lists;
  lists.blockedNames = {"Miner", "xorg"};
  const std::vector<ListedProcess> listed = {Listed(miner), Listed(upper),   Listed(critical),
                                             Listed(other), Listed(refused), Listed(recycled),
                                             Listed(last)};
  knowledge::enforceBlockedNames(lists, listed, source);

  EXPECT_EQ(source.actions(), (std::vector<FakeAction>{ended(miner), ended(upper), ended(last)}));
  for (std::uint32_t alive : {12u, 13u, 14u}) EXPECT_TRUE(source.find(alive)) << alive;
  ASSERT_TRUE(source.find(15));
  EXPECT_EQ(source.find(15)->creationTime, successor.creationTime);

  lists.blockedNames.clear();
  source.clearActions();
  knowledge::enforceBlockedNames(lists, {Listed(other)}, source);
  EXPECT_TRUE(source.actions().empty());
}

// The backend decides what is critical: on Linux by what a process is, so that a program called
// "lsass.exe" is ended; on Windows by the eight names.
TEST(BlockList, EndProcessSparesCriticalProcessesAndReusedIds) {
  struct Case {
    const char* exeName;
    CriticalRule rule;
    bool critical;
    bool reused;
    std::optional<ProcessActionResult> result;
  } cases[] = {
      {"editor", CriticalRule::Scripted, false, false, ProcessActionResult::Done},
      {"editor", CriticalRule::Scripted, false, true, ProcessActionResult::Replaced},
      {"Xorg", CriticalRule::Scripted, true, false, std::nullopt},
      {"lsass.exe", CriticalRule::Scripted, false, false, ProcessActionResult::Done},
      {"[System Process]", CriticalRule::WindowsNames, false, false, std::nullopt},
      {"LSASS.EXE", CriticalRule::WindowsNames, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const TerminateMode mode : {TerminateMode::Gentle, TerminateMode::Immediate}) {
      SCOPED_TRACE(c.exeName);
      FakeProcessSource source;
      source.setCriticalRule(c.rule);
      const FakeProcess listed = Process(20, c.exeName, true, c.critical);
      source.add(listed);
      if (c.reused) {
        FakeProcess successor = listed;
        successor.creationTime += 5;
        source.reuseId(20, successor);
      }
      EXPECT_EQ(knowledge::endListedProcess(Listed(listed), source, mode), c.result);
      EXPECT_EQ(source.find(20).has_value(), c.result != ProcessActionResult::Done);
      if (c.result == ProcessActionResult::Done) {
        ASSERT_EQ(source.actions().size(), 1u);
        EXPECT_EQ(source.actions()[0].mode, mode);
      }
    }
  }
}

}  // namespace
