// SPDX-License-Identifier: MIT
#include "sampling/performance_history.h"

#include <algorithm>
#include <exception>

namespace sampling {

namespace {

std::optional<double> rate(std::uint64_t before, std::uint64_t now, double seconds) {
  if (seconds <= 0) return std::nullopt;
  if (now < before) return 0.0;
  return static_cast<double>(now - before) / seconds;
}

double share(double value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

PerformanceHistory::PerformanceHistory(platform::SystemLoadSource& source, std::size_t capacity)
    : source_(source), capacity_(std::max<std::size_t>(capacity, 1)) {}

void PerformanceHistory::clear() {
  points_.clear();
  last_.reset();
  cpu_.reset();
}

void PerformanceHistory::sample(double seconds) {
  if (last_ && seconds <= last_->seconds) return;
  PerformancePoint point;
  // A sampler of its own, so that the window's readings never move the status bar's interval.
  const bool first = !cpu_.has_value();
  if (first) cpu_.emplace(source_);
  try {
    cpu_->sample();
    // The first reading has nothing before it but the boot: its share would be the average
    // since then, not the present.
    if (!first) {
      point.processor = share(cpu_->usage());
      for (std::int32_t index = 0;; ++index) {
        try {
          point.processors.push_back(share(cpu_->usage(index)));
        } catch (const std::exception&) {
          break;
        }
      }
    }
  } catch (const std::exception&) {
    point.processor.reset();
    point.processors.clear();
  }
  point.memory = source_.memoryStatus();
  point.swap = source_.swapStatus();
  const auto disk = source_.diskTransfers();
  const auto network = source_.networkTransfers();
  if (last_) {
    const double elapsed = seconds - last_->seconds;
    if (disk && last_->disk) {
      point.diskRead = rate(last_->disk->in, disk->in, elapsed);
      point.diskWritten = rate(last_->disk->out, disk->out, elapsed);
    }
    if (network && last_->network) {
      point.received = rate(last_->network->in, network->in, elapsed);
      point.sent = rate(last_->network->out, network->out, elapsed);
    }
  }
  last_ = Last{seconds, disk, network};
  if (first) return;
  points_.push_back(std::move(point));
  while (points_.size() > capacity_) points_.pop_front();
}

}  // namespace sampling
