// SPDX-License-Identifier: MIT
#include "exporter/metrics_exposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "sampling/proc_data.h"

namespace {
using namespace exporter;

// A process with `user` ticks of user time and a tenth of it as kernel time.
ProcessSample sample(std::uint32_t id, std::uint64_t created, std::string path,
                     std::uint64_t user) {
  ProcessSample p;
  p.processId = id;
  p.creationTime = created;
  p.exePath = std::move(path);
  p.name = "n";
  p.userTicks = user;
  // Whole-number division: 15 user ticks give 1 kernel tick and 5 give 0, which the expected
  // kernel sums below rely on.
  p.kernelTicks = user / 10;
  p.residentBytes = 1000;
  p.threads = 2;
  return p;
}

// An absent path gives the largest 64-bit value, so a missing row can't pass for one with zero
// ticks.
std::uint64_t userOf(const std::vector<ExecutableMetrics>& result, const std::string& path) {
  for (const ExecutableMetrics& e : result) {
    if (e.exePath == path) return e.counters.userTicks;
  }
  return ~std::uint64_t{0};
}

// Quotes, backslashes and newlines get a backslash escape, and valid UTF-8 passes through. Broken
// UTF-8 is replaced byte by byte with U+FFFD: the two bytes left of a cut sequence give two
// replacements, the three of an encoded surrogate give three.
TEST(MetricsLabelValue, EscapesWhatCouldEndTheValueOrTheLine) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\b)", R"(a\\b)"},
      {"a\nb", R"(a\nb)"},
      {"x\"} 1\nforged_metric 99", R"(x\"} 1\nforged_metric 99)"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff", "bad\xEF\xBF\xBD"},
      {"cut\xe2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong\xc0\xaf", "overlong\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate\xed\xa0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"tab\tstays", "tab\tstays"},
      // Bidirectional controls are marked as the window marks them, every one of the set.
      {"zz\xE2\x80\xAE"
       "exe.txt",
       "zz\xE2\x80\xB9U+202E\xE2\x80\xBA"
       "exe.txt"},
      {"\xD8\x9C", "\xE2\x80\xB9U+061C\xE2\x80\xBA"},
      {"\xE2\x80\x8E\xE2\x80\x8F", "\xE2\x80\xB9U+200E\xE2\x80\xBA\xE2\x80\xB9U+200F\xE2\x80\xBA"},
      {"\xE2\x80\xAA", "\xE2\x80\xB9U+202A\xE2\x80\xBA"},
      {"\xE2\x81\xA6\xE2\x81\xA9", "\xE2\x80\xB9U+2066\xE2\x80\xBA\xE2\x80\xB9U+2069\xE2\x80\xBA"},
      // Neighbours of the set stay as they are.
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeLabelValue(c.in), c.out) << c.in;
}

// Two processes share a path and a third has its own, so three samples must become two rows.
// Counters, memory and threads add up, while the start time takes the minimum, the rating the
// maximum and the integrity bits their union.
TEST(ExecutableLedger, SumsTheProcessesOfEachExecutable) {
  ExecutableLedger ledger;
  auto a = sample(1, 10, "/usr/bin/a", 15);
  a.rating = 0;
  a.readBytes = 100;
  a.startSeconds = 2000;
  auto b = sample(2, 20, "/usr/bin/a", 20);
  b.rating = 100;
  b.writtenBytes = 7;
  b.startSeconds = 1000;
  // Different bits on purpose: 4 | 1 is 5, where a maximum would give 4.
  a.integrity = 4;
  b.integrity = 1;
  const auto result = ledger.update({a, b, sample(3, 30, "/usr/bin/b", 40)});
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].exePath, "/usr/bin/a");
  EXPECT_EQ(result[0].processes, 2u);
  EXPECT_EQ(result[0].counters.userTicks, 35u);
  // 15 / 10 and 20 / 10 are 1 and 2 after rounding down, hence 3.
  EXPECT_EQ(result[0].counters.kernelTicks, 3u);
  EXPECT_EQ(result[0].counters.readBytes, 100u);
  EXPECT_EQ(result[0].counters.writtenBytes, 7u);
  EXPECT_EQ(result[0].startSeconds, 1000) << "the earliest start";
  EXPECT_EQ(result[0].residentBytes, 2000u);
  EXPECT_EQ(result[0].threads, 4u);
  EXPECT_EQ(result[0].rating, 100) << "the riskiest rating of its processes";
  EXPECT_EQ(result[0].integrity, 5u) << "every finding of its processes";
  EXPECT_EQ(result[1].processes, 1u);
}

TEST(ExecutableLedger, TheCounterKeepsTheTimeOfEndedProcesses) {
  ExecutableLedger ledger;
  ledger.update({sample(1, 10, "/usr/bin/a", 50), sample(2, 20, "/usr/bin/a", 10)});
  // Process 1 ended; process 2 ran on. The counter never goes down while the series exists.
  auto result = ledger.update({sample(2, 20, "/usr/bin/a", 20)});
  ASSERT_EQ(result.size(), 1u);
  // The first pass counted 50 + 10 = 60. Process 2 then gained 10, and the 50 of the ended process
  // stay in the sum. Kernel ticks go the same way, from 5 + 1 to 7.
  EXPECT_EQ(result[0].counters.userTicks, 70u);
  EXPECT_EQ(result[0].counters.kernelTicks, 7u);
  // The id comes back for another process (a new creation time): the old one's time stays.
  result = ledger.update({sample(2, 20, "/usr/bin/a", 25), sample(1, 99, "/usr/bin/a", 5)});
  // Process 2 gained 5 more, and the new process 1 brings its whole 5, since its creation time 99
  // sets it apart from the earlier one at 10: 70 + 5 + 5.
  EXPECT_EQ(result[0].counters.userTicks, 80u);
}

TEST(ExecutableLedger, AFoldedRowWhoseMembersEndKeepsTheirTime) {
  // The kernel's threads are one row with one identity: when one of them ends, the row's sum
  // goes back. The counter keeps what it had and counts on from there.
  ExecutableLedger ledger;
  // The counter should read 1000, 1200, 1200, 1250, 5900, 5900: the gains are 200, 50 and 4650,
  // and the two drops add nothing.
  const std::vector<std::uint64_t> folded = {1000, 1200, 300, 350, 5000, 40};
  // `previous` starts at the first sum, so the first round counts no gain and the expected value
  // is that sum itself.
  std::uint64_t before = 0, counted = 0, previous = folded.front();
  for (const std::uint64_t sum : folded) {
    const auto result = ledger.update({sample(2, 1, "System", sum)});
    counted += sum > previous ? sum - previous : 0;
    // Moves down with the row as well: after the drop to 300, the step to 350 counts as 50.
    // Holding on to 1200 would lose that gain.
    previous = sum;
    const std::uint64_t now = userOf(result, "System");
    EXPECT_GE(now, before) << sum;
    EXPECT_EQ(now, folded.front() + counted) << "what the row gained, never what it lost";
    before = now;
  }
}

TEST(ExecutableLedger, AProgramThatComesBackWithinTheRetentionCountsOn) {
  // Made-up points in time are handed to update(), so the test crosses a retention of minutes
  // without waiting. The ten hours keep them well clear of the clock's zero.
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(10);
  ExecutableLedger ledger(std::chrono::minutes(5));
  ledger.update({sample(1, 10, "/usr/bin/a", 100), sample(5, 50, "/usr/bin/b", 9)}, start);
  // All of a's processes gone: it leaves the output but not the ledger.
  auto result = ledger.update({sample(5, 50, "/usr/bin/b", 9)}, start + std::chrono::minutes(1));
  ASSERT_EQ(result.size(), 1u);
  // The result lists programs that run now, while the ledger still counts the one it holds for a
  // possible return.
  EXPECT_EQ(ledger.keptExecutables(), 2u);
  result = ledger.update({sample(5, 50, "/usr/bin/b", 9), sample(7, 70, "/usr/bin/a", 3)},
                         start + std::chrono::minutes(4));
  // Last seen at minute 0 and back at minute 4, within the five minutes kept: the earlier 100 plus
  // the 3 of the new process.
  EXPECT_EQ(userOf(result, "/usr/bin/a"), 103u);
  // Gone for longer than the retention: forgotten, a later start is a new series.
  ledger.update({sample(5, 50, "/usr/bin/b", 9)}, start + std::chrono::minutes(5));
  // By now /usr/bin/a was last seen seven minutes ago, at minute 4, which is past the retention.
  ledger.update({sample(5, 50, "/usr/bin/b", 9)}, start + std::chrono::minutes(11));
  EXPECT_EQ(ledger.keptExecutables(), 1u);
  result = ledger.update({sample(8, 80, "/usr/bin/a", 2)}, start + std::chrono::minutes(12));
  // Starts from the new process's own 2; a total still in the ledger would have made it 105.
  EXPECT_EQ(userOf(result, "/usr/bin/a"), 2u);
}

// A tick is a ten-millionth of a second, so up to seven decimals are needed and trailing zeros are
// dropped: 29300000 gives 2.93. The last row is the largest 64-bit count, whose twenty digits a
// double could not hold.
TEST(MetricsSeconds, AreWrittenExactlyFromWholeTicks) {
  const struct {
    std::uint64_t ticks;
    const char* text;
  } cases[] = {{0, "0"},
               {1, "0.0000001"},
               {29300000, "2.93"},
               {10000000, "1"},
               {12345678901, "1234.5678901"},
               {5000000, "0.5"},
               {18446744073709551615ull, "1844674407370.9551615"}};
  for (const auto& c : cases) EXPECT_EQ(secondsText(c.ticks), c.text) << c.ticks;
}

// One page is built with every kind of input filled in, then searched for the expected lines.
// Their order on the page is not checked.
TEST(MetricsExposition, WritesEveryFamilyWithItsTypeAndEscapedLabels) {
  ExecutableMetrics e;
  e.exePath = "/tmp/x\"y";
  e.name = "evil\nname";
  e.processes = 2;
  // In order user ticks, kernel ticks, bytes read and bytes written; the two tick counts come out
  // as 1.25 and 2.93 seconds.
  e.counters = {12500000, 29300000, 4096, 512};
  e.residentBytes = 4096;
  e.threads = 3;
  // Stands for "not rated", which must leave the rating sample out.
  e.rating = -1;
  e.integrity = 6;  // unusual place, impostor
  e.startSeconds = 1700000000.5;
  MachineMetrics machine;
  machine.processorLoadRatio = 0.125;
  // 1 << 20 is 1048576 and 1 << 22 is 4194304, the numbers expected in the memory lines.
  machine.memoryUsedBytes = 1 << 20;
  machine.memoryTotalBytes = 1 << 22;
  machine.processesByState = {{"running", 3}, {"zombie", 0}};
  machine.refreshPassSeconds = 0.004;
  machine.lastRefreshSeconds = 1700000100;
  machine.refreshFailures = {{"snapshot_walk", 2}, {"share_step", 0}};
  machine.version = "1.2.3";
  OwnProcessMetrics own;
  own.known = true;
  own.cpuTicks = 5;
  own.residentBytes = 8192;
  own.openFiles = 12;
  own.maxFiles = 1024;
  // The name with a count of 0 must still get its sample.
  const std::map<std::string, std::uint64_t> ended{{"miner", 3}, {"quiet", 0}};
  const std::string page = metricsExposition({e}, machine, own, &ended);
  const std::string labels = R"({exe="/tmp/x\"y",name="evil\nname"})";
  const std::vector<std::string> lines = {
      std::string("# TYPE tasksmanager_processes gauge"),
      "tasksmanager_processes" + labels + " 2",
      std::string("# TYPE tasksmanager_cpu_seconds_total counter"),
      std::string(
          R"(tasksmanager_cpu_seconds_total{exe="/tmp/x\"y",name="evil\nname",mode="user"} 1.25)"),
      std::string(
          R"(tasksmanager_cpu_seconds_total{exe="/tmp/x\"y",name="evil\nname",mode="system"} 2.93)"),
      std::string("# TYPE tasksmanager_read_bytes_total counter"),
      "tasksmanager_read_bytes_total" + labels + " 4096",
      "tasksmanager_written_bytes_total" + labels + " 512",
      "tasksmanager_resident_bytes" + labels + " 4096",
      "tasksmanager_threads" + labels + " 3",
      "tasksmanager_start_time_seconds" + labels + " 1700000000.5",
      std::string("tasksmanager_build_info{version=\"1.2.3\"} 1"),
      std::string("# TYPE tasksmanager_integrity_finding gauge"),
      R"(tasksmanager_integrity_finding{exe="/tmp/x\"y",name="evil\nname",finding="unusual_place"} 1)",
      R"(tasksmanager_integrity_finding{exe="/tmp/x\"y",name="evil\nname",finding="impostor"} 1)",
      std::string("tasksmanager_machine_processor_load_ratio 0.125"),
      std::string("tasksmanager_machine_memory_used_bytes 1048576"),
      std::string("tasksmanager_machine_memory_total_bytes 4194304"),
      std::string("tasksmanager_machine_processes{state=\"running\"} 3"),
      std::string("tasksmanager_machine_processes{state=\"zombie\"} 0"),
      std::string("tasksmanager_refresh_pass_seconds 0.004"),
      std::string("tasksmanager_last_refresh_timestamp_seconds 1700000100"),
      std::string("process_cpu_seconds_total 0.0000005"),
      std::string("process_resident_memory_bytes 8192"),
      std::string("process_open_fds 12"),
      std::string("process_max_fds 1024"),
      std::string("# TYPE tasksmanager_refresh_failures_total counter"),
      std::string("tasksmanager_refresh_failures_total{step=\"snapshot_walk\"} 2"),
      std::string("tasksmanager_refresh_failures_total{step=\"share_step\"} 0"),
      std::string("# TYPE tasksmanager_blocked_processes_ended_total counter"),
      std::string("tasksmanager_blocked_processes_ended_total{name=\"miner\"} 3"),
      std::string("tasksmanager_blocked_processes_ended_total{name=\"quiet\"} 0")};
  for (const std::string& line : lines) {
    // The added newline ties the match to the end of the line, so an expected value of 3 doesn't
    // accept 35 or 3.5.
    EXPECT_NE(page.find(line + "\n"), std::string::npos) << line << "\n" << page;
  }
  // A null map leaves the whole family out, its type line included, which differs from a map whose
  // counts are 0.
  EXPECT_EQ(metricsExposition({e}, machine, own, nullptr).find("blocked"), std::string::npos);
  EXPECT_EQ(page.find("finding=\"deleted\""), std::string::npos);
  // Not rated: no rating sample at all, rather than a value that a sum or an average would take.
  EXPECT_EQ(page.find("tasksmanager_rating{"), std::string::npos);
  // Zero is a real rating, unlike -1, and has to be written.
  e.rating = 0;
  EXPECT_NE(
      metricsExposition({e}, machine, own, nullptr).find("tasksmanager_rating" + labels + " 0\n"),
      std::string::npos);
  // Every line is a comment or a sample: nothing a name carries starts a line of its own.
  std::size_t start = 0;
  // Walks the page line by line. It counts on a newline at the very end: the last step then sets
  // `start` to the page's size and the loop ends.
  while (start < page.size()) {
    const std::size_t end = page.find('\n', start);
    const std::string line = page.substr(start, end - start);
    // rfind() with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.rfind("tasksmanager_", 0) == 0 ||
                line.rfind("process_", 0) == 0)
        << line;
    start = end + 1;
  }
}

// Two checks work together: the number of samples catches a label outside the known list, and the
// exact lines show which of the known labels are there.
TEST(MetricsExposition, EachFindingBitHasItsOwnLabel) {
  const struct {
    std::uint32_t bits;
    std::vector<std::string> labels;
  } cases[] = {
      {sampling::kFindingDeleted, {"deleted"}},
      {sampling::kFindingUnusualPlace, {"unusual_place"}},
      {sampling::kFindingImpostor, {"impostor"}},
      {sampling::kFindingModified, {"modified"}},
      {sampling::kFindingUnreadableRoot, {"unreadable_root"}},
      {sampling::kFindingUnreadableRoot | sampling::kFindingDeleted,
       {"deleted", "unreadable_root"}},
      // A bit that no finding has yet gives no sample rather than a made-up label.
      {1u << 5, {}},
  };
  const char* const all[] = {"deleted", "unusual_place", "impostor", "modified", "unreadable_root"};
  for (const auto& c : cases) {
    ExecutableMetrics e;
    e.exePath = "/usr/sbin/nginx";
    e.name = "nginx";
    e.integrity = c.bits;
    const std::string page = metricsExposition({e}, MachineMetrics{}, OwnProcessMetrics{}, nullptr);
    std::size_t samples = 0;
    // The opening brace in the search text limits the count to samples; a type line carries the
    // bare metric name.
    for (std::size_t at = page.find("tasksmanager_integrity_finding{"); at != std::string::npos;
         at = page.find("tasksmanager_integrity_finding{", at + 1)) {
      ++samples;
    }
    EXPECT_EQ(samples, c.labels.size()) << c.bits << "\n" << page;
    // Goes through the known labels rather than the expected ones, so a label that appears without
    // its bit fails too.
    for (const char* label : all) {
      const bool wanted =
          std::find(c.labels.begin(), c.labels.end(), std::string(label)) != c.labels.end();
      const std::string line =
          std::string(R"(tasksmanager_integrity_finding{exe="/usr/sbin/nginx",)") +
          R"(name="nginx",finding=")" + label + "\"} 1\n";
      EXPECT_EQ(page.find(line) != std::string::npos, wanted) << c.bits << " " << label;
    }
  }
}

}  // namespace
