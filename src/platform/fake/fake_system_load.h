// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/system_load.h"

namespace platform::fake {

/// Processor counters and memory status that the script sets. Default: no processor data (both
/// flags false) and no memory status, as a system that does not say. Thread-safe.
class FakeSystemLoad final : public SystemLoadSource {
 public:
  /// The whole machine as one processor, with `idle` of `total` time idle.
  void setMachine(std::uint64_t idle, std::uint64_t total) {
    std::lock_guard lock(mutex_);
    sample_.processorObjectFound = true;
    sample_.idleCounterFound = true;
    sample_.machine = {idle, total};
    sample_.processors = {sample_.machine};
  }
  void setMemoryStatus(std::optional<MemoryStatus> status) {
    std::lock_guard lock(mutex_);
    memory_ = status;
  }
  /// Several processors, each with its own counters; the machine is their sum.
  void setProcessors(const std::vector<ProcessorTimes>& processors) {
    std::lock_guard lock(mutex_);
    sample_.processorObjectFound = true;
    sample_.idleCounterFound = true;
    sample_.processors = processors;
    sample_.machine = {};
    for (const ProcessorTimes& p : processors) {
      sample_.machine.idle += p.idle;
      sample_.machine.total += p.total;
    }
  }
  void setSwapStatus(std::optional<SwapStatus> status) {
    std::lock_guard lock(mutex_);
    swap_ = status;
  }
  void setDiskTransfers(std::optional<TransferCounters> counters) {
    std::lock_guard lock(mutex_);
    disk_ = counters;
  }
  void setNetworkTransfers(std::optional<TransferCounters> counters) {
    std::lock_guard lock(mutex_);
    network_ = counters;
  }
  /// How many times the performance figures (swap, disks, network) were read.
  int transferReads() const {
    std::lock_guard lock(mutex_);
    return transferReads_;
  }

  ProcessorSample sampleProcessors() override {
    std::lock_guard lock(mutex_);
    return sample_;
  }
  std::optional<MemoryStatus> memoryStatus() override {
    std::lock_guard lock(mutex_);
    return memory_;
  }
  std::optional<SwapStatus> swapStatus() override {
    std::lock_guard lock(mutex_);
    ++transferReads_;
    return swap_;
  }
  std::optional<TransferCounters> diskTransfers() override {
    std::lock_guard lock(mutex_);
    ++transferReads_;
    return disk_;
  }
  std::optional<TransferCounters> networkTransfers() override {
    std::lock_guard lock(mutex_);
    ++transferReads_;
    return network_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<SwapStatus> swap_;
  std::optional<TransferCounters> disk_;
  std::optional<TransferCounters> network_;
  int transferReads_ = 0;
  ProcessorSample sample_;
  std::optional<MemoryStatus> memory_;
};

}  // namespace platform::fake
