// SPDX-License-Identifier: MIT
#include "platform/windows/windows_process_source.h"

#include <gtest/gtest.h>
#include <windows.h>
// After <windows.h>:
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/windows/test_child.h"
#include "platform/windows/wide_text.h"

namespace {

using platform::PriorityClass;
using platform::ProcessActionResult;
using platform::ProcessEntry;
using platform::ProcessIdentity;
using platform::windows::isCriticalImage;
using platform::windows::toUtf8;
using platform::windows::WindowsProcessSource;
using platform::windows::test::runsUnderWine;
using platform::windows::test::sleeperPath;
using platform::windows::test::TempFolder;
using platform::windows::test::TestChild;

std::optional<ProcessEntry> listed(WindowsProcessSource& source, DWORD processId) {
  const auto entries = source.snapshot();
  if (!entries) return std::nullopt;
  const auto found = std::find_if(entries->begin(), entries->end(), [&](const ProcessEntry& entry) {
    return entry.processId == processId;
  });
  if (found == entries->end()) return std::nullopt;
  return *found;
}

bool sameFile(const std::string& a, const std::wstring& b) {
  const std::wstring wide = platform::windows::toWide(a);
  return CompareStringOrdinal(wide.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The suspend counts of the child's threads, read by suspending each once more and resuming it.
std::vector<DWORD> suspendCounts(DWORD processId) {
  std::vector<DWORD> counts;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return counts;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    counts.push_back(SuspendThread(thread));
    ResumeThread(thread);
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return counts;
}

TEST(WindowsProcessSource, ListsAStartedChildWithItsParentTimesAndMemory) {
  const TestChild child;
  ASSERT_TRUE(child.started());
  WindowsProcessSource source;

  const auto entry = listed(source, child.processId());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->parentProcessId, GetCurrentProcessId());
  EXPECT_EQ(entry->exeFile, "tm-test-sleeper.exe");
  EXPECT_GE(entry->threadCount, 2u);
  EXPECT_EQ(entry->state, platform::ProcessState::Sleeping) << "the sleeper's threads all wait";
  // The snapshot carries the figures, so that a pass opens no process for them.
  ASSERT_TRUE(entry->times);
  EXPECT_EQ(entry->times->creation, child.creationTime());
  EXPECT_EQ(entry->times->exit, 0u);
  ASSERT_TRUE(entry->workingSet);
  EXPECT_GT(*entry->workingSet, 0u);

  const auto handle = source.open(child.processId());
  ASSERT_TRUE(handle);
  const auto times = handle->times();
  ASSERT_TRUE(times);
  EXPECT_EQ(times->creation, child.creationTime());
  EXPECT_EQ(times->exit, 0u);
  EXPECT_GT(handle->workingSet(), 0u);

  EXPECT_TRUE(sameFile(source.executablePath(child.processId()), sleeperPath()))
      << source.executablePath(child.processId());
  const auto modules = source.modules(child.processId());
  ASSERT_TRUE(modules);
  ASSERT_FALSE(modules->empty());
  EXPECT_TRUE(sameFile(modules->front().path, sleeperPath())) << modules->front().path;
  EXPECT_NE(modules->front().baseAddress, 0u);
  EXPECT_GT(modules->front().size, 0u);
  EXPECT_TRUE(std::any_of(modules->begin(), modules->end(), [](const platform::ModuleEntry& m) {
    return m.path.size() >= 9 && sameFile(m.path.substr(m.path.size() - 9), L"ntdll.dll");
  }));

  EXPECT_EQ(source.open(0), nullptr);
  EXPECT_EQ(source.executablePath(0), "");
}

TEST(WindowsProcessSource, AHandleKeepsNamingItsProcessAfterItEnded) {
  WindowsProcessSource source;
  std::unique_ptr<platform::ProcessHandle> handle;
  std::uint64_t creation = 0;
  {
    const TestChild child;
    ASSERT_TRUE(child.started());
    handle = source.open(child.processId());
    ASSERT_TRUE(handle);
    creation = child.creationTime();
  }
  const auto times = handle->times();
  ASSERT_TRUE(times);
  EXPECT_EQ(times->creation, creation);
  EXPECT_GE(times->exit, creation);
  EXPECT_EQ(handle->workingSet(), 0u);
}

TEST(WindowsProcessSource, ReadsTheCommandLineAsItWasGiven) {
  TempFolder folder;
  const std::wstring program = folder.copy(sleeperPath(), L"tm test sleeper \u00e4.exe");
  ASSERT_FALSE(program.empty());
  const std::wstring line = L"\"" + program +
                            L"\" \"an argument with blanks\" plain \"inner \\\"quotes\\\"\" "
                            L"K\u00f6ln \U0001F600";
  WindowsProcessSource source;
  {
    const TestChild child(program, line);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(source.commandLine(child.processId()), toUtf8(line));
    EXPECT_EQ(platform::windows::commandLineFromEnvironmentBlock(child.processId()), toUtf8(line));
  }
  EXPECT_EQ(source.commandLine(0), "");
}

TEST(WindowsProcessSource, ReadsAnEnvironmentBlockOnlyInALayoutOfItsOwn) {
  struct Case {
    bool toolUnderWow64;
    bool processUnderWow64;
    bool readable;
  };
  const Case cases[] = {
      {false, false, true},  // both of the system's own width
      {false, true, true},   // a WOW64 process has a block of the system's width too
      {true, true, true},    // both 32-bit on 64-bit Windows
      {true, false, false},  // a 32-bit tool and a 64-bit process
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::windows::environmentBlockReadable(c.toolUnderWow64, c.processUnderWow64),
              c.readable)
        << "tool under WOW64: " << c.toolUnderWow64
        << ", process under WOW64: " << c.processUnderWow64;
  }
}

TEST(WindowsProcessSource, EndsOnlyTheProcessOfTheRightCreationTime) {
  TestChild child;
  ASSERT_TRUE(child.started());
  WindowsProcessSource source;
  const ProcessIdentity wrong{child.processId(), child.creationTime() + 1};
  const ProcessIdentity right{child.processId(), child.creationTime()};

  EXPECT_EQ(source.terminate(wrong, platform::TerminateMode::Immediate),
            ProcessActionResult::Replaced);
  EXPECT_EQ(WaitForSingleObject(child.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_EQ(source.terminate(right, platform::TerminateMode::Gentle), ProcessActionResult::Done);
  ASSERT_TRUE(child.waitForExit());
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(child.process(), &code));
  EXPECT_EQ(code, 0u);
  // The test's own handle keeps the ended process's object, and with it its id.
  EXPECT_EQ(source.terminate(right, platform::TerminateMode::Immediate), ProcessActionResult::Gone);
  EXPECT_EQ(source.terminate({0, 0}, platform::TerminateMode::Immediate),
            ProcessActionResult::AccessDenied);
}

TEST(WindowsProcessSource, SetsEachPriorityClassAndRefusesAWrongCreationTime) {
  const TestChild child;
  ASSERT_TRUE(child.started());
  WindowsProcessSource source;
  const ProcessIdentity identity{child.processId(), child.creationTime()};
  struct Case {
    PriorityClass priority;
    DWORD windowsClass;
    std::int32_t basePriority;
  };
  const Case cases[] = {
      {PriorityClass::Idle, IDLE_PRIORITY_CLASS, 4},
      {PriorityClass::BelowNormal, BELOW_NORMAL_PRIORITY_CLASS, 6},
      {PriorityClass::AboveNormal, ABOVE_NORMAL_PRIORITY_CLASS, 10},
      {PriorityClass::High, HIGH_PRIORITY_CLASS, 13},
      {PriorityClass::Normal, NORMAL_PRIORITY_CLASS, 8},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(source.setPriorityClass(identity, c.priority), ProcessActionResult::Done);
    EXPECT_EQ(GetPriorityClass(child.process()), c.windowsClass);
    const auto entry = listed(source, child.processId());
    ASSERT_TRUE(entry);
    // The row shows the class that was set, on Windows and under Wine alike.
    EXPECT_EQ(entry->priorityBase, c.basePriority) << std::hex << c.windowsClass;
  }
  // Without the privilege to raise priorities that far, Windows gives the high class instead.
  ASSERT_EQ(source.setPriorityClass(identity, PriorityClass::RealTime), ProcessActionResult::Done);
  const DWORD realTime = GetPriorityClass(child.process());
  EXPECT_TRUE(realTime == REALTIME_PRIORITY_CLASS || realTime == HIGH_PRIORITY_CLASS) << realTime;

  const DWORD before = GetPriorityClass(child.process());
  EXPECT_EQ(
      source.setPriorityClass({child.processId(), child.creationTime() - 1}, PriorityClass::Idle),
      ProcessActionResult::Replaced);
  EXPECT_EQ(GetPriorityClass(child.process()), before);
}

TEST(WindowsProcessSource, SetsTheAffinityAndTheIoPriority) {
  const TestChild child;
  ASSERT_TRUE(child.started());
  WindowsProcessSource source;
  const ProcessIdentity identity{child.processId(), child.creationTime()};
  const auto before = source.affinity(child.processId());
  ASSERT_TRUE(before);
  ASSERT_FALSE(before->empty());
  platform::ProcessorSet one(before->size(), false);
  one[0] = true;
  ASSERT_EQ(source.setAffinity(identity, one), ProcessActionResult::Done);
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(child.process(), &processMask, &systemMask));
  EXPECT_EQ(processMask, DWORD_PTR{1});
  EXPECT_EQ(source.affinity(child.processId()), one);
  EXPECT_EQ(source.setAffinity(identity, platform::ProcessorSet(before->size(), false)),
            ProcessActionResult::Failed);
  EXPECT_EQ(source.setAffinity({child.processId(), child.creationTime() - 1}, *before),
            ProcessActionResult::Replaced);
  EXPECT_EQ(source.affinity(child.processId()), one);

  // The I/O priority hint, where the system keeps one (Wine answers the query but may keep
  // nothing that is set).
  const auto io = source.ioPriority(child.processId());
  const ProcessActionResult set = source.setIoPriority(identity, {platform::IoClass::Idle, 0});
  if (!io || set != ProcessActionResult::Done) {
    std::printf("the I/O priority is not offered here: %s, set %d\n", io ? "read" : "unread",
                static_cast<int>(set.status));
    EXPECT_TRUE(runsUnderWine());
  } else {
    const auto after = source.ioPriority(child.processId());
    ASSERT_TRUE(after);
    if (after->ioClass != platform::IoClass::Idle && runsUnderWine()) {
      std::printf("Wine: the I/O priority set reads back as class %d\n",
                  static_cast<int>(after->ioClass));
    } else {
      EXPECT_EQ(after->ioClass, platform::IoClass::Idle);
    }
  }
  EXPECT_EQ(source.setIoPriority({child.processId(), child.creationTime() - 1},
                                 {platform::IoClass::Idle, 0}),
            ProcessActionResult::Replaced);
}

TEST(WindowsProcessSource, SuspendsAndResumesEveryThreadOnce) {
  const TestChild child;
  ASSERT_TRUE(child.started());
  WindowsProcessSource source;
  const ProcessIdentity identity{child.processId(), child.creationTime()};
  const auto counts = [&] { return suspendCounts(child.processId()); };
  ASSERT_GE(counts().size(), 2u);
  const auto all = [](const std::vector<DWORD>& values, DWORD value) {
    return !values.empty() &&
           std::all_of(values.begin(), values.end(), [&](DWORD v) { return v == value; });
  };
  EXPECT_TRUE(all(counts(), 0));

  EXPECT_EQ(source.suspend({identity.processId, identity.creationTime + 1}),
            ProcessActionResult::Replaced);
  EXPECT_TRUE(all(counts(), 0));

  ASSERT_EQ(source.suspend(identity), ProcessActionResult::Done);
  EXPECT_TRUE(all(counts(), 1));
  const auto entry = listed(source, child.processId());
  ASSERT_TRUE(entry);
  if (entry->state != platform::ProcessState::Stopped && runsUnderWine()) {
    std::printf("Wine: a suspended process's threads do not show as suspended (state %d)\n",
                static_cast<int>(entry->state));
  } else {
    EXPECT_EQ(entry->state, platform::ProcessState::Stopped);
  }
  // Suspending a suspended process changes nothing: one resume lets it run again.
  ASSERT_EQ(source.suspend(identity), ProcessActionResult::Done);
  EXPECT_TRUE(all(counts(), 1));
  ASSERT_EQ(source.resume(identity), ProcessActionResult::Done);
  EXPECT_TRUE(all(counts(), 0));
  ASSERT_EQ(source.resume(identity), ProcessActionResult::Done);
  EXPECT_TRUE(all(counts(), 0));
}

TEST(WindowsProcessSource, CriticalImagesAreTheEightNamesInTheSystemFolderOnly) {
  const std::wstring system = L"C:\\Windows\\System32";
  struct Case {
    const wchar_t* path;
    bool critical;
  };
  const Case cases[] = {
      {L"C:\\Windows\\System32\\lsass.exe", true},
      {L"c:\\windows\\system32\\SVCHOST.EXE", true},
      {L"C:\\Windows\\System32\\csrss.exe", true},
      {L"C:\\Windows\\System32\\smss.exe", true},
      {L"C:\\Windows\\System32\\winlogon.exe", true},
      {L"C:\\Windows\\System32\\services.exe", true},
      {L"C:\\Windows\\System32\\notepad.exe", false},
      {L"C:\\Users\\x\\AppData\\Local\\Temp\\lsass.exe", false},
      {L"C:\\Windows\\System32\\drivers\\lsass.exe", false},
      {L"C:\\Windows\\System32lsass.exe", false},
      {L"C:\\Windows\\SysWOW64\\lsass.exe", false},
      {L"C:\\Windows\\System32\\lsass.exe.exe", false},
      {L"lsass.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCriticalImage(c.path, system), c.critical) << toUtf8(c.path);
    EXPECT_EQ(isCriticalImage(c.path, system + L"\\"), c.critical) << toUtf8(c.path);
  }
}

TEST(WindowsProcessSource, ACopyOfACriticalProgramElsewhereIsNotCritical) {
  TempFolder folder;
  const std::wstring impostor = folder.copy(sleeperPath(), L"lsass.exe");
  ASSERT_FALSE(impostor.empty());
  WindowsProcessSource source;
  {
    const TestChild child(impostor, L"\"" + impostor + L"\"");
    ASSERT_TRUE(child.started());
    const auto entry = listed(source, child.processId());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->exeFile, "lsass.exe");
    EXPECT_FALSE(source.isCritical({child.processId(), child.creationTime()}));
  }
  EXPECT_TRUE(source.isCritical({0, 0}));
}

// A program of the system folder of one of the names, as the system runs it: asked about, never
// acted on. Wine runs its own services.exe there too.
TEST(WindowsProcessSource, TheSystemsServiceControlManagerIsCriticalAndAService) {
  WindowsProcessSource source;
  const auto entries = source.snapshot();
  ASSERT_TRUE(entries);
  const auto services = std::find_if(entries->begin(), entries->end(), [](const auto& entry) {
    return entry.exeFile == "services.exe";
  });
  if (services == entries->end()) {
    GTEST_SKIP() << "no services.exe runs here";
  }
  const auto handle = source.open(services->processId);
  const auto times = handle ? handle->times() : std::nullopt;
  if (!times) GTEST_SKIP() << "services.exe cannot be opened by this user";
  EXPECT_TRUE(source.isCritical({services->processId, times->creation}));
  EXPECT_FALSE(source.isCritical({services->processId, times->creation + 1}));

  DWORD session = 0;
  ProcessIdToSessionId(services->processId, &session);
  const bool service = source.isService(services->processId);
  if (!service && runsUnderWine()) {
    std::printf("Wine: services.exe runs in session %lu, not in the services' session 0\n",
                session);
  } else {
    EXPECT_TRUE(service) << "session " << session;
  }
}

TEST(WindowsProcessSource, TellsTheUserAndTheTransfersOfAChild) {
  const TestChild child;
  ASSERT_TRUE(child.started());
  WindowsProcessSource source;
  wchar_t user[256] = {};
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(user, &size));

  const auto status = source.status(child.processId(), platform::kStatusUser | platform::kStatusIo);
  EXPECT_EQ(status.userName, toUtf8(user));
  EXPECT_FALSE(status.realUserId);
  ASSERT_TRUE(status.io);
  // The sleeper wrote one byte to say it was ready.
  if (status.io->writtenBytes == 0 && runsUnderWine()) {
    std::printf("Wine: the transfer counts of a process stay 0\n");
  } else {
    EXPECT_GE(status.io->writtenBytes, 1u);
  }

  const auto userOnly = source.status(child.processId(), platform::kStatusUser);
  EXPECT_EQ(userOnly.userName, toUtf8(user));
  EXPECT_FALSE(userOnly.io);
  EXPECT_TRUE(source.status(0, platform::kStatusUser | platform::kStatusIo).userName.empty());

  const bool service = source.isService(child.processId());
  DWORD session = 0;
  ProcessIdToSessionId(child.processId(), &session);
  if (service && runsUnderWine()) {
    std::printf("Wine: the test's child runs in session %lu, as services do on Windows\n", session);
  } else {
    EXPECT_FALSE(service) << "session " << session;
  }
  EXPECT_FALSE(source.isService(0));
}

}  // namespace
