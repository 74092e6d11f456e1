// SPDX-License-Identifier: MIT
#include "sampling/system_load.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/environment.h"

namespace {

using platform::MemoryStatus;
using platform::ProcessorSample;
using platform::ProcessorTimes;
using sampling::SystemCpuSampler;

constexpr const char* kNoProcessorObject = "Unable to locate the \"Processor\" performance object";
constexpr const char* kNoIdleCounter =
    "Unable to locate the \"% of CPU usage\" performance counter";
constexpr const char* kBadIndex = "CPU index out of bounds";
constexpr std::uint64_t kMiB = 1024 * 1024;

// Hands out the samples it was given, in order.
class ScriptedLoad final : public platform::SystemLoadSource {
 public:
  explicit ScriptedLoad(std::vector<ProcessorSample> samples)
      : samples_(samples.begin(), samples.end()) {}

  ProcessorSample sampleProcessors() override {
    if (samples_.empty()) throw std::logic_error("the script has no sample left");
    ProcessorSample next = std::move(samples_.front());
    samples_.pop_front();
    return next;
  }
  std::optional<MemoryStatus> memoryStatus() override { return std::nullopt; }

 private:
  std::deque<ProcessorSample> samples_;
};

ProcessorSample sample(ProcessorTimes machine, std::vector<ProcessorTimes> processors = {}) {
  return {true, true, machine, std::move(processors)};
}

ProcessorSample missing(bool objectFound) {
  return {objectFound, false, {}, std::vector<ProcessorTimes>(objectFound ? 2 : 0)};
}

std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

// The machine's busy share and capacity between the last two samples; the first is measured
// from boot.
TEST(SystemCpuSampler, MachineUsage) {
  constexpr std::uint64_t kBig = std::uint64_t{1} << 60;  // beyond what a double holds exactly
  struct Case {
    const char* what;
    std::vector<ProcessorTimes> machine;
    double expected;
    double capacity;  // the machine's time over the same interval
  };
  const std::vector<Case> cases = {
      {"first sample: the load since boot", {{750, 1000}}, 0.25, 1000},
      {"later samples: the last two", {{750, 1000}, {800, 1100}}, 0.5, 100},
      {"no time passed", {{750, 1000}, {750, 1000}}, 0.0, 0},
      {"no time since boot", {{0, 0}}, 0.0, 0},
      {"idle fell back a little", {{750, 1000}, {740, 1100}}, 1.1, 100},
      {"counters far beyond 2^53",
       {{kBig, kBig + kBig / 2}, {kBig + 300, kBig + kBig / 2 + 1000}},
       0.7,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ProcessorSample> samples;
    for (const ProcessorTimes& machine : c.machine) samples.push_back(sample(machine));
    ScriptedLoad load(samples);
    SystemCpuSampler sampler(load);
    for (std::size_t i = 0; i < c.machine.size(); ++i) sampler.sample();
    EXPECT_DOUBLE_EQ(sampler.usage(), c.expected);
    EXPECT_DOUBLE_EQ(sampler.capacity(), c.capacity);
  }
}

// The processor count is fixed by the first sample, as on a system whose count never changes.
TEST(SystemCpuSampler, ProcessorUsageAndCount) {
  ScriptedLoad load({
      sample({10, 20}, {{1, 10}, {9, 10}}),
      sample({20, 40}, {{6, 20}, {10, 20}, {0, 100}}),
      sample({30, 60}, {{16, 40}}),
  });
  SystemCpuSampler sampler(load);
  // The first sample is taken on demand, and measured from boot.
  EXPECT_DOUBLE_EQ(sampler.usage(0), 0.9);
  EXPECT_DOUBLE_EQ(sampler.usage(1), 0.1);

  sampler.sample();
  EXPECT_DOUBLE_EQ(sampler.usage(0), 0.5);
  EXPECT_DOUBLE_EQ(sampler.usage(1), 0.9);
  EXPECT_DOUBLE_EQ(sampler.interval(), 10);  // the machine's 20 shared by the first two
  EXPECT_EQ(messageOf([&] { sampler.usage(2); }), kBadIndex);
  EXPECT_EQ(messageOf([&] { sampler.usage(-1); }), kBadIndex);

  // A processor missing from a later sample keeps its counters: no time passed for it.
  sampler.sample();
  EXPECT_DOUBLE_EQ(sampler.usage(0), 0.5);
  EXPECT_DOUBLE_EQ(sampler.usage(1), 0.0);
  EXPECT_DOUBLE_EQ(sampler.usage(), 0.5);
}

// A failed sample reports what is missing and leaves the counters as they were.
TEST(SystemCpuSampler, MissingData) {
  for (const bool objectFound : {false, true}) {
    SCOPED_TRACE(objectFound ? "idle counter missing" : "processors missing");
    ScriptedLoad load({sample({750, 1000}), missing(objectFound), sample({800, 1100})});
    SystemCpuSampler sampler(load);
    sampler.sample();
    EXPECT_EQ(messageOf([&] { sampler.sample(); }),
              objectFound ? kNoIdleCounter : kNoProcessorObject);
    sampler.sample();
    EXPECT_DOUBLE_EQ(sampler.usage(), 0.5);
  }

  ScriptedLoad none({missing(false)});
  SystemCpuSampler first(none);
  EXPECT_EQ(messageOf([&] { first.usage(0); }), kNoProcessorObject);
}

class StatusBarTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto vars = std::make_unique<base::Environment>();
    vars->englishTexts = {"24061=Processes:", "24062=CPU Usage:", "24063=Physical Memory:"};
    base::installEnvironment(std::move(vars));
  }
  void TearDown() override { base::releaseEnvironment(); }
};

TEST_F(StatusBarTextsTest, Panels) {
  EXPECT_EQ(sampling::processCountText(0), "Processes: 0");
  EXPECT_EQ(sampling::processCountText(1234), "Processes: 1234");

  EXPECT_EQ(sampling::processorLoadText(100.0, "."), "CPU Usage: 100.0%");
  EXPECT_EQ(sampling::processorLoadText(7.26, ","), "CPU Usage: 7,3%");
  EXPECT_EQ(sampling::processorLoadText(0.04, "\xD9\xAB"),
            "CPU Usage: 0\xD9\xAB"
            "0%");

  const auto memory = [](std::uint64_t total, std::uint64_t available, const char* separator) {
    return sampling::memoryText(MemoryStatus{total, available}, separator);
  };
  EXPECT_EQ(memory(4096 * kMiB, 2560 * kMiB, "."), "Physical Memory: 1536.0MB");
  EXPECT_EQ(memory(4096 * kMiB, 4096 * kMiB - 1536 * 1024, ","), "Physical Memory: 1,5MB");
  EXPECT_EQ(memory(64 * 1024 * kMiB, 0, "."), "Physical Memory: 65536.0MB");
}

TEST_F(StatusBarTextsTest, ComposesThePanels) {
  const MemoryStatus memory{4096 * kMiB, 2560 * kMiB};

  const sampling::StatusBarTexts full = sampling::composeStatusBarTexts(3, 12.5, memory, ",");
  EXPECT_EQ(full.processCount, "Processes: 3");
  EXPECT_EQ(full.processorLoad, "CPU Usage: 12,5%");
  EXPECT_EQ(full.memory, "Physical Memory: 1536,0MB");

  // An empty list keeps the load panel; a system that says nothing of memory keeps that one.
  const sampling::StatusBarTexts empty =
      sampling::composeStatusBarTexts(0, std::nullopt, std::nullopt, ".");
  EXPECT_EQ(empty.processCount, "Processes: 0");
  EXPECT_EQ(empty.processorLoad, std::nullopt);
  EXPECT_EQ(empty.memory, std::nullopt);
}

}  // namespace
