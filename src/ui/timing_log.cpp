// SPDX-License-Identifier: MIT
#include "ui/timing_log.h"

#include <QAbstractItemModel>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace ui {

namespace {

double milliseconds(std::chrono::steady_clock::duration spent) {
  return std::chrono::duration<double, std::milli>(spent).count();
}

std::chrono::nanoseconds threadCpuTime() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0) {
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }
#endif
  return {};
}

}  // namespace

TimingLog::TimingLog(const std::string& path)
    : file_(std::fopen(path.c_str(), "a")), lastThreadCpu_(threadCpuTime()) {
  write("start");
}

TimingLog::~TimingLog() {
  if (file_) std::fclose(file_);
}

void TimingLog::write(const char* event, const std::string& fields) {
  if (!file_) return;
  // The system clock is CLOCK_REALTIME, the clock of `date` in the script that reads the log.
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
  std::fprintf(file_, "%lld.%09lld %s%s\n", static_cast<long long>(seconds.count()),
               static_cast<long long>(nanoseconds.count()), event, fields.c_str());
  std::fflush(file_);
}

void TimingLog::watchFirstRows(QAbstractItemModel& model) {
  const auto shown = [this, &model] {
    if (firstPopulationDone_ || model.rowCount() == 0) return;
    write("rows-shown", " rows=" + std::to_string(model.rowCount()));
  };
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                   [shown](const QModelIndex& parent, int, int) {
                     if (!parent.isValid()) shown();
                   });
  // A model may hand its first rows over in one reset instead.
  QObject::connect(&model, &QAbstractItemModel::modelReset, &model, shown);
}

void TimingLog::handOversRan(std::chrono::steady_clock::duration spent) {
  handOverTime_ += spent;
  if (pending_ != Pending::None) writeEndLine();
}

void TimingLog::firstPopulationEnded(std::size_t rows) {
  firstPopulationDone_ = true;
  pending_ = Pending::FirstPopulation;
  endRows_ = rows;
}

void TimingLog::passEnded(std::size_t rows) {
  pending_ = Pending::Pass;
  endRows_ = rows;
}

void TimingLog::refreshFailed(const sampling::PassFailure& failure) {
  std::string message = failure.message;
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  write("refresh-failure", " step=" + std::string(sampling::passStepKey(failure.step)) +
                               " count=" + std::to_string(failure.count) + " message=" + message);
}

void TimingLog::writeEndLine() {
  const bool pass = pending_ == Pending::Pass;
  pending_ = Pending::None;
  char figures[64];
  std::snprintf(figures, sizeof figures, " window_ms=%.3f thread_cpu_ms=%.3f",
                milliseconds(handOverTime_), threadCpuMsSinceLastEnd());
  write(pass ? "pass" : "first-population-end", " rows=" + std::to_string(endRows_) + figures);
  handOverTime_ = {};
}

double TimingLog::threadCpuMsSinceLastEnd() {
  const std::chrono::nanoseconds now = threadCpuTime();
  const double spent = std::chrono::duration<double, std::milli>(now - lastThreadCpu_).count();
  lastThreadCpu_ = now;
  return spent;
}

TimingLog* timingLog() {
  static const std::unique_ptr<TimingLog> log = []() -> std::unique_ptr<TimingLog> {
    const char* path = std::getenv("TASKSMANAGER_TIMING_LOG");
    if (!path || !*path) return nullptr;
    return std::make_unique<TimingLog>(path);
  }();
  return log.get();
}

}  // namespace ui
