// SPDX-License-Identifier: MIT
#include "exporter/metrics_exposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sampling/proc_data.h"

namespace {
using namespace exporter;

ProcessSample sample(std::uint32_t id, std::uint64_t created, std::string path, double seconds) {
  ProcessSample p;
  p.processId = id;
  p.creationTime = created;
  p.exePath = std::move(path);
  p.name = "n";
  p.cpuSeconds = seconds;
  p.residentBytes = 1000;
  p.threads = 2;
  return p;
}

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
  };
  for (const auto& c : cases) EXPECT_EQ(escapeLabelValue(c.in), c.out) << c.in;
}

TEST(ExecutableLedger, SumsTheProcessesOfEachExecutable) {
  ExecutableLedger ledger;
  auto a = sample(1, 10, "/usr/bin/a", 1.5);
  a.rating = 0;
  auto b = sample(2, 20, "/usr/bin/a", 2.0);
  b.rating = 100;
  a.integrity = 4;
  b.integrity = 1;
  const auto result = ledger.update({a, b, sample(3, 30, "/usr/bin/b", 4.0)});
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].exePath, "/usr/bin/a");
  EXPECT_EQ(result[0].processes, 2u);
  EXPECT_DOUBLE_EQ(result[0].cpuSeconds, 3.5);
  EXPECT_EQ(result[0].residentBytes, 2000u);
  EXPECT_EQ(result[0].threads, 4u);
  EXPECT_EQ(result[0].rating, 100) << "the riskiest rating of its processes";
  EXPECT_EQ(result[0].integrity, 5u) << "every finding of its processes";
  EXPECT_EQ(result[1].processes, 1u);
}

TEST(ExecutableLedger, TheCounterKeepsTheTimeOfEndedProcessesAndTheSeriesGoesWithTheLast) {
  ExecutableLedger ledger;
  ledger.update({sample(1, 10, "/usr/bin/a", 5.0), sample(2, 20, "/usr/bin/a", 1.0)});
  // Process 1 ended; process 2 ran on. The counter never goes down while the series exists.
  auto result = ledger.update({sample(2, 20, "/usr/bin/a", 2.0)});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_DOUBLE_EQ(result[0].cpuSeconds, 7.0);
  // The id comes back for another process (a new creation time): the old one's time stays.
  result = ledger.update({sample(2, 20, "/usr/bin/a", 2.5), sample(1, 99, "/usr/bin/a", 0.5)});
  EXPECT_DOUBLE_EQ(result[0].cpuSeconds, 8.0);
  // All gone: the executable leaves the output, and a later start begins a new series.
  EXPECT_TRUE(ledger.update({}).empty());
  result = ledger.update({sample(7, 70, "/usr/bin/a", 0.25)});
  EXPECT_DOUBLE_EQ(result[0].cpuSeconds, 0.25);
}

TEST(MetricsExposition, WritesEveryFamilyWithItsTypeAndEscapedLabels) {
  ExecutableMetrics e;
  e.exePath = "/tmp/x\"y";
  e.name = "evil\nname";
  e.processes = 2;
  e.cpuSeconds = 1.25;
  e.residentBytes = 4096;
  e.threads = 3;
  e.rating = -1;
  e.integrity = 6;  // unusual place, impostor
  MachineMetrics machine{12.5, 1 << 20, 300, 0.004, {{"snapshot_walk", 2}, {"share_step", 0}}};
  const std::map<std::string, std::uint64_t> ended{{"miner", 3}};
  const std::string page = metricsExposition({e}, machine, &ended);
  const std::string labels = R"({exe="/tmp/x\"y",name="evil\nname"})";
  const std::vector<std::string> lines = {
      std::string("# TYPE tasksmanager_processes gauge"),
      "tasksmanager_processes" + labels + " 2",
      std::string("# TYPE tasksmanager_cpu_seconds_total counter"),
      "tasksmanager_cpu_seconds_total" + labels + " 1.25",
      "tasksmanager_resident_bytes" + labels + " 4096",
      "tasksmanager_threads" + labels + " 3",
      "tasksmanager_rating" + labels + " -1",
      std::string("# TYPE tasksmanager_integrity_finding gauge"),
      R"(tasksmanager_integrity_finding{exe="/tmp/x\"y",name="evil\nname",finding="unusual_place"} 1)",
      R"(tasksmanager_integrity_finding{exe="/tmp/x\"y",name="evil\nname",finding="impostor"} 1)",
      std::string("tasksmanager_machine_processor_load_percent 12.5"),
      std::string("tasksmanager_machine_memory_used_bytes 1048576"),
      std::string("tasksmanager_machine_processes 300"),
      std::string("tasksmanager_refresh_pass_seconds 0.004"),
      std::string("# TYPE tasksmanager_refresh_failures_total counter"),
      std::string("tasksmanager_refresh_failures_total{step=\"snapshot_walk\"} 2"),
      std::string("tasksmanager_refresh_failures_total{step=\"share_step\"} 0"),
      std::string("# TYPE tasksmanager_blocked_processes_ended_total counter"),
      std::string("tasksmanager_blocked_processes_ended_total{name=\"miner\"} 3")};
  for (const std::string& line : lines) {
    EXPECT_NE(page.find(line + "\n"), std::string::npos) << line << "\n" << page;
  }
  EXPECT_EQ(metricsExposition({e}, machine, nullptr).find("blocked"), std::string::npos);
  EXPECT_EQ(page.find("finding=\"deleted\""), std::string::npos);
  // Every line is a comment or a sample: nothing a name carries starts a line of its own.
  std::size_t start = 0;
  while (start < page.size()) {
    const std::size_t end = page.find('\n', start);
    const std::string line = page.substr(start, end - start);
    EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.rfind("tasksmanager_", 0) == 0) << line;
    start = end + 1;
  }
}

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
    const std::string page = metricsExposition({e}, MachineMetrics{}, nullptr);
    std::size_t samples = 0;
    for (std::size_t at = page.find("tasksmanager_integrity_finding{"); at != std::string::npos;
         at = page.find("tasksmanager_integrity_finding{", at + 1)) {
      ++samples;
    }
    EXPECT_EQ(samples, c.labels.size()) << c.bits << "\n" << page;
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
