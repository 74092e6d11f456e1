// SPDX-License-Identifier: MIT
#include "platform/posix/xdg_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace {

using platform::Hive;
using platform::KnownFolder;
using platform::posix::XdgFolders;

// The XDG part of the folders; the executable's path is a kernel's, tested with its backend.
class TestFolders final : public XdgFolders {
 public:
  std::string executablePath() override { return {}; }
};

// Each setting has a block of its own, so the first ScopedEnv is gone before the second sets the
// same variable.
TEST(XdgFolders, TempFolder) {
  TestFolders folders;
  {
    testsupport::ScopedEnv tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(folders.knownFolder(KnownFolder::Temp), "/tmp");
  }
  {
    testsupport::ScopedEnv tmp("TMPDIR", "/var/tmp/quorvia-test");
    EXPECT_EQ(folders.knownFolder(KnownFolder::Temp), "/var/tmp/quorvia-test");
  }
}

TEST(XdgFolders, FoldersOfTheXdgVariables) {
  struct Case {
    // nullopt stands for a variable that is not set, which is not the same as one set to an empty
    // string.
    std::optional<std::string> home, configHome, dataHome;
    std::string appData;
    std::optional<platform::ShellFolders> user;
  };
  // In the second row AppData keeps the trailing slash of "/cfg/", yet the autostart path is
  // joined with a single slash. In the last row there is nothing to build on, so AppData is empty
  // and there are no user folders.
  const std::vector<Case> cases = {
      {"/home/ann", std::nullopt, std::nullopt, "/home/ann/.config",
       platform::ShellFolders{"/home/ann/.config/autostart", "/home/ann/.local/share/applications",
                              "/home/ann/.local/share/applications"}},
      {"/home/ann", "/cfg/", "/data", "/cfg/",
       platform::ShellFolders{"/cfg/autostart", "/data/applications", "/data/applications"}},
      // Relative XDG folders are ignored.
      {"/home/ann", "cfg", "data", "/home/ann/.config",
       platform::ShellFolders{"/home/ann/.config/autostart", "/home/ann/.local/share/applications",
                              "/home/ann/.local/share/applications"}},
      {std::nullopt, std::nullopt, std::nullopt, "", std::nullopt},
  };
  // One object serves all cases, so the folders have to be worked out from the environment at each
  // call and not kept from the first.
  TestFolders folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appData);
    testsupport::ScopedEnv home("HOME", c.home);
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
    testsupport::ScopedEnv data("XDG_DATA_HOME", c.dataHome);
    EXPECT_EQ(folders.knownFolder(KnownFolder::AppData), c.appData);
    EXPECT_EQ(folders.knownFolder(KnownFolder::UserProfile), c.home.value_or(""));
    const auto user = folders.shellFolders(Hive::CurrentUser);
    // Presence is compared first, and a mismatch ends the test; past this line it is enough to
    // check user before both are dereferenced.
    ASSERT_EQ(user.has_value(), c.user.has_value());
    if (!user) continue;
    // Compared as one vector, so a failure prints all three paths together.
    EXPECT_EQ(std::vector<std::string>({user->startup, user->startMenu, user->programs}),
              std::vector<std::string>({c.user->startup, c.user->startMenu, c.user->programs}));
  }

  // The variables of the loop are out of scope by now. With XDG_CONFIG_DIRS unset, the machine's
  // folders fall back to /etc/xdg.
  testsupport::ScopedEnv dirs("XDG_CONFIG_DIRS", std::nullopt);
  const auto machine = folders.shellFolders(Hive::LocalMachine);
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->startup, "/etc/xdg/autostart");
  EXPECT_EQ(machine->programs, "/usr/share/applications");
  EXPECT_EQ(folders.knownFolder(KnownFolder::AllUsers), "/etc/xdg");
}

TEST(XdgFolders, VersionIsTheKernelRelease) {
  const platform::OsVersion version = TestFolders().osVersion();
  EXPECT_EQ(version.numbering, platform::VersionNumbering::Own);
  EXPECT_GE(version.major, 3);
  // rfind with position 0 can match only at the start, which makes this a prefix test: for release
  // "6.1.0-13", major 6 and minor 1 give "6.1", found at 0.
  EXPECT_EQ(
      version.release.rfind(std::to_string(version.major) + "." + std::to_string(version.minor), 0),
      0u)
      << version.release;
}

TEST(XdgFolders, PrivateRuntimeFolderOnlyWhenAbsolute) {
  TestFolders folders;
  // A relative, empty or missing value gives an empty string. Unlike Temp, which falls back to
  // /tmp, this folder has no substitute.
  const struct {
    std::optional<std::string> runtime;
    std::string expected;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000"},
      {"run/user/1000", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(folders.knownFolder(KnownFolder::PrivateRuntime), c.expected) << c.expected;
  }
}

// Every ":" ends an entry, so an empty entry (the current folder, to the shell) stays one.
TEST(XdgFolders, SearchPathIsPathSplitAtColons) {
  // Three colons in the first text give four entries, the last one empty, and ":" alone gives two.
  // The empty text is the exception: it gives no entry rather than one empty one.
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"/usr/bin::/bin:", {"/usr/bin", "", "/bin", ""}},
      {":", {"", ""}},
      {"/usr/bin", {"/usr/bin"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XdgFolders::splitSearchPath(c.text, ':'), c.expected) << c.text;
  }
  // searchPath has to take PATH from the environment and split it by the same rule.
  testsupport::ScopedEnv path("PATH", "/a:/b");
  EXPECT_EQ(TestFolders().searchPath(), (std::vector<std::string>{"/a", "/b"}));
}

}  // namespace
