// SPDX-License-Identifier: MIT
// The programs of containers and application sandboxes are described through their own roots:
// a container's packaged file by the container's packages, a Flatpak, Snap or AppImage process
// as its application, never by the tool's file of the same name or by the sandbox's helper.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/linux/linux_file_info_source.h"
#include "platform/linux/linux_sandbox_apps.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::FileVersionInfo;
using platform::linuxos::LinuxFileInfoSource;
using platform::linuxos::SandboxApplication;
using platform::linuxos::SandboxApplications;
using testsupport::TempDir;

std::string stanza(const std::string& package, const std::string& maintainer,
                   const std::string& summary) {
  return "Package: " + package +
         "\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.0\nMaintainer: " +
         maintainer + "\nDescription: " + summary + "\n\n";
}

std::string environText(const std::map<std::string, std::string>& variables) {
  std::string text;
  for (const auto& [name, value] : variables) text += name + "=" + value + '\0';
  return text;
}

// A fabricated proc tree ("self" and the processes each test adds), the host's package database
// (which owns /usr/sbin/nginx too: a container's file of that name must not take its record),
// and the folders of exported desktop entries.
class SandboxTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("proc/self/ns/mnt", "tool's namespace");
    dir_.write("host-dpkg/status",
               stanza("host-nginx", "Host Maintainer <h@example.org>", "the host's web server"));
    dir_.write("host-dpkg/info/host-nginx.list", dir_.file("host/usr/sbin/nginx") + "\n");
    dir_.write("host/usr/sbin/nginx", "the host's nginx");
    fs::create_directories(dir_.file("apps"));
  }

  // Process `id` in a mount namespace of its own, with `root` as its root and `exe` its program.
  void addContained(std::uint32_t id, const std::string& root, const std::string& exe) {
    const std::string folder = "proc/" + std::to_string(id);
    dir_.write(folder + "/ns/mnt", "namespace " + std::to_string(id));
    fs::create_directories(dir_.file(root));
    fs::create_directory_symlink(dir_.file(root), dir_.file(folder + "/root"));
    fs::create_symlink(exe, dir_.file(folder + "/exe"));
  }

  // Process `id` in the tool's mount namespace, running `exe`, with `variables` as environment.
  void addShared(std::uint32_t id, const std::string& exe,
                 const std::map<std::string, std::string>& variables) {
    const std::string folder = "proc/" + std::to_string(id);
    fs::create_directories(dir_.file(folder + "/ns"));
    fs::create_symlink(dir_.file("proc/self/ns/mnt"), dir_.file(folder + "/ns/mnt"));
    fs::create_directory_symlink("/", dir_.file(folder + "/root"));
    fs::create_symlink(exe, dir_.file(folder + "/exe"));
    dir_.write(folder + "/environ", environText(variables));
  }

  LinuxFileInfoSource::Options options() const {
    LinuxFileInfoSource::Options o;
    o.dpkgRoot = dir_.file("host-dpkg");
    o.docRoot = dir_.file("host-doc");
    o.applicationFolders = {dir_.file("apps")};
    o.searchPath = "/usr/bin:/bin";
    o.procRoot = dir_.file("proc");
    o.sandbox.systemFlatpakExports = dir_.file("flatpak-exports");
    o.sandbox.snapDesktopEntries = dir_.file("snap-desktop");
    const std::string homes = dir_.file("home");
    o.sandbox.homeOf = [homes](uid_t user) { return homes + "/" + std::to_string(user); };
    return o;
  }

  TempDir dir_;
};

TEST_F(SandboxTree, AContainersFileIsDescribedByTheContainersPackages) {
  const std::string hostPath = dir_.file("host/usr/sbin/nginx");
  // The container names its nginx by the host's path, so that only the root tells them apart.
  addContained(42, "rootfs", hostPath);
  dir_.write("rootfs" + hostPath, "the container's nginx");
  dir_.write("rootfs/var/lib/dpkg/status",
             stanza("nginx-core", "Container Maintainer <c@example.org>", "a small web server"));
  dir_.write("rootfs/var/lib/dpkg/info/nginx-core.list", hostPath + "\n");
  LinuxFileInfoSource source(options());

  const FileVersionInfo host = source.readVersionInfo(hostPath, {});
  EXPECT_EQ(host.internalName, "host-nginx");
  const FileVersionInfo contained = source.readProcessVersionInfo(42, hostPath, "Architecture");
  EXPECT_EQ(contained.internalName, "nginx-core");
  EXPECT_EQ(contained.companyName, "Container Maintainer");
  EXPECT_EQ(contained.summary, "a small web server");
  EXPECT_EQ(contained.extraValue, "amd64");
  EXPECT_TRUE(contained.application.empty());
  // Asked again (from the cache), the host's record is still the host's and the container's its.
  EXPECT_EQ(source.readVersionInfo(hostPath, {}).internalName, "host-nginx");
  EXPECT_EQ(source.readProcessVersionInfo(42, hostPath, {}).internalName, "nginx-core");

  // The views tell the container from the tool's own files.
  addShared(43, hostPath, {});
  EXPECT_TRUE(source.processFileView(43).empty());
  EXPECT_EQ(source.readProcessVersionInfo(43, hostPath, {}).internalName, "host-nginx");
  const std::string view = source.processFileView(42);
  EXPECT_EQ(view.rfind("root:", 0), 0u) << view;
  // A second process of the same root shares its view; another root does not.
  fs::create_directories(dir_.file("proc/44/ns"));
  fs::copy_file(dir_.file("proc/42/ns/mnt"), dir_.file("proc/44/ns/mnt"));
  fs::create_directory_symlink(dir_.file("rootfs"), dir_.file("proc/44/root"));
  EXPECT_NE(source.processFileView(44), view) << "another mount namespace";
  addContained(45, "otherfs", hostPath);
  EXPECT_NE(source.processFileView(45), view);
  EXPECT_EQ(source.readProcessVersionInfo(45, hostPath, {}), FileVersionInfo{})
      << "a root without that file or packages says nothing, and never the host's record";
}

TEST_F(SandboxTree, AContainerWhoseRootCannotBeReadGetsNoRecord) {
  const std::string hostPath = dir_.file("host/usr/sbin/nginx");
  dir_.write("proc/42/ns/mnt", "another namespace");
  dir_.write("proc/42/root", "not a folder");
  LinuxFileInfoSource source(options());
  EXPECT_EQ(source.readProcessVersionInfo(42, hostPath, {}), FileVersionInfo{});
  EXPECT_EQ(source.processFileView(42), "unreadable");
  // A process whose namespace cannot be told (gone) gets the tool's record, as before.
  EXPECT_EQ(source.readProcessVersionInfo(77, hostPath, {}).internalName, "host-nginx");
  EXPECT_TRUE(source.processFileView(77).empty());
}

TEST_F(SandboxTree, AFlatpakProcessIsItsApplicationNotItsHelper) {
  addContained(50, "flatpak-root", "/usr/bin/bwrap");
  dir_.write("flatpak-root/usr/bin/bwrap", "helper");
  dir_.write("flatpak-root/.flatpak-info",
             "# written by flatpak\n[Instance]\nname=org.example.Wrong\n\n"
             "[Application]\n  name = org.example.Editor \nruntime=runtime/org.example.Platform\n");
  dir_.write("flatpak-exports/org.example.Editor.desktop",
             "[Desktop Entry]\nType=Application\nName=Example Editor\nExec=editor\n");
  LinuxFileInfoSource source(options());
  FileVersionInfo info = source.readProcessVersionInfo(50, "/usr/bin/bwrap", {});
  EXPECT_EQ(info.application, "org.example.Editor");
  EXPECT_EQ(info.fileDescription, "Example Editor");
  EXPECT_EQ(info.productName, "Example Editor");
  EXPECT_EQ(info.internalName, "org.example.Editor");
  EXPECT_EQ(info.originalFileName, "bwrap");
  EXPECT_TRUE(info.companyName.empty());
  EXPECT_TRUE(info.summary.empty());

  // The user's own export comes first (the fixture's files belong to the test's user).
  struct stat folder {};
  ASSERT_EQ(::stat(dir_.file("proc/50").c_str(), &folder), 0);
  dir_.write("home/" + std::to_string(folder.st_uid) +
                 "/.local/share/flatpak/exports/share/applications/org.example.Editor.desktop",
             "[Desktop Entry]\nType=Application\nName=My Editor\nExec=editor\n");
  EXPECT_EQ(source.readProcessVersionInfo(50, "/usr/bin/bwrap", {}).fileDescription, "My Editor");

  // Without a desktop entry the id names it.
  addContained(51, "flatpak-other", "/app/bin/viewer");
  dir_.write("flatpak-other/.flatpak-info", "[Application]\nname=org.example.Viewer\n");
  info = source.readProcessVersionInfo(51, "/app/bin/viewer", {});
  EXPECT_EQ(info.application, "org.example.Viewer");
  EXPECT_EQ(info.fileDescription, "org.example.Viewer");
}

TEST_F(SandboxTree, AHostileFlatpakInfoNamesNoApplication) {
  const struct {
    const char* text;
  } cases[] = {
      {"[Application]\nname=../../../etc/passwd\n"},  // would walk out of the exports
      {"[Application]\nname=\n"},
      {"[Application]\nname=org.example/Editor\n"},
      {"[Instance]\nname=org.example.Editor\n"},  // another group's key
      {"[Application\nname=org.example.Editor\n"},
      {"name=org.example.Editor\n"},
      {"[Application]\nnames=org.example.Editor\n"},
      {""},
  };
  std::uint32_t id = 60;
  for (const auto& c : cases) {
    const std::string root = "flatpak-" + std::to_string(id);
    addContained(id, root, "/usr/bin/bwrap");
    dir_.write(root + "/.flatpak-info", c.text);
    LinuxFileInfoSource source(options());
    EXPECT_TRUE(source.readProcessVersionInfo(id, "/usr/bin/bwrap", {}).application.empty())
        << c.text;
    ++id;
  }
  // A folder, or a link that leaves the root, is no information either.
  addContained(70, "flatpak-folder", "/usr/bin/bwrap");
  fs::create_directories(dir_.file("flatpak-folder/.flatpak-info"));
  addContained(71, "flatpak-link", "/usr/bin/bwrap");
  dir_.write("outside-info", "[Application]\nname=org.example.Escaped\n");
  fs::create_symlink("../../../../../../../../" + dir_.file("outside-info"),
                     dir_.file("flatpak-link/.flatpak-info"));
  LinuxFileInfoSource source(options());
  EXPECT_TRUE(source.readProcessVersionInfo(70, "/usr/bin/bwrap", {}).application.empty());
  EXPECT_TRUE(source.readProcessVersionInfo(71, "/usr/bin/bwrap", {}).application.empty());
}

// A sandboxed application is named in the tool's language where its entry has that Name[xx].
TEST_F(SandboxTree, ASnapIsNamedInTheToolsLanguage) {
  dir_.write("snap-desktop/hello_hello.desktop",
             "[Desktop Entry]\nType=Application\nName=Hello World\nName[de]=Hallo Welt\n"
             "Name[pt_BR]=Ol\xC3\xA1 Mundo\nExec=x\n");
  addContained(80, "snap-root", "/snap/hello/42/bin/hello");
  LinuxFileInfoSource source(options());
  const struct {
    const char* locale;
    const char* name;
  } cases[] = {{"", "Hello World"},
               {"de", "Hallo Welt"},
               {"pt_BR", "Ol\xC3\xA1 Mundo"},
               {"pt", "Hello World"},
               {"ja", "Hello World"}};
  for (const auto& c : cases) {
    source.setNameLanguage(c.locale);
    const FileVersionInfo info = source.readProcessVersionInfo(80, "/snap/hello/42/bin/hello", {});
    EXPECT_EQ(info.fileDescription, c.name) << c.locale;
    EXPECT_EQ(info.productName, c.name) << c.locale;
  }
}

TEST_F(SandboxTree, ASnapProcessIsItsSnap) {
  dir_.write("snap-desktop/hello_other.desktop",
             "[Desktop Entry]\nType=Application\nName=Hello Other\nExec=x\n");
  dir_.write("snap-desktop/hello_hello.desktop",
             "[Desktop Entry]\nType=Application\nName=Hello World\nExec=x\n");
  dir_.write("snap-desktop/hellox_hellox.desktop",
             "[Desktop Entry]\nType=Application\nName=Not This One\nExec=x\n");
  // By its path, in its own namespace.
  addContained(80, "snap-root", "/snap/hello/42/bin/hello");
  // snap-confine in the tool's namespace, by the snap its environment names.
  addShared(81, "/usr/lib/snapd/snap-confine", {{"SNAP_NAME", "hello"}});
  // The launcher of /snap/bin is the snap command, no snap of its own.
  addShared(82, "/snap/bin/hello", {{"SNAP_NAME", "hello"}});
  // Another program that inherited SNAP_NAME (a shell of a classic snap) is not the snap.
  addShared(83, "/usr/bin/bash", {{"SNAP_NAME", "hello"}});
  // A snap name that no snap may have.
  addShared(84, "/usr/lib/snapd/snap-exec", {{"SNAP_NAME", "../hello"}});
  LinuxFileInfoSource source(options());
  for (const std::uint32_t id : {80u, 81u}) {
    const FileVersionInfo info = source.readProcessVersionInfo(
        id, id == 80 ? "/snap/hello/42/bin/hello" : "/usr/lib/snapd/snap-confine", {});
    EXPECT_EQ(info.application, "hello") << id;
    EXPECT_EQ(info.fileDescription, "Hello World") << id;
  }
  EXPECT_TRUE(source.readProcessVersionInfo(82, "/snap/bin/hello", {}).application.empty());
  EXPECT_TRUE(source.readProcessVersionInfo(83, "/usr/bin/bash", {}).application.empty());
  EXPECT_TRUE(
      source.readProcessVersionInfo(84, "/usr/lib/snapd/snap-exec", {}).application.empty());
  EXPECT_EQ(source.processFileView(81), "process:81");
  EXPECT_TRUE(source.processFileView(83).empty());
}

TEST_F(SandboxTree, AnAppImageProcessIsItsImage) {
  const std::string image = "/home/user/Apps/Foo-1.2-x86_64.AppImage";
  addShared(90, "/tmp/.mount_FooAbC/AppRun",
            {{"APPIMAGE", image}, {"APPDIR", "/tmp/.mount_FooAbC"}});
  addShared(91, "/tmp/.mount_FooAbC/usr/bin/foo", {{"APPIMAGE", image}});
  // A program outside the image's mount that inherited its variables is not the image.
  addShared(92, "/tmp/.mount_Other/usr/bin/bar",
            {{"APPIMAGE", image}, {"APPDIR", "/tmp/.mount_FooAbC"}});
  addShared(93, "/tmp/.mount_FooAbC/AppRun", {{"APPDIR", "/tmp/.mount_FooAbC"}});
  LinuxFileInfoSource source(options());
  for (const std::uint32_t id : {90u, 91u}) {
    const std::string exe =
        id == 90 ? "/tmp/.mount_FooAbC/AppRun" : "/tmp/.mount_FooAbC/usr/bin/foo";
    const FileVersionInfo info = source.readProcessVersionInfo(id, exe, {});
    EXPECT_EQ(info.application, "Foo-1.2-x86_64") << id;
    EXPECT_EQ(info.fileDescription, "Foo-1.2-x86_64") << id;
  }
  EXPECT_TRUE(
      source.readProcessVersionInfo(92, "/tmp/.mount_Other/usr/bin/bar", {}).application.empty());
  EXPECT_TRUE(
      source.readProcessVersionInfo(93, "/tmp/.mount_FooAbC/AppRun", {}).application.empty());
}

TEST(SandboxApplicationsText, IniValues) {
  const struct {
    const char* text;
    const char* group;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"[Application]\nname=a.b\n", "Application", "name", "a.b"},
      {"[Application]\r\nname=a.b\r\n", "Application", "name", "a.b"},
      {"[Application]\nname=first\nname=second\n", "Application", "name", "first"},
      {"[Other]\nname=x\n[Application]\nname=y", "Application", "name", "y"},
      {"[Application]\n#name=x\n", "Application", "name", std::nullopt},
      {"[Application]\nname\n", "Application", "name", std::nullopt},
      {"[Application]\n=x\n", "Application", "", "x"},
      {"[Application]\nname=a=b\n", "Application", "name", "a=b"},
      {"[Application] \nname=x\n", "Application", "name", "x"},
      {"[]\nname=x\n", "Application", "name", std::nullopt},
      {"[", "Application", "name", std::nullopt},
      {"", "Application", "name", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SandboxApplications::iniValue(c.text, c.group, c.key), c.value) << c.text;
  }
}

TEST(SandboxApplicationsText, EnvironmentsNamesAndIds) {
  const std::string text = std::string("A=1\0B=\0=nameless\0noequals\0A=2\0C=x=y", 35);
  const auto variables = SandboxApplications::environmentVariables(text);
  EXPECT_EQ(variables, (std::map<std::string, std::string>{{"A", "1"}, {"B", ""}, {"C", "x=y"}}));
  EXPECT_TRUE(SandboxApplications::environmentVariables({}).empty());

  const struct {
    const char* path;
    const char* name;
  } images[] = {
      {"/home/u/Foo-1.2-x86_64.AppImage", "Foo-1.2-x86_64"},
      {"/home/u/foo.appimage", "foo"},
      {"/home/u/Foo.APPIMAGE", "Foo"},
      {"/home/u/Foo", "Foo"},
      {"Foo.AppImage", "Foo"},
      {"/home/u/.AppImage", ".AppImage"},
      {"/home/u/", ""},
      {"", ""},
  };
  for (const auto& c : images) {
    EXPECT_EQ(SandboxApplications::appImageName(c.path), c.name) << c.path;
  }

  EXPECT_TRUE(SandboxApplications::validFlatpakId("org.example.App_2-x"));
  EXPECT_FALSE(SandboxApplications::validFlatpakId(""));
  EXPECT_FALSE(SandboxApplications::validFlatpakId(".hidden"));
  EXPECT_FALSE(SandboxApplications::validFlatpakId("a/b"));
  EXPECT_FALSE(SandboxApplications::validFlatpakId(std::string(256, 'a')));
  EXPECT_TRUE(SandboxApplications::validSnapName("hello-world2"));
  EXPECT_FALSE(SandboxApplications::validSnapName("Hello"));
  EXPECT_FALSE(SandboxApplications::validSnapName("-x"));
  EXPECT_FALSE(SandboxApplications::validSnapName("a_b"));
  EXPECT_FALSE(SandboxApplications::validSnapName(std::string(41, 'a')));
}

TEST(SandboxApplicationsText, OversizedFlatpakInfoIsReadOnlyInPart) {
  TempDir dir;
  dir.write("proc/self/ns/mnt", "tool");
  dir.write("proc/5/ns/mnt", "sandbox");
  fs::create_directories(dir.file("root"));
  fs::create_directory_symlink(dir.file("root"), dir.file("proc/5/root"));
  // The name lies beyond the first 64 KiB: it is not read.
  dir.write("root/.flatpak-info",
            "[Application]\n" + std::string(70000, '#') + "\nname=org.example.Late\n");
  SandboxApplications::Options options;
  options.procRoot = dir.file("proc");
  options.systemFlatpakExports = dir.file("exports");
  const SandboxApplications applications(options);
  int error = 0;
  const auto root = platform::linuxos::ProcessRoot::open(dir.file("proc"), 5, error);
  ASSERT_TRUE(root);
  EXPECT_EQ(applications.of(5, "/usr/bin/bwrap", true, root), std::nullopt);
  dir.write("root/.flatpak-info",
            "[Application]\nname=org.example.Early\n" + std::string(70000, '#') + "\n");
  EXPECT_EQ(applications.of(5, "/usr/bin/bwrap", true, root),
            (SandboxApplication{"org.example.Early", "", {}}));
}

}  // namespace
