// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "sampling/pass_report.h"

class QAbstractItemModel;

namespace ui {

/// A log of when the window reached its milestones and what each refresh pass cost the window
/// thread, for the whole-tool benchmark (bench/run_tool_vs_top.sh). It exists only when the
/// environment variable `TASKSMANAGER_TIMING_LOG` names a file; the window then appends one line
/// per event, flushed at once so that a script can follow it while the tool runs:
///
///     <seconds>.<nanoseconds> <event> [name=value ...]
///
/// The time stamp is CLOCK_REALTIME, comparable with `date +%s.%N` of the script that started the
/// tool. The events:
/// - `start`: the log was opened (the main window is being created);
/// - `rows-shown rows=N`: the list's model announced rows to the views (an insertion, or a reset
///   that leaves rows) during the first population (the first such line is when the first rows are
///   shown; N is the model's row count afterwards);
/// - `first-population-end rows=N window_ms=T thread_cpu_ms=C`: the first population is
///   complete; T is the window thread's time in its hand-overs, C the window thread's processor
///   time since the log was opened;
/// - `pass rows=N window_ms=T thread_cpu_ms=C`: a refresh pass ended; T is the window thread's
///   time in the hand-overs of that pass, its end handling included (a steady clock around each
///   run of the hand-over queue), C the window thread's processor time since the previous
///   `pass` or `first-population-end` line (everything it did: hand-overs, repaints, timers).
///   An end handled while the window waits for a worker to stop (not through the queue's usual
///   run) is written at the next run, with that run's time added.
/// - `refresh-tick`: the refresh timer ticked (a pass starts unless one runs);
/// - `refresh-failure step=S count=N message=M`: a step of the pass (or the first population)
///   whose end is being handled failed (`sampling::passStepKey`: `snapshot_walk`, ...), N times
///   in that pass; M, the first failure's message, is the rest of the line (line breaks written
///   as blanks). Written at once, before the pass's own line.
///
/// Unset, it costs one check per hook: `timingLog()` returns nullptr.
///
/// Thread: user-interface thread only.
class TimingLog {
 public:
  /// Opens `path` for appending; a file that cannot be opened gives a log that writes nothing.
  explicit TimingLog(const std::string& path);
  ~TimingLog();
  TimingLog(const TimingLog&) = delete;
  TimingLog& operator=(const TimingLog&) = delete;

  /// Writes a `rows-shown` line whenever `model` announces rows (inserted, or a reset that leaves
  /// some), until the first population ends.
  void watchFirstRows(QAbstractItemModel& model);
  /// The window thread ran hand-overs for this long (one run of the queue). Writes the line of
  /// the pass or first population whose end was handled in them.
  void handOversRan(std::chrono::steady_clock::duration spent);
  /// The first population's end, or a pass's, is being handled (inside a hand-over): its line
  /// follows when that run of the queue returns, so that the time includes the end handling.
  void firstPopulationEnded(std::size_t rows);
  void passEnded(std::size_t rows);
  /// Writes a `refresh-failure` line for `failure`, of the pass whose end is being handled.
  void refreshFailed(const sampling::PassFailure& failure);

  /// Writes `<time> <event>` and the fields (already formatted, each " name=value").
  void write(const char* event, const std::string& fields = std::string());

 private:
  enum class Pending { None, FirstPopulation, Pass };

  void writeEndLine();
  double threadCpuMsSinceLastEnd();

  std::FILE* file_ = nullptr;
  bool firstPopulationDone_ = false;
  Pending pending_ = Pending::None;
  std::size_t endRows_ = 0;
  std::chrono::steady_clock::duration handOverTime_{};
  std::chrono::nanoseconds lastThreadCpu_{};
};

/// The process's timing log, created at the first call from `TASKSMANAGER_TIMING_LOG`; nullptr
/// when the variable is unset or empty. User-interface thread only.
TimingLog* timingLog();

}  // namespace ui
