// SPDX-License-Identifier: MIT
// The Linux look into processes: over a fabricated proc tree with hostile contents, and over the
// real kernel with a child that this test starts (a held file, a listening socket and a connected
// pair, named threads, an environment variable).
#include "platform/linux/linux_process_inspection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux_process_source.h"
#include "sampling/held_file_search.h"
#include "support/test_support.h"

namespace platform::linuxos {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;

// Checks that LinuxProcessInspection reports threads, open files, sockets, environment and memory
// of a process, and answers with the right status when it can't. The first tests write small proc
// folders by hand, using stat lines from the helper below, so that broken or odd contents can be
// staged and exact figures expected. The InspectedChild tests start a real helper program, wait
// until it writes its port into a ready file, and then compare what the kernel shows with what
// that program is known to hold. Those tests share one child and one inspection object each, and
// several end the child midway to see the answers change.
std::string statLine(std::uint32_t id, const std::string& name, char state = 'S') {
  return std::to_string(id) + " (" + name + ") " + state +
         " 1 1 1 0 -1 4194560 0 0 0 0 250 50 0 0 20 0 1 0 100 1000 10 0 0 0 0 0 0 0 0 0 0 0 0 "
         "0 0 0 17 0 0 0 0 0 0\n";
}

// ---------------------------------------------------------------------------------------------
// A fabricated tree.

TEST(FabricatedInspection, ThreadNamesWithParenthesesAndLineFeeds) {
  // The constructor of the inspection takes this folder in place of the real proc root, so the ids
  // used here need not belong to running processes.
  TempDir root;
  root.write("40/stat", statLine(40, "main"));
  root.write("40/task/40/stat", statLine(40, "main"));
  root.write("40/task/40/comm", "main\n");
  // The name itself contains ") (", so a parser that stops at the first closing parenthesis would
  // read "(job)" as the state. Only the last parenthesis ends the name, and the state R behind it
  // is checked further down.
  root.write("40/task/41/stat", statLine(41, "worker ) (job", 'R'));
  root.write("40/task/41/comm", "worker ) (job\n");
  root.write("40/task/42/stat", statLine(42, "two\nlines"));
  root.write("40/task/42/comm", "two\nlines\n");
  // A thread that ended between the listing and its read: a folder without its files.
  fs::create_directories(root.file("40/task/43"));
  // A stat file of another thread than its folder names, as no kernel writes it.
  root.write("40/task/44/stat", statLine(45, "imposter"));
  // Cut off in the middle of the line.
  root.write("40/task/46/stat", "46 (cut) S 1 1 1 0 -1 41");
  LinuxProcessInspection inspection(root.path());
  // Six thread folders exist, and 43, 44 and 46 must drop out without spoiling the answer: the
  // status stays Done and 40, 41 and 42 remain.
  const auto threads = inspection.threads(40);
  ASSERT_EQ(threads.status, InspectionStatus::Done);
  ASSERT_EQ(threads.items.size(), 3u);
  EXPECT_EQ(threads.items[0].name, "main");
  EXPECT_EQ(threads.items[1].name, "worker ) (job");
  EXPECT_EQ(threads.items[1].state, ProcessState::Running);
  EXPECT_EQ(threads.items[2].name, "two\nlines");
  // Nice 0 from the stat line corresponds to the base priority 8.
  EXPECT_EQ(threads.items[1].priorityBase, 8);
  EXPECT_EQ(threads.items[1].niceValue, 0);
  // 250 user and 50 system ticks at 100 a second.
  const long ticks = sysconf(_SC_CLK_TCK);
  // Times are in units of 100 ns: at 100 ticks a second, 250 ticks are 2.5 s, or 25,000,000 units.
  // The tick rate is asked of the system so that the expectation holds at other rates too.
  EXPECT_EQ(threads.items[1].userTime, 250u * 10'000'000 / static_cast<std::uint64_t>(ticks));
}

// Process 50 still has its own stat file, but its only thread folder is empty. A list without one
// readable thread therefore counts as Gone, not as Done with no items.
TEST(FabricatedInspection, AProcessWhoseThreadsAllWentHasEnded) {
  TempDir root;
  root.write("50/stat", statLine(50, "gone"));
  fs::create_directories(root.file("50/task/50"));
  LinuxProcessInspection inspection(root.path());
  EXPECT_EQ(inspection.threads(50).status, InspectionStatus::Gone);
  EXPECT_EQ(inspection.threads(51).status, InspectionStatus::Gone);  // no folder at all
  EXPECT_EQ(inspection.openFiles(51).status, InspectionStatus::Gone);
  EXPECT_EQ(inspection.environment(51).status, InspectionStatus::Gone);
  EXPECT_EQ(inspection.memory(51, 5).status, InspectionStatus::Gone);
  EXPECT_FALSE(inspection.privateMemory(51));
  // Id 0 has no folder here either, yet it is answered NotAvailable instead of Gone: it is not a
  // process that ended.
  EXPECT_EQ(inspection.threads(0).status, InspectionStatus::NotAvailable);
}

TEST(FabricatedInspection, EnvironmentMemoryAndMapsAsTheFilesSay) {
  TempDir root;
  // The s suffix makes a std::string of the full length. As a plain literal the text would end at
  // the first NUL, and only A=1 would reach the file.
  root.write("60/environ", "A=1\0SECRET_TOKEN=hunter2\0"s);
  root.write("60/smaps_rollup",
             "00400000-7ffc8a9ff000 ---p 00000000 00:00 0 [rollup]\nRss: 400 kB\n"
             "Private_Clean: 100 kB\nPrivate_Dirty: 200 kB\n");
  // Three mappings of 300, 100 and 350 kB, deliberately out of order. Asked for the largest two,
  // the inspection must sort them and drop the heap: 350 kB without a name comes first, then 300
  // kB of /usr/bin/x.
  root.write("60/smaps",
             "00400000-00500000 r-xp 00000000 08:02 7 /usr/bin/x\nRss: 300 kB\n"
             "00600000-00700000 rw-p 00000000 00:00 0 [heap]\nRss: 100 kB\n"
             "00800000-00900000 rw-p 00000000 00:00 0 \nRss: 350 kB\n");
  root.write("60/maps", "00400000-00500000 r-xp 00000000 08:02 7 /usr/bin/x\n");
  fs::create_directories(root.file("60/fd"));
  LinuxProcessInspection inspection(root.path());
  const auto environment = inspection.environment(60);
  ASSERT_EQ(environment.status, InspectionStatus::Done);
  ASSERT_EQ(environment.items.size(), 2u);
  EXPECT_EQ(environment.items[1].value, "hunter2");
  const auto memory = inspection.memory(60, 2);
  ASSERT_EQ(memory.status, InspectionStatus::Done);
  // Private memory is the sum of the clean and the dirty part, 100 + 200 kB, turned into bytes:
  // 307,200.
  EXPECT_EQ(memory.rollup.privateBytes, 300u * 1024);
  ASSERT_EQ(memory.largestMappings.size(), 2u);
  EXPECT_EQ(memory.largestMappings[0].resident, 350u * 1024);
  EXPECT_EQ(memory.largestMappings[1].path, "/usr/bin/x");
  EXPECT_EQ(inspection.privateMemory(60), 300u * 1024);
  // The fd folder is empty, so the single held item can only come from the mapped program file,
  // which is why its kind is Module.
  const auto held = inspection.heldFiles(60);
  ASSERT_EQ(held.status, InspectionStatus::Done);
  ASSERT_EQ(held.items.size(), 1u);
  EXPECT_EQ(held.items[0].kind, HeldFileKind::Module);

  // A rollup that is garbage is told apart from one that is empty (a kernel thread's).
  root.write("60/smaps_rollup", "garbage\n");
  EXPECT_EQ(inspection.memory(60, 2).status, InspectionStatus::NotAvailable);
  EXPECT_FALSE(inspection.privateMemory(60));
  root.write("60/smaps_rollup", "");
  EXPECT_EQ(inspection.memory(60, 2).status, InspectionStatus::Done);
  // A rollup far longer than any kernel's (lines of a key the parser skips) is not read to its
  // end for the column; the same text within the bound is.
  std::string padding;
  // Each line has 15 bytes, so the whole padding is 150,000 bytes. The cut at 1500 below falls
  // exactly after 100 lines, which keeps Private_Dirty at the start of a line of its own.
  for (int i = 0; i < 10000; ++i) padding += "THPeligible: 0\n";
  const std::string head = "00400000-7ffc8a9ff000 ---p 00000000 00:00 0 [rollup]\nRss: 400 kB\n";
  root.write("60/smaps_rollup", head + padding.substr(0, 1500) + "Private_Dirty: 200 kB\n");
  // With no Private_Clean line, the part that is there counts alone: 200 kB.
  EXPECT_EQ(inspection.privateMemory(60), 200u * 1024);
  root.write("60/smaps_rollup", head + padding + "Private_Dirty: 200 kB\n");
  // Private_Dirty now lies behind the 150,000 bytes of padding. The answer must be empty rather
  // than a figure made from the part that was read.
  EXPECT_FALSE(inspection.privateMemory(60));
}

// ---------------------------------------------------------------------------------------------
// The real kernel, with a child of the test.

class InspectedChild : public ::testing::Test {
 protected:
  // The two variables are set before the child is created, because it gets its environment at its
  // start, and are removed afterwards so that they don't stay in the test process. A failed
  // assertion in here keeps the test body from running.
  void SetUp() override {
    heldFile_ = dir_.file(testsupport::uniqueName("held") + ".log");
    ready_ = dir_.file("ready");
    ::setenv("TM_INSPECTION_MARK", "visible-value", 1);
    ::setenv("TM_INSPECTION_TOKEN", "secret-value", 1);
    child_ = std::make_unique<ChildProcess>(dir_, TM_INSPECT_CHILD,
                                            testsupport::uniqueName("tm-inspect"),
                                            std::vector<std::string>{heldFile_, ready_});
    ::unsetenv("TM_INSPECTION_MARK");
    ::unsetenv("TM_INSPECTION_TOKEN");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The child creates the ready file itself. The loop looks for it every 10 ms and gives up
    // after 10 seconds, so a child that fails to start ends in a message and not in a hang.
    while (!fs::exists(ready_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(ready_)) << "the child did not get ready";
    // The ready file holds the port of the child's TCP listener. If no number can be read, port_
    // is 0 and the next assertion stops the test.
    std::ifstream(ready_) >> port_;
    ASSERT_NE(port_, 0);
  }

  std::uint32_t pid() const { return static_cast<std::uint32_t>(child_->pid()); }

  TempDir dir_;
  std::string heldFile_;
  std::string ready_;
  // Declared after dir_, so it is destroyed before the folder it was created with. It is a pointer
  // so that a test can end the child early with reset(); pid() must not be called after that.
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
  // Built without a root folder, so it reads the system's own proc tree. One object serves all
  // calls of a test, which lets a second call meet whatever the first one kept.
  LinuxProcessInspection inspection_;
};

TEST_F(InspectedChild, ThreadsWithTheirNames) {
  const auto threads = inspection_.threads(pid());
  ASSERT_EQ(threads.status, InspectionStatus::Done);
  std::vector<std::string> names;
  for (const ThreadEntry& thread : threads.items) names.push_back(thread.name);
  // The main thread and the two named ones. The count is asserted first because the next line
  // reads items[0].
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(threads.items[0].threadId, pid());  // the main thread first
  EXPECT_NE(std::find(names.begin(), names.end(), "tm-reader"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "tm-writer"), names.end());
}

TEST_F(InspectedChild, TheHeldFileWithItsAccess) {
  const auto files = inspection_.openFiles(pid());
  ASSERT_EQ(files.status, InspectionStatus::Done);
  const auto held = std::find_if(files.items.begin(), files.items.end(),
                                 [&](const OpenFileEntry& file) { return file.path == heldFile_; });
  ASSERT_NE(held, files.items.end());
  EXPECT_EQ(held->kind, OpenFileKind::File);
  // The child holds the file for writing only.
  EXPECT_EQ(held->access, FileAccess::Write);
  // The expected six are 1 listener + 2 ends of the TCP connection + 2 ends of the local pair + 1
  // forging listener. The connections test below counts the same sockets by protocol.
  const auto sockets = std::count_if(files.items.begin(), files.items.end(), [](const auto& file) {
    return file.kind == OpenFileKind::Socket;
  });
  // The listener, both ends of the connection, the local pair, the forging listener.
  EXPECT_EQ(sockets, 6);
}

TEST_F(InspectedChild, TheListenerTheConnectionAndTheLocalPair) {
  const auto sockets = inspection_.connections(pid());
  ASSERT_EQ(sockets.status, InspectionStatus::Done);
  int listening = 0, connected = 0, local = 0;
  for (const ConnectionEntry& socket : sockets.items) {
    if (socket.protocol == ConnectionProtocol::Local) {
      ++local;
      // The kernel lists local sockets one per line, and the forger's name contains a line feed.
      // Taken apart line by line, the rest of that name could pass for a socket of its own with
      // the address "forged".
      EXPECT_NE(socket.localAddress, "forged");
      if (socket.state == "LISTEN") {
        // The forger itself, under its whole name, line feed included.
        EXPECT_TRUE(socket.localAddress.starts_with("@tm-forge\n")) << socket.localAddress;
        // A listening socket has no other end, so no peer may be reported.
        EXPECT_FALSE(socket.peerProcessId);
        continue;
      }
      EXPECT_EQ(socket.state, "CONNECTED");
      // The two ends of the pair are bound to no name.
      EXPECT_EQ(socket.localAddress, "");
      // The peer of each end of the pair is the child itself.
      EXPECT_EQ(socket.peerProcessId, pid());
      continue;
    }
    ASSERT_EQ(socket.protocol, ConnectionProtocol::Tcp);
    EXPECT_EQ(socket.localAddress, "127.0.0.1");
    if (socket.state == "LISTEN") {
      ++listening;
      EXPECT_EQ(socket.localPort, port_);
    } else if (socket.state == "ESTABLISHED") {
      ++connected;
      // Both ends belong to the child and so appear twice: the accepted end has the listener's
      // port as its local port, the connecting end has it as its remote port.
      EXPECT_TRUE(socket.localPort == port_ || socket.remotePort == port_);
    }
    // Descriptors 0 to 2 are the standard streams, so the child's sockets have higher numbers.
    EXPECT_GT(socket.descriptor, 2u);
  }
  // The loop alone would also pass on an empty list. These counts make sure that each kind was
  // met: one listener, two connected ends, and three local sockets (the pair and the forger).
  EXPECT_EQ(listening, 1);
  EXPECT_EQ(connected, 2);
  EXPECT_EQ(local, 3);
  // Asked again, the peers' owner comes from what the first call found, confirmed by the
  // child's own descriptors.
  const auto again = inspection_.connections(pid());
  ASSERT_EQ(again.status, InspectionStatus::Done);
  int peers = 0;
  for (const ConnectionEntry& socket : again.items) {
    if (socket.protocol == ConnectionProtocol::Local && socket.peerProcessId == pid()) ++peers;
  }
  // Only the two ends of the pair name a peer; the forger's listener has none.
  EXPECT_EQ(peers, 2);
}

TEST_F(InspectedChild, TheEnvironmentWholeForItsOwnerAndRoot) {
  const auto environment = inspection_.environment(pid());
  ASSERT_EQ(environment.status, InspectionStatus::Done);
  std::map<std::string, std::string> values;
  // Looked up by name, since the child also inherits the rest of the test's environment. A missing
  // variable reads as an empty string from the map and fails the comparison.
  for (const auto& variable : environment.items) values[variable.name] = variable.value;
  EXPECT_EQ(values["TM_INSPECTION_MARK"], "visible-value");
  EXPECT_EQ(values["TM_INSPECTION_TOKEN"], "secret-value");
}

TEST_F(InspectedChild, MemoryAndItsLargestMappings) {
  const auto memory = inspection_.memory(pid(), 5);
  ASSERT_EQ(memory.status, InspectionStatus::Done);
  ASSERT_TRUE(memory.rollup.resident);
  ASSERT_TRUE(memory.rollup.privateBytes);
  EXPECT_GT(*memory.rollup.resident, 0u);
  // Private pages are a part of the resident ones, so this relation holds whatever the child's
  // real size is.
  EXPECT_LE(*memory.rollup.privateBytes, *memory.rollup.resident);
  EXPECT_TRUE(memory.rollup.proportional);
  ASSERT_FALSE(memory.largestMappings.empty());
  EXPECT_LE(memory.largestMappings.size(), 5u);
  // Compares each mapping with the one before it, so the list must run from the largest down;
  // equal sizes are allowed.
  for (std::size_t i = 1; i < memory.largestMappings.size(); ++i) {
    EXPECT_GE(memory.largestMappings[i - 1].resident, memory.largestMappings[i].resident);
  }
  EXPECT_EQ(inspection_.privateMemory(pid()).has_value(), true);
}

TEST_F(InspectedChild, TheSearchOverEveryProcessFindsTheHeldFile) {
  LinuxProcessSource processes;
  // Never set, so the search runs through to its end.
  const std::atomic<bool> stop{false};
  std::vector<sampling::FoundFile> found;
  const auto summary =
      sampling::searchHeldFiles(processes, fs::path(heldFile_).filename().string(), stop,
                                [&](std::vector<sampling::FoundFile> batch) {
                                  found.insert(found.end(), batch.begin(), batch.end());
                                });
  EXPECT_FALSE(summary.noSnapshot);
  EXPECT_GT(summary.processesSearched, 1u);
  // The file name is unique to this test, so exactly one holder is expected among all processes.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].process.processId, pid());
  // The id alone could pass to another process later; the creation time belongs to the identity
  // and must be filled in.
  EXPECT_NE(found[0].process.creationTime, 0u);
  EXPECT_EQ(found[0].kind, HeldFileKind::OpenFile);
  EXPECT_EQ(found[0].path, heldFile_);
  EXPECT_EQ(found[0].programName, fs::path(child_->executable()).filename().string());
}

TEST_F(InspectedChild, FindOpenPrintsTheHolder) {
  // The name goes into the shell command without quotes, so it must stay free of blanks and
  // special characters. Messages on stderr are dropped so that output holds only the result.
  const std::string command = std::string(TM_BIN_DIR) + "/tasksmanager --find-open " +
                              fs::path(heldFile_).filename().string() + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // fread gives 0 at the end of the output, which ends the loop. Everything must be read before
  // pclose, which waits for the program and returns its wait status.
  while (const std::size_t got = std::fread(buffer, 1, sizeof(buffer), pipe)) {
    output.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // One line per holder, with the id, program, kind and path separated by tabs.
  EXPECT_EQ(output, std::to_string(pid()) + "\t" +
                        fs::path(child_->executable()).filename().string() + "\topen file\t" +
                        heldFile_ + "\n");

  const std::string json = std::string(TM_BIN_DIR) + "/tasksmanager --format=json --find-open " +
                           fs::path(heldFile_).filename().string() + " 2>/dev/null";
  pipe = ::popen(json.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  output.clear();
  while (const std::size_t got = std::fread(buffer, 1, sizeof(buffer), pipe)) {
    output.append(buffer, got);
  }
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
  // The path is put into the expected text as it is, which fits as long as it contains nothing
  // that JSON has to escape.
  EXPECT_EQ(output, "[\n{\"pid\":" + std::to_string(pid()) + ",\"program\":\"" +
                        fs::path(child_->executable()).filename().string() +
                        "\",\"kind\":\"open file\",\"path\":\"" + heldFile_ + "\"}\n]\n");

  // Nothing holds a file of that name once the child has gone: status 1, an empty array.
  child_.reset();
  pipe = ::popen(json.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  output.clear();
  while (const std::size_t got = std::fread(buffer, 1, sizeof(buffer), pipe)) {
    output.append(buffer, got);
  }
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 1);
  EXPECT_EQ(output, "[]\n");
}

TEST_F(InspectedChild, AChildThatEndedHasGone) {
  // Taken before the reset, because pid() reads through child_, which is null afterwards.
  const std::uint32_t id = pid();
  child_.reset();  // killed and reaped
  EXPECT_EQ(inspection_.threads(id).status, InspectionStatus::Gone);
  EXPECT_EQ(inspection_.openFiles(id).status, InspectionStatus::Gone);
  EXPECT_EQ(inspection_.connections(id).status, InspectionStatus::Gone);
  EXPECT_EQ(inspection_.environment(id).status, InspectionStatus::Gone);
  EXPECT_EQ(inspection_.memory(id, 3).status, InspectionStatus::Gone);
}

// The kernel's refusal, as another user meets it: a child of the test that gave up root looks
// into this test's process and tells what it was answered.
TEST_F(InspectedChild, AnotherUsersLookIsRefused) {
  // Only root can switch to another user id; without it the refusal can't be staged.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Carries the answers back from the forked process, whose own gtest expectations would not reach
  // this one.
  int answers[2];
  ASSERT_EQ(::pipe(answers), 0);
  const pid_t looker = ::fork();
  ASSERT_GE(looker, 0);
  if (looker == 0) {
    ::close(answers[0]);
    // The group must change first: once the user id is no longer root's, setgid would be refused.
    // Every way out of this branch is _exit, so that the copy of the test program runs no exit
    // handlers and no destructors, among them the fixture's.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(3);
    LinuxProcessInspection inspection;
    // The order matters, as the parent checks these by index: open files, connections,
    // environment, memory, threads.
    const int statuses[] = {
        static_cast<int>(inspection.openFiles(pid()).status),
        static_cast<int>(inspection.connections(pid()).status),
        static_cast<int>(inspection.environment(pid()).status),
        static_cast<int>(inspection.memory(pid(), 3).status),
        static_cast<int>(inspection.threads(pid()).status),
    };
    // Five ints are small enough for the pipe to take them in one piece, so the parent gets them
    // with a single read.
    const ssize_t written = ::write(answers[1], statuses, sizeof(statuses));
    _exit(written == sizeof(statuses) ? 0 : 4);
  }
  ::close(answers[1]);
  int statuses[5] = {};
  // The parent has closed its own writing end. If the child exits without writing, this read
  // returns 0 instead of blocking, and the size check below fails the test.
  const ssize_t got = ::read(answers[0], statuses, sizeof(statuses));
  ::close(answers[0]);
  int exitStatus = 0;
  ::waitpid(looker, &exitStatus, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof(statuses)));
  const auto refused = static_cast<int>(InspectionStatus::AccessDenied);
  EXPECT_EQ(statuses[0], refused) << "open files";
  EXPECT_EQ(statuses[1], refused) << "connections";
  EXPECT_EQ(statuses[2], refused) << "environment";
  EXPECT_EQ(statuses[3], refused) << "memory";
  // Threads are public: their stat files are readable by everyone.
  EXPECT_EQ(statuses[4], static_cast<int>(InspectionStatus::Done)) << "threads";
}

}  // namespace
}  // namespace platform::linuxos
