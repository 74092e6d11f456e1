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

// Gives the digest in the hexadecimal form that md5sums files use. A file that cannot be opened
// yields the digest of no bytes, not an error.
std::string md5OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them this line would
  // declare a function.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Md5 digest;
  digest.update(bytes);
  return digest.hexDigest();
}

// The blank line at the end separates stanzas, so several can simply be joined into one status
// file.
std::string stanza(const std::string& package) {
  return "Package: " + package +
         "\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0\n\n";
}

// Copies of sleep that the test starts from its own folder, and a package database of its own
// that claims bash's /usr/bin/bash, sudo's /usr/bin/sudo and three packaged tools inside the test's
// folder.
class IntegritySourceTest : public ::testing::Test {
 protected:
  // Two folders for the copies: no package list names anything in "x", while the lists below claim
  // files in "pkg". The lists hold absolute paths, so those of the tools are built from the test
  // folder's path at run time.
  void SetUp() override {
    fs::create_directories(dir_.file("x"));
    fs::create_directories(dir_.file("pkg"));
    dir_.write("dpkg/status", stanza("bash") + stanza("sudo") + stanza("faketool") +
                                  stanza("othertool") + stanza("raisetool"));
    dir_.write("dpkg/info/bash.list", "/usr/bin\n/usr/bin/bash\n/usr/share/doc/bash/README\n");
    dir_.write("dpkg/info/sudo.list", "/usr/bin\n/usr/bin/sudo\n");
    // This tool sits in a folder named bin because its test needs it to be found by file name, and
    // that lookup considers program folders.
    dir_.write("dpkg/info/raisetool.list", dir_.file("pkg/bin/raisetool") + "\n");
    // The list's name carries the architecture, as dpkg does for some packages; the package must
    // still be reported as plain "faketool".
    dir_.write("dpkg/info/faketool:amd64.list", dir_.file("pkg/faketool") + "\n");
    dir_.write("dpkg/info/othertool.list", dir_.file("pkg/othertool") + "\n");
    // The tests write their md5sums after this point, so checksums have to be read when a check
    // asks for them, not when the database is built.
    database_ = std::make_shared<DpkgDatabase>(dir_.file("dpkg"), dir_.file("doc"));
    // The source asks for the database through a callback that captures the fixture, so it must
    // not outlive the fixture.
    source_ = std::make_unique<LinuxIntegritySource>(
        [this] { return std::shared_ptr<const DpkgDatabase>(database_); });
  }

  // Runs both reads on a child and folds them into one set of finding bits. Only Differs counts as
  // a difference: a check that is postponed or not applicable adds no finding.
  std::uint32_t findings(const testsupport::ChildProcess& child) {
    const auto pid = static_cast<std::uint32_t>(child.pid());
    const platform::ExecutableFacts facts = source_->executableFacts(pid, child.executable());
    // One GiB, far more than a copy of sleep needs, so the check is not cut short by the budget.
    std::uint64_t budget = std::uint64_t{1} << 30;
    const bool differs =
        source_->checkContent(pid, child.executable(), budget) == ContentCheck::Differs;
    return sampling::integrityFindings(facts, differs);
  }

  // Members are destroyed in reverse order: the source goes first, then the database it asks for,
  // then the folder whose files both read.
  testsupport::TempDir dir_;
  std::shared_ptr<DpkgDatabase> database_;
  std::unique_ptr<LinuxIntegritySource> source_;
};

// The process must be running before the unlink, as its open program file then lives on without a
// name. The final comparison is exact: although the copy lay in the test's folder, deletion is the
// sole finding, because a file that was not inspected gets no other verdict.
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
  // The expected folder below is written out as /tmp, so the test has no meaning when temporary
  // folders are made elsewhere.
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
  // Exact equality: a name that is unique to this run matches no packaged program, so no impostor
  // bit may join in.
  EXPECT_EQ(findings(child), sampling::kFindingUnusualPlace);
}

// The database of the test names /usr/bin/sudo, and the name sudo is protected even if its listed
// path is missing, so the machine need not have sudo installed.
TEST_F(IntegritySourceTest, ACopyNamedLikeAProtectedProgramIsAnImpostor) {
  testsupport::ChildProcess child(dir_, "/bin/sleep", "x/sudo", {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  const platform::ExecutableFacts facts =
      source_->executableFacts(static_cast<std::uint32_t>(child.pid()), child.executable());
  EXPECT_FALSE(facts.packageOwned);
  EXPECT_EQ(facts.namesakePath, "/usr/bin/sudo");
  EXPECT_EQ(facts.namesakePackage, "sudo");
  // Tests the one bit, because a copy in a temporary folder may carry the unusual place finding as
  // well.
  EXPECT_NE(findings(child) & sampling::kFindingImpostor, 0u);
}

TEST_F(IntegritySourceTest, ACopyNamedLikeAnOrdinaryProgramIsNoImpostor) {
  // bash is packaged, but neither critical, nor set-user-ID, nor a login or privilege program:
  // a user's own build of it (or of python3) is an ordinary program.
  testsupport::ChildProcess child(dir_, "/bin/sleep", "x/bash", {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  const platform::ExecutableFacts facts =
      source_->executableFacts(static_cast<std::uint32_t>(child.pid()), child.executable());
  EXPECT_TRUE(facts.inspected);
  EXPECT_FALSE(facts.packageOwned);
  // The database does list /usr/bin/bash, so a namesake exists; it stays unreported because the
  // name is not protected.
  EXPECT_EQ(facts.namesakePath, "");
  EXPECT_EQ(findings(child) & sampling::kFindingImpostor, 0u);
}

TEST_F(IntegritySourceTest, ACopyNamedLikeAPackagedSetUidProgramIsAnImpostor) {
  // The package's file is set-user-ID on disk: that fact, not a list, makes its name protected.
  dir_.write("pkg/bin/raisetool", "#!/bin/sh\n");
  // The mode is set after the content, since writing to a file can clear its set-user-ID bit.
  ASSERT_EQ(::chmod(dir_.file("pkg/bin/raisetool").c_str(), 04755), 0);
  testsupport::ChildProcess child(dir_, "/bin/sleep", "x/raisetool", {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  const auto pid = static_cast<std::uint32_t>(child.pid());
  platform::ExecutableFacts facts = source_->executableFacts(pid, child.executable());
  EXPECT_EQ(facts.namesakePath, dir_.file("pkg/bin/raisetool"));
  EXPECT_EQ(facts.namesakePackage, "raisetool");
  EXPECT_NE(findings(child) & sampling::kFindingImpostor, 0u);
  // Taking the bit away while the same child still runs must change the next answer, so the mode
  // has to be looked up anew and not remembered from the first call.
  ASSERT_EQ(::chmod(dir_.file("pkg/bin/raisetool").c_str(), 0755), 0);
  facts = source_->executableFacts(pid, child.executable());
  EXPECT_EQ(facts.namesakePath, "");
}

TEST_F(IntegritySourceTest, APackageFileThatDiffersFromItsChecksumIsModified) {
  // Both children are started before the checksums are written, because the digest of the intact
  // copy is taken from the file it runs. Each tool is claimed by its own package, so one run shows
  // both outcomes.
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
  // Masks out the modified bit, so other findings about a program in the test folder do not matter
  // here.
  EXPECT_EQ(findings(changed) & sampling::kFindingModified, sampling::kFindingModified);
  EXPECT_EQ(findings(intact) & sampling::kFindingModified, 0u);
}

// The budget is the number of bytes the check may still read, and it is lowered by what was read.
// A postponed check resumes where it stopped: for a file of 35000 bytes the first call reads 4096,
// the second the other 30904 and leaves 4096 of its budget. The third answers from the remembered
// result, with nothing to spend.
TEST_F(IntegritySourceTest, ContentIsReadWithinTheBudgetAndOncePerFile) {
  testsupport::ChildProcess child(dir_, "/bin/sleep", "pkg/faketool", {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  dir_.write("dpkg/info/faketool:amd64.md5sums",
             md5OfFile(child.executable()) + "  " + child.executable().substr(1) + "\n");
  const auto pid = static_cast<std::uint32_t>(child.pid());
  const auto size = static_cast<std::uint64_t>(fs::file_size(child.executable()));
  // The file must be larger than the first budget by a good margin, or the first call could finish
  // it and would not be postponed.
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

// The package owns the file but has no md5sums, so there is nothing to compare with. The untouched
// budget shows that no content was read for it.
TEST_F(IntegritySourceTest, AFileWithoutAChecksumIsNotChecked) {
  testsupport::ChildProcess child(dir_, "/bin/sleep", "pkg/othertool", {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  std::uint64_t budget = 1u << 30;
  EXPECT_EQ(
      source_->checkContent(static_cast<std::uint32_t>(child.pid()), child.executable(), budget),
      ContentCheck::NotApplicable);
  EXPECT_EQ(budget, std::uint64_t{1} << 30);
}

// The path handed in may not be the file the process runs. Facts about one file must not be pinned
// on another, so it is left uninspected; it is not deleted either, since the running copy still
// has its name.
TEST_F(IntegritySourceTest, AnotherPathThanTheRunningFileIsNotInspected) {
  testsupport::ChildProcess child(dir_, "/bin/sleep", testsupport::uniqueName("tm-integ-oth"),
                                  {"30"});
  ASSERT_TRUE(child.waitUntilRunning());
  const platform::ExecutableFacts facts =
      source_->executableFacts(static_cast<std::uint32_t>(child.pid()), "/usr/bin/bash");
  EXPECT_FALSE(facts.inspected);
  EXPECT_FALSE(facts.deleted);
}

// The function goes by the path and the modes of its folders, without a process, and the programs
// need not exist. The nearest odd folder wins: for "open/inner/prog" that is "open", though /tmp
// lies above it too.
TEST(UnusualFolder, FollowsTheFoldersUpToTheRoot) {
  testsupport::TempDir dir;
  if (!dir.path().starts_with("/tmp/")) GTEST_SKIP() << "the test folder is not under /tmp";
  // The modes are set by separate calls afterwards, because the umask would trim them at creation.
  fs::create_directories(dir.file("open/inner"));
  fs::create_directories(dir.file("sticky"));
  fs::create_directories(dir.file("others"));
  ::chmod(dir.file("open").c_str(), 0777);
  ::chmod(dir.file("sticky").c_str(), 01777);
  // Only root may give a folder away. For other users it stays their own, and the expected answer
  // is /tmp in both cases.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.file("others").c_str(), 65534, 65534), 0);
  }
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
      {"", ""},
      {dir.file("open/prog"), dir.file("open")},
      {dir.file("open/inner/prog"), dir.file("open")},
      {dir.file("sticky/prog"), dir.file("sticky")},  // anyone may put a program there
      // Another user's folder that only its owner may write to is no unusual place of its own.
      {dir.file("others/prog"), "/tmp"},
      // The user's runtime folder, but not the applications' own folders in it.
      {"/run/user/1000/prog", "/run/user/1000"},
      {"/run/user/1000/some/where/prog", "/run/user/1000"},
      {"/run/user/1000/app/org.example.App/bin/prog", ""},
      {"/run/user/1000/.flatpak/org.example.App/bin/prog", ""},
      {"/run/user/1000/snap.example/prog", ""},
      {"/run/user/1000/app", "/run/user/1000"},  // a file named so, in no application's folder
      // User installs are ordinary (these folders do not exist here: nothing makes them odd).
      {"/home/tm-no-user/.local/bin/prog", ""},
      {"/home/tm-no-user/.pyenv/versions/3.11.7/bin/python3.11", ""},
      {"/home/tm-no-user/src/tool/build/bin/tool", ""},
      {"/opt/tm-no-app/bin/prog", ""},
      {"/usr/local/tm-no-app/bin/prog", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinuxIntegritySource::unusualFolderOf(c.path), c.expected) << c.path;
  }
}

// Either reason is enough: a protected name, even with no file at the listed path, or a set-ID bit
// on the file there. So systemd counts with a plain file, and raisetool only with the bit.
TEST(ProtectedPrograms, AreNamedOrSetIdOnDisk) {
  testsupport::TempDir dir;
  dir.write("setuid", "x");
  dir.write("setgid", "x");
  dir.write("plain", "x");
  ASSERT_EQ(::chmod(dir.file("setuid").c_str(), 04755), 0);
  ASSERT_EQ(::chmod(dir.file("setgid").c_str(), 02755), 0);
  ASSERT_EQ(::chmod(dir.file("plain").c_str(), 0755), 0);
  // A folder with the same bit must not count, as the bit makes a program run with other rights
  // only on a regular file.
  fs::create_directories(dir.file("folder"));
  ::chmod(dir.file("folder").c_str(), 04755);
  // A path where nothing exists, so in the rows that use it the name alone decides.
  const std::string none = dir.file("missing");
  struct Case {
    const char* name;
    std::string listedPath;
    bool expected;
  };
  const Case cases[] = {
      {"sudo", none, true},
      {"sshd", none, true},
      {"su", none, true},
      {"login", none, true},
      {"cron", none, true},
      {"init", none, true},
      {"systemd", none, true},
      {"systemd-resolved", none, true},  // the init's daemons
      {"systemd-logind", none, true},
      {"Xorg", none, true},  // a critical program
      {"gnome-shell", none, true},
      {"python3", none, false},
      {"python3", dir.file("plain"), false},
      {"bash", none, false},
      {"node", none, false},
      {"sudox", none, false},
      {"Sudo", none, false},  // names are exact
      {"systemd", dir.file("plain"), true},
      {"raisetool", dir.file("setuid"), true},
      {"raisetool", dir.file("setgid"), true},
      {"raisetool", dir.file("plain"), false},
      {"raisetool", dir.file("folder"), false},
      {"raisetool", none, false},
      {"", dir.file("setuid"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinuxIntegritySource::isProtectedProgram(c.name, c.listedPath), c.expected)
        << c.name << " at " << c.listedPath;
  }
}

// The lookup takes a bare file name and gives the listed path, going by the package lists alone.
// Subfolders of a program folder count, as with libexec/helper/run, but a name holding a slash or
// an empty one matches nothing.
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
    // A missing result is turned into an empty string, so hits and misses share one comparison.
    EXPECT_EQ(found ? found->listedPath : std::string(), expected) << name;
  }
  EXPECT_TRUE(database.hasPackages());
  // A database folder that does not exist is no error; it reports that it has no packages, which
  // differs from having some and not finding a file among them.
  EXPECT_FALSE(DpkgDatabase(dir.file("none"), dir.file("doc")).hasPackages());
}

}  // namespace
