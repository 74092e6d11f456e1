// SPDX-License-Identifier: MIT
// The desktop's opener over stand-ins for xdg-open: how each end is told, and the message-bus
// helpers that a run starts, ended with the opener (and only those).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "platform/linux/linux_process_table.h"
#include "platform/posix/desktop_opener.h"
#include "support/test_support.h"

namespace {

using platform::posix::DesktopOpener;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A stand-in opener: a shell script with `body`.
std::string opener(const testsupport::TempDir& dir, const std::string& body) {
  const std::string path = dir.file("xdg-open");
  dir.write("xdg-open", "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0700);
  return path;
}

std::vector<platform::posix::OpenerProcess> machineProcesses() {
  return platform::linuxos::readProcessTable("/proc");
}

DesktopOpener::Helper helperOf(pid_t pid) {
  for (const auto& process : platform::linuxos::readProcessTable("/proc")) {
    if (process.pid == pid) return {pid, process.start};
  }
  return {};
}

// Whether the process of `pid` that started at `start` has gone (or is a zombie nobody reaped yet).
bool gone(const DesktopOpener::Helper& helper) {
  for (const auto& process : platform::linuxos::readProcessTable("/proc")) {
    if (process.pid != helper.pid || process.start != helper.start) continue;
    return process.state == 'Z';
  }
  return true;
}

bool waitUntilGone(const DesktopOpener::Helper& helper) {
  for (int i = 0; i < 100; ++i) {
    if (gone(helper)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

struct EndCase {
  const char* name;
  const char* body;
  bool ok;
  const char* said;  // in the reason; "" for none to look for
};

class OpenerEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(OpenerEndTest, SaysWhatFailedAndWhy) {
  const EndCase& c = GetParam();
  testsupport::TempDir dir;
  DesktopOpener open(machineProcesses, opener(dir, c.body), 1500);
  const auto began = std::chrono::steady_clock::now();
  const platform::DesktopResult result = open.open("https://example.org/?q=a&b");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(result.ok, c.ok) << result.reason;
  EXPECT_THAT(result.reason, HasSubstr(c.said));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, OpenerEndTest,
    ::testing::Values(
        EndCase{"opened", "exit 0", true, ""}, EndCase{"still running", "sleep 30", true, ""},
        EndCase{"no method", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3",
                false,
                "no program that opens it is installed (xdg-open said: xdg-open: no method "
                "available for opening 'https://example.org/?q=a&b')"},
        EndCase{"the browser refuses root",
                "echo 'Running Firefox as root in a regular user session is not supported.' >&2;"
                " exit 4",
                false, "the program that opens it failed (xdg-open said: Running Firefox as root"},
        EndCase{"no such file", "exit 2", false, "does not exist"},
        EndCase{"another status", "exit 9", false, "ended with status 9"},
        EndCase{"a signal", "kill -TERM $$", false, "ended by signal 15"}),
    [](const ::testing::TestParamInfo<EndCase>& tested) {
      std::string name = tested.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(DesktopOpenerTest, AnOpenerThatCannotStartIsTold) {
  DesktopOpener open(machineProcesses, "/nonexistent/xdg-open", 500);
  const platform::DesktopResult result = open.open("/tmp");
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.reason, HasSubstr("could not be started"));
}

// Without a session bus an opener's run launches a bus for the display, and that pair outlives
// the run: it ends with the opener, checked by its start; a process of the same name that the
// run did not start is left alone.
TEST(DesktopOpenerTest, TheBusHelpersARunStartedEndWithTheOpener) {
  testsupport::TempDir dir;
  testsupport::TempDir other;
  testsupport::ChildProcess unrelated(other, "/bin/sleep", "dbus-daemon", {"1000"});
  ASSERT_TRUE(unrelated.waitUntilRunning());
  const DesktopOpener::Helper bystander = helperOf(unrelated.pid());
  std::filesystem::create_symlink("/bin/sleep", dir.file("dbus-launch"));
  std::filesystem::create_symlink("/bin/sleep", dir.file("dbus-daemon"));
  // As dbus-launch does: the pair goes to the background and the asker returns.
  const std::string body = "'" + dir.file("dbus-launch") + "' 1000 </dev/null >/dev/null 2>&1 &\n" +
                           "'" + dir.file("dbus-daemon") + "' 1000 </dev/null >/dev/null 2>&1 &\n" +
                           "sleep 0.3\nexit 0";
  std::vector<DesktopOpener::Helper> helpers;
  {
    DesktopOpener open(machineProcesses, opener(dir, body), 3000);
    ASSERT_TRUE(open.open("/tmp").ok);
    helpers = open.helpers();
    ASSERT_EQ(helpers.size(), 2u);
    for (const auto& helper : helpers) EXPECT_FALSE(gone(helper)) << helper.pid;
  }
  for (const auto& helper : helpers) EXPECT_TRUE(waitUntilGone(helper)) << helper.pid;
  EXPECT_FALSE(gone(bystander)) << "a process the run did not start was ended";
}

// An opener that goes on running after the wait and starts its helper only then (as a run
// whose bus comes up late): the helper is still noted, and ended with the opener, while the
// opener itself runs and the watch lasts; one started after the watch's end is not noted.
struct LateHelperCase {
  const char* name;
  const char* helperAfter;  // seconds after the opener started
  int watchMs;
  bool noted;
};

class LateHelperTest : public ::testing::TestWithParam<LateHelperCase> {};

TEST_P(LateHelperTest, IsNotedWhileTheOpenerRuns) {
  const LateHelperCase& c = GetParam();
  testsupport::TempDir dir;
  std::filesystem::create_symlink("/bin/sleep", dir.file("dbus-launch"));
  // A helper not noted (or missed through a fault) ends by itself soon: nothing of the test
  // outlives it for long.
  const std::string body = std::string("sleep ") + c.helperAfter + "\n'" + dir.file("dbus-launch") +
                           "' " + (c.noted ? "30" : "3") +
                           " </dev/null >/dev/null 2>&1 &\nsleep 0.5\nexit 0";
  std::vector<DesktopOpener::Helper> helpers;
  {
    DesktopOpener open(machineProcesses, opener(dir, body), 100, c.watchMs);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(open.open("/tmp").ok);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << "open waited for the watch";
    // Long enough for the opener to end (after 1.5 s at most) and for the watch to see it.
    for (int i = 0; i < 60 && open.helpers().empty(); ++i) std::this_thread::sleep_for(50ms);
    helpers = open.helpers();
    ASSERT_EQ(helpers.size(), c.noted ? 1u : 0u);
    for (const auto& helper : helpers) EXPECT_FALSE(gone(helper)) << helper.pid;
  }
  for (const auto& helper : helpers) EXPECT_TRUE(waitUntilGone(helper)) << helper.pid;
}

INSTANTIATE_TEST_SUITE_P(Starts, LateHelperTest,
                         ::testing::Values(LateHelperCase{"after_the_wait", "0.5", 30000, true},
                                           LateHelperCase{"after_the_watch", "1", 300, false}),
                         [](const ::testing::TestParamInfo<LateHelperCase>& tested) {
                           return std::string(tested.param.name);
                         });

}  // namespace
