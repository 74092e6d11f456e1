// SPDX-License-Identifier: MIT
// The settings store under faults: writes grouped in transactions, saves that fail or are
// killed half-way, files deleted, replaced or locked while the tool runs, names it must refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "knowledge/blocked_names.h"
#include "platform/fake/fake_registry.h"
#include "platform/posix/registry_test_support.h"
#include "platform/posix/sqlite_registry.h"
#include "support/test_support.h"

extern char** environ;

namespace {

using platform::Hive;
using platform::Registry;
using platform::RegistryError;
using platform::fake::FakeRegistry;
using platform::posix::SqliteRegistry;
using registrytest::kSchema;
using registrytest::RawDb;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;

knowledge::SharedNameLists namesOf(const std::string& prefix, int count) {
  knowledge::SharedNameLists lists;
  for (int n = 0; n < count; ++n) lists.blockedNames.push_back(prefix + std::to_string(n));
  return lists;
}

std::vector<std::string> storedBlockList(Registry& registry) {
  knowledge::SharedNameLists lists;
  knowledge::loadBlockedNames(lists, registry);
  return lists.blockedNames;
}

// --- The SQLite store ----------------------------------------------------------------------------

class RegistryFaultTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  const std::string userDb_ = dir_.file("user/registry.db");
  const std::string machineDb_ = dir_.file("machine/registry.db");
};

// The helper program, started with `args`; its id, or -1.
pid_t startWriter(const std::vector<std::string>& args) {
  std::vector<std::string> storage{TM_REGISTRY_WRITER};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, TM_REGISTRY_WRITER, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The exit status of the helper, or -1 when it did not exit by itself.
int waitForWriter(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(RegistryFaultTest, AKillDuringABlockListSaveLeavesTheWholeOldOrTheWholeNewList) {
  constexpr int kNames = 3000;
  {
    SqliteRegistry registry(userDb_, machineDb_);
    knowledge::writeBlockedNames(namesOf("old-", kNames), registry);
  }
  const std::vector<std::vector<std::string>> wholeLists = {
      namesOf("old-", kNames).blockedNames, namesOf("round0-", kNames).blockedNames,
      namesOf("round1-", kNames).blockedNames};
  // The kills must fall before, inside and after whole saves on this machine, however loaded it
  // is (sanitizers, parallel tests): the delays are scaled by one timed start and save.
  const auto begin = std::chrono::steady_clock::now();
  {
    const pid_t timed = startWriter({"--save-blocked", userDb_, std::to_string(kNames), "1"});
    ASSERT_GT(timed, 0);
    ASSERT_EQ(waitForWriter(timed), 0);
  }
  const auto oneSaveMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - begin)
                             .count();
  {
    // Back to the old list, as if the timed save had not happened.
    SqliteRegistry registry(userDb_, machineDb_);
    knowledge::writeBlockedNames(namesOf("old-", kNames), registry);
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delayMs(oneSaveMs / 4, oneSaveMs * 3);
  int changed = 0;
  for (int kill = 0; kill < 8; ++kill) {
    SCOPED_TRACE(kill);
    const pid_t writer = startWriter({"--save-blocked", userDb_, std::to_string(kNames), "0"});
    ASSERT_GT(writer, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    ::kill(writer, SIGKILL);  // the writer is our own child, found by the id we started it with
    EXPECT_EQ(waitForWriter(writer), -1) << "the writer ended before it was killed";

    SqliteRegistry registry(userDb_, machineDb_);
    const auto stored = storedBlockList(registry);
    EXPECT_THAT(wholeLists, ::testing::Contains(stored))
        << stored.size() << " names, the first " << (stored.empty() ? "" : stored.front());
    if (stored != wholeLists[0]) ++changed;
  }
  EXPECT_GT(changed, 0) << "no save ever went through before the kill";
}

TEST_F(RegistryFaultTest, ABlockListSaveOnAFullDiskFailsAndKeepsTheOldList) {
  const auto old = namesOf("old-", 20);
  {
    SqliteRegistry registry(userDb_, machineDb_);
    knowledge::writeBlockedNames(old, registry);
  }
  // Room for the store as it is and its shared-memory file, not for 3000 more names.
  const pid_t writer = startWriter({"--save-blocked-limited", userDb_, "3000", "65536"});
  ASSERT_GT(writer, 0);
  EXPECT_EQ(waitForWriter(writer), 3) << "the save did not report that it failed";
  SqliteRegistry registry(userDb_, machineDb_);
  EXPECT_EQ(storedBlockList(registry), old.blockedNames);
}

TEST_F(RegistryFaultTest, ABlockListSaveOnANearlyFullTmpfsKeepsAWholeList) {
  std::filesystem::create_directories(dir_.file("mount"));
  const std::string report = dir_.file("report.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = TM_REGISTRY_WRITER;
  std::vector<std::string> storage{program, "--tmpfs-save", dir_.file("mount"), "3000"};
  std::vector<char*> argv;
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const int status = waitForWriter(pid);
  const std::string said = registrytest::readBytes(report);
  if (status == 77) GTEST_SKIP() << "this machine allows no tmpfs mount here: " << said;
  EXPECT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr("the save failed")) << "the disk was not full enough to test";
}

// What happens to the file at the path while the tool has it open.
struct FileChange {
  const char* name;
  void (*change)(const std::string& file, const testsupport::TempDir& dir);
  std::vector<std::string> valuesAfter;  // in the file at the path after the tool's next write

  friend void PrintTo(const FileChange& change, std::ostream* out) { *out << change.name; }
};

class ChangedFileTest : public RegistryFaultTest,
                        public ::testing::WithParamInterface<FileChange> {};

TEST_P(ChangedFileTest, TheNextWriteGoesIntoTheFileAtThePath) {
  std::filesystem::create_directories(dir_.file("user"));
  SqliteRegistry registry(userDb_, machineDb_);
  registry.openKey(Hive::CurrentUser, "Software\\Tool", true)->writeString("Before", "1");
  GetParam().change(userDb_, dir_);

  auto key = registry.openKey(Hive::CurrentUser, "Software\\Tool", true);
  ASSERT_NE(key, nullptr);
  key->writeString("After", "2");
  RawDb db(userDb_);
  EXPECT_EQ(db.rows("SELECT v.name FROM vals v ORDER BY v.id"), GetParam().valuesAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedFileTest,
    ::testing::Values(
        FileChange{"Deleted",
                   [](const std::string& file, const testsupport::TempDir&) {
                     std::filesystem::remove(file);
                   },
                   {"After"}},
        FileChange{"ReplacedByAnother",
                   [](const std::string& file, const testsupport::TempDir& dir) {
                     const std::string other = dir.file("restored.db");
                     {
                       RawDb db(other);
                       db.exec(kSchema);
                       db.exec(
                           "INSERT INTO keys (path) VALUES ('Software'), ('Software\\Tool');"
                           "INSERT INTO vals (key_id, name, type, data) VALUES (2, 'Restored',"
                           " 1, 'x')");
                     }
                     std::filesystem::rename(other, file);
                   },
                   {"Restored", "After"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RegistryFaultTest, AFileDeletedDuringATransactionFailsIt) {
  SqliteRegistry registry(userDb_, machineDb_);
  registry.openKey(Hive::CurrentUser, "Software\\Tool", true)->writeString("Before", "1");
  EXPECT_THROW(registry.transaction(Hive::CurrentUser,
                                    [&] {
                                      auto key = registry.openKey(Hive::CurrentUser,
                                                                  "Software\\Tool", true);
                                      key->writeString("First", "1");
                                      std::filesystem::remove(userDb_);
                                      key->writeString("Second", "2");
                                    }),
               RegistryError);
  EXPECT_FALSE(std::filesystem::exists(userDb_)) << "a file was made for half a transaction";
}

// Runs `check` as a user who may read the test's files but not write them: the test's own
// child with another user's id when the test runs as root (root may write any file), else the
// test itself. The result of `check`, false when the child could not become that user.
bool asAnotherUser(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A settings file this user may read but not write: its settings and its block list are read and
// apply, the store says that changes cannot be saved, every write is refused, and the file is
// left exactly as it was.
TEST_F(RegistryFaultTest, AReadOnlyFileIsReadAndNeverWritten) {
  struct Case {
    const char* name;
    mode_t folderMode;
  };
  const Case cases[] = {
      {"in a folder that cannot be written either", 0555},
      {"in a folder that can be written", 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string folder = dir.file("settings");
    const std::string file = folder + "/registry.db";
    {
      SqliteRegistry registry(file, dir.file("machine/registry.db"));
      knowledge::writeBlockedNames(namesOf("kept-", 3), registry);
      registry.openKey(Hive::CurrentUser, "Software\\Tool", true)->writeNumber("Alwaysontop", 1);
    }
    ASSERT_FALSE(std::filesystem::exists(file + "-wal"));
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string before = registrytest::readBytes(file);
    const bool checked = asAnotherUser([&] {
      SqliteRegistry registry(file, dir.file("machine/registry.db"));
      bool ok = storedBlockList(registry) == namesOf("kept-", 3).blockedNames;
      auto tool = registry.openKey(Hive::CurrentUser, "Software\\Tool", false);
      ok = ok && tool && tool->readNumber("Alwaysontop") == std::optional<std::int32_t>(1);
      ok = ok && !registry.unavailableReason(Hive::CurrentUser).has_value();
      const auto why = registry.readOnlyReason(Hive::CurrentUser);
      ok = ok && why && why->find("read-only") != std::string::npos;
      try {
        knowledge::writeBlockedNames(namesOf("new-", 2), registry);
        ok = false;
      } catch (const RegistryError&) {
      }
      try {
        if (tool) tool->writeNumber("Alwaysontop", 0);
        ok = false;
      } catch (const RegistryError&) {
      }
      ok = ok && registry.openKey(Hive::CurrentUser, "Software\\New", true) == nullptr;
      return ok && storedBlockList(registry) == namesOf("kept-", 3).blockedNames;
    });
    ::chmod(folder.c_str(), 0700);
    EXPECT_TRUE(checked);
    EXPECT_EQ(registrytest::readBytes(file), before) << "the read-only file was changed";
  }
}

TEST_F(RegistryFaultTest, AReadThatFindsDamageGivesTheFileUpLikeOneThatCannotBeOpened) {
  std::filesystem::create_directories(dir_.file("user"));
  {
    RawDb db(userDb_);
    db.exec(kSchema);
    db.exec("INSERT INTO keys (path) VALUES ('Software')");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
        " INSERT INTO vals (key_id, name, type, data)"
        " SELECT 1, 'name' || i, 1, printf('%.100c', 'x') FROM n");
  }
  SqliteRegistry registry(userDb_, machineDb_);
  auto key = registry.openKey(Hive::CurrentUser, "Software", false);
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->valueNames().size(), 400u);

  // The pages go bad under the open store, and another program's write makes it read them anew.
  {
    std::fstream file(userDb_, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(3 * 4096);
    std::mt19937 random(5);
    for (int i = 0; i < 3 * 4096; ++i) file.put(static_cast<char>(random()));
  }
  RawDb(userDb_).exec("INSERT INTO keys (path) VALUES ('Other')");
  const std::string before = registrytest::readBytes(userDb_);

  testing::internal::CaptureStderr();
  EXPECT_THAT(key->valueNames(), IsEmpty());
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_THAT(messages, HasSubstr(userDb_));
  EXPECT_THAT(registry.unavailableReason(Hive::CurrentUser), Optional(HasSubstr(userDb_)));
  EXPECT_EQ(key->readString("name1"), std::nullopt);
  EXPECT_THROW(key->writeString("name1", "y"), RegistryError);
  EXPECT_EQ(registry.openKey(Hive::CurrentUser, "Software", true), nullptr);
  EXPECT_TRUE(registrytest::readBytes(userDb_) == before) << "the damaged file was written";
}

TEST_F(RegistryFaultTest, AStoreLockedByAnotherWriterFailsTheWindowsWriteWithinAboutASecond) {
  // The registry is made on this thread, which so stands for the window's.
  SqliteRegistry registry(userDb_, machineDb_);
  auto key = registry.openKey(Hive::CurrentUser, "Software\\Tool", true);
  key->writeString("Before", "1");

  struct Case {
    const char* name;
    bool onWindowThread;
    bool succeeds;  // once the other writer lets go after 3 s
  };
  for (const Case& c : {Case{"window's thread", true, false}, Case{"other thread", false, true}}) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> locked = false;
    std::thread holder([&] {
      RawDb other(userDb_);
      other.exec("BEGIN IMMEDIATE");
      other.exec("INSERT INTO keys (path) VALUES ('Software\\Other')");
      locked = true;
      std::this_thread::sleep_for(std::chrono::seconds(3));
      other.exec("ROLLBACK");
    });
    while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool wrote = false;
    std::string failure;
    const auto write = [&] {
      try {
        key->writeString("During", "2");
        wrote = true;
      } catch (const RegistryError& error) {
        failure = error.what();
      }
    };
    const auto start = std::chrono::steady_clock::now();
    if (c.onWindowThread) {
      write();
    } else {
      std::thread(write).join();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    holder.join();
    EXPECT_EQ(wrote, c.succeeds) << failure;
    if (!c.succeeds) {
      EXPECT_THAT(failure, HasSubstr("locked"));
      // A second for the lock, with room for a loaded machine; before, it was five.
      EXPECT_LT(waited, std::chrono::milliseconds(2500));
    }
  }
}

}  // namespace
