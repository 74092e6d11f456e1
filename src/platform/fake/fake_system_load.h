// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <optional>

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

  ProcessorSample sampleProcessors() override {
    std::lock_guard lock(mutex_);
    return sample_;
  }
  std::optional<MemoryStatus> memoryStatus() override {
    std::lock_guard lock(mutex_);
    return memory_;
  }

 private:
  std::mutex mutex_;
  ProcessorSample sample_;
  std::optional<MemoryStatus> memory_;
};

}  // namespace platform::fake
