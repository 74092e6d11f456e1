// SPDX-License-Identifier: MIT
#include "sampling/system_load.h"
#include "base/text_ids.h"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "base/text_catalogue.h"
#include "base/text_utils.h"

namespace sampling {
namespace {

// The difference is taken on the integers: machine counters pass 2^53, where a double no longer
// holds single units. Read as signed, a counter that fell back a little (the kernel's iowait
// can) gives a small negative step instead of a wrapped one.
double Step(std::uint64_t now, std::uint64_t before) {
  // The unsigned subtraction wraps and the cast reads the result as signed: 5 after 8 gives 2^64 -
  // 3, which becomes -3.
  return static_cast<double>(static_cast<std::int64_t>(now - before));
}

// snprintf would follow the C library's numeric locale, which the user-interface toolkit sets
// from the environment; the number is formed locale-free and the separator put in explicitly.
std::string oneDecimal(double value, std::string_view decimalSeparator) {
  // The largest double has 309 digits before the point (max_exponent10 is 308); a sign, the point
  // and one decimal bring that to 312, so 316 characters hold any finite value in fixed notation.
  char buffer[std::numeric_limits<double>::max_exponent10 + 8];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  const std::string_view digits =
      error == std::errc() ? std::string_view(buffer, static_cast<std::size_t>(end - buffer))
                           : std::string_view("0.0");
  return base::replaceAll(digits, ".", decimalSeparator.empty() ? "." : decimalSeparator);
}

std::string labelled(std::string_view id, std::string_view value) {
  return base::lookupText(id) + " " + std::string(value);
}

}  // namespace

void SystemCpuSampler::Counters::advance(const platform::ProcessorTimes& next) {
  // The old reading must be saved before it is overwritten; in the other order both would be equal
  // and every step 0.
  previous = current;
  current = next;
}

double SystemCpuSampler::Counters::busyShare() const {
  // Without elapsed time the division below would be by zero.
  if (current.total == previous.total) return 0;
  // When the total grew by 400 and the idle time by 300, the share is 1 - 300 / 400 = 0.25.
  return 1.0 - Step(current.idle, previous.idle) / Step(current.total, previous.total);
}

SystemCpuSampler::SystemCpuSampler(platform::SystemLoadSource& source) : source_(source) {}

void SystemCpuSampler::sample() {
  const platform::ProcessorSample sample = source_.sampleProcessors();
  if (!sample.processorObjectFound) {
    throw std::runtime_error("Unable to locate the \"Processor\" performance object");
  }
  if (!processorCount_) {
    processorCount_ = sample.processors.size();
    processors_.resize(*processorCount_);
  }
  if (!sample.idleCounterFound) {
    throw std::runtime_error("Unable to locate the \"% of CPU usage\" performance counter");
  }
  machine_.advance(sample.machine);
  for (std::size_t i = 0; i < processors_.size(); ++i) {
    // A processor missing from this sample is advanced onto its own current counters, so previous
    // equals current and its share reads 0 until it is listed again.
    processors_[i].advance(i < sample.processors.size() ? sample.processors[i]
                                                        : processors_[i].current);
  }
}

void SystemCpuSampler::takeFirstSampleIfNone() {
  // Tests whether a count was stored, not its value, so a stored count of 0 also stands as
  // sampled.
  if (!processorCount_) sample();
}

double SystemCpuSampler::usage() {
  takeFirstSampleIfNone();
  return machine_.busyShare();
}

double SystemCpuSampler::capacity() {
  takeFirstSampleIfNone();
  return Step(machine_.current.total, machine_.previous.total);
}

double SystemCpuSampler::interval() {
  // Must come before the look at processors_, since it may take the first sample, which sizes that
  // vector. With 4 processors, a capacity of 40,000,000 units gives 10,000,000, one second.
  const double machine = capacity();
  return processors_.empty() ? 0 : machine / static_cast<double>(processors_.size());
}

double SystemCpuSampler::usage(std::int32_t index) {
  takeFirstSampleIfNone();
  // The negative test comes first because the cast would turn a negative index into a huge one.
  if (index < 0 || static_cast<std::size_t>(index) >= processors_.size()) {
    throw std::runtime_error("CPU index out of bounds");
  }
  return processors_[static_cast<std::size_t>(index)].busyShare();
}

std::string processCountText(std::size_t count) {
  return labelled(base::kTextProcessesLabel, std::to_string(count));
}

std::string processorLoadText(double totalCpu, std::string_view decimalSeparator) {
  // The value is printed unscaled, so a share such as 0.125 from usage() has to be multiplied by
  // 100 before it gets here.
  return labelled(base::kTextCpuUsageLabel, oneDecimal(totalCpu, decimalSeparator) + "%");
}

std::string memoryText(const platform::MemoryStatus& memory, std::string_view decimalSeparator) {
  // Both amounts are unsigned; if more is available than the total, a plain difference would wrap
  // to a huge number.
  const std::uint64_t used = memory.totalPhysical > memory.availablePhysical
                                 ? memory.totalPhysical - memory.availablePhysical
                                 : 0;
  // Converted to double first so that the fraction survives: 1,610,612,736 bytes give 1536.0.
  const double megabytes = static_cast<double>(used) / 1024 / 1024;
  return labelled(base::kTextPhysicalMemoryLabel, oneDecimal(megabytes, decimalSeparator) + "MB");
}

StatusBarTexts composeStatusBarTexts(std::size_t rowCount, std::optional<double> machineLoad,
                                     const std::optional<platform::MemoryStatus>& memory,
                                     std::string_view decimalSeparator) {
  StatusBarTexts texts;
  texts.processCount = processCountText(rowCount);
  if (machineLoad) texts.processorLoad = processorLoadText(*machineLoad, decimalSeparator);
  if (memory) texts.memory = memoryText(*memory, decimalSeparator);
  return texts;
}

}  // namespace sampling
