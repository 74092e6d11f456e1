// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "platform/system_load.h"
#include "sampling/system_load.h"

namespace sampling {

/// One point of the performance history: what the machine did between two readings.
struct PerformancePoint {
  /// The busy share of the whole machine, 0 to 1, computed as the status bar computes it;
  /// `std::nullopt` when the system gave no processor counters.
  std::optional<double> processor;
  /// The busy share of each processor, 0 to 1, in the system's order.
  std::vector<double> processors;
  std::optional<platform::MemoryStatus> memory;
  std::optional<platform::SwapStatus> swap;
  /// Bytes per second over the interval; `std::nullopt` where the system does not say, and for
  /// the first reading, which has nothing to compare with.
  std::optional<double> diskRead;
  std::optional<double> diskWritten;
  std::optional<double> received;
  std::optional<double> sent;
};

/// The last `capacity` points of the machine's processor, memory, swap, disk and network use,
/// one per `sample`, the oldest dropped first. It reads the system only when sampled, so a
/// history that nobody samples costs nothing.
///
/// A counter that goes down between two readings (a disk or an interface that went away) gives
/// a rate of 0 for that interval, never a negative or huge one; shares are clamped to 0..1.
///
/// Thread: one thread at a time (the window's).
class PerformanceHistory {
 public:
  PerformanceHistory(platform::SystemLoadSource& source, std::size_t capacity);

  /// Reads the system now; `seconds` is a monotonic time of the reading, which the rates
  /// divide by. A reading at the same time as the last, or before it, adds no point.
  void sample(double seconds);
  const std::deque<PerformancePoint>& points() const { return points_; }
  std::size_t capacity() const { return capacity_; }
  /// Forgets every point and reading, as a history that starts now.
  void clear();

 private:
  struct Last {
    double seconds = 0;
    std::optional<platform::TransferCounters> disk;
    std::optional<platform::TransferCounters> network;
  };

  platform::SystemLoadSource& source_;
  std::size_t capacity_;
  std::optional<SystemCpuSampler> cpu_;
  std::optional<Last> last_;
  std::deque<PerformancePoint> points_;
};

}  // namespace sampling
