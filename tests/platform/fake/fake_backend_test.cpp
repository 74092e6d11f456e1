// SPDX-License-Identifier: MIT
#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_process_source.h"

namespace platform::fake {
namespace {

// ---------------------------------------------------------------------------------------------
// FakeProcessSource

FakeProcess process(std::uint32_t id, std::string name, std::uint64_t created) {
  // Thread count and priority base keep the defaults of FakeProcess, which show up as 1 and 8 in
  // the tables expected below. A test changes the returned value before adding it when it needs
  // something else.
  FakeProcess p;
  p.processId = id;
  p.parentProcessId = 1;
  p.exeFile = name;
  p.executablePath = "/usr/bin/" + name;
  p.commandLine = "/usr/bin/" + name + " --flag";
  p.creationTime = created;
  // The times are the base that later additions count from: 5 more of kernel time gives 35, 8 more
  // of user time gives 78.
  p.kernelTime = 30;
  p.userTime = 70;
  // Must not be zero: a handle whose process left reports a working set of 0, and the hook test
  // tells the two apart by that.
  p.workingSet = 4096;
  p.modules = {{"/usr/bin/" + name, 0x1000, 0x2000, false}};
  return p;
}

using EntryFields =
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::string>;

// The order matters to callers that index the tuple: the priority base is field 3, which the
// action test rewrites with std::get. The state is not among the fields, so a change of state
// alone does not show in a comparison of tables.
EntryFields fields(const ProcessEntry& e) {
  return {e.processId, e.threadCount, e.parentProcessId, e.priorityBase, e.exeFile};
}

// Keeps the order of the snapshot, so comparing two tables checks the order of the rows too. The
// snapshot is expected to succeed; a test of a failing one asks the source directly.
std::vector<EntryFields> table(FakeProcessSource& source) {
  std::vector<EntryFields> rows;
  const std::vector<ProcessEntry> entries = source.snapshot().value();
  for (const ProcessEntry& e : entries) rows.push_back(fields(e));
  return rows;
}

// A folder's files are the added files directly in it, in either path syntax.
TEST(FakeFileSystem, FileNamesOfAFolder) {
  struct Case {
    platform::PathSyntax syntax;
    std::string folder;
    std::vector<std::string> expected;
  };
  // The second case shows that a trailing separator changes nothing. In the third, "lang" is only
  // the beginning of a folder's name and matches no file, and an unknown folder gives an empty
  // list.
  const std::vector<Case> cases = {
      {platform::fake::FakeFolders::linuxSyntax(), "/opt/tm/languages", {"a.lng", "b.lng"}},
      {platform::fake::FakeFolders::linuxSyntax(), "/opt/tm/languages/", {"a.lng", "b.lng"}},
      {platform::fake::FakeFolders::linuxSyntax(), "/opt/tm/lang", {}},
      {platform::fake::FakeFolders::linuxSyntax(), "/nowhere", {}},
      {platform::fake::FakeFolders::windowsSyntax(), "C:\\tm\\languages", {"c.lng"}},
  };
  for (const Case& c : cases) {
    platform::fake::FakeFileSystem files;
    // Each case holds the same files of both syntaxes, so a folder asked for in one syntax must
    // also leave out the files written in the other.
    files.setPathSyntax(c.syntax);
    files.addFile("/opt/tm/languages/b.lng", "x");
    files.addFile("/opt/tm/languages/a.lng", "x");
    // One level too deep: below the folder, but not directly in it.
    files.addFile("/opt/tm/languages/sub/inner.lng", "x");
    files.addFile("/opt/tm/language.lng", "x");
    // The folder's path without its separator is a prefix of this one, so a bare prefix comparison
    // would wrongly list d.lng.
    files.addFile("/opt/tm/languagesX/d.lng", "x");
    // A directory with the name of a language file is still not a file, so its ending must not get
    // it listed.
    files.addDirectory("/opt/tm/languages/folder.lng");
    files.addFile("C:\\tm\\languages\\c.lng", "x");
    files.addFile("C:\\tm\\languages\\sub\\e.lng", "x");
    std::vector<std::string> names = files.fileNames(c.folder);
    // The test fixes which names are returned, not their order; b.lng was added before a.lng.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.expected) << c.folder;
  }
}

TEST(FakeProcessSource, SnapshotListsProcessesInOrderWithEveryNumber) {
  FakeProcessSource source;
  // The higher id is added first, so the expected table shows the order of adding and not the
  // order of ids.
  source.add(process(40, "shell", 100));
  FakeProcess full = process(7, "editor", 200);
  // The values differ from the defaults, so each number has to come from this process and not from
  // a fixed answer.
  full.threadCount = 4;
  full.parentProcessId = 40;
  full.priorityBase = 10;
  source.add(full);

  EXPECT_EQ(table(source),
            (std::vector<EntryFields>{{40, 1, 1, 8, "shell"}, {7, 4, 40, 10, "editor"}}));
}

TEST(FakeProcessSource, ScriptedChangesShowInTheNextSnapshot) {
  FakeProcessSource source;
  source.add(process(10, "a", 100));
  source.add(process(20, "b", 100));
  source.add(process(30, "c", 100));

  // The order of the steps makes the expected rows: without 20 the table is 10, 30; the reuse
  // keeps the first place for 10; and 20, added again, goes behind 30.
  source.exit(20);
  source.reuseId(10,
                 process(99, "d", 500));  // the id is set to 10; the new process takes its place
  source.setPriorityBase(30, 13);
  source.add(process(20, "e", 600));  // an id that left may come back at the end

  EXPECT_EQ(table(source), (std::vector<EntryFields>{
                               {10, 1, 1, 8, "d"}, {30, 1, 1, 13, "c"}, {20, 1, 1, 8, "e"}}));
  // Creation time 500 belongs to the successor, where the first process 10 had 100. The id 99 it
  // was built with is replaced by the id being reused, so nothing is listed under 99.
  EXPECT_EQ(source.find(10)->creationTime, 500u);
  EXPECT_FALSE(source.find(99).has_value());
}

TEST(FakeProcessSource, FailedSnapshotYieldsNothingUntilItWorksAgain) {
  FakeProcessSource source;
  source.add(process(10, "a", 100));
  source.setSnapshotFails(true);
  // A failed snapshot has no value, which differs from a successful one with no rows. The scripted
  // processes outlast the failure, as the single row afterwards shows.
  EXPECT_FALSE(source.snapshot().has_value());
  source.setSnapshotFails(false);
  EXPECT_EQ(source.snapshot()->size(), 1u);
}

TEST(FakeProcessSource, QueriesAnswerOnlyForInspectableProcesses) {
  FakeProcessSource source;
  FakeProcess editor = process(100, "editor", 1000);
  editor.modules.push_back({"/usr/lib/libc.so.6", 0x9000, 0x100, true});
  source.add(editor);
  FakeProcess foreign = process(200, "daemon", 2000);
  foreign.accessible = false;
  source.add(foreign);
  FakeProcess kernelThread = process(300, "kworker", 3000);
  // Such a process can be opened, but has no path, no command line and no modules. Empty answers
  // therefore do not by themselves mean that access was refused.
  kernelThread.executablePath = "";
  kernelThread.commandLine = "";
  kernelThread.modules = {};
  source.add(kernelThread);
  source.add(process(0, "idle", 0));  // listed, with a path, yet never inspectable
  source.add(process(400, "gone", 4000));
  source.exit(400);

  // In modulePaths, no value means the modules could not be read, while an empty list means they
  // were read and there are none. Processes 200 and 300 differ in just this.
  struct Case {
    std::uint32_t id;
    bool opens;
    std::string path;
    std::string commandLine;
    std::optional<std::vector<std::string>> modulePaths;
  };
  const std::vector<Case> cases = {
      {100, true, "/usr/bin/editor", "/usr/bin/editor --flag",
       std::vector<std::string>{"/usr/bin/editor", "/usr/lib/libc.so.6"}},
      {200, false, "", "", std::nullopt},
      {300, true, "", "", std::vector<std::string>{}},
      {0, false, "", "", std::nullopt},
      {400, false, "", "", std::nullopt},
      {500, false, "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("process " + std::to_string(c.id));
    EXPECT_EQ(source.open(c.id) != nullptr, c.opens);
    EXPECT_EQ(source.executablePath(c.id), c.path);
    EXPECT_EQ(source.commandLine(c.id), c.commandLine);
    // Stays without a value unless modules() answers, so that a refusal is not mistaken for an
    // empty list.
    std::optional<std::vector<std::string>> paths;
    if (auto modules = source.modules(c.id)) {
      paths.emplace();
      for (const ModuleEntry& m : *modules) paths->push_back(m.path);
    }
    EXPECT_EQ(paths, c.modulePaths);
  }
  // The second module is the library added above with its deleted flag set; the flag has to come
  // through the query unchanged.
  EXPECT_TRUE(source.modules(100)->at(1).deleted);
}

TEST(FakeProcessSource, HandleFollowsItsProcess) {
  FakeProcessSource source;
  source.add(process(10, "a", 1234));
  auto handle = source.open(10);
  ASSERT_NE(handle, nullptr);

  // Both changes come after the handle was opened, so the expected values show that it reads the
  // process as it is now and not a copy from the time of opening.
  source.addCpuTime(10, 5, 8);
  source.setWorkingSet(10, 1u << 20);

  const ProcessTimes times = handle->times().value();
  // Kernel 30 + 5 = 35 and user 70 + 8 = 78; the exit time is 0 while the process is listed.
  EXPECT_EQ(std::tie(times.creation, times.exit, times.kernel, times.user),
            std::make_tuple(1234u, 0u, 35u, 78u));
  EXPECT_EQ(handle->workingSet(), 1u << 20);
}

TEST(FakeProcessSource, HandleOfAProcessThatLeftFailsEvenWhenItsIdRunsAgain) {
  // Each case is another way for process 10 to leave while a handle to it is open. Without a
  // creationAfter nothing runs under the id afterwards, and opening it again must fail.
  struct Case {
    const char* what;
    std::function<void(FakeProcessSource&)> leave;
    std::optional<std::uint64_t> creationAfter;  // of the process the id then names
  };
  const std::vector<Case> cases = {
      {"exit", [](FakeProcessSource& s) { s.exit(10); }, std::nullopt},
      {"terminate",
       [](FakeProcessSource& s) {
         s.terminate({10, 1000}, TerminateMode::Immediate);
       },
       std::nullopt},
      {"id reused", [](FakeProcessSource& s) { s.reuseId(10, process(10, "b", 2000)); }, 2000},
      // Even a successor with the same creation time is another process.
      {"id reused, same time", [](FakeProcessSource& s) { s.reuseId(10, process(10, "a", 1000)); },
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcessSource source;
    source.add(process(10, "a", 1000));
    // Has to be opened before the process leaves; a handle opened later would belong to the
    // successor.
    auto handle = source.open(10);
    ASSERT_NE(handle, nullptr);

    c.leave(source);

    // The old handle reports failure in two ways: times() has no value and workingSet() is 0. It
    // must not pass on the numbers of a successor.
    EXPECT_FALSE(handle->times().has_value());
    EXPECT_EQ(handle->workingSet(), 0u);
    // A new handle under the same id reaches whatever runs there now, so the failure stays with
    // the old handle and not with the id.
    auto fresh = source.open(10);
    ASSERT_EQ(fresh != nullptr, c.creationAfter.has_value());
    if (fresh) {
      EXPECT_EQ(fresh->times()->creation, *c.creationAfter);
    }
  }
}

TEST(FakeProcessSource, ActionsCheckTheIdentityAndTouchOnlyTheirProcess) {
  using Kind = FakeAction::Kind;
  using R = ProcessActionResult;
  struct Case {
    const char* what;
    Kind kind;
    ProcessIdentity who;
    R expected;
  };
  // An identity is an id with a creation time. {300, 3000} names a process whose id now belongs to
  // one created at 3500, hence Replaced; id 555 is not listed at all, hence Gone. {0, 0} matches
  // the idle task exactly and is still denied.
  const std::vector<Case> cases = {
      {"terminate", Kind::Terminate, {100, 1000}, R::Done},
      {"terminate, id reused", Kind::Terminate, {300, 3000}, R::Replaced},
      {"terminate, other creation time", Kind::Terminate, {100, 999}, R::Replaced},
      {"terminate, unknown id", Kind::Terminate, {555, 1000}, R::Gone},
      {"terminate, other user's", Kind::Terminate, {200, 2000}, R::AccessDenied},
      {"terminate, idle task", Kind::Terminate, {0, 0}, R::AccessDenied},
      {"priority", Kind::SetPriority, {100, 1000}, R::Done},
      {"priority, id reused", Kind::SetPriority, {300, 3000}, R::Replaced},
      {"priority, unknown id", Kind::SetPriority, {555, 1000}, R::Gone},
      {"priority, other user's", Kind::SetPriority, {200, 2000}, R::AccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcessSource source;
    source.add(process(0, "idle", 0));
    source.add(process(100, "editor", 1000));
    FakeProcess foreign = process(200, "daemon", 2000);
    foreign.accessible = false;
    source.add(foreign);
    source.add(process(300, "old", 3000));
    source.reuseId(300, process(300, "new", 3500));
    // Taken before the action, so that for a refusal the same table must come back unchanged.
    std::vector<EntryFields> expectedTable = table(source);

    const R result = c.kind == Kind::Terminate
                         ? source.terminate(c.who, TerminateMode::Immediate)
                         : source.setPriorityClass(c.who, PriorityClass::Idle);

    EXPECT_EQ(result, c.expected);
    std::vector<FakeAction> expectedActions;
    // The log holds only actions that were carried out. The priority is filled in for a change of
    // priority and the mode for a termination, never both.
    if (c.expected == R::Done) {
      std::optional<PriorityClass> priority;
      std::optional<TerminateMode> mode;
      if (c.kind == Kind::SetPriority) priority = PriorityClass::Idle;
      if (c.kind == Kind::Terminate) mode = TerminateMode::Immediate;
      expectedActions.push_back({c.kind, c.who.processId, c.who.creationTime, priority, mode});
      // Process 100 is the second row.
      if (c.kind == Kind::Terminate) {
        expectedTable.erase(expectedTable.begin() + 1);
      } else {
        // Field 3 is the priority base, and the class Idle sets it to 4.
        std::get<3>(expectedTable[1]) = 4;
      }
    }
    EXPECT_EQ(source.actions(), expectedActions);
    EXPECT_EQ(table(source), expectedTable);
  }
}

// Suspend and Resume check the identity as the other actions do, are refused as scripted, and
// change the state that the snapshot lists.
TEST(FakeProcessSource, SuspendAndResumeCheckTheIdentityAndChangeTheState) {
  using Kind = FakeAction::Kind;
  using R = ProcessActionResult;
  using S = ProcessState;
  struct Case {
    const char* what;
    bool suspending;
    ProcessIdentity who;
    R expected;
    S stateAfter;  // of process 100, which sleeps before
  };
  // Resuming does not bring back the state from before: the sleeping process 100 is Running
  // afterwards. The zombie's identity matches, yet the answer is Gone, since it has already ended.
  const std::vector<Case> cases = {
      {"suspend", true, {100, 1000}, R::Done, S::Stopped},
      {"resume", false, {100, 1000}, R::Done, S::Running},
      {"suspend, other creation time", true, {100, 999}, R::Replaced, S::Sleeping},
      {"resume, id reused", false, {300, 3000}, R::Replaced, S::Sleeping},
      {"suspend, unknown id", true, {555, 1000}, R::Gone, S::Sleeping},
      {"suspend, other user's", true, {200, 2000}, R::AccessDenied, S::Sleeping},
      {"resume, idle task", false, {0, 0}, R::AccessDenied, S::Sleeping},
      {"suspend, scripted refusal", true, {400, 4000}, R::Failed, S::Sleeping},
      {"suspend, zombie", true, {500, 5000}, R::Gone, S::Sleeping},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcessSource source;
    source.add(process(0, "idle", 0));
    source.add(process(100, "editor", 1000));
    FakeProcess foreign = process(200, "daemon", 2000);
    foreign.accessible = false;
    source.add(foreign);
    source.add(process(300, "old", 3000));
    source.reuseId(300, process(300, "new", 3500));
    FakeProcess refusing = process(400, "stubborn", 4000);
    // The scripted refusal is returned although the process is accessible and its identity
    // matches.
    refusing.refusal = R(R::Failed);
    source.add(refusing);
    FakeProcess zombie = process(500, "defunct", 5000);
    zombie.state = S::Zombie;
    source.add(zombie);

    const R result = c.suspending ? source.suspend(c.who) : source.resume(c.who);

    EXPECT_EQ(result, c.expected);
    std::vector<FakeAction> expectedActions;
    if (c.expected == R::Done) {
      expectedActions.push_back({c.suspending ? Kind::Suspend : Kind::Resume, c.who.processId,
                                 c.who.creationTime, std::nullopt, std::nullopt});
    }
    EXPECT_EQ(source.actions(), expectedActions);
    // Row 1 is process 100 in every case, also when the action is aimed at another process; a
    // refused action must leave it sleeping.
    EXPECT_EQ(source.snapshot()->at(1).state, c.stateAfter);
  }
}

// The status answers what the table says, only the parts asked for, only for an inspectable
// process; the reads are counted per part.
TEST(FakeProcessSource, StatusAnswersThePartsAskedFor) {
  FakeProcessSource source;
  FakeProcess p = process(10, "a", 1000);
  p.realUserId = 1000;
  p.userName = "alice";
  p.io = IoCounters{1, 2};
  source.add(p);
  FakeProcess foreign = process(20, "b", 2000);
  foreign.accessible = false;
  // The process is given a user id, so the missing answer below comes from its being inaccessible
  // and not from a gap in the script.
  foreign.realUserId = 0;
  source.add(foreign);

  const ProcessStatus both = source.status(10, kStatusUser | kStatusIo);
  EXPECT_EQ(both.realUserId, 1000u);
  EXPECT_EQ(both.userName, "alice");
  EXPECT_EQ(both.io, (IoCounters{1, 2}));
  const ProcessStatus io = source.status(10, kStatusIo);
  EXPECT_FALSE(io.realUserId);
  EXPECT_EQ(io.userName, "");
  EXPECT_TRUE(io.io);
  EXPECT_FALSE(source.status(10, kStatusUser).io);
  EXPECT_FALSE(source.status(20, kStatusUser).realUserId);
  EXPECT_FALSE(source.status(99, kStatusUser).realUserId);
  // Counters without a value stand for a process whose I/O cannot be read; the part is then
  // missing although it was asked for.
  source.setIo(10, std::nullopt);
  EXPECT_FALSE(source.status(10, kStatusIo).io);
  // A call counts once for each part it asks for, whether or not it gets an answer. User: the
  // combined call, then one each for 10, 20 and 99, which makes 4. I/O: the combined call and two
  // calls for I/O alone, which makes 3.
  EXPECT_EQ(source.statusReads(kStatusUser), 4u);
  EXPECT_EQ(source.statusReads(kStatusIo), 3u);
}

TEST(FakeProcessSource, PriorityClassSetsItsBasePriority) {
  const std::vector<std::pair<PriorityClass, std::int32_t>> cases = {
      {PriorityClass::RealTime, 24},    {PriorityClass::High, 13},
      {PriorityClass::AboveNormal, 10}, {PriorityClass::Normal, 8},
      {PriorityClass::BelowNormal, 6},  {PriorityClass::Idle, 4},
  };
  FakeProcessSource source;
  source.add(process(10, "a", 1000));
  // Starts from a base that no class sets, so even the first case has to change it. Neighbouring
  // cases differ too, so a call without effect cannot pass.
  source.setPriorityBase(10, 0);
  for (const auto& [priority, base] : cases) {
    SCOPED_TRACE(base);
    EXPECT_EQ(source.setPriorityClass({10, 1000}, priority), ProcessActionResult::Done);
    EXPECT_EQ(source.snapshot()->at(0).priorityBase, base);
  }
}

TEST(FakeProcessSource, ClearedActionLogStartsAfresh) {
  FakeProcessSource source;
  source.add(process(10, "a", 1000));
  source.setPriorityClass({10, 1000}, PriorityClass::High);
  // Removes the record of the priority change but not the process, which the next call still finds
  // and ends.
  source.clearActions();
  source.terminate({10, 1000}, TerminateMode::Gentle);
  EXPECT_EQ(source.actions(), (std::vector<FakeAction>{{FakeAction::Kind::Terminate, 10, 1000,
                                                        std::nullopt, TerminateMode::Gentle}}));
}

// A program that ignores the request to end stays after a gentle end and goes at an immediate
// one; any other goes at either.
TEST(FakeProcessSource, GentleEndLeavesAProcessThatIgnoresIt) {
  for (const bool ignores : {false, true}) {
    SCOPED_TRACE(ignores);
    FakeProcessSource source;
    FakeProcess p = process(10, "a", 1000);
    p.ignoresGentleEnd = ignores;
    source.add(p);
    // Done means that the request was carried out, not that the process is gone; a caller has to
    // look again to learn whether it left.
    EXPECT_EQ(source.terminate({10, 1000}, TerminateMode::Gentle), ProcessActionResult::Done);
    EXPECT_EQ(source.find(10).has_value(), ignores);
    if (ignores) {
      EXPECT_EQ(source.terminate({10, 1000}, TerminateMode::Immediate), ProcessActionResult::Done);
      EXPECT_FALSE(source.find(10).has_value());
    }
  }
}

// Refusals carry what the user is told: the owner of another user's process, or the scripted
// refusal with its details; the identity is checked first.
TEST(FakeProcessSource, RefusalsCarryTheirDetails) {
  ProcessActionResult raise(ProcessActionResult::AccessDenied);
  // These details let the test see that the scripted refusal is handed back whole, and not just
  // its status.
  raise.systemError = 1;
  raise.ownProcess = true;
  FakeProcessSource source;
  FakeProcess foreign = process(10, "daemon", 1000);
  foreign.accessible = false;
  foreign.owner = "root";
  FakeProcess own = process(20, "editor", 2000);
  own.refusal = raise;
  source.add(foreign);
  source.add(own);

  const ProcessActionResult denied = source.terminate({10, 1000}, TerminateMode::Gentle);
  EXPECT_EQ(denied.status, ProcessActionResult::AccessDenied);
  // The owner's name is passed on from the process, and ownProcess stays false because the refusal
  // is about another user's process.
  EXPECT_EQ(denied.owner, "root");
  EXPECT_FALSE(denied.ownProcess);
  EXPECT_EQ(source.setPriorityClass({20, 2000}, PriorityClass::High), raise);
  EXPECT_EQ(source.terminate({20, 2000}, TerminateMode::Immediate), raise);
  // The creation time is off by one, so the answer is Replaced and not the scripted refusal: the
  // identity is checked before the refusal applies.
  EXPECT_EQ(source.terminate({20, 1999}, TerminateMode::Immediate), ProcessActionResult::Replaced);
  EXPECT_TRUE(source.actions().empty());
  EXPECT_TRUE(source.find(20));
}

TEST(FakeProcessSource, CriticalByScriptOrByTheWindowsNames) {
  struct Case {
    const char* exeFile;
    bool scripted;
    bool asLinux;    // CriticalRule::Scripted
    bool asWindows;  // CriticalRule::WindowsNames
  };
  // Under the Windows rule the whole name has to match, without regard to case: "LSASS.EXE"
  // counts, while "my-svchost.exe", "system32" and " system" with its leading blank do not. "Xorg"
  // shows that a scripted mark holds under that rule as well.
  const Case cases[] = {
      {"Xorg", true, true, true},        {"lsass.exe", false, false, true},
      {"LSASS.EXE", false, false, true}, {"[System Process]", false, false, true},
      {"System", false, false, true},    {"CSRSS.EXE", false, false, true},
      {"svchost", false, false, false},  {"my-svchost.exe", false, false, false},
      {"system32", false, false, false}, {" system", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exeFile);
    FakeProcessSource source;
    FakeProcess p = process(10, c.exeFile, 1000);
    p.critical = c.scripted;
    source.add(p);
    // No rule has been set yet, so this also fixes the scripted rule as the default.
    EXPECT_EQ(source.isCritical({10, 1000}), c.asLinux);
    source.setCriticalRule(CriticalRule::WindowsNames);
    EXPECT_EQ(source.isCritical({10, 1000}), c.asWindows);
    // Nothing runs with another identity, so there is nothing to protect.
    EXPECT_FALSE(source.isCritical({10, 1001}));
    EXPECT_FALSE(source.isCritical({11, 1000}));
  }
}

// Each call, asked about a live process, answers; asked while its hook makes the process exit,
// it answers as for a process that is gone.
TEST(FakeProcessSource, HookRunsBeforeTheCallIsAnswered) {
  // The function returns true if the call gave a real answer, and false if it answered as for a
  // process that is gone, whatever form that takes: an empty string, a null handle, no value or 0.
  struct Case {
    FakeCall call;
    std::function<bool(FakeProcessSource&)> answers;
  };
  const std::vector<Case> cases = {
      {FakeCall::ExecutablePath,
       [](FakeProcessSource& s) { return !s.executablePath(10).empty(); }},
      {FakeCall::Open, [](FakeProcessSource& s) { return s.open(10) != nullptr; }},
      {FakeCall::commandLine, [](FakeProcessSource& s) { return !s.commandLine(10).empty(); }},
      {FakeCall::Modules, [](FakeProcessSource& s) { return s.modules(10).has_value(); }},
      {FakeCall::Times,
       [](FakeProcessSource& s) {
         // Opening is a call of its own with its own hook. The process leaves only at the times()
         // call, so the handle is valid until then.
         auto h = s.open(10);
         return h && h->times().has_value();
       }},
      {FakeCall::WorkingSet,
       [](FakeProcessSource& s) {
         auto h = s.open(10);
         return h && h->workingSet() != 0;
       }},
      {FakeCall::Terminate,
       [](FakeProcessSource& s) {
         return s.terminate({10, 1000}, TerminateMode::Immediate) == ProcessActionResult::Done;
       }},
      {FakeCall::SetPriorityClass,
       [](FakeProcessSource& s) {
         return s.setPriorityClass({10, 1000}, PriorityClass::High) == ProcessActionResult::Done;
       }},
      {FakeCall::IsCritical,
       [](FakeProcessSource& s) {
         return s.isCritical({10, 1000});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    FakeProcess listed = process(10, "a", 1000);
    // Without this mark isCritical would be false for the live process too, and the case would
    // prove nothing.
    listed.critical = true;
    FakeProcessSource undisturbed;
    undisturbed.add(listed);
    // The same question without a hook has to succeed first; otherwise a false result below could
    // come from the question and not from the exit.
    EXPECT_TRUE(c.answers(undisturbed));

    FakeProcessSource source;
    source.add(listed);
    // The hook changes the source from within the source's own call, so a call must look up its
    // process after the hook has run, not before. It acts only on the call under test and leaves
    // the others undisturbed.
    source.setHook([&source, call = c.call](FakeCall seen, std::uint32_t id) {
      if (seen == call && id == 10) source.exit(10);
    });
    EXPECT_FALSE(c.answers(source));
  }
}

TEST(FakeProcessSource, SnapshotIsTakenBeforeItsHookRuns) {
  FakeProcessSource source;
  source.add(process(10, "a", 1000));
  source.add(process(20, "b", 2000));
  std::vector<std::uint32_t> seen;
  source.setHook([&](FakeCall call, std::uint32_t id) {
    // Other calls run the hook as well, among them the lookups after the snapshot; only the ids
    // passed for the snapshot are recorded.
    if (call != FakeCall::Snapshot) return;
    seen.push_back(id);
    if (id == 10) source.exit(20);  // ends between the snapshot and its lookups
  });

  const auto entries = source.snapshot().value();

  // The hook runs once for each listed row, in order. It is still called for 20, which left during
  // the call for 10, because the rows were fixed before the first call.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{10, 20}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].processId, 20u);
  // The row outlives its process: 20 is listed, but lookups now answer as for an id that nobody
  // has. Code that walks a snapshot has to cope with this.
  EXPECT_EQ(source.executablePath(20), "");
  EXPECT_EQ(source.open(20), nullptr);
}

// Id 11 is never added. Setting up something impossible throws, so a wrong script fails loudly,
// whereas an action on an unknown id is a normal case and returns Gone.
TEST(FakeProcessSource, ScriptingMistakesThrow) {
  const std::vector<std::pair<const char*, std::function<void(FakeProcessSource&)>>> cases = {
      {"add a listed id", [](FakeProcessSource& s) { s.add(process(10, "b", 5)); }},
      {"exit", [](FakeProcessSource& s) { s.exit(11); }},
      {"cpu time", [](FakeProcessSource& s) { s.addCpuTime(11, 1, 1); }},
      {"working set", [](FakeProcessSource& s) { s.setWorkingSet(11, 1); }},
      {"priority base", [](FakeProcessSource& s) { s.setPriorityBase(11, 8); }},
  };
  for (const auto& [what, script] : cases) {
    SCOPED_TRACE(what);
    FakeProcessSource source;
    source.add(process(10, "a", 1));
    EXPECT_THROW(script(source), std::logic_error);
  }
}

TEST(FakeProcessSource, InspectionRightsResultIsScripted) {
  FakeProcessSource source;
  // Rights are granted unless a test scripts otherwise, and the scripted result applies from the
  // next request on.
  EXPECT_TRUE(source.requestInspectionRights());
  source.setInspectionRightsResult(false);
  EXPECT_FALSE(source.requestInspectionRights());
}

}  // namespace
}  // namespace platform::fake
