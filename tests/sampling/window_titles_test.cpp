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

// Two instances of one program, each with its window: each row shows its own window's title. A
// process of the program without a window of its own (a helper, a third instance) shows the
// title of the program's first process.
TEST(WindowTitles, EachProcessWithAWindowShowsItsOwnTitle) {
  WindowTitleList list;
  list.lookup("editor", 100, "Text Editor");
  EXPECT_EQ(list.lookup("editor", 200, "Text Editor"), "Text Editor");

  list.titleTick({shown(200, "second.txt")});
  EXPECT_EQ(list.lookup("editor", 100, ""), "Text Editor");
  EXPECT_EQ(list.lookup("editor", 200, ""), "second.txt");
  EXPECT_EQ(list.lookup("editor", 150, ""), "Text Editor");

  list.titleTick({shown(100, "first.txt"), shown(200, "second.txt")});
  EXPECT_EQ(list.lookup("editor", 100, ""), "first.txt");
  EXPECT_EQ(list.lookup("editor", 200, ""), "second.txt");
  EXPECT_EQ(list.lookup("editor", 150, ""), "first.txt");

  // Process 100 ends: its window is gone, its caption stays for every later process without a
  // window, and process 200 keeps its own title after its window closed.
  list.titleTick({shown(200, "other.txt")});
  list.titleTick({});
  EXPECT_EQ(list.lookup("editor", 300, "Text Editor"), "first.txt");
  EXPECT_EQ(list.lookup("editor", 200, ""), "other.txt");
}

// A process id that comes back for another program does not inherit the title of the window of
// the process that had it before.
TEST(WindowTitles, AReusedProcessIdDropsTheOldProcesssTitle) {
  WindowTitleList list;
  list.lookup("viewer", 500, "Image Viewer");
  list.lookup("viewer", 501, "Image Viewer");
  list.titleTick({shown(501, "holiday.png")});
  EXPECT_EQ(list.lookup("viewer", 501, ""), "holiday.png");
  // 501 ended; a shell got its id.
  EXPECT_EQ(list.lookup("bash", 501, "Shell"), "Shell");
  EXPECT_EQ(list.lookup("bash", 501, "Shell"), "Shell");
  // A title seen before the first lookup belongs to the program it is first looked up under.
  list.titleTick({shown(600, "Calculator")});
  EXPECT_EQ(list.lookup("calc", 600, "Calc"), "Calculator");
  EXPECT_EQ(list.lookup("viewer", 600, ""), "Image Viewer");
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
