// SPDX-License-Identifier: MIT
// Processes that see other files than the tool (a container, a sandbox, a test's private mount
// namespace) are judged through their own root and against its packages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/dpkg_database.h"
#include "platform/linux/linux_integrity_source.h"
#include "platform/linux/linux_process_root.h"
#include "platform/linux/linux_root_packages.h"
#include "platform/posix/md5.h"
#include "sampling/integrity_check.h"
#include "sampling/proc_data.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::ContentCheck;
using platform::linuxos::DpkgDatabase;
using platform::linuxos::LinuxIntegritySource;
using platform::linuxos::MountNamespace;
using platform::linuxos::ProcessRoot;
using testsupport::TempDir;

std::string md5OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  platform::posix::Md5 digest;
  digest.update(bytes);
  return digest.hexDigest();
}

std::string stanza(const std::string& package) {
  return "Package: " + package +
         "\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.0\n\n";
}

// The tool's own packages: a database that owns nothing, so that any verdict that names a
// package comes from the process's root.
std::unique_ptr<LinuxIntegritySource> sourceOver(const TempDir& dir, const std::string& procRoot) {
  dir.write("host-dpkg/status", stanza("hosttool"));
  dir.write("host-dpkg/info/hosttool.list", "/usr/bin/hosttool\n");
  auto host = std::make_shared<DpkgDatabase>(dir.file("host-dpkg"), dir.file("host-doc"));
  return std::make_unique<LinuxIntegritySource>(
      [host] { return std::shared_ptr<const DpkgDatabase>(host); }, procRoot);
}

std::uint32_t findingsOf(LinuxIntegritySource& source, std::uint32_t pid, const std::string& path,
                         platform::ExecutableFacts* factsOut = nullptr) {
  const platform::ExecutableFacts facts = source.executableFacts(pid, path);
  std::uint64_t budget = std::uint64_t{1} << 30;
  const bool differs = source.checkContent(pid, path, budget) == ContentCheck::Differs;
  if (factsOut) *factsOut = facts;
  return sampling::integrityFindings(facts, differs);
}

// A fabricated proc tree: the tool ("self") and process 42, each with a mount namespace link of
// its own, 42's exe link naming a file of a root tree.
class ContainerTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("proc/self/ns/mnt", "tool's namespace");
    dir_.write("proc/42/ns/mnt", "container's namespace");
    dir_.write("rootfs/usr/sbin/nginx", "the container's nginx");
    dir_.write("rootfs/var/lib/dpkg/status", stanza("nginx-core"));
    dir_.write("rootfs/var/lib/dpkg/info/nginx-core.list", "/usr/sbin\n/usr/sbin/nginx\n");
    dir_.write("rootfs/var/lib/dpkg/info/nginx-core.md5sums",
               md5OfFile(dir_.file("rootfs/usr/sbin/nginx")) + "  usr/sbin/nginx\n");
    fs::create_symlink(dir_.file("rootfs/usr/sbin/nginx"), dir_.file("proc/42/exe"));
  }
  TempDir dir_;
};

TEST_F(ContainerTree, ANamespaceIsTheToolsOwnOnlyWhenItIsTheSameFile) {
  EXPECT_EQ(platform::linuxos::mountNamespaceOf(dir_.file("proc"), 42), MountNamespace::Other);
  EXPECT_EQ(platform::linuxos::mountNamespaceOf(dir_.file("proc"), 43), MountNamespace::Unknown);
  fs::create_directories(dir_.file("proc/44/ns"));
  fs::create_symlink(dir_.file("proc/self/ns/mnt"), dir_.file("proc/44/ns/mnt"));
  EXPECT_EQ(platform::linuxos::mountNamespaceOf(dir_.file("proc"), 44), MountNamespace::Same);
}

TEST_F(ContainerTree, AContainersPackagedFileIsJudgedByItsOwnPackages) {
  fs::create_directory_symlink(dir_.file("rootfs"), dir_.file("proc/42/root"));
  const auto source = sourceOver(dir_, dir_.file("proc"));
  platform::ExecutableFacts facts;
  EXPECT_EQ(findingsOf(*source, 42, "/usr/sbin/nginx", &facts), 0u);
  EXPECT_TRUE(facts.inspected);
  EXPECT_FALSE(facts.rootUnreadable);
  EXPECT_TRUE(facts.packagesKnown);
  EXPECT_TRUE(facts.packageOwned);
  EXPECT_EQ(facts.package, "nginx-core");
  EXPECT_TRUE(facts.unusualFolder.empty());

  // The same file changed after its package installed it: modified, by the container's checksum.
  dir_.write("rootfs/usr/sbin/nginx", "a changed nginx");
  const auto again = sourceOver(dir_, dir_.file("proc"));
  EXPECT_EQ(findingsOf(*again, 42, "/usr/sbin/nginx"), sampling::kFindingModified);
}

TEST_F(ContainerTree, AContainersLinksStayInItsRoot) {
  // /usr/sbin/nginx of the container is a link to an absolute path: it names the container's
  // file, never the tool's file of that name.
  fs::create_directories(dir_.file("rootfs/opt/nginx"));
  fs::rename(dir_.file("rootfs/usr/sbin/nginx"), dir_.file("rootfs/opt/nginx/nginx"));
  fs::create_symlink("/opt/nginx/../nginx/./nginx", dir_.file("rootfs/usr/sbin/nginx"));
  fs::create_symlink("../../../../../../../../../etc", dir_.file("rootfs/escape"));
  fs::create_directories(dir_.file("rootfs/etc"));
  fs::create_directory_symlink(dir_.file("rootfs"), dir_.file("proc/42/root"));
  fs::remove(dir_.file("proc/42/exe"));
  fs::create_symlink(dir_.file("rootfs/opt/nginx/nginx"), dir_.file("proc/42/exe"));

  int error = 0;
  const auto root = ProcessRoot::open(dir_.file("proc"), 42, error);
  ASSERT_TRUE(root) << error;
  EXPECT_EQ(root->resolve("/usr/sbin/nginx"), "/opt/nginx/nginx");
  EXPECT_EQ(root->resolve("/escape"), "/etc");               // ".." stops at the root
  EXPECT_EQ(root->resolve("/escape/passwd"), std::nullopt);  // the tool's /etc is not read
  EXPECT_EQ(root->resolve("/missing/file"), std::nullopt);
  struct stat status {};
  EXPECT_FALSE(root->status("/escape/passwd", status));
  EXPECT_TRUE(root->status("/usr/sbin/nginx", status));

  const auto source = sourceOver(dir_, dir_.file("proc"));
  platform::ExecutableFacts facts;
  findingsOf(*source, 42, "/usr/sbin/nginx", &facts);
  EXPECT_TRUE(facts.inspected);     // the link, resolved in the root, names the running file
  EXPECT_TRUE(facts.packageOwned);  // as the process names it
  // A package that lists the file the link resolves to, in the root, owns it too.
  dir_.write("rootfs/var/lib/dpkg/info/nginx-core.list", "/opt/nginx/nginx\n");
  const auto listed = sourceOver(dir_, dir_.file("proc"));
  findingsOf(*listed, 42, "/usr/sbin/nginx", &facts);
  EXPECT_TRUE(facts.packageOwned);
  EXPECT_EQ(facts.package, "nginx-core");
}

TEST_F(ContainerTree, ARootThatCannotBeReadSaysSoInsteadOfAVerdict) {
  // No root folder to open (as for another user's container): nothing is judged by the tool's
  // files, and the column says why there is no verdict.
  dir_.write("proc/42/root", "not a folder");
  const auto source = sourceOver(dir_, dir_.file("proc"));
  platform::ExecutableFacts facts;
  const std::uint32_t findings = findingsOf(*source, 42, "/usr/sbin/nginx", &facts);
  EXPECT_TRUE(facts.rootUnreadable);
  EXPECT_FALSE(facts.inspected);
  EXPECT_EQ(findings, sampling::kFindingUnreadableRoot);
  // A root that is gone with its process gives no finding at all.
  fs::remove(dir_.file("proc/42/exe"));
  EXPECT_EQ(findingsOf(*source, 42, "/usr/sbin/nginx"), 0u);
}

TEST(RootPackageDatabases, OnePerRootAndBoundedInCount) {
  TempDir dir;
  platform::linuxos::RootPackageDatabases databases;
  constexpr std::size_t kRoots = platform::linuxos::RootPackageDatabases::kMaxRoots + 3;
  for (std::size_t i = 0; i < kRoots; ++i) {
    const std::string id = std::to_string(100 + i);
    dir.write("proc/" + id + "/ns/mnt", id);
    dir.write("roots/" + id + "/var/lib/dpkg/status", stanza("tool" + id));
    dir.write("roots/" + id + "/var/lib/dpkg/info/tool" + id + ".list", "/usr/bin/tool\n");
    fs::create_directory_symlink(dir.file("roots/" + id), dir.file("proc/" + id + "/root"));
    int error = 0;
    const auto root =
        ProcessRoot::open(dir.file("proc"), static_cast<std::uint32_t>(100 + i), error);
    ASSERT_TRUE(root);
    const auto packages = databases.get(*root);
    ASSERT_TRUE(packages);
    const platform::linuxos::DpkgPackage* owner = packages->packageOwning("/usr/bin/tool");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->name, "tool" + id);
    EXPECT_EQ(databases.get(*root).get(), packages.get()) << "one database per root";
    EXPECT_LE(databases.size(), platform::linuxos::RootPackageDatabases::kMaxRoots);
  }
  // A root without a dpkg folder has no packages.
  dir.write("proc/99/ns/mnt", "99");
  fs::create_directories(dir.file("roots/empty"));
  fs::create_directory_symlink(dir.file("roots/empty"), dir.file("proc/99/root"));
  int error = 0;
  const auto empty = ProcessRoot::open(dir.file("proc"), 99, error);
  ASSERT_TRUE(empty);
  EXPECT_EQ(databases.get(*empty), nullptr);
}

// A child of the test in a mount namespace of its own, where a copy of sleep is bind-mounted over
// /usr/bin/yes and a package database of the test's over /var/lib/dpkg, running that "yes". The
// namespace's mounts are private: nothing of them reaches the machine's.
class PrivateNamespaceChild {
 public:
  PrivateNamespaceChild(const TempDir& dir, const std::string& sleepCopy, const std::string& dpkg) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(sleepCopy.c_str(), kProgram, nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(dpkg.c_str(), "/var/lib/dpkg", nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(111);
    }
    (void)dir;
    ::execl(kProgram, "yes", "30", static_cast<char*>(nullptr));
    ::_exit(112);
  }
  ~PrivateNamespaceChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);  // the test's own child, not reaped yet: its id is still its own
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateNamespaceChild(const PrivateNamespaceChild&) = delete;
  PrivateNamespaceChild& operator=(const PrivateNamespaceChild&) = delete;

  /// Waits until the child runs the program in its own namespace.
  bool waitUntilRunning() const {
    const std::string proc = "/proc/" + std::to_string(pid_);
    for (int i = 0; i < 500; ++i) {
      std::error_code error;
      const fs::path target = fs::read_symlink(proc + "/exe", error);
      if (!error && target == kProgram &&
          platform::linuxos::mountNamespaceOf("/proc", static_cast<std::uint32_t>(pid_)) ==
              MountNamespace::Other) {
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  static constexpr const char* kProgram = "/usr/bin/yes";

 private:
  pid_t pid_ = -1;
};

TEST(ContainerLive, AProgramOfAPrivateMountIsReadThroughItsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a mount namespace needs root";
  struct stat program {};
  if (::stat(PrivateNamespaceChild::kProgram, &program) != 0 || ::access("/var/lib/dpkg", X_OK)) {
    GTEST_SKIP() << "no packaged /usr/bin/yes to mount over";
  }
  TempDir dir;
  fs::copy_file("/bin/sleep", dir.file("sleep-copy"));
  ::chmod(dir.file("sleep-copy").c_str(), 0755);
  // The namespace's packages own its /usr/bin/yes with the checksum of what it runs there.
  dir.write("dpkg/status", stanza("namespacetool"));
  dir.write("dpkg/info/namespacetool.list", "/usr/bin\n/usr/bin/yes\n");
  dir.write("dpkg/info/namespacetool.md5sums",
            md5OfFile(dir.file("sleep-copy")) + "  usr/bin/yes\n");
  PrivateNamespaceChild child(dir, dir.file("sleep-copy"), dir.file("dpkg"));
  if (!child.waitUntilRunning()) GTEST_SKIP() << "no private mount namespace could be made";

  // The tool's own /usr/bin/yes is another file (coreutils'): a reading on the host would call
  // the child's modified, or not its file at all.
  LinuxIntegritySource source(
      [] { return std::make_shared<const DpkgDatabase>("/var/lib/dpkg", "/usr/share/doc"); });
  platform::ExecutableFacts facts;
  const std::uint32_t findings =
      findingsOf(source, child.pid(), PrivateNamespaceChild::kProgram, &facts);
  EXPECT_TRUE(facts.inspected);
  EXPECT_TRUE(facts.packageOwned);
  EXPECT_EQ(facts.package, "namespacetool");
  EXPECT_EQ(findings & (sampling::kFindingModified | sampling::kFindingImpostor), 0u);
  EXPECT_EQ(findings, 0u);
}

}  // namespace
