// SPDX-License-Identifier: MIT
#include "platform/windows/system_process_table.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/test_child.h"
#include "platform/windows/windows_process_source.h"

namespace {

using platform::ProcessEntry;
using platform::ProcessState;
using platform::windows::basePriorityOfClass;
using platform::windows::entryOfSystemRecord;
using platform::windows::parseSystemProcessTable;
using platform::windows::priorityClassOfBase;
using platform::windows::querySystemProcessTable;
using platform::windows::SystemProcessRecord;
using platform::windows::systemProcessRecordSize;
using platform::windows::SystemThreadRecord;
using platform::windows::systemThreadRecordSize;
using platform::windows::writeSystemProcessRecord;
using platform::windows::test::sleeperPath;
using platform::windows::test::TestChild;

SystemProcessRecord sampleProcess(std::uint32_t id, std::uint32_t threads) {
  SystemProcessRecord process;
  process.processId = id;
  process.parentProcessId = 4;
  process.creationTime = 133'000'000'000'000'000ULL + id;
  process.kernelTime = 1000 * id;
  process.userTime = 2000 * id;
  process.basePriority = 8;
  process.threadCount = threads;
  process.handleCount = 50;
  process.sessionId = 1;
  process.workingSet = 4096ULL * id;
  process.privateBytes = 8192ULL * id;
  process.readBytes = 11;
  process.writtenBytes = 22;
  for (std::uint32_t t = 0; t < threads; ++t) {
    SystemThreadRecord thread;
    thread.threadId = id * 10 + t;
    thread.state = 5;  // waiting
    thread.waitReason = 6;
    process.threads.push_back(thread);
  }
  return process;
}

// A buffer as the system fills it: each process record, its threads, then its name (which the
// record points to), the next record 8-byte aligned after that.
struct Buffer {
  std::vector<unsigned char> bytes;
  std::vector<std::size_t> recordOffsets;
  std::vector<std::size_t> nameOffsets;
};

Buffer build(const std::vector<std::pair<SystemProcessRecord, std::wstring>>& processes) {
  Buffer buffer;
  std::vector<std::size_t> sizes;
  std::size_t offset = 0;
  for (const auto& [process, name] : processes) {
    buffer.recordOffsets.push_back(offset);
    const std::size_t nameAt =
        offset + systemProcessRecordSize() + process.threads.size() * systemThreadRecordSize();
    buffer.nameOffsets.push_back(nameAt);
    offset = (nameAt + name.size() * sizeof(wchar_t) + 2 + 7) / 8 * 8;
  }
  buffer.bytes.assign(offset, 0);
  const auto base = reinterpret_cast<std::uintptr_t>(buffer.bytes.data());
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const auto& [process, name] = processes[i];
    const std::uint32_t next =
        i + 1 < processes.size()
            ? static_cast<std::uint32_t>(buffer.recordOffsets[i + 1] - buffer.recordOffsets[i])
            : 0;
    writeSystemProcessRecord(process, next, name.empty() ? 0 : base + buffer.nameOffsets[i],
                             static_cast<std::uint16_t>(name.size() * sizeof(wchar_t)),
                             buffer.bytes.data() + buffer.recordOffsets[i]);
    std::memcpy(buffer.bytes.data() + buffer.nameOffsets[i], name.data(),
                name.size() * sizeof(wchar_t));
  }
  return buffer;
}

std::optional<std::vector<SystemProcessRecord>> parse(const Buffer& buffer, std::size_t size) {
  return parseSystemProcessTable(buffer.bytes.data(), size,
                                 reinterpret_cast<std::uintptr_t>(buffer.bytes.data()));
}

// Overwrites a 32-bit field of the record at `record`, `at` bytes into it.
void poke32(Buffer& buffer, std::size_t record, std::size_t at, std::uint32_t value) {
  std::memcpy(buffer.bytes.data() + record + at, &value, sizeof value);
}

TEST(SystemProcessTable, ReadsEveryRecordWithItsThreadsAndName) {
  const Buffer buffer = build({{sampleProcess(0, 1), L""},
                               {sampleProcess(4, 3), L"System"},
                               {sampleProcess(712, 2), L"worker ) (job\n\u00e4.exe"}});
  const auto table = parse(buffer, buffer.bytes.size());
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 3u);
  EXPECT_EQ((*table)[0].imageName, L"");
  EXPECT_EQ((*table)[1].imageName, L"System");
  const SystemProcessRecord& last = (*table)[2];
  EXPECT_EQ(last.imageName, L"worker ) (job\n\u00e4.exe");
  EXPECT_EQ(last.processId, 712u);
  EXPECT_EQ(last.parentProcessId, 4u);
  EXPECT_EQ(last.creationTime, 133'000'000'000'000'712ULL);
  EXPECT_EQ(last.kernelTime, 712'000u);
  EXPECT_EQ(last.userTime, 1'424'000u);
  EXPECT_EQ(last.workingSet, 4096u * 712);
  EXPECT_EQ(last.privateBytes, 8192u * 712);
  EXPECT_EQ(last.handleCount, 50u);
  EXPECT_EQ(last.sessionId, 1u);
  EXPECT_EQ(last.readBytes, 11u);
  EXPECT_EQ(last.writtenBytes, 22u);
  ASSERT_EQ(last.threads.size(), 2u);
  EXPECT_EQ(last.threads[1].threadId, 7121u);
  EXPECT_EQ(last.threads[1].state, 5u);
}

// Each hostile buffer ends the walk where it goes wrong, keeping what came before.
TEST(SystemProcessTable, AHostileBufferEndsTheWalkWhereItGoesWrong) {
  struct Case {
    const char* what;
    void (*spoil)(Buffer&, std::size_t& size);
    std::size_t kept;  // records read; 0 means no table at all
  };
  const Case cases[] = {
      {"the whole buffer", [](Buffer&, std::size_t&) {}, 3},
      {"cut inside the first record",
       [](Buffer& b, std::size_t& size) { size = b.recordOffsets[0] + 40; }, 0},
      {"cut inside the second record's threads",
       [](Buffer& b, std::size_t& size) {
         size = b.recordOffsets[1] + systemProcessRecordSize() + 8;
       },
       1},
      {"more threads than the buffer holds",
       [](Buffer& b, std::size_t&) { poke32(b, b.recordOffsets[1], 4, 0x7fffffff); }, 1},
      {"a next offset inside its own record",
       [](Buffer& b, std::size_t&) { poke32(b, b.recordOffsets[0], 0, 8); }, 1},
      {"a next offset past the end",
       [](Buffer& b, std::size_t&) { poke32(b, b.recordOffsets[0], 0, 0x10000000); }, 1},
      {"a name outside the buffer",
       [](Buffer& b, std::size_t&) {
         const std::uintptr_t beyond =
             reinterpret_cast<std::uintptr_t>(b.bytes.data()) + b.bytes.size() + 64;
         std::memcpy(b.bytes.data() + b.recordOffsets[2] + 0x38 + sizeof(void*), &beyond,
                     sizeof beyond);
       },
       2},
      {"a name below the buffer",
       [](Buffer& b, std::size_t&) {
         const std::uintptr_t below = reinterpret_cast<std::uintptr_t>(b.bytes.data()) - 64;
         std::memcpy(b.bytes.data() + b.recordOffsets[1] + 0x38 + sizeof(void*), &below,
                     sizeof below);
       },
       1},
      {"a name longer than the buffer",
       [](Buffer& b, std::size_t&) {
         const std::uint16_t length = 0xfffe;
         std::memcpy(b.bytes.data() + b.recordOffsets[2] + 0x38, &length, sizeof length);
       },
       2},
      {"a name of an odd length",
       [](Buffer& b, std::size_t&) {
         const std::uint16_t length = 3;
         std::memcpy(b.bytes.data() + b.recordOffsets[1] + 0x38, &length, sizeof length);
       },
       1},
  };
  for (const Case& c : cases) {
    Buffer buffer = build({{sampleProcess(4, 1), L"System"},
                           {sampleProcess(100, 2), L"a.exe"},
                           {sampleProcess(200, 1), L"b.exe"}});
    std::size_t size = buffer.bytes.size();
    c.spoil(buffer, size);
    const auto table = parse(buffer, size);
    if (c.kept == 0) {
      EXPECT_FALSE(table) << c.what;
      continue;
    }
    ASSERT_TRUE(table) << c.what;
    EXPECT_EQ(table->size(), c.kept) << c.what;
    EXPECT_EQ(table->front().imageName, L"System") << c.what;
  }
  EXPECT_FALSE(parseSystemProcessTable(nullptr, 4096, 0));
}

TEST(SystemProcessTable, PriorityClassesOfWindowsBasePrioritiesAndOfWinesCodes) {
  struct Case {
    std::int32_t base;
    bool wine;
    DWORD priorityClass;
  };
  const Case cases[] = {
      {4, false, IDLE_PRIORITY_CLASS},
      {6, false, BELOW_NORMAL_PRIORITY_CLASS},
      {8, false, NORMAL_PRIORITY_CLASS},
      {9, false, ABOVE_NORMAL_PRIORITY_CLASS},
      {10, false, ABOVE_NORMAL_PRIORITY_CLASS},
      {13, false, HIGH_PRIORITY_CLASS},
      {24, false, REALTIME_PRIORITY_CLASS},
      {0, false, 0},
      {-3, false, 0},
      {40, false, 0},
      {1, true, IDLE_PRIORITY_CLASS},
      {2, true, NORMAL_PRIORITY_CLASS},
      {3, true, HIGH_PRIORITY_CLASS},
      {4, true, REALTIME_PRIORITY_CLASS},
      {5, true, BELOW_NORMAL_PRIORITY_CLASS},
      {6, true, ABOVE_NORMAL_PRIORITY_CLASS},
      {0, true, 0},
      {8, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(priorityClassOfBase(c.base, c.wine), c.priorityClass) << c.base << " " << c.wine;
  }
  EXPECT_EQ(basePriorityOfClass(NORMAL_PRIORITY_CLASS), 8);
  EXPECT_EQ(basePriorityOfClass(HIGH_PRIORITY_CLASS), 13);
  EXPECT_EQ(basePriorityOfClass(0x1234), 0);
}

TEST(SystemProcessTable, AnEntryCarriesTheRecordsFiguresAndItsClassesBase) {
  SystemProcessRecord process = sampleProcess(300, 2);
  process.imageName = L"r\u00e9sum\u00e9.exe";
  process.basePriority = 5;  // Wine's code of below normal
  ProcessEntry entry = entryOfSystemRecord(process, true);
  EXPECT_EQ(entry.exeFile, "r\xc3\xa9sum\xc3\xa9.exe");
  EXPECT_EQ(entry.priorityBase, 6);
  EXPECT_EQ(entry.parentProcessId, 4u);
  EXPECT_EQ(entry.threadCount, 2u);
  EXPECT_EQ(entry.state, ProcessState::Sleeping);
  ASSERT_TRUE(entry.times);
  EXPECT_EQ(entry.times->creation, process.creationTime);
  EXPECT_EQ(entry.times->kernel, 300'000u);
  EXPECT_EQ(entry.times->user, 600'000u);
  EXPECT_EQ(entry.times->exit, 0u);
  EXPECT_EQ(entry.workingSet, std::optional<std::uint64_t>(4096u * 300));

  process.basePriority = 5;  // on Windows a base priority between idle and below normal
  EXPECT_EQ(entryOfSystemRecord(process, false).priorityBase, 6);
  process.basePriority = 77;  // no class: kept as it is
  EXPECT_EQ(entryOfSystemRecord(process, false).priorityBase, 77);

  // States by the threads: one running, all suspended, none at all.
  process.threads[1].state = 2;
  EXPECT_EQ(entryOfSystemRecord(process, false).state, ProcessState::Running);
  for (auto& thread : process.threads) thread = {thread.threadId, 0, 0, 0, 0, 0, 0, 0, 5, 5};
  EXPECT_EQ(entryOfSystemRecord(process, false).state, ProcessState::Stopped);
  process.threads.clear();
  EXPECT_EQ(entryOfSystemRecord(process, false).state, ProcessState::Unknown);

  const ProcessEntry idle = entryOfSystemRecord(sampleProcess(0, 1), false);
  EXPECT_EQ(idle.exeFile, "[System Process]");
  EXPECT_FALSE(idle.times);
  EXPECT_FALSE(idle.workingSet);
}

const SystemProcessRecord* find(const std::vector<SystemProcessRecord>& table, DWORD id) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const SystemProcessRecord& p) { return p.processId == id; });
  return found == table.end() ? nullptr : &*found;
}

// The figures are each process's own: a busy child's processor time grows while the test waits,
// and is not the test's own (Wine answers GetProcessTimes on another process with the caller's).
TEST(SystemProcessTable, ABusyChildsTimesAreItsOwnAndGrow) {
  const TestChild child(sleeperPath(), L"\"" + sleeperPath() + L"\" busy");
  ASSERT_TRUE(child.started());
  const auto first = querySystemProcessTable();
  ASSERT_TRUE(first);
  const SystemProcessRecord* before = find(*first, child.processId());
  ASSERT_TRUE(before);
  EXPECT_EQ(before->creationTime, child.creationTime());
  EXPECT_EQ(before->imageName, L"tm-test-sleeper.exe");
  EXPECT_EQ(before->parentProcessId, GetCurrentProcessId());
  EXPECT_GE(before->threads.size(), 2u);
  EXPECT_GT(before->workingSet, 0u);
  Sleep(400);
  const auto second = querySystemProcessTable();
  ASSERT_TRUE(second);
  const SystemProcessRecord* after = find(*second, child.processId());
  const SystemProcessRecord* self = find(*second, GetCurrentProcessId());
  ASSERT_TRUE(after);
  ASSERT_TRUE(self);
  const std::uint64_t childBefore = before->kernelTime + before->userTime;
  const std::uint64_t childAfter = after->kernelTime + after->userTime;
  // 400 ms of a spinning thread: well over 100 ms of processor time even on a loaded machine.
  EXPECT_GT(childAfter, childBefore + 1'000'000) << childBefore << " -> " << childAfter;
  EXPECT_NE(childAfter, self->kernelTime + self->userTime);
  FILETIME creation{}, exit{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
  const std::uint64_t ownCreation =
      (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
  EXPECT_EQ(self->creationTime, ownCreation);
}

}  // namespace
