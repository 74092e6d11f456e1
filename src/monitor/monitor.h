// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/hand_over_queue.h"
#include "knowledge/block_list.h"
#include "knowledge/name_lists.h"
#include "knowledge/process_database.h"
#include "monitor/refresh_failures.h"
#include "platform/backend.h"
#include "platform/ui_dispatcher.h"
#include "sampling/process_list.h"
#include "sampling/refresh_scheduler.h"
#include "sampling/sampling_services.h"
#include "sampling/system_load.h"
#include "sampling/window_titles.h"

namespace monitor {

/// The value under the tool's key that holds the sampler's full-read interval in seconds
/// (`platform::ProcessSource::setFullReadInterval`), and its default.
inline constexpr const char* kFullReadIntervalValue = "FullReadInterval";
inline constexpr std::int32_t kDefaultFullReadSeconds = 5;

/// Why blocking a name may reach more than the process the user chose.
enum class BlockRisk {
  Ordinary,     ///< no more than one running process of its own
  Shared,       ///< several running processes have the name
  Interpreter,  ///< an interpreter (`sampling::isInterpreter`): it runs many programs
  Shell,        ///< a login shell (`FileSystem::loginShells`): the shell of every terminal
};

/// What blocking a program name would do now (`Monitor::assessBlock`).
struct BlockAssessment {
  BlockRisk risk = BlockRisk::Ordinary;
  /// How many running processes the next enforcement step would end: the rows of the name that
  /// are neither critical nor the tool or a process it was started from.
  std::size_t endedNow = 0;
};

/// The core that every face of the tool runs on (the window, `--list`, `--metrics`): the rows and
/// their index (`ProcessList`), the window titles, the machine's load sampler, the process
/// database with its index and the rating, the blocked names, the integrity check, the services
/// of the passes, their scheduling on the sampling worker, and what the passes reported. A face
/// makes one and keeps only its own views, timers and output.
///
/// Passes run either on the sampling worker (`startFirstPopulation`, `refreshTick`: the window)
/// or on the calling thread (`populate`, `refresh`: the faces without a window); a monitor uses
/// one way or the other, never both.
///
/// Thread: the thread that creates it is its user-interface thread: every member is called there.
/// The environment record must be installed (`base::installEnvironment`) before construction
/// and outlive the monitor; so must the backend's services.
class Monitor {
 public:
  /// For a face whose passes run on the sampling worker: the worker's hand-overs go through
  /// `dispatcher` to this thread, which must serve them (the window's event loop).
  Monitor(const platform::Backend& backend, platform::UiDispatcher& dispatcher);
  /// For a face that drives the passes on this thread: hand-overs run at once.
  explicit Monitor(const platform::Backend& backend);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  /// Replaces the blocked names by the stored ones. Throws what reading the store throws.
  void loadBlockedNames();
  /// Stores the blocked names, when they were loaded (so that a start that failed before it
  /// read them never empties the user's stored list). Throws `platform::RegistryError` when the
  /// store refuses.
  void storeBlockedNames();
  /// Loads the process database and indexes it for the rating. A database that cannot be read
  /// leaves every row unrated: the index is made of what was read (nothing), then the error is
  /// thrown (`platform::FileError`, `knowledge::DataFileError`) for the face to show.
  void loadProcessDatabase();
  /// One step of the block enforcement over the rows (`knowledge::enforceBlockedNames`); the
  /// processes it ended. Critical processes are never among them.
  std::vector<knowledge::ListedProcess> enforceBlockedNames();
  /// Before Block asks its second question: how many processes a block of `programName` would
  /// end at once, and whether the name is a shell's, an interpreter's or shared (see
  /// `BlockRisk`, a shell before an interpreter before a shared name). Reads the rows under
  /// their lock and the system's list of shells.
  BlockAssessment assessBlock(const std::string& programName);

  /// Takes the titles of the desktop's top-level windows (the backend's window source) into the
  /// title list; the rows show them from the next pass on. None without a display.
  void readWindowTitles();

  /// The first population on this thread; what failed is reported (`failures`).
  void populate();
  /// One refresh pass on this thread; what failed is reported (`failures`).
  void refresh();
  /// Runs the integrity check on this thread again until it has come to a final verdict for
  /// every row, or until `deadline`; its failures are reported. True when every verdict is final
  /// (rows left over keep `integrityPending`).
  bool completeIntegrityCheck(std::chrono::steady_clock::time_point deadline);

  /// The rows the window shows now (after it scrolled, was resized or a pass changed the list):
  /// the integrity check compares their files first. Any thread; nothing without the check.
  void setVisibleRows(std::vector<platform::ProcessIdentity> rows);

  /// What runs on this thread after a job of the worker: `onFirstPopulationEnd` after the first
  /// population, `onPassEnd` after each refresh pass, both once the job's failures were taken
  /// into `failures`. Set before the first job.
  void setJobEndHandlers(std::function<void()> onFirstPopulationEnd,
                         std::function<void()> onPassEnd);
  /// The first population on the sampling worker.
  void startFirstPopulation();
  /// One tick of the one-second refresh timer (`RefreshScheduler::refreshTick`).
  void refreshTick();
  /// Stops the worker's job and waits for it, serving its hand-overs; nothing when none runs.
  void stopAndWait();
  /// A worker's job runs, or its end handler has not run yet.
  bool workerRunning() const;

  /// After a pass (once the faces let go of what they kept of the rows that went): when the rows
  /// fell to a quarter of their peak since the last call that gave memory back, by a thousand
  /// rows at least, gives the freed memory back to the system (`releaseFreedMemory`). True when
  /// it did.
  bool releaseMemoryAfterDrop();

  const RefreshFailures& failures() const { return failures_; }

  const platform::Backend& backend() const { return backend_; }
  sampling::ProcessList& rows() { return rows_; }
  sampling::WindowTitleList& titles() { return titles_; }
  sampling::SystemCpuSampler& sampler() { return sampler_; }
  knowledge::SharedNameLists& lists() { return lists_; }
  sampling::SamplingServices& services() { return services_; }

 private:
  Monitor(const platform::Backend& backend, platform::UiDispatcher* dispatcher);
  /// Hands the sampler's settings to the process source.
  void applySamplerSettings();
  sampling::RefreshScheduler& scheduler();
  void jobEnded(const std::function<void()>& handler);
  /// The rows named by any of `names` as the block list sees them, read under the row lock.
  std::vector<knowledge::ListedProcess> listedRowsNamed(const std::vector<std::string>& names);

  platform::Backend backend_;
  /// The hand-overs of a monitor that drives its own passes; unused with the window's.
  base::HandOverQueue ownQueue_;
  platform::UiDispatcher& dispatcher_;
  sampling::ProcessList rows_;
  sampling::WindowTitleList titles_;
  sampling::SystemCpuSampler sampler_;
  knowledge::SharedNameLists lists_;
  knowledge::ProcessDatabaseIndex databaseIndex_;
  bool blockedNamesLoaded_ = false;
  /// The most rows since memory was last given back.
  std::size_t peakRows_ = 0;
  sampling::SamplingServices services_;
  RefreshFailures failures_;
  std::function<void()> onFirstPopulationEnd_;
  std::function<void()> onPassEnd_;
  std::atomic<bool> stop_{false};
  /// Made with the first job of the worker; last, so that it stops its worker before the rest
  /// goes.
  std::unique_ptr<sampling::RefreshScheduler> scheduler_;
};

}  // namespace monitor
