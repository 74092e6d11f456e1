// SPDX-License-Identifier: MIT
#include "platform/linux/linux_integrity_source.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/dpkg_database.h"
#include "platform/posix/md5.h"
#include "sampling/integrity_check.h"
#include "sampling/proc_data.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::ContentCheck;
using platform::linuxos::DpkgDatabase;
using platform::linuxos::LinuxIntegritySource;
using platform::posix::Md5;

std::string md5OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Md5 digest;
  digest.update(bytes);
  return digest.hexDigest();
}

std::string stanza(const std::string& package) {
  return "Package: " + package +
         "\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0\n\n";
}

// Copies of sleep that the test starts from its own folder, and a package database of its own
// that claims bash's /usr/bin/bash and two packaged tools inside the test's folder.
class IntegritySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.file("x"));
    fs::create_directories(dir_.file("pkg"));
    dir_.write("dpkg/status", stanza("bash") + stanza("faketool") + stanza("othertool"));
    dir_.write("dpkg/info/bash.list", "/usr/bin\n/usr/bin/bash\n/usr/share/doc/bash/README\n");
    dir_.write("dpkg/info/faketool:amd64.list", dir_.file("pkg/faketool") + "\n");
    dir_.write("dpkg/info/othertool.list", dir_.file("pkg/othertool") + "\n");
    database_ = std::make_shared<DpkgDatabase>(dir_.file("dpkg"), dir_.file("doc"));
    source_ = std::make_unique<LinuxIntegritySource>(
        [this] { return std::shared_ptr<const DpkgDatabase>(database_); }, "/usr/bin:/bin");
  }

  std::uint32_t findings(const testsupport::ChildProcess& child) {
    const auto pid = static_cast<std::uint32_t>(child.pid());
    const platform::ExecutableFacts facts = source_->executableFacts(pid, child.executable());
    std::uint64_t budget = std::uint64_t{1} << 30;
    const bool differs =
        source_->checkContent(pid, child.executable(), budget) == ContentCheck::Differs;
    return sampling::integrityFindings(facts, false, differs);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<DpkgDatabase> database_;
  std::unique_ptr<LinuxIntegritySource> source_;
};

TEST_F(IntegritySourceTest, ADeletedRunningCopyIsDeleted) {
  testsupport::ChildProcess child(dir_, "/bin/sleep", testsupport::uniqueName("tm-integ-del"),
                                  {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  const auto pid = static_cast<std::uint32_t>(child.pid());
  EXPECT_FALSE(source_->processFileDeleted(pid));
  ASSERT_EQ(::unlink(child.executable().c_str()), 0);
  EXPECT_TRUE(source_->processFileDeleted(pid));
  const platform::ExecutableFacts facts = source_->executableFacts(pid, child.executable());
  EXPECT_TRUE(facts.deleted);
  EXPECT_FALSE(facts.inspected);  // no file at the path is the one that runs
  EXPECT_EQ(findings(child), sampling::kFindingDeleted);
}

TEST_F(IntegritySourceTest, ACopyInATemporaryFolderIsInAnUnusualPlace) {
  if (!dir_.path().starts_with("/tmp/")) GTEST_SKIP() << "the test folder is not under /tmp";
  testsupport::ChildProcess child(dir_, "/bin/sleep", testsupport::uniqueName("tm-integ-tmp"),
                                  {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  const platform::ExecutableFacts facts =
      source_->executableFacts(static_cast<std::uint32_t>(child.pid()), child.executable());
  EXPECT_TRUE(facts.inspected);
  EXPECT_EQ(facts.unusualFolder, "/tmp");
  EXPECT_TRUE(facts.packagesKnown);
  EXPECT_FALSE(facts.packageOwned);
  EXPECT_EQ(findings(child), sampling::kFindingUnusualPlace);
}

TEST_F(IntegritySourceTest, ACopyNamedLikeAPackagedProgramIsAnImpostor) {
  testsupport::ChildProcess child(dir_, "/bin/sleep", "x/bash", {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  const platform::ExecutableFacts facts =
      source_->executableFacts(static_cast<std::uint32_t>(child.pid()), child.executable());
  EXPECT_FALSE(facts.packageOwned);
  EXPECT_EQ(facts.namesakePath, "/usr/bin/bash");
  EXPECT_EQ(facts.namesakePackage, "bash");
  EXPECT_NE(findings(child) & sampling::kFindingImpostor, 0u);
}

TEST_F(IntegritySourceTest, APackageFileThatDiffersFromItsChecksumIsModified) {
  testsupport::ChildProcess changed(dir_, "/bin/sleep", "pkg/faketool", {"30"});
  testsupport::ChildProcess intact(dir_, "/bin/sleep", "pkg/othertool", {"30"});
  ASSERT_TRUE(changed.waitUntilRunning());
  ASSERT_TRUE(intact.waitUntilRunning());
  // md5sums name the files without their leading "/"; the architecture-qualified list first.
  dir_.write("dpkg/info/faketool:amd64.md5sums",
             "0123456789abcdef0123456789abcdef  " + changed.executable().substr(1) + "\n");
  dir_.write("dpkg/info/othertool.md5sums",
             md5OfFile(intact.executable()) + "  " + intact.executable().substr(1) + "\n");

  const platform::ExecutableFacts facts =
      source_->executableFacts(static_cast<std::uint32_t>(changed.pid()), changed.executable());
  EXPECT_TRUE(facts.packageOwned);
  EXPECT_EQ(facts.package, "faketool");
  EXPECT_EQ(findings(changed) & sampling::kFindingModified, sampling::kFindingModified);
  EXPECT_EQ(findings(intact) & sampling::kFindingModified, 0u);
}

TEST_F(IntegritySourceTest, ContentIsReadWithinTheBudgetAndOncePerFile) {
  testsupport::ChildProcess child(dir_, "/bin/sleep", "pkg/faketool", {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  dir_.write("dpkg/info/faketool:amd64.md5sums",
             md5OfFile(child.executable()) + "  " + child.executable().substr(1) + "\n");
  const auto pid = static_cast<std::uint32_t>(child.pid());
  const auto size = static_cast<std::uint64_t>(fs::file_size(child.executable()));
  ASSERT_GT(size, 8192u);

  std::uint64_t budget = 4096;
  EXPECT_EQ(source_->checkContent(pid, child.executable(), budget), ContentCheck::Postponed);
  EXPECT_EQ(budget, 0u);
  budget = size;  // more than what is left
  EXPECT_EQ(source_->checkContent(pid, child.executable(), budget), ContentCheck::Matches);
  EXPECT_EQ(budget, 4096u);
  budget = 0;  // known: costs nothing
  EXPECT_EQ(source_->checkContent(pid, child.executable(), budget), ContentCheck::Matches);
}

TEST_F(IntegritySourceTest, AFileWithoutAChecksumIsNotChecked) {
  testsupport::ChildProcess child(dir_, "/bin/sleep", "pkg/othertool", {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  std::uint64_t budget = 1u << 30;
  EXPECT_EQ(
      source_->checkContent(static_cast<std::uint32_t>(child.pid()), child.executable(), budget),
      ContentCheck::NotApplicable);
  EXPECT_EQ(budget, std::uint64_t{1} << 30);
}

TEST_F(IntegritySourceTest, AnotherPathThanTheRunningFileIsNotInspected) {
  testsupport::ChildProcess child(dir_, "/bin/sleep", testsupport::uniqueName("tm-integ-oth"),
                                  {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  const platform::ExecutableFacts facts =
      source_->executableFacts(static_cast<std::uint32_t>(child.pid()), "/usr/bin/bash");
  EXPECT_FALSE(facts.inspected);
  EXPECT_FALSE(facts.deleted);
}

TEST(UnusualFolder, FollowsTheFoldersUpToTheRoot) {
  testsupport::TempDir dir;
  if (!dir.path().starts_with("/tmp/")) GTEST_SKIP() << "the test folder is not under /tmp";
  fs::create_directories(dir.file("open/inner"));
  fs::create_directories(dir.file("sticky"));
  fs::create_directories(dir.file("searched"));
  ::chmod(dir.file("open").c_str(), 0777);
  ::chmod(dir.file("sticky").c_str(), 01777);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir.file("searched").c_str(), 65534, 65534), 0);
  }
  const std::vector<std::string> searched{dir.file("searched")};
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"/usr/bin/sleep", ""},
      {"/tmp/x/prog", "/tmp"},
      {"/var/tmp/prog", "/var/tmp"},
      {"/dev/shm/a/prog", "/dev/shm"},
      {"relative/prog", ""},
      {dir.file("open/prog"), dir.file("open")},
      {dir.file("open/inner/prog"), dir.file("open")},
      {dir.file("sticky/prog"), "/tmp"},  // the sticky bit keeps others' files safe
      {dir.file("searched/prog"), root ? dir.file("searched") : "/tmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinuxIntegritySource::unusualFolderOf(c.path, searched), c.expected) << c.path;
  }
}

TEST(DpkgPrograms, AreFoundByFileNameInProgramFolders) {
  testsupport::TempDir dir;
  dir.write("dpkg/status", stanza("bash") + stanza("helper"));
  dir.write("dpkg/info/bash.list", "/usr/bin\n/usr/bin/bash\n/usr/share/doc/bash/README\n");
  dir.write("dpkg/info/helper.list", "/usr/libexec/helper/run\n/usr/sbin/helperd\n");
  const DpkgDatabase database(dir.file("dpkg"), dir.file("doc"));
  const std::pair<const char*, const char*> cases[] = {
      {"bash", "/usr/bin/bash"},
      {"run", "/usr/libexec/helper/run"},
      {"helperd", "/usr/sbin/helperd"},
      {"README", ""},  // not a program folder
      {"bin", ""},     // a folder's own name
      {"", ""},
      {"bin/bash", ""},
  };
  for (const auto& [name, expected] : cases) {
    const auto found = database.programNamed(name);
    EXPECT_EQ(found ? found->listedPath : std::string(), expected) << name;
  }
  EXPECT_TRUE(database.hasPackages());
  EXPECT_FALSE(DpkgDatabase(dir.file("none"), dir.file("doc")).hasPackages());
}

}  // namespace
