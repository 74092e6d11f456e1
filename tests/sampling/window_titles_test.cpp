// SPDX-License-Identifier: MIT
#include "sampling/window_titles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::TopLevelWindow;
using sampling::WindowTitleList;

TopLevelWindow shown(std::uint32_t pid, std::string title) { return {pid, true, std::move(title)}; }

TEST(WindowTitles, ProcessZeroIsAlwaysTheIdleProcess) {
  WindowTitleList list;
  EXPECT_EQ(list.lookup("idle", 0, "Idle loop"), "System Idle Process");
  list.lookup("kernel", 4, "Kernel");
  EXPECT_EQ(list.lookup("kernel", 0, "Kernel"), "System Idle Process");
  // The lookup for process 0 left no entry behind that would name later processes.
  EXPECT_EQ(list.lookup("idle", 9, "Other"), "Other");
}

TEST(WindowTitles, LookupTable) {
  WindowTitleList list;
  const struct {
    const char* exeName;
    std::uint32_t pid;
    const char* description;
    const char* name;
  } cases[] = {
      {"bash", 10, "GNU Bourne-Again SHell", "GNU Bourne-Again SHell"},
      {"vim", 11, "", "vim"},  // no description: the file name
      // Same executable: the first entry answers, whatever the process or description.
      {"BASH", 12, "another text", "GNU Bourne-Again SHell"},
      {"Vim", 13, "Vi IMproved", "vim"},
      {"bas", 14, "", "bas"},  // a prefix is another name
      // Only A to Z fold: "Ä" and "ä" are different names.
      {"\xc3\x84pp", 15, "", "\xc3\x84pp"},
      {"\xc3\xa4pp", 16, "", "\xc3\xa4pp"},
      {"\xc3\xa4PP", 17, "", "\xc3\xa4pp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.lookup(c.exeName, c.pid, c.description), c.name) << c.exeName << " " << c.pid;
  }
  const std::vector<sampling::WindowTitle> entries = list.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().exeName, "bash");
  EXPECT_EQ(entries.front().processId, 10u);
}

TEST(WindowTitles, OnlyTheFirstProcessNamesItsExecutable) {
  WindowTitleList list;
  list.lookup("editor", 100, "Text Editor");
  EXPECT_EQ(list.lookup("editor", 200, "Text Editor"), "Text Editor");

  list.titleTick({shown(200, "second.txt")});
  EXPECT_EQ(list.lookup("editor", 100, ""), "Text Editor");
  EXPECT_EQ(list.lookup("editor", 200, ""), "Text Editor");

  list.titleTick({shown(100, "first.txt")});
  EXPECT_EQ(list.lookup("editor", 200, ""), "first.txt");

  // Process 100 ends: its window is gone, its caption stays for every later process.
  list.titleTick({shown(200, "second.txt")});
  list.titleTick({});
  EXPECT_EQ(list.lookup("editor", 300, "Text Editor"), "first.txt");
}

TEST(WindowTitles, TickTable) {
  const struct {
    const char* what;
    std::vector<TopLevelWindow> windows;
    const char* caption;
  } cases[] = {
      {"invisible", {{7, false, "hidden"}}, "Player"},
      {"untitled", {shown(7, "")}, "Player"},
      {"other process", {shown(8, "not mine")}, "Player"},
      {"no process", {shown(0, "unknown")}, "Player"},
      {"titled", {shown(7, "Song")}, "Song"},
      {"last titled visible wins",
       {shown(7, "a"), shown(7, "b"), {7, false, "c"}, shown(7, "")},
       "b"},
  };
  for (const auto& c : cases) {
    WindowTitleList list;
    list.lookup("player", 7, "Player");
    list.titleTick(c.windows);
    EXPECT_EQ(list.lookup("player", 7, ""), c.caption) << c.what;
  }
}

// An entry keeps the id of a process that may have ended; when the id comes back for another
// executable, its windows name both entries.
TEST(WindowTitles, TickReachesEveryEntryOfTheProcess) {
  WindowTitleList list;
  list.lookup("old", 42, "Old");
  list.lookup("new", 42, "New");
  list.lookup("bystander", 43, "Bystander");
  list.titleTick({shown(42, "Window")});
  EXPECT_EQ(list.lookup("old", 1, ""), "Window");
  EXPECT_EQ(list.lookup("new", 1, ""), "Window");
  EXPECT_EQ(list.lookup("bystander", 1, ""), "Bystander");
}

// Lookups on a worker while the user-interface thread ticks: every answer is a whole caption,
// and ThreadSanitizer sees every access under the lock.
TEST(WindowTitles, LookupsAndTicksOnTwoThreads) {
  WindowTitleList list;
  constexpr std::uint32_t kPrograms = 8;
  constexpr int kRounds = 300;
  const auto exe = [](std::uint32_t i) { return "prog" + std::to_string(i); };
  const auto title = [](std::uint32_t i) { return "Window of program " + std::to_string(i); };

  std::vector<std::string> unexpected;
  std::thread worker([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (std::uint32_t i = 1; i <= kPrograms; ++i) {
        const std::string name = list.lookup(exe(i), i, "Program");
        if (name != "Program" && name != title(i)) unexpected.push_back(name);
      }
    }
  });
  std::vector<TopLevelWindow> windows;
  for (std::uint32_t i = 1; i <= kPrograms; ++i) windows.push_back(shown(i, title(i)));
  for (int round = 0; round < kRounds; ++round) list.titleTick(windows);
  worker.join();

  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected.front());
  list.titleTick(windows);
  for (std::uint32_t i = 1; i <= kPrograms; ++i) EXPECT_EQ(list.lookup(exe(i), 99, ""), title(i));
}

}  // namespace
