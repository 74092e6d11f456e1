// SPDX-License-Identifier: MIT
#include "platform/linux/linux_system_facts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/test_support.h"

namespace {

using platform::EnvironmentFolder;
using platform::Hive;
using platform::linuxos::LinuxSystemFacts;

constexpr std::int64_t kNewYear2024 = 1'704'067'200;  // 2024-01-01 00:00:00 UTC

// Sets or unsets an environment variable for the scope of a test and restores it afterwards.
class ScopedEnv {
 public:
  // An empty optional unsets the variable, so a test can ask for its absence as well as for a
  // value. The old value is copied first, because the pointer from getenv may not survive the
  // change.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
    // localtime_r need not look at TZ again by itself, so the C library is told of each change, on
    // restoring too.
    if (name_ == "TZ") tzset();
  }

  std::string name_;
  std::optional<std::string> old_;
};

// Section and key names match in either case, spaces around the equals sign do not count, and of
// two equal keys the first wins.
TEST(LinuxSystemFacts, ReadIniValue) {
  testsupport::TempDir dir;
  dir.write("settings.ini",
            "; the suite's portable settings\n"
            "[Portable]\n"
            "Type = 1\n"
            "DataPath=/media/usb/q\n"
            "dup=first\n"
            "dup=second\n"
            "[Other]\n"
            "Type=2\n");
  dir.write("broken.ini", "[Portable]\nType=1\nthis line has no equals sign\nDataPath=/x\n");
  dir.write("unclosed.ini", "[Portable\nType=1\n");
  // Writing a file inside it makes folder.ini a directory, which must read as no value.
  dir.write("folder.ini/inner", "");
  struct Case {
    std::string file, section, key;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"settings.ini", "Portable", "Type", "1"},
      {"settings.ini", "PORTABLE", "datapath", "/media/usb/q"},
      {"settings.ini", "other", "TYPE", "2"},
      {"settings.ini", "Portable", "dup", "first"},
      {"settings.ini", "Portable", "Missing", std::nullopt},
      {"settings.ini", "Nowhere", "Type", std::nullopt},
      {"missing.ini", "Portable", "Type", std::nullopt},
      // A syntax error anywhere makes the whole file unusable, values before it included.
      {"broken.ini", "Portable", "Type", std::nullopt},
      {"unclosed.ini", "Portable", "Type", std::nullopt},
      {"folder.ini", "Portable", "Type", std::nullopt},
  };
  LinuxSystemFacts facts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " [" + c.section + "] " + c.key);
    EXPECT_EQ(facts.readIniValue(dir.file(c.file), c.section, c.key), c.expected);
  }
}

TEST(LinuxSystemFacts, ReadFile) {
  testsupport::TempDir dir;
  // The length is given because a plain literal would end at its first NUL. The 25 bytes are the
  // 24 written characters and the literal's own terminator, so the content has a NUL in the middle
  // and one at the end.
  const std::string content("line one\r\nbinary \0 byte\n", 25);
  dir.write("data.bin", content);
  dir.write("sub/inner", "");
  dir.write("big.bin", std::string(4097, 'x'));
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  LinuxSystemFacts facts;
  // The bound is inclusive: a file exactly as long as the limit is read whole, its NUL bytes and
  // CR LF unchanged. The 4097-byte file passes with 4097 here and fails below with 4096.
  EXPECT_EQ(facts.readFile(dir.file("data.bin"), content.size()), content);
  EXPECT_EQ(facts.readFile(dir.file("big.bin"), 4097), std::string(4097, 'x'));

  // None of these may block or read without end: a FIFO without a writer, a device that never
  // ends, a file one byte over the bound.
  struct Case {
    std::string path, reason;
  };
  const std::vector<Case> failures = {
      {dir.file("missing.lng"), "No such file or directory"},
      {dir.file("sub"), "Is a directory"},
      {dir.file("pipe"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir.file("big.bin"), "larger than 4096 bytes"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.path);
    try {
      // The result is dropped since only the exception matters. A read that succeeds goes on to
      // ADD_FAILURE, which fails the test but lets the other cases run.
      facts.readFile(c.path, 4096);
      ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("\"" + c.path + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

TEST(LinuxSystemFacts, FileAndDirectoryExistence) {
  testsupport::TempDir dir;
  dir.write("sub/file.txt", "x");
  struct Case {
    std::string path;
    bool file, directory;
  };
  // A trailing slash still names the folder, and an empty path is neither file nor folder.
  const std::vector<Case> cases = {
      {dir.file("sub/file.txt"), true, false},
      {dir.file("sub"), false, true},
      {dir.file("sub/"), false, true},
      {dir.file("nothing"), false, false},
      {"", false, false},
  };
  LinuxSystemFacts facts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(facts.fileExists(c.path), c.file);
    EXPECT_EQ(facts.directoryExists(c.path), c.directory);
  }
}

// A file time counts 100-nanosecond units from 1601-01-01 UTC. Unix time 0 lies 11,644,473,600 s
// later, times 10,000,000. For 2024 the seconds add up to 13,348,540,800, and 123,456,789 ns add
// 1,234,567 units, the last 89 ns being cut off.
TEST(LinuxSystemFacts, FileTimeOfUnixTime) {
  EXPECT_EQ(LinuxSystemFacts::fileTimeFromUnix(0), 116'444'736'000'000'000ULL);
  EXPECT_EQ(LinuxSystemFacts::fileTimeFromUnix(kNewYear2024, 123'456'789),
            133'485'408'001'234'567ULL);

  LinuxSystemFacts facts;
  const std::int64_t before = std::time(nullptr);
  const std::uint64_t now = facts.currentFileTime();
  const std::int64_t after = std::time(nullptr);
  EXPECT_GE(now, LinuxSystemFacts::fileTimeFromUnix(before));
  // time() drops the fraction of a second, so the clock may be almost one second past "after"; the
  // bound is therefore the next full second, itself excluded.
  EXPECT_LT(now, LinuxSystemFacts::fileTimeFromUnix(after + 1));
}

TEST(LinuxSystemFacts, BootTimeLiesBeforeNow) {
  LinuxSystemFacts facts;
  const std::uint64_t boot = facts.bootTime();
  // The lower bound catches a value left in seconds or counted from 1970: both would be far too
  // small.
  EXPECT_GT(boot, LinuxSystemFacts::fileTimeFromUnix(946'684'800));  // after 2000-01-01
  EXPECT_LT(boot, facts.currentFileTime());
}

TEST(LinuxSystemFacts, LocalTime) {
  struct Case {
    std::string tz;
    std::uint64_t fileTime;
    std::optional<platform::CalendarTime> expected;
  };
  // File time 0 lies before the Unix epoch and must still convert. In "XYZ-1" the sign counts west
  // of UTC, so midnight becomes 01:00. A value with the top bit set does not fit a signed 64-bit
  // number and gives no time.
  const std::vector<Case> cases = {
      {"UTC", LinuxSystemFacts::fileTimeFromUnix(kNewYear2024, 123'456'789),
       platform::CalendarTime{2024, 1, 1, 0, 0, 0, 123}},
      {"UTC", LinuxSystemFacts::fileTimeFromUnix(kNewYear2024 - 1),
       platform::CalendarTime{2023, 12, 31, 23, 59, 59, 0}},
      {"UTC", 0, platform::CalendarTime{1601, 1, 1, 0, 0, 0, 0}},
      // A POSIX zone rule needs no time zone database: one hour east of UTC.
      {"XYZ-1", LinuxSystemFacts::fileTimeFromUnix(kNewYear2024),
       platform::CalendarTime{2024, 1, 1, 1, 0, 0, 0}},
      {"UTC", 1ULL << 63, std::nullopt},
  };
  LinuxSystemFacts facts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz + " " + std::to_string(c.fileTime));
    // Must stand before toLocalTime, as it sets the zone for this case; it is undone at the end of
    // each round.
    ScopedEnv tz("TZ", c.tz);
    const auto local = facts.toLocalTime(c.fileTime);
    // Stops the test on a mismatch, so that past the next line both optionals hold a value and may
    // be dereferenced.
    ASSERT_EQ(local.has_value(), c.expected.has_value());
    if (!local) continue;
    const auto& e = *c.expected;
    EXPECT_EQ(
        std::vector<int>({local->year, local->month, local->day, local->hour, local->minute,
                          local->second, local->millisecond}),
        std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second, e.millisecond}));
  }
}

TEST(LinuxSystemFacts, FormatsOfTheCLocale) {
  // The test process never calls setlocale, so it runs in the "C" locale.
  LinuxSystemFacts facts;
  // Month 2, day 9 and hour 13 show the order of the fields, the leading zeros and the 24-hour
  // clock.
  const platform::CalendarTime time{2024, 2, 9, 13, 4, 5, 0};
  EXPECT_EQ(facts.formatShortDate(time), "02/09/24");
  EXPECT_EQ(facts.formatLongTime(time), "13:04:05");
  EXPECT_EQ(facts.decimalSeparator(), ".");
  // The "C" locale groups no digits.
  EXPECT_EQ(facts.thousandsSeparator(), "");
}

TEST(LinuxSystemFacts, ExecutablePathIsTheTestBinary) {
  LinuxSystemFacts facts;
  const std::string path = facts.executablePath();
  // The expected name is that of the built test program, so renaming the program breaks this line.
  EXPECT_EQ(std::filesystem::path(path).filename(), "test_platform_linux");
  EXPECT_TRUE(facts.fileExists(path));
}

TEST(LinuxSystemFacts, TempFolder) {
  LinuxSystemFacts facts;
  {
    ScopedEnv tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(facts.environmentFolder(EnvironmentFolder::Temp), "/tmp");
  }
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp/quorvia-test");
    EXPECT_EQ(facts.environmentFolder(EnvironmentFolder::Temp), "/var/tmp/quorvia-test");
  }
}

TEST(LinuxSystemFacts, XdgFolders) {
  struct Case {
    std::optional<std::string> home, configHome, dataHome;
    std::string appData;
    std::optional<platform::ShellFolders> user;
  };
  // "/cfg/" comes back with its slash as AppData, yet is joined to "/cfg/autostart" without a
  // double one. Start menu and programs share one folder. With no HOME and no XDG folder, the
  // paths are empty and there are no shell folders.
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
  LinuxSystemFacts facts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appData);
    // All three are set or unset in every round, so that the variables of the account running the
    // test cannot change the result.
    ScopedEnv home("HOME", c.home);
    ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
    ScopedEnv data("XDG_DATA_HOME", c.dataHome);
    EXPECT_EQ(facts.environmentFolder(EnvironmentFolder::AppData), c.appData);
    EXPECT_EQ(facts.environmentFolder(EnvironmentFolder::UserProfile), c.home.value_or(""));
    const auto user = facts.shellFolders(Hive::CurrentUser);
    ASSERT_EQ(user.has_value(), c.user.has_value());
    if (!user) continue;
    EXPECT_EQ(std::vector<std::string>({user->startup, user->startMenu, user->programs}),
              std::vector<std::string>({c.user->startup, c.user->startMenu, c.user->programs}));
  }

  // With the variable unset, the machine-wide folder falls back to /etc/xdg, which both the
  // autostart path and AllUsers below show.
  ScopedEnv dirs("XDG_CONFIG_DIRS", std::nullopt);
  const auto machine = facts.shellFolders(Hive::LocalMachine);
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->startup, "/etc/xdg/autostart");
  EXPECT_EQ(machine->programs, "/usr/share/applications");
  EXPECT_EQ(facts.environmentFolder(EnvironmentFolder::AllUsers), "/etc/xdg");
}

TEST(LinuxSystemFacts, VersionIsTheKernelRelease) {
  const platform::OsVersion version = LinuxSystemFacts().osVersion();
  EXPECT_EQ(version.platform, platform::OsPlatform::Linux);
  EXPECT_GE(version.major, 3);
  // rfind with position 0 can match only at the start, so this is a prefix test: major 6 and minor
  // 8 fit a release such as "6.8.0".
  EXPECT_EQ(
      version.release.rfind(std::to_string(version.major) + "." + std::to_string(version.minor), 0),
      0u)
      << version.release;
}

}  // namespace
