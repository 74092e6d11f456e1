// SPDX-License-Identifier: MIT
#include "platform/linux/linux_process_source.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/linux_proc_parser.h"
#include "support/test_support.h"

namespace platform::linuxos {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;
using testsupport::uniqueName;

// ---------------------------------------------------------------------------------------------
// A fabricated proc tree.

struct FakeTask {
  std::uint32_t id;
  std::string name;
  std::uint32_t parent;
  std::uint32_t flags = 0x00400100;
  char state = 'S';
  std::uint32_t threads = 1;
  std::uint64_t userTicks = 0;
  std::uint64_t systemTicks = 0;
  int nice = 0;
  std::uint64_t startTicks = 0;
  std::uint64_t residentPages = 10;
};

constexpr std::uint32_t kKthreadFlags = 0x00208040;
constexpr std::uint64_t kBootSeconds = 1700000000;

std::string statText(const FakeTask& task) {
  std::ostringstream out;
  out << task.id << " (" << task.name << ") " << task.state << ' ' << task.parent << " 1 1 0 -1 "
      << task.flags << " 0 0 0 0 " << task.userTicks << ' ' << task.systemTicks << " 0 0 "
      << 20 + task.nice << ' ' << task.nice << ' ' << task.threads << " 0 " << task.startTicks
      << " 1000 " << task.residentPages
      << " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  return out.str();
}

class ProcFakeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("proc/stat",
               "cpu  10 0 10 100 0 0 0 0 0 0\ncpu0 5 0 5 50 0 0 0 0 0 0\n"
               "cpu1 5 0 5 50 0 0 0 0 0 0\ncpu3 0 0 0 0 0 0 0 0 0 0\nintr 1 2 3\n"
               "btime 1700000000\nprocesses 50\n");
    addTask({1, "systemd", 0, 0x00400100, 'S', 1, 5, 6, 0, 1}, "/usr/lib/systemd/systemd");
    addTask({2, "kthreadd", 0, kKthreadFlags, 'S', 1, 1, 2, 0, 2});
    addTask({3, "rcu_gp", 2, kKthreadFlags, 'I', 1, 10, 20, -20, 3});
    addTask({5, "kworker/0:0H-events_highpri", 2, kKthreadFlags, 'I', 1, 100, 200, -20, 5});
    addTask({40, "worker ) (job)\nx", 1, 0x00400100, 'R', 4, 37, 23, -5, 250, 5000000},
            "/opt/app/server (deleted)");
    dir_.write("proc/40/cmdline", "/opt/app/server\0--name\0worker one\0"s);
    dir_.write("proc/40/maps",
               "400000-401000 r--p 00000000 fe:00 11      /opt/app/server (deleted)\n"
               "401000-405000 r-xp 00001000 fe:00 11      /opt/app/server (deleted)\n"
               "600000-700000 rw-p 00000000 00:00 0       [heap]\n"
               "7f0000000000-7f0000002000 r-xp 00000000 fe:00 12      /opt/my libs/libx.so\n"
               "7f0000010000-7f0000020000 rw-p 00000000 00:00 0 \n"
               "7ffd00000000-7ffd00001000 r-xp 00000000 00:00 0       [vdso]\n");
    dir_.write("proc/40/task/40/stat", statText({40, "server", 1}));
    dir_.write("proc/40/task/47/stat", statText({47, "server", 1}));
    addTask({41, "defunct", 1, 0x00400104, 'Z', 1, 0, 0, 0, 300});
    dir_.write("proc/41/cmdline", "");
    fs::create_directories(dir_.file("proc/42"));  // ended between the listing and the read
    addTask({43, "a-very-long-pro", 1, 0x00400100, 'S', 1, 0, 0, 5, 400},
            "/usr/bin/a-very-long-program");
    // Not processes: the root's other entries, and a folder that only looks like an id.
    dir_.write("proc/007/stat", statText({7, "octal", 1}));
    dir_.write("proc/12a/stat", statText({12, "mixed", 1}));
    dir_.write("proc/sys/kernel/pid_max", "32768\n");
    fs::create_directory_symlink("40", dir_.file("proc/self"));
  }

  void addTask(const FakeTask& task, const std::string& exeTarget = "") {
    const std::string folder = "proc/" + std::to_string(task.id);
    dir_.write(folder + "/stat", statText(task));
    if (!exeTarget.empty()) fs::create_symlink(exeTarget, dir_.file(folder + "/exe"));
  }

  static std::uint64_t fileTimeAfterBoot(std::uint64_t ticks) {
    const auto perSecond = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    return kUnixEpochFileTime + kBootSeconds * 10000000 + ticks * 10000000 / perSecond;
  }

  static std::uint64_t ticksAsFileTime(std::uint64_t ticks) {
    return ticks * 10000000 / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  }

  TempDir dir_;
  LinuxProcessSource source_{dir_.file("proc")};
};

using EntryFields =
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::string>;

EntryFields fieldsOf(const ProcessEntry& e) {
  return {e.processId, e.parentProcessId, e.threadCount, e.priorityBase, e.exeFile};
}

TEST_F(ProcFakeTree, SnapshotPresentsIdleTaskFoldsKernelThreadsAndSkipsVanished) {
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  std::vector<EntryFields> got;
  for (const ProcessEntry& entry : *entries) got.push_back(fieldsOf(entry));
  const std::vector<EntryFields> expected = {
      {0, 0, 3, 0, "[System Process]"}, {1, 0, 1, 8, "systemd"},
      {2, 0, 3, 8, "System"},           {40, 1, 4, 10, "server"},
      {41, 1, 1, 8, "defunct"},         {43, 1, 1, 6, "a-very-long-program"},
  };
  EXPECT_EQ(got, expected);
}

// The state letter of each stat line; the folded kernel threads show kthreadd's.
TEST_F(ProcFakeTree, SnapshotEntriesCarryTheStateOfTheirStatLine) {
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  std::vector<std::pair<std::uint32_t, ProcessState>> got;
  for (const ProcessEntry& entry : *entries) got.emplace_back(entry.processId, entry.state);
  const std::vector<std::pair<std::uint32_t, ProcessState>> expected = {
      {0, ProcessState::Unknown},  {1, ProcessState::Sleeping}, {2, ProcessState::Sleeping},
      {40, ProcessState::Running}, {41, ProcessState::Zombie},  {43, ProcessState::Sleeping}};
  EXPECT_EQ(got, expected);
}

// One sweep: each entry carries the times and the working set of its stat line, the folded
// kernel threads their summed times and no memory; the idle task carries none (it cannot be
// opened either).
TEST_F(ProcFakeTree, SnapshotEntriesCarryTimesAndWorkingSet) {
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  using Swept = std::tuple<std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t,
                           std::uint64_t>;  // id, creation, user, kernel, working set
  std::vector<Swept> got;
  for (const ProcessEntry& entry : *entries) {
    if (entry.processId == 0) {
      EXPECT_FALSE(entry.times);
      EXPECT_FALSE(entry.workingSet);
      continue;
    }
    ASSERT_TRUE(entry.times) << entry.processId;
    ASSERT_TRUE(entry.workingSet) << entry.processId;
    got.emplace_back(entry.processId, entry.times->creation, entry.times->user, entry.times->kernel,
                     *entry.workingSet);
  }
  const std::vector<Swept> expected = {
      {1, fileTimeAfterBoot(1), ticksAsFileTime(5), ticksAsFileTime(6), 10 * page},
      {2, fileTimeAfterBoot(2), ticksAsFileTime(111), ticksAsFileTime(222), 0},
      {40, fileTimeAfterBoot(250), ticksAsFileTime(37), ticksAsFileTime(23), 5000000 * page},
      {41, fileTimeAfterBoot(300), 0, 0, 10 * page},
      {43, fileTimeAfterBoot(400), 0, 0, 10 * page},
  };
  EXPECT_EQ(got, expected);
}

// Lines no kernel writes, as a sweep meets them: one cut off before the start time is no
// process; one cut off before the resident set is listed with its times and no memory; a
// name of ")" and newlines (process 40) does not shift the fields.
TEST_F(ProcFakeTree, SweepRefusesOrParsesHostileStatLines) {
  const std::string full = statText({50, "cut) (x", 1, 0x00400100, 'S', 1, 7, 8, 0, 600});
  const auto cutAfter = [&](int fields) {
    std::size_t pos = full.rfind(')') + 1;
    for (int i = 0; i < fields; ++i) pos = full.find(' ', pos + 1);
    return full.substr(0, pos);
  };
  dir_.write("proc/50/stat", cutAfter(10));  // no start time
  dir_.write("proc/51/stat", std::string("51 (trunc"));
  std::string beforeRss = cutAfter(20);  // up to the start time
  beforeRss.replace(0, 2, "52");
  dir_.write("proc/52/stat", beforeRss + "\n");
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  const auto find = [&](std::uint32_t id) -> const ProcessEntry* {
    for (const ProcessEntry& entry : *entries) {
      if (entry.processId == id) return &entry;
    }
    return nullptr;
  };
  EXPECT_FALSE(find(50));
  EXPECT_FALSE(find(51));
  const ProcessEntry* cut = find(52);
  ASSERT_TRUE(cut);
  ASSERT_TRUE(cut->times);
  EXPECT_EQ(cut->times->creation, fileTimeAfterBoot(600));
  EXPECT_EQ(cut->times->user, ticksAsFileTime(7));
  EXPECT_EQ(cut->workingSet, 0u);
  const ProcessEntry* named = find(40);
  ASSERT_TRUE(named);
  ASSERT_TRUE(named->times);
  EXPECT_EQ(named->times->kernel, ticksAsFileTime(23));
  EXPECT_EQ(named->threadCount, 4u);
}

// Only what is asked for is read; a file that is missing or garbled leaves its part empty.
TEST_F(ProcFakeTree, StatusReadsTheUserAndTheCountersAskedFor) {
  dir_.write("proc/40/status", "Name:\tserver\nUid:\t0\t0\t0\t0\n");
  dir_.write("proc/40/io", "rchar: 1\nwchar: 2\nread_bytes: 4096\nwrite_bytes: 512\n");
  dir_.write("proc/43/status", "Name:\tx\nUid:\t4000000000\t0\t0\t0\n");
  dir_.write("proc/43/io", "garbage\n");
  const std::uint32_t both = kStatusUser | kStatusIo;

  const ProcessStatus server = source_.status(40, both);
  EXPECT_EQ(server.realUserId, 0u);
  EXPECT_EQ(server.userName, "root");
  EXPECT_EQ(server.io, (IoCounters{4096, 512}));
  const ProcessStatus onlyUser = source_.status(40, kStatusUser);
  EXPECT_EQ(onlyUser.userName, "root");
  EXPECT_FALSE(onlyUser.io);
  const ProcessStatus onlyIo = source_.status(40, kStatusIo);
  EXPECT_FALSE(onlyIo.realUserId);
  EXPECT_EQ(onlyIo.userName, "");
  EXPECT_TRUE(onlyIo.io);

  const ProcessStatus unnamed = source_.status(43, both);
  EXPECT_EQ(unnamed.realUserId, 4000000000u);
  EXPECT_EQ(unnamed.userName, "");
  EXPECT_FALSE(unnamed.io);
  for (const std::uint32_t id : {0u, 1u, 42u, 99u}) {
    const ProcessStatus nothing = source_.status(id, both);
    EXPECT_FALSE(nothing.realUserId) << id;
    EXPECT_FALSE(nothing.io) << id;
  }
}

// The nice value comes from the stat file, the exact resident set from statm, under the source's
// root, each only when asked for.
TEST_F(ProcFakeTree, StatusReadsTheNiceValueAndTheExactResidentSetWhenAsked) {
  struct Case {
    int nice;
  };
  for (const Case c : {Case{-20}, Case{-5}, Case{0}, Case{7}, Case{19}}) {
    addTask({60, "niced", 1, 0x00400100, 'S', 1, 0, 0, c.nice, 500});
    EXPECT_EQ(source_.status(60, kStatusNice).niceValue, c.nice) << c.nice;
    EXPECT_FALSE(source_.status(60, kStatusUser | kStatusIo).niceValue) << c.nice;
  }
  dir_.write("proc/60/statm", "730 455 427 5 0 89 0\n");
  EXPECT_EQ(source_.status(60, kStatusResident).residentBytes,
            455u * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_FALSE(source_.status(60, kStatusNice).residentBytes);
  dir_.write("proc/61/stat", "61 (cut");
  dir_.write("proc/61/statm", "garbage\n");
  EXPECT_FALSE(source_.status(61, kStatusResident).residentBytes);
  EXPECT_FALSE(source_.status(61, kStatusNice).niceValue);
  EXPECT_FALSE(source_.status(99, kStatusNice).niceValue);
  EXPECT_FALSE(source_.status(0, kStatusNice).niceValue);
}

// Without a readable exe link (a zombie, another user's process) a process goes by the program
// that its command line names, else by the kernel's 15-byte name without a character it cut.
TEST_F(ProcFakeTree, ProcessWithoutAReadableExeLinkIsNamedByItsCommandLineElseComm) {
  addTask({44, "a-very-long-dae", 1, 0x00400100, 'S', 1, 0, 0, 0, 500});
  dir_.write("proc/44/cmdline", "/usr/lib/a-very-long-daemon-name\0--flag\0"s);
  addTask({45, "Prozess-f\xC3\xBCr-T\xC3", 1, 0x00400100, 'S', 1, 0, 0, 0, 510});
  addTask({46, "sshd", 1, 0x00400100, 'S', 1, 0, 0, 0, 520});
  dir_.write("proc/46/cmdline", "sshd: someone [priv]\0\0\0"s);
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  const auto nameOf = [&](std::uint32_t id) {
    const auto it = std::find_if(entries->begin(), entries->end(),
                                 [&](const ProcessEntry& e) { return e.processId == id; });
    return it == entries->end() ? std::string("(not listed)") : it->exeFile;
  };
  const struct {
    std::uint32_t id;
    std::string name;
  } cases[] = {
      {44, "a-very-long-daemon-name"},
      {45, "Prozess-f\xC3\xBCr-T"},
      {46, "sshd"},
      {41, "defunct"},  // a zombie: an empty command line
      {43, "a-very-long-program"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameOf(c.id), c.name) << c.id;
    if (c.id != 43) {
      EXPECT_EQ(source_.executablePath(c.id), "") << c.id;
    }
  }
}

// A command line that is one argument with blanks is a title the process wrote over it, unless
// it is the program's own path.
TEST_F(ProcFakeTree, CommandLineTitleOfAProcessThatRewroteIt) {
  addTask({46, "sshd", 1, 0x00400100, 'S', 1, 0, 0, 0, 520});
  dir_.write("proc/46/cmdline", "sshd: someone [priv]\0\0\0"s);
  addTask({47, "run", 1, 0x00400100, 'S', 1, 0, 0, 0, 530}, "/opt/my app/run");
  dir_.write("proc/47/cmdline", "/opt/my app/run\0"s);
  ASSERT_TRUE(source_.snapshot());
  const struct {
    std::uint32_t id;
    std::string title;
  } cases[] = {{46, "sshd: someone [priv]"}, {47, ""}, {40, ""}, {41, ""}, {42, ""}, {0, ""}};
  for (const auto& c : cases) EXPECT_EQ(source_.commandLineTitle(c.id), c.title) << c.id;
  EXPECT_EQ(source_.commandLine(46), "\"sshd: someone [priv]\"");
}

TEST_F(ProcFakeTree, SnapshotOfARootThatCannotBeListed) {
  EXPECT_FALSE(LinuxProcessSource(dir_.file("missing")).snapshot());
}

// A fabricated tree pins nothing: a process is known by its id and start, so an id that comes
// back with another start is another process, read anew.
TEST_F(ProcFakeTree, IdBackWithAnotherStartIsReadAnew) {
  ASSERT_TRUE(source_.snapshot());
  EXPECT_EQ(source_.executablePath(40), "/opt/app/server");
  fs::remove_all(dir_.file("proc/40"));
  addTask({40, "client", 1, 0x00400100, 'S', 1, 1, 1, 0, 900}, "/opt/other/client");
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  const auto entry = std::find_if(entries->begin(), entries->end(),
                                  [](const ProcessEntry& e) { return e.processId == 40; });
  ASSERT_NE(entry, entries->end());
  EXPECT_EQ(entry->exeFile, "client");
  EXPECT_EQ(source_.executablePath(40), "/opt/other/client");
  const auto handle = source_.open(40);
  ASSERT_TRUE(handle);
  const auto times = handle->times();
  ASSERT_TRUE(times);
  EXPECT_EQ(times->creation, fileTimeAfterBoot(900));
}

TEST_F(ProcFakeTree, ExecutablePathDropsDeletedSuffix) {
  EXPECT_EQ(source_.executablePath(40), "/opt/app/server");
  EXPECT_EQ(source_.executablePath(1), "/usr/lib/systemd/systemd");
  for (const std::uint32_t id : {0u, 2u, 41u, 42u, 99u}) {
    EXPECT_EQ(source_.executablePath(id), "") << id;
  }
}

TEST_F(ProcFakeTree, TimesAndWorkingSetOfAProcess) {
  const auto handle = source_.open(40);
  ASSERT_TRUE(handle);
  const auto times = handle->times();
  ASSERT_TRUE(times);
  EXPECT_EQ(times->creation, fileTimeAfterBoot(250));
  EXPECT_EQ(times->user, ticksAsFileTime(37));
  EXPECT_EQ(times->kernel, ticksAsFileTime(23));
  EXPECT_EQ(times->exit, 0u);
  // Beyond 4 GiB: the resident set must not be cut to 32 bits.
  EXPECT_EQ(handle->workingSet(), 5000000ull * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
}

// The stat line's resident count is an approximation on current kernels; statm's is exact, and
// it is what the entries and handles give where it can be read.
TEST_F(ProcFakeTree, StatmGivesTheExactWorkingSet) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  dir_.write("proc/43/statm", "500 77 10 1 0 40 0\n");
  dir_.write("proc/1/statm", "500 not-a-number 10 1 0 40 0\n");
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  const auto memoryOf = [&](std::uint32_t id) -> std::optional<std::uint64_t> {
    for (const ProcessEntry& entry : *entries) {
      if (entry.processId == id) return entry.workingSet;
    }
    return std::nullopt;
  };
  EXPECT_EQ(memoryOf(43), 77 * page);
  EXPECT_EQ(memoryOf(1), 10 * page);  // statm unreadable: the stat line's count
  const auto handle = source_.open(43);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->workingSet(), 77 * page);
}

// What a snapshot hands over for a process that did not run since the snapshot before: the
// figures of its last reading, unless something says they may have changed.
// A process with more threads, or without schedstat, has its stat line read each snapshot and its
// memory when its ticks moved.
struct UnchangedCase {
  const char* what;
  bool statAnew;
  bool memoryAnew;
  // Runs between the two snapshots, after process 43's files were rewritten.
  std::function<void(TempDir&, LinuxProcessSource&)> between;
  std::uint32_t threads = 1;
  bool schedstat = true;
  std::uint64_t userTicksAfter = 0;
};

class ProcUnchanged : public ProcFakeTree, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(ProcUnchanged, ReadsAnewOnlyWhatMayHaveChanged) {
  const UnchangedCase& c = GetParam();
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  FakeTask task{43, "a-very-long-pro", 1, 0x00400100, 'S', c.threads, 0, 0, 5, 400};
  addTask(task);
  dir_.write("proc/43/statm", "500 77 10 1 0 40 0\n");
  if (c.schedstat) dir_.write("proc/43/schedstat", "1000 0 1\n");
  const auto entryOf = [&]() -> std::optional<ProcessEntry> {
    const auto entries = source_.snapshot();
    if (!entries) return std::nullopt;
    for (const ProcessEntry& entry : *entries) {
      if (entry.processId == 43) return entry;
    }
    return std::nullopt;
  };
  const auto first = entryOf();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->priorityBase, 6);
  EXPECT_EQ(first->workingSet, 77 * page);

  // Reniced to 19, memory reclaimed, a state the kernel could only show after a change.
  task.nice = 19;
  task.state = 'D';
  task.userTicks = c.userTicksAfter;
  dir_.write("proc/43/stat", statText(task));
  dir_.write("proc/43/statm", "500 33 10 1 0 40 0\n");
  if (c.between) c.between(dir_, source_);
  const auto second = entryOf();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->priorityBase, c.statAnew ? 4 : 6);
  EXPECT_EQ(second->state, c.statAnew ? ProcessState::DiskSleep : ProcessState::Sleeping);
  EXPECT_EQ(second->workingSet, (c.memoryAnew ? 33 : 77) * page);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcUnchanged,
    ::testing::Values(
        UnchangedCase{"nothing tells of a change", false, false, nullptr},
        UnchangedCase{"its run time moved", true, true,
                      [](TempDir& dir, LinuxProcessSource&) {
                        dir.write("proc/43/schedstat", "2000 0 2\n");
                      }},
        UnchangedCase{"its last full reading is older than the interval", true, true,
                      [](TempDir&, LinuxProcessSource& source) {
                        source.setFullReadInterval(std::chrono::milliseconds(0));
                      }},
        UnchangedCase{"another thread may have run", true, false, nullptr, 3},
        UnchangedCase{"another thread ran", true, true, nullptr, 3, true, 7},
        UnchangedCase{"the kernel keeps no scheduler statistics", true, false, nullptr, 1, false},
        UnchangedCase{"without scheduler statistics it ran", true, true, nullptr, 1, false, 7},
        UnchangedCase{"its parent ended", true, true,
                      [](TempDir& dir, LinuxProcessSource&) {
                        // Process 43's parent is 1 in its stat line; without 1 it was handed on.
                        fs::remove_all(dir.file("proc/1"));
                      }}),
    [](const ::testing::TestParamInfo<UnchangedCase>& param) {
      std::string name = param.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// The processor time of a process with a single thread is its schedstat's nanoseconds, plus
// what threads that ended had run (the stat line's total beyond it when first read); the ticks
// split it into kernel and user time.
TEST_F(ProcFakeTree, SchedstatGivesTheProcessorTimeToTheNanosecond) {
  const auto perSecond = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  // 3 s in the stat line (1 user, 2 kernel), 1 s of it the main thread's: 2 s of ended threads.
  FakeTask task{43, "a-very-long-pro", 1, 0x00400100, 'S', 1, perSecond, 2 * perSecond, 5, 400};
  addTask(task);
  dir_.write("proc/43/schedstat", "1000000000 0 1\n");
  dir_.write("proc/1/schedstat", "123456789 0 1\n");
  const auto timesOf = [&](std::uint32_t id) -> std::optional<ProcessTimes> {
    const auto entries = source_.snapshot();
    if (!entries) return std::nullopt;
    for (const ProcessEntry& entry : *entries) {
      if (entry.processId == id) return entry.times;
    }
    return std::nullopt;
  };
  auto times = timesOf(43);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->kernel + times->user, 30000000u);
  EXPECT_EQ(times->kernel, 20000000u);
  // Process 1's stat line says 11 ticks; its main thread ran 0.123456789 s, which is more.
  const auto init = timesOf(1);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->kernel + init->user, 1234567u);

  dir_.write("proc/43/schedstat", "1500000050 0 2\n");
  times = timesOf(43);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->kernel + times->user, 35000000u);  // 3.50000005 s in 100 ns units, cut
  EXPECT_EQ(times->kernel, 35000000u * 2 / 3);
}

TEST_F(ProcFakeTree, SystemEntrySumsTheTimesOfAllKernelThreads) {
  const auto handle = source_.open(2);
  ASSERT_TRUE(handle);
  const auto times = handle->times();
  ASSERT_TRUE(times);
  EXPECT_EQ(times->creation, fileTimeAfterBoot(2));
  EXPECT_EQ(times->user, ticksAsFileTime(1 + 10 + 100));
  EXPECT_EQ(times->kernel, ticksAsFileTime(2 + 20 + 200));
  EXPECT_EQ(handle->workingSet(), 0u);
}

TEST_F(ProcFakeTree, OpenFailsForIdleTaskAndMissingProcesses) {
  for (const std::uint32_t id : {0u, 42u, 99u}) EXPECT_FALSE(source_.open(id)) << id;
  EXPECT_TRUE(source_.open(41));  // a zombie still has its times
}

TEST_F(ProcFakeTree, CommandLineRebuiltAsOneLine) {
  EXPECT_EQ(source_.commandLine(40), "/opt/app/server --name \"worker one\"");
  for (const std::uint32_t id : {0u, 41u, 42u}) EXPECT_EQ(source_.commandLine(id), "") << id;
}

TEST_F(ProcFakeTree, ModulesStartWithTheExecutable) {
  const auto modules = source_.modules(40);
  ASSERT_TRUE(modules);
  ASSERT_EQ(modules->size(), 2u);
  EXPECT_EQ((*modules)[0].path, "/opt/app/server");
  EXPECT_TRUE((*modules)[0].deleted);
  EXPECT_EQ((*modules)[0].baseAddress, 0x400000u);
  EXPECT_EQ((*modules)[0].size, 0x5000u);
  EXPECT_EQ((*modules)[1].path, "/opt/my libs/libx.so");
  EXPECT_FALSE((*modules)[1].deleted);
  EXPECT_EQ((*modules)[1].baseAddress, 0x7f0000000000u);
  EXPECT_EQ((*modules)[1].size, 0x2000u);
  for (const std::uint32_t id : {0u, 41u, 42u}) EXPECT_FALSE(source_.modules(id)) << id;
}

// A service is a process of a system service unit, whoever its parent is: a child of init in a
// user's session is none, a worker forked by a service is one.
TEST_F(ProcFakeTree, ServicesByTheirControlGroup) {
  dir_.write("proc/1/cgroup", "0::/init.scope\n");
  dir_.write("proc/40/cgroup", "0::/system.slice/app-server.service\n");
  addTask({44, "worker", 40, 0x00400100, 'S', 1, 0, 0, 0, 500}, "/opt/app/worker");
  dir_.write("proc/44/cgroup",
             "4:memory:/user.slice\n1:name=systemd:/system.slice/app-server.service\n");
  addTask({45, "editor", 1, 0x00400100, 'S', 1, 0, 0, 0, 600}, "/usr/bin/editor");
  dir_.write("proc/45/cgroup", "0::/user.slice/user-1000.slice/session-2.scope\n");
  dir_.write("proc/3/cgroup", "0::/system.slice/kthread.service\n");  // a kernel thread
  const struct {
    std::uint32_t id;
    bool service;
  } cases[] = {{40, true},
               {44, true},
               {1, false},
               {45, false},
               {3, false},
               {43, false} /* no cgroup file */,
               {42, false} /* ended */,
               {0, false}};
  for (const auto& c : cases) EXPECT_EQ(source_.isService(c.id), c.service) << c.id;
}

// The ids of a fabricated tree may be those of real, unrelated processes: acting on them must be
// refused, here with the test's own child standing in for such a process.
TEST_F(ProcFakeTree, RefusesToActOnIdsOfAFabricatedTree) {
  TempDir programs;
  ChildProcess child(programs, "/bin/sleep", uniqueName("tmfake"), {"1000"});
  ASSERT_TRUE(child.waitUntilRunning());
  const auto childId = static_cast<std::uint32_t>(child.pid());
  const int niceBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(childId));
  addTask({childId, "sleep", 1, 0x00400100, 'S', 1, 0, 0, 0, 500});
  const ProcessIdentity identity{childId, fileTimeAfterBoot(500)};
  EXPECT_EQ(source_.terminate(identity, TerminateMode::Immediate), ProcessActionResult::Failed);
  EXPECT_EQ(source_.setPriorityClass(identity, PriorityClass::Idle), ProcessActionResult::Failed);
  EXPECT_EQ(source_.suspend(identity), ProcessActionResult::Failed);
  EXPECT_EQ(source_.resume(identity), ProcessActionResult::Failed);
  EXPECT_FALSE(child.reap());
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(childId)), niceBefore);
}

TEST(ProcessSourceInspectionRights, NothingToAskFor) {
  EXPECT_TRUE(LinuxProcessSource().requestInspectionRights());
}

// ---------------------------------------------------------------------------------------------
// Critical processes, over the fabricated proc tree and a fabricated dpkg database.

class CriticalTree : public ProcFakeTree {
 protected:
  void SetUp() override {
    ProcFakeTree::SetUp();
    const std::string ok = "Status: install ok installed\nArchitecture: amd64\n\n";
    std::string status;
    const std::pair<const char*, const char*> packages[] = {
        {"systemd", "/usr/lib/systemd/systemd\n/usr/lib/systemd/systemd-logind\n"},
        {"xserver-xorg-core", "/usr/lib/xorg/Xorg\n"},
        {"xwayland", "/usr/bin/Xwayland\n"},
        {"gnome-shell", "/usr/bin/gnome-shell\n"},
        {"dbus-daemon", "/usr/bin/dbus-daemon\n"},
        {"dbus-broker", "/usr/bin/dbus-broker-launch\n/usr/bin/dbus-broker\n"},
        // Packaged, yet named like Windows's own processes or a word: ordinary programs.
        {"disguise", "/usr/bin/lsass.exe\n/usr/bin/system\n"},
    };
    for (const auto& [name, files] : packages) {
      status += "Package: "s + name + "\n" + ok;
      dir_.write("dpkg/info/"s + name + ".list", files);
    }
    dir_.write("dpkg/status", status);
  }

  // A process of the tree with its exe link (none when `exe` is empty) and its arguments.
  void addProgram(std::uint32_t id, std::uint32_t parent, const std::string& exe,
                  const std::string& arguments = "") {
    addTask({id, "prog", parent, 0x00400100, 'S', 1, 0, 0, 0, id * 10}, exe);
    dir_.write("proc/" + std::to_string(id) + "/cmdline", arguments);
  }

  ProcessIdentity identity(std::uint32_t id) const { return {id, fileTimeAfterBoot(id * 10)}; }

  LinuxProcessSource critical_{dir_.file("proc"), dir_.file("dpkg")};
};

TEST_F(CriticalTree, RecognisesProcessesByWhatTheyAre) {
  addProgram(60, 1, "/usr/lib/xorg/Xorg", "/usr/lib/xorg/Xorg\0:0\0"s);
  addProgram(61, 40, dir_.file("copies/Xorg"));
  addProgram(62, 40, "/usr/bin/lsass.exe");
  addProgram(63, 40, "/usr/bin/system");
  addProgram(64, 1, "/usr/bin/gnome-shell");
  addProgram(65, 1, "/usr/bin/dbus-daemon", "/usr/bin/dbus-daemon\0--system\0--nofork\0"s);
  addProgram(66, 64, "/usr/bin/dbus-daemon", "dbus-daemon\0--session\0--address=systemd:\0"s);
  addProgram(67, 1, "/usr/bin/dbus-broker-launch", "dbus-broker-launch\0--scope\0system\0"s);
  addProgram(68, 67, "/usr/bin/dbus-broker", "dbus-broker\0--log\0004\0"s);
  addProgram(69, 64, "/usr/bin/dbus-broker-launch", "dbus-broker-launch\0--scope=user\0"s);
  addProgram(70, 69, "/usr/bin/dbus-broker", "dbus-broker\0--log\0004\0"s);
  addProgram(71, 1, "/usr/bin/Xwayland (deleted)");  // upgraded while it runs
  // Another user's processes, whose exe links this user may not read: their first argument.
  addProgram(72, 1, "", "/usr/lib/xorg/Xorg\0:1\0"s);
  addProgram(73, 1, "", "Xorg\0:2\0"s);
  addProgram(74, 1, "/lib/systemd/systemd-logind");  // the other spelling of a merged /usr
  struct Case {
    const char* what;
    ProcessIdentity process;
    bool critical;
  };
  const Case cases[] = {
      {"the idle task", {0, 0}, true},
      {"init", {1, fileTimeAfterBoot(1)}, true},
      {"the System entry (kthreadd)", {2, fileTimeAfterBoot(2)}, true},
      {"another kernel thread", {3, fileTimeAfterBoot(3)}, true},
      {"packaged Xorg", identity(60), true},
      {"a copy of Xorg elsewhere", identity(61), false},
      {"a program called lsass.exe", identity(62), false},
      {"a program called system", identity(63), false},
      {"the compositor", identity(64), true},
      {"the system bus", identity(65), true},
      {"a session bus", identity(66), false},
      {"the system broker's launcher", identity(67), true},
      {"the system broker", identity(68), true},
      {"a user broker's launcher", identity(69), false},
      {"a user broker", identity(70), false},
      {"a replaced executable", identity(71), true},
      {"another user's Xorg", identity(72), true},
      {"a bare first argument", identity(73), false},
      {"logind under /lib", identity(74), true},
      {"an ordinary process", {40, fileTimeAfterBoot(250)}, false},
      {"Xorg's id with another start", {60, fileTimeAfterBoot(601)}, false},
      {"an id that runs nothing", {99, fileTimeAfterBoot(990)}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(critical_.isCritical(c.process), c.critical) << c.what;
    EXPECT_EQ(critical_.isCritical(c.process), c.critical) << c.what << ", asked again";
  }
}

// The verdict belongs to the program a process runs: after an exec it is asked again.
TEST_F(CriticalTree, AnExecOfAnotherProgramIsJudgedAfresh) {
  addProgram(60, 40, dir_.file("copies/Xorg"));
  EXPECT_FALSE(critical_.isCritical(identity(60)));
  fs::remove(dir_.file("proc/60/exe"));
  fs::create_symlink("/usr/lib/xorg/Xorg", dir_.file("proc/60/exe"));
  EXPECT_TRUE(critical_.isCritical(identity(60)));
}

// The verdict belongs to a process, its id and its start: an id that another process of the same
// program takes over (the system bus's id reused by a session bus, and the reverse) is judged
// afresh, never by the verdict cached for the id.
TEST_F(CriticalTree, AnIdReusedByTheSameProgramIsJudgedAfresh) {
  struct Run {
    std::uint32_t parent;
    const char* exe;
    std::string arguments;
    bool critical;
  };
  const Run systemBus{1, "/usr/bin/dbus-daemon", "/usr/bin/dbus-daemon\0--system\0"s, true};
  const Run sessionBus{64, "/usr/bin/dbus-daemon", "dbus-daemon\0--session\0"s, false};
  const Run systemLauncher{1, "/usr/bin/dbus-broker-launch",
                           "dbus-broker-launch\0--scope\0system\0"s, true};
  const Run userLauncher{64, "/usr/bin/dbus-broker-launch", "dbus-broker-launch\0--scope=user\0"s,
                         false};
  struct Case {
    const char* what;
    Run first;
    Run then;
  };
  const Case cases[] = {
      {"the system bus, then a session bus", systemBus, sessionBus},
      {"a session bus, then the system bus", sessionBus, systemBus},
      {"the system broker's launcher, then a user's", systemLauncher, userLauncher},
      {"a user's broker launcher, then the system's", userLauncher, systemLauncher},
  };
  std::uint32_t id = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    LinuxProcessSource source{dir_.file("proc"), dir_.file("dpkg")};
    const auto start = [&](const Run& run, std::uint64_t ticks) {
      fs::remove(dir_.file("proc/" + std::to_string(id) + "/exe"));
      addTask({id, "dbus", run.parent, 0x00400100, 'S', 1, 0, 0, 0, ticks}, run.exe);
      dir_.write("proc/" + std::to_string(id) + "/cmdline", run.arguments);
      return ProcessIdentity{id, fileTimeAfterBoot(ticks)};
    };
    const ProcessIdentity first = start(c.first, id * 10);
    EXPECT_EQ(source.isCritical(first), c.first.critical);
    const ProcessIdentity then = start(c.then, id * 10 + 5);  // the id, started anew
    EXPECT_EQ(source.isCritical(then), c.then.critical);
    EXPECT_EQ(source.isCritical(then), c.then.critical) << "asked again";
    EXPECT_FALSE(source.isCritical(first)) << "the first process is gone";
  }
}

// ---------------------------------------------------------------------------------------------
// The real /proc, with the test's own children only.

std::uint64_t fileTimeNow() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochFileTime +
         static_cast<std::uint64_t>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100);
}

// Blocks until the child has ended, without reaping it; true when SIGKILL ended it.
bool waitUntilKilled(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return false;
  return info.si_code == CLD_KILLED && info.si_status == SIGKILL;
}

bool hasEnded(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  return info.si_pid == pid;
}

std::size_t countProcessFolders() {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator("/proc", ec)) {
    if (parseProcessId(item.path().filename().string())) ++count;
  }
  return count;
}

std::optional<ProcessEntry> findEntry(const std::vector<ProcessEntry>& entries, pid_t pid) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const ProcessEntry& entry) {
    return entry.processId == static_cast<std::uint32_t>(pid);
  });
  if (it == entries.end()) return std::nullopt;
  return *it;
}

class ProcessSourceLive : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(child_.waitUntilRunning()); }

  std::uint32_t childId() const { return static_cast<std::uint32_t>(child_.pid()); }

  std::optional<ProcessEntry> childEntry() {
    const auto entries = source_.snapshot();
    return entries ? findEntry(*entries, child_.pid()) : std::nullopt;
  }

  ProcessIdentity childIdentity() {
    const auto handle = source_.open(childId());
    if (!handle) return {childId(), 0};
    const auto times = handle->times();
    return {childId(), times ? times->creation : 0};
  }

  TempDir dir_;
  std::string name_ = uniqueName("tmsleep");
  // sleep adds its arguments up; the blank in front of the 1 is still a number to it.
  ChildProcess child_{dir_, "/bin/sleep", name_, {"1000", " 1", "0"}};
  LinuxProcessSource source_;
};

TEST_F(ProcessSourceLive, SnapshotListsTheChild) {
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  ASSERT_FALSE(entries->empty());
  EXPECT_EQ((*entries)[0].processId, 0u);
  EXPECT_EQ((*entries)[0].exeFile, "[System Process]");
  EXPECT_GE((*entries)[0].threadCount, 1u);
  const auto entry = findEntry(*entries, child_.pid());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->parentProcessId, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(entry->threadCount, 1u);
  EXPECT_EQ(entry->exeFile, name_);
}

// The entry's working set is the exact resident count that ps shows (statm's), read in the same
// moment as the child does not run; and it stays so on the snapshots that reuse the reading.
TEST_F(ProcessSourceLive, WorkingSetIsTheExactResidentCount) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const auto statmResident = [&] {
    std::ifstream statm("/proc/" + std::to_string(childId()) + "/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * page;
  };
  for (int snapshot = 0; snapshot < 3; ++snapshot) {
    SCOPED_TRACE(snapshot);
    const auto entry = childEntry();
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->workingSet);
    EXPECT_EQ(*entry->workingSet, statmResident());
    const auto handle = source_.open(childId());
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->workingSet(), statmResident());
  }
}

// The stamp of the file the child runs is that file's, and there is none without a process.
TEST_F(ProcessSourceLive, ExecutableStampIsThatOfTheRunningFile) {
  struct stat file {};
  ASSERT_EQ(::stat(child_.executable().c_str(), &file), 0);
  const auto stamp = source_.executableStamp(childId());
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->device, static_cast<std::uint64_t>(file.st_dev));
  EXPECT_EQ(stamp->inode, static_cast<std::uint64_t>(file.st_ino));
  EXPECT_EQ(stamp->size, static_cast<std::uint64_t>(file.st_size));
  EXPECT_EQ(stamp->changeTime,
            static_cast<std::int64_t>(file.st_ctim.tv_sec) * 1000000000 + file.st_ctim.tv_nsec);
  EXPECT_FALSE(source_.executableStamp(0));
  EXPECT_FALSE(source_.executableStamp(2));  // kthreadd runs no file
}

TEST_F(ProcessSourceLive, KernelThreadsAppearOnlyAsTheSystemEntry) {
  // A process of the snapshot may end and its id go to a kernel thread before its stat is read
  // here: a stat that started after the snapshot began is another process's.
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  const auto ticksBeforeSnapshot =
      static_cast<std::uint64_t>(uptime * static_cast<double>(sysconf(_SC_CLK_TCK)));
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  int systemEntries = 0;
  for (const ProcessEntry& entry : *entries) {
    if (entry.processId == 0) continue;
    if (entry.exeFile == "System") {
      ++systemEntries;
      EXPECT_EQ(entry.parentProcessId, 0u);
      continue;
    }
    std::ifstream in("/proc/" + std::to_string(entry.processId) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto stat = parsePidStat(text);
    if (stat && stat->startTicks < ticksBeforeSnapshot) {
      EXPECT_FALSE(stat->isKernelThread()) << entry.processId << " " << stat->name;
    }
  }
  EXPECT_LE(systemEntries, 1);
}

TEST_F(ProcessSourceLive, QueriesOfTheChild) {
  EXPECT_EQ(source_.executablePath(childId()), child_.executable());
  EXPECT_EQ(source_.commandLine(childId()), child_.executable() + " 1000 \" 1\" 0");

  const auto handle = source_.open(childId());
  ASSERT_TRUE(handle);
  const auto times = handle->times();
  ASSERT_TRUE(times);
  // btime has whole seconds only, so the start can read up to a second early.
  constexpr std::int64_t kTolerance = 5 * 10000000LL;
  EXPECT_LT(std::llabs(static_cast<std::int64_t>(times->creation - fileTimeNow())), kTolerance);
  // The kernel folds a new process's counts of resident pages in a moment late (per thread,
  // every so many page faults): give it that moment.
  std::uint64_t workingSet = handle->workingSet();
  for (int attempt = 0; attempt < 50 && workingSet == 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    workingSet = handle->workingSet();
  }
  if (workingSet == 0) {
    // Still none: then the kernel's own count says none too (it sums per-processor counts of a
    // small process lazily), which the tool can only show as it is.
    std::ifstream statm("/proc/" + std::to_string(childId()) + "/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 1;
    statm >> size >> resident;
    EXPECT_EQ(resident, 0u) << "the kernel counts resident pages the working set lacks";
  }

  const auto modules = source_.modules(childId());
  ASSERT_TRUE(modules);
  ASSERT_GE(modules->size(), 2u);
  EXPECT_EQ((*modules)[0].path, child_.executable());
  EXPECT_FALSE((*modules)[0].deleted);
  EXPECT_GT((*modules)[0].size, 0u);
  EXPECT_NE((*modules)[0].baseAddress, 0u);
}

// The modules of a running program are its code: the program, the loader, the C library, and
// none of the data files it reads (sleep maps the locale archive when it has one).
// The state of the child in its stat line, straight from /proc.
char stateLetter(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto stat = parsePidStat(text);
  return stat ? stat->state : '?';
}

TEST_F(ProcessSourceLive, StatusOfTheChild) {
  const ProcessStatus status = source_.status(childId(), kStatusUser | kStatusIo);
  EXPECT_EQ(status.realUserId, static_cast<std::uint32_t>(getuid()));
  const passwd* self = getpwuid(getuid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(status.userName, self->pw_name);
  // The test's own child: its counters are readable.
  EXPECT_TRUE(status.io);
  const auto entry = childEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->state, ProcessState::Sleeping);
}

// After a snapshot the counters come through the file the cache keeps open; once the child is
// gone they cannot be read, whatever has its id.
TEST_F(ProcessSourceLive, CountersOfAListedChildFollowIt) {
  ASSERT_TRUE(childEntry());
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(source_.status(childId(), kStatusIo).io) << i;
  const ProcessIdentity identity = childIdentity();
  ASSERT_EQ(source_.terminate(identity, TerminateMode::Immediate), ProcessActionResult::Done);
  ASSERT_TRUE(waitUntilKilled(child_.pid()));
  ASSERT_TRUE(child_.reap());
  const bool io = source_.status(childId(), kStatusIo).io.has_value();
  const bool user = source_.status(childId(), kStatusUser).realUserId.has_value();
  // Reaped, the id is free: on a machine that starts many processes another may take it at once,
  // and its counters are then rightly there.
  if (std::filesystem::exists("/proc/" + std::to_string(childId()))) {
    GTEST_SKIP() << "another process took the id " << childId() << " meanwhile";
  }
  EXPECT_FALSE(io);
  EXPECT_FALSE(user);
}

// Suspended, the child is stopped (T) and the snapshot says so; resumed, it runs on.
TEST_F(ProcessSourceLive, SuspendStopsTheChildAndResumeLetsItRunOn) {
  const ProcessIdentity identity = childIdentity();
  ASSERT_NE(identity.creationTime, 0u);
  ASSERT_EQ(source_.suspend(identity), ProcessActionResult::Done);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child_.pid()), &info, WSTOPPED | WNOWAIT), 0);
  EXPECT_EQ(info.si_code, CLD_STOPPED);
  EXPECT_EQ(info.si_status, SIGSTOP);
  EXPECT_EQ(stateLetter(child_.pid()), 'T');
  auto entry = childEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->state, ProcessState::Stopped);
  // Suspending a stopped process changes nothing.
  EXPECT_EQ(source_.suspend(identity), ProcessActionResult::Done);

  ASSERT_EQ(source_.resume(identity), ProcessActionResult::Done);
  info = {};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child_.pid()), &info, WCONTINUED | WNOWAIT), 0);
  EXPECT_EQ(info.si_code, CLD_CONTINUED);
  // Continued, sleep goes back to its sleep; until it has, it runs.
  const char state = stateLetter(child_.pid());
  EXPECT_TRUE(state == 'S' || state == 'R') << state;
  EXPECT_FALSE(hasEnded(child_.pid()));
  EXPECT_EQ(source_.resume(identity), ProcessActionResult::Done);
}

TEST_F(ProcessSourceLive, SuspendChecksTheIdentity) {
  const ProcessIdentity identity = childIdentity();
  const ProcessIdentity later{identity.processId, identity.creationTime + 10000000};
  EXPECT_EQ(source_.suspend(later), ProcessActionResult::Replaced);
  EXPECT_EQ(source_.resume(later), ProcessActionResult::Replaced);
  EXPECT_NE(stateLetter(child_.pid()), 'T');
  // Process 0 and the kernel's threads are the kernel's own.
  EXPECT_EQ(source_.suspend({0, 0}), ProcessActionResult::AccessDenied);

  ASSERT_EQ(source_.terminate(identity, TerminateMode::Immediate), ProcessActionResult::Done);
  ASSERT_TRUE(waitUntilKilled(child_.pid()));
  EXPECT_EQ(source_.suspend(identity), ProcessActionResult::Gone);  // a zombie
  EXPECT_EQ(source_.resume(identity), ProcessActionResult::Gone);
  ASSERT_TRUE(child_.reap());
  EXPECT_EQ(source_.suspend(identity), ProcessActionResult::Gone);
  EXPECT_EQ(source_.resume(identity), ProcessActionResult::Gone);
}

TEST_F(ProcessSourceLive, ModulesAreTheLoadedCode) {
  // The exec maps the program and the loader; the loader maps the C library a moment later, while
  // the child already runs.
  auto modules = source_.modules(childId());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto hasLibc = [](const std::vector<ModuleEntry>& list) {
    return std::any_of(list.begin(), list.end(), [](const ModuleEntry& module) {
      const std::string_view name = fileNamePart(module.path);
      return name.starts_with("libc.so") || name.starts_with("libc-");
    });
  };
  while (modules && !hasLibc(*modules) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    modules = source_.modules(childId());
  }
  ASSERT_TRUE(modules);
  ASSERT_FALSE(modules->empty());
  EXPECT_EQ((*modules)[0].path, child_.executable());
  EXPECT_GT((*modules)[0].size, 0u);
  bool libc = false;
  bool loader = false;
  std::uint64_t lastBase = 0;
  for (std::size_t i = 1; i < modules->size(); ++i) {
    const ModuleEntry& module = (*modules)[i];
    const std::string name(fileNamePart(module.path));
    libc = libc || name.starts_with("libc.so") || name.starts_with("libc-");
    loader = loader || name.starts_with("ld-");
    EXPECT_EQ(module.path.find("/locale"), std::string::npos) << module.path;
    EXPECT_EQ(module.path.find("gconv"), std::string::npos) << module.path;
    EXPECT_GT(module.size, 0u) << module.path;
    EXPECT_GE(module.baseAddress, lastBase) << module.path;
    lastBase = module.baseAddress;
  }
  EXPECT_TRUE(libc);
  EXPECT_TRUE(loader);
}

TEST_F(ProcessSourceLive, TerminateChecksTheCreationTime) {
  const ProcessIdentity identity = childIdentity();
  ASSERT_NE(identity.creationTime, 0u);
  EXPECT_EQ(source_.terminate({identity.processId, identity.creationTime + 10000000},
                              TerminateMode::Immediate),
            ProcessActionResult::Replaced);
  EXPECT_FALSE(hasEnded(child_.pid()));

  EXPECT_EQ(source_.terminate(identity, TerminateMode::Immediate), ProcessActionResult::Done);
  EXPECT_TRUE(waitUntilKilled(child_.pid()));
}

// Gently: the child is asked and ends by SIGTERM. Once it has ended and only waits to be reaped,
// there is nothing left to end.
TEST_F(ProcessSourceLive, GentleEndAsksAndAnEndedProcessIsGone) {
  const ProcessIdentity identity = childIdentity();
  ASSERT_EQ(source_.terminate(identity, TerminateMode::Gentle), ProcessActionResult::Done);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child_.pid()), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(info.si_code, CLD_KILLED);
  EXPECT_EQ(info.si_status, SIGTERM);
  EXPECT_EQ(source_.terminate(identity, TerminateMode::Immediate), ProcessActionResult::Gone);
  ASSERT_TRUE(child_.reap());
}

// A program that ignores the request lives on after it; the immediate end then ends it by SIGKILL.
TEST(ProcessSourceEnding, AProcessThatIgnoresTheRequestIsEndedAtOnce) {
  TempDir dir;
  const std::string program = dir.file(uniqueName("tmstubborn"));
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  ChildProcess child(dir, "/bin/sh", uniqueName("tmshell"),
                     {"-c", "trap '' TERM; exec '" + program + "' 1000"});
  ASSERT_TRUE(testsupport::waitUntilRunsIgnoringTerm(child.pid(), program));
  LinuxProcessSource source;
  const auto handle = source.open(static_cast<std::uint32_t>(child.pid()));
  ASSERT_TRUE(handle);
  const ProcessIdentity identity{static_cast<std::uint32_t>(child.pid()),
                                 handle->times().value().creation};

  ASSERT_EQ(source.terminate(identity, TerminateMode::Gentle), ProcessActionResult::Done);
  EXPECT_FALSE(hasEnded(child.pid()));  // it ignores SIGTERM: nothing can end it but SIGKILL
  ASSERT_EQ(source.terminate(identity, TerminateMode::Immediate), ProcessActionResult::Done);
  ASSERT_TRUE(waitUntilKilled(child.pid()));
  ASSERT_TRUE(child.reap());
  EXPECT_TRUE(WIFSIGNALED(child.waitStatus()));
  EXPECT_EQ(WTERMSIG(child.waitStatus()), SIGKILL);
}

// A refusal of permission names the owner: the test, as root, starts a helper that drops to
// nobody and tries to end the test's own child (root's) and to raise its own priority.
TEST_F(ProcessSourceLive, RefusalsOfPermissionNameTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
  const ProcessIdentity identity = childIdentity();
  ASSERT_NE(identity.creationTime, 0u);
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    close(channel[0]);
    // No limit lets nobody raise a priority without the privilege.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NICE, &none) != 0 || setrlimit(RLIMIT_RTPRIO, &none) != 0 ||
        setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(2);
    }
    LinuxProcessSource unprivileged;
    const auto self = unprivileged.open(static_cast<std::uint32_t>(getpid()));
    if (!self || !self->times()) _exit(3);
    const ProcessActionResult results[] = {
        unprivileged.terminate(identity, TerminateMode::Gentle),
        unprivileged.setPriorityClass(
            {static_cast<std::uint32_t>(getpid()), self->times()->creation}, PriorityClass::High),
    };
    std::string report;
    for (const ProcessActionResult& r : results) {
      // The kernel refuses a raise with EACCES, a signal with EPERM: both are permissions.
      report +=
          std::to_string(r.status) + " " + (r.ownProcess ? "own " : "other ") + r.owner + "\n";
    }
    const bool written =
        write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(written ? 0 : 4);
  }
  close(channel[1]);
  std::string report;
  char buffer[256];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const passwd* nobody = getpwuid(65534);
  const std::string nobodyName = nobody != nullptr ? nobody->pw_name : "";
  const std::string denied = std::to_string(ProcessActionResult::AccessDenied) + " ";
  EXPECT_EQ(report, denied + "other root\n" + denied + "own " + nobodyName + "\n");
  EXPECT_FALSE(hasEnded(child_.pid()));
}

TEST_F(ProcessSourceLive, ZombieIsListedUnderItsStatName) {
  const ProcessIdentity identity = childIdentity();
  ASSERT_EQ(source_.terminate(identity, TerminateMode::Immediate), ProcessActionResult::Done);
  ASSERT_TRUE(waitUntilKilled(child_.pid()));  // a zombie now: ended, not reaped
  const auto entries = source_.snapshot();
  ASSERT_TRUE(entries);
  const auto entry = findEntry(*entries, child_.pid());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->exeFile, name_.substr(0, 15));  // the kernel keeps 15 bytes of the name
  EXPECT_EQ(source_.commandLine(childId()), "");
  const auto handle = source_.open(childId());  // it keeps its id and times until reaped
  ASSERT_TRUE(handle);
  EXPECT_TRUE(handle->times());
}

TEST_F(ProcessSourceLive, EndedAndReapedChildIsGone) {
  const ProcessIdentity identity = childIdentity();
  const auto handle = source_.open(childId());
  ASSERT_TRUE(handle);
  ASSERT_EQ(source_.terminate(identity, TerminateMode::Immediate), ProcessActionResult::Done);
  ASSERT_TRUE(waitUntilKilled(child_.pid()));
  ASSERT_TRUE(child_.reap());

  EXPECT_EQ(source_.terminate(identity, TerminateMode::Immediate), ProcessActionResult::Gone);
  EXPECT_EQ(source_.setPriorityClass(identity, PriorityClass::Normal), ProcessActionResult::Gone);
  EXPECT_FALSE(handle->times());  // an old handle does not follow the id to a new process
  EXPECT_EQ(handle->workingSet(), 0u);
  EXPECT_FALSE(source_.open(childId()));
  EXPECT_EQ(source_.executablePath(childId()), "");
  EXPECT_EQ(source_.commandLine(childId()), "");
  EXPECT_FALSE(source_.modules(childId()));
}

// ---------------------------------------------------------------------------------------------
// What the source keeps of a process between snapshots, on the real /proc with its own children.

// The open files of this test process that belong to /proc/<pid>.
int openFilesOf(pid_t pid) {
  const std::string prefix = "/proc/" + std::to_string(pid) + "/";
  int count = 0;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator("/proc/self/fd", ec)) {
    const auto target = fs::read_symlink(item.path(), ec);
    if (!ec && target.string().rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

bool waitForExecutable(pid_t pid, const std::string& path) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    if (fs::read_symlink(link, ec) == fs::path(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string copyProgram(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to);
  fs::permissions(to, fs::perms::owner_all);
  return to;
}

// A shell that waits on a fifo, then execs a copy of sleep: under another name, or under its own
// name in another folder, which leaves the kernel's name of the process as it was.
TEST(ProcessSourceCache, ExecShowsTheNewProgram) {
  for (const bool sameName : {false, true}) {
    SCOPED_TRACE(sameName ? "same file name" : "other file name");
    TempDir dir;
    const std::string name = uniqueName("tmexec");
    const std::string next = copyProgram(
        "/bin/sleep", sameName ? dir.file("next/" + name) : dir.file("next/" + name + "-slept"));
    const std::string go = dir.file("go");
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    ChildProcess child(dir, "/bin/sh", name,
                       {"-c", "read line < " + go + "; exec " + next + " 1000"});
    ASSERT_TRUE(child.waitUntilRunning());
    const auto id = static_cast<std::uint32_t>(child.pid());

    LinuxProcessSource source;
    auto entries = source.snapshot();
    ASSERT_TRUE(entries);
    auto entry = findEntry(*entries, child.pid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->exeFile, name);
    EXPECT_EQ(source.executablePath(id), child.executable());

    { std::ofstream(go) << "go\n"; }
    ASSERT_TRUE(waitForExecutable(child.pid(), next));
    entries = source.snapshot();
    ASSERT_TRUE(entries);
    entry = findEntry(*entries, child.pid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->exeFile, fs::path(next).filename().string());
    EXPECT_EQ(source.executablePath(id), next);
  }
}

TEST(ProcessSourceCache, ReapedChildLeavesNothingBehind) {
  TempDir dir;
  ChildProcess child(dir, "/bin/sleep", uniqueName("tmreap"), {"1000"});
  ASSERT_TRUE(child.waitUntilRunning());
  const auto id = static_cast<std::uint32_t>(child.pid());
  LinuxProcessSource source;
  ASSERT_TRUE(source.snapshot());
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  // With room for its stat (one per process within the soft limit less the reserve), it is open.
  if (files.rlim_cur > countProcessFolders() + kReservedFiles + 64) {
    EXPECT_GT(openFilesOf(child.pid()), 0);
  }
  auto handle = source.open(id);
  ASSERT_TRUE(handle);

  ASSERT_EQ(kill(child.pid(), SIGKILL), 0);  // our own child
  ASSERT_TRUE(waitUntilKilled(child.pid()));
  ASSERT_TRUE(child.reap());
  EXPECT_FALSE(handle->times());
  handle.reset();  // a handle keeps the files it reads through
  ASSERT_TRUE(source.snapshot());
  EXPECT_EQ(openFilesOf(child.pid()), 0);
  EXPECT_FALSE(source.open(id));
  EXPECT_EQ(source.executablePath(id), "");
}

// The files left to the rest of the program (an HTTP server's connections) come out of the
// cache's budget: with all of them left, it keeps no stat open; with none, it does again.
TEST(ProcessSourceCache, FilesLeftToTheProgramAreNotKeptOpen) {
  TempDir dir;
  ChildProcess child(dir, "/bin/sleep", uniqueName("tmbudget"), {"1000"});
  ASSERT_TRUE(child.waitUntilRunning());
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur <= countProcessFolders() + kReservedFiles + 64) {
    GTEST_SKIP() << "the soft limit of open files leaves no room to pin stat files";
  }
  LinuxProcessSource source;
  source.leaveFiles(files.rlim_cur);
  ASSERT_TRUE(source.snapshot());
  EXPECT_EQ(openFilesOf(child.pid()), 0);
  source.leaveFiles(0);
  ASSERT_TRUE(source.snapshot());
  EXPECT_GT(openFilesOf(child.pid()), 0);
}

// Starts `program` as a child with the id `processId`, which must be free; -1 with errno set
// when the system refuses (choosing the id takes CAP_SYS_ADMIN, or CAP_CHECKPOINT_RESTORE).
pid_t spawnWithId(pid_t processId, const std::string& program) {
  std::vector<std::string> storage{program, "1000"};
  std::vector<char*> argv;
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t wanted[1] = {processId};
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uint64_t>(wanted);
  args.set_tid_size = 1;
  const long child = syscall(SYS_clone3, &args, sizeof args);
  if (child == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return static_cast<pid_t>(child);
}

TEST(ProcessSourceCache, IdReusedAfterReapingIsANewProcess) {
  TempDir dir;
  auto first = std::make_unique<ChildProcess>(dir, "/bin/sleep", uniqueName("tmfirst"),
                                              std::vector<std::string>{"1000"});
  ASSERT_TRUE(first->waitUntilRunning());
  const pid_t pid = first->pid();
  const auto id = static_cast<std::uint32_t>(pid);
  LinuxProcessSource source;
  ASSERT_TRUE(source.snapshot());
  ASSERT_EQ(source.executablePath(id), first->executable());
  const auto firstHandle = source.open(id);
  ASSERT_TRUE(firstHandle);
  const auto firstTimes = firstHandle->times();
  ASSERT_TRUE(firstTimes);

  // A start at least one clock tick later, so that the two differ in their creation time too.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(kill(pid, SIGKILL), 0);  // our own child
  ASSERT_TRUE(waitUntilKilled(pid));
  ASSERT_TRUE(first->reap());
  first.reset();
  const std::string second = copyProgram("/bin/sleep", dir.file(uniqueName("tmsecond")));
  const pid_t reused = spawnWithId(pid, second);
  if (reused < 0) GTEST_SKIP() << "this process may not choose a child's id: " << errno;
  ASSERT_EQ(reused, pid);
  const bool running = waitForExecutable(reused, second);
  auto entries = source.snapshot();
  const std::string path = source.executablePath(id);
  const auto handle = source.open(id);
  const auto times = handle ? handle->times() : std::nullopt;
  kill(reused, SIGKILL);  // our own child
  waitpid(reused, nullptr, 0);

  ASSERT_TRUE(running);
  ASSERT_TRUE(entries);
  const auto entry = findEntry(*entries, reused);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->exeFile, fs::path(second).filename().string());
  EXPECT_EQ(path, second);
  ASSERT_TRUE(times);
  EXPECT_GT(times->creation, firstTimes->creation);
  EXPECT_FALSE(firstHandle->times());  // the old process's handle does not read the new one
}

struct NiceCase {
  PriorityClass priority;
  int nice;
  std::int32_t base;
};

TEST_F(ProcessSourceLive, PriorityClassesSetNice) {
  if (geteuid() != 0) GTEST_SKIP() << "raising a priority needs root";
  const ProcessIdentity identity = childIdentity();
  const NiceCase cases[] = {{PriorityClass::BelowNormal, 5, 6},
                            {PriorityClass::Idle, 19, 4},
                            {PriorityClass::High, -10, 13},
                            {PriorityClass::AboveNormal, -5, 10},
                            {PriorityClass::Normal, 0, 8}};
  for (const NiceCase& c : cases) {
    SCOPED_TRACE(c.nice);
    ASSERT_EQ(source_.setPriorityClass(identity, c.priority), ProcessActionResult::Done);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(child_.pid())), c.nice);
    EXPECT_EQ(sched_getscheduler(child_.pid()), SCHED_OTHER);
    const auto entry = childEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->priorityBase, c.base);
  }
}

TEST_F(ProcessSourceLive, PriorityWithWrongCreationTimeChangesNothing) {
  const ProcessIdentity identity = childIdentity();
  const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(child_.pid()));
  EXPECT_EQ(source_.setPriorityClass({identity.processId, identity.creationTime - 1},
                                     PriorityClass::Idle),
            ProcessActionResult::Replaced);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(child_.pid())), before);
}

TEST_F(ProcessSourceLive, RealTimeAndBack) {
  const ProcessIdentity identity = childIdentity();
  const ProcessActionResult result = source_.setPriorityClass(identity, PriorityClass::RealTime);
  if (result == ProcessActionResult::AccessDenied) {
    GTEST_SKIP() << "this machine grants no real-time scheduling";
  }
  ASSERT_EQ(result, ProcessActionResult::Done);
  EXPECT_EQ(sched_getscheduler(child_.pid()), SCHED_RR);
  sched_param param{};
  ASSERT_EQ(sched_getparam(child_.pid(), &param), 0);
  EXPECT_EQ(param.sched_priority, 1);
  auto entry = childEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->priorityBase, 24);

  ASSERT_EQ(source_.setPriorityClass(identity, PriorityClass::BelowNormal),
            ProcessActionResult::Done);
  EXPECT_EQ(sched_getscheduler(child_.pid()), SCHED_OTHER);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(child_.pid())), 5);
  entry = childEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->priorityBase, 6);
}

std::vector<pid_t> threadsOf(pid_t pid) {
  std::vector<pid_t> threads;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    threads.push_back(std::stoi(item.path().filename().string()));
  }
  return threads;
}

// Nice is a thread's on Linux: every thread of the process must get it.
TEST(ProcessSourceLiveThreads, PriorityReachesEveryThread) {
  std::error_code ec;
  const fs::path python = fs::canonical("/usr/bin/python3", ec);
  if (ec) GTEST_SKIP() << "no python3 to start a process with threads";
  TempDir dir;
  ChildProcess child(dir, python.string(), uniqueName("tmthreads"),
                     {"-c",
                      "import threading, time\n"
                      "for _ in range(3):\n"
                      "  threading.Thread(target=time.sleep, args=(1000,), daemon=True).start()\n"
                      "time.sleep(1000)\n"});
  ASSERT_TRUE(child.waitUntilRunning());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threadsOf(child.pid()).size() < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<pid_t> threads = threadsOf(child.pid());
  ASSERT_EQ(threads.size(), 4u);

  LinuxProcessSource source;
  const auto handle = source.open(static_cast<std::uint32_t>(child.pid()));
  ASSERT_TRUE(handle);
  const auto times = handle->times();
  ASSERT_TRUE(times);
  const ProcessIdentity identity{static_cast<std::uint32_t>(child.pid()), times->creation};
  ASSERT_EQ(source.setPriorityClass(identity, PriorityClass::BelowNormal),
            ProcessActionResult::Done);
  for (const pid_t thread : threads) {
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(thread)), 5) << thread;
  }
  ASSERT_EQ(source.setPriorityClass(identity, PriorityClass::Normal), ProcessActionResult::Done);
  for (const pid_t thread : threads) {
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(thread)), 0) << thread;
  }
}

// Affinity and I/O priority are a thread's on Linux, as nice is: every thread gets them, and
// the identity is checked first.
TEST(ProcessSourceLiveThreads, AffinityAndIoPriorityReachEveryThread) {
  std::error_code ec;
  const fs::path python = fs::canonical("/usr/bin/python3", ec);
  if (ec) GTEST_SKIP() << "no python3 to start a process with threads";
  TempDir dir;
  ChildProcess child(dir, python.string(), uniqueName("tmsched"),
                     {"-c",
                      "import threading, time\n"
                      "for _ in range(2):\n"
                      "  threading.Thread(target=time.sleep, args=(1000,), daemon=True).start()\n"
                      "time.sleep(1000)\n"});
  ASSERT_TRUE(child.waitUntilRunning());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threadsOf(child.pid()).size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<pid_t> threads = threadsOf(child.pid());
  ASSERT_EQ(threads.size(), 3u);
  LinuxProcessSource source;
  const auto id = static_cast<std::uint32_t>(child.pid());
  const auto handle = source.open(id);
  ASSERT_TRUE(handle);
  const auto times = handle->times();
  ASSERT_TRUE(times);
  const ProcessIdentity identity{id, times->creation};

  const auto before = source.affinity(id);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_CONF)));
  // The first processor this test may run on itself.
  const auto cpu = static_cast<std::size_t>(
      std::find(before->begin(), before->end(), true) - before->begin());
  ASSERT_LT(cpu, before->size());
  ProcessorSet one(before->size(), false);
  one[cpu] = true;
  ASSERT_EQ(source.setAffinity(identity, one), ProcessActionResult::Done);
  EXPECT_EQ(source.affinity(id), one);
  for (const pid_t thread : threads) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(thread, sizeof set, &set), 0);
    EXPECT_EQ(CPU_COUNT(&set), 1) << thread;
    EXPECT_TRUE(CPU_ISSET(cpu, &set)) << thread;
  }
  // An empty set is refused before anything changes; so is another process's identity.
  const ProcessActionResult empty =
      source.setAffinity(identity, ProcessorSet(before->size(), false));
  EXPECT_EQ(empty, ProcessActionResult::Failed);
  EXPECT_EQ(empty.systemError, EINVAL);
  EXPECT_EQ(source.setAffinity({id, identity.creationTime + 1}, *before),
            ProcessActionResult::Replaced);
  EXPECT_EQ(source.affinity(id), one);

  const struct {
    IoPriority set;
    IoPriority read;
  } ioCases[] = {
      {{IoClass::Idle, 0}, {IoClass::Idle, 7}},
      {{IoClass::BestEffort, 7}, {IoClass::BestEffort, 7}},
      {{IoClass::BestEffort, 0}, {IoClass::BestEffort, 0}},
  };
  for (const auto& c : ioCases) {
    ASSERT_EQ(source.setIoPriority(identity, c.set), ProcessActionResult::Done);
    EXPECT_EQ(source.ioPriority(id), c.read);
    for (const pid_t thread : threads) {
      const long value = syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, thread);
      EXPECT_EQ(value >> 13, c.read.ioClass == IoClass::Idle ? 3 : 2) << thread;
    }
  }
  EXPECT_EQ(source.setIoPriority({id, identity.creationTime + 1}, {IoClass::Idle, 0}),
            ProcessActionResult::Replaced);
  EXPECT_EQ(source.ioPriority(id), (IoPriority{IoClass::BestEffort, 0}));
  // Back to the system's default: served as its nice value says.
  ASSERT_EQ(source.setIoPriority(identity, {IoClass::None, 4}), ProcessActionResult::Done);
  EXPECT_EQ(source.ioPriority(id)->ioClass, IoClass::None);
}

}  // namespace
}  // namespace platform::linuxos
