// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <memory>

#include "base/hand_over_queue.h"
#include "knowledge/name_lists.h"
#include "knowledge/process_database.h"
#include "platform/clock.h"
#include "platform/file_info_source.h"
#include "platform/file_system.h"
#include "platform/process_source.h"
#include "platform/registry.h"
#include "platform/system_load.h"
#include "sampling/process_list.h"
#include "sampling/sampling_services.h"
#include "sampling/system_load.h"
#include "sampling/window_titles.h"

namespace headless {

/// The sampling core without a window, for the listing and the exporter: the same rows, ratings
/// and passes as the main window's, driven by the caller instead of timers. No desktop is asked
/// (no window titles), so a row's name is its executable's.
///
/// Thread: the thread that constructs the session is its only thread; the first population and
/// the passes run on it, and their hand-overs run there at once. The environment record must be
/// installed (`base::installEnvironment`) before construction and outlive the session.
class HeadlessSession {
 public:
  HeadlessSession(platform::ProcessSource& processes, platform::FileInfoSource& files,
                  platform::Clock& clock, platform::FileSystem& fileSystem,
                  platform::SystemLoadSource& load, platform::Registry& registry);
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;
  ~HeadlessSession() = default;

  /// Loads the process database (and the stored block list when `withBlockedNames`), then fills
  /// the rows from one snapshot. As in the window, a database that cannot be read leaves every
  /// row unrated and a population that fails at an entry keeps the rows before it (the next pass
  /// makes the rest); both say why on standard error. Throws what reading the block list throws.
  void start(bool withBlockedNames);
  /// One refresh pass.
  void refresh();

  sampling::ProcessList& rows() { return rows_; }
  knowledge::SharedNameLists& lists() { return lists_; }
  platform::ProcessSource& processes() { return processes_; }
  sampling::SamplingServices& services() { return services_; }

 private:
  platform::ProcessSource& processes_;
  platform::FileSystem& fileSystem_;
  platform::Registry& registry_;
  base::HandOverQueue dispatcher_;
  sampling::ProcessList rows_;
  sampling::WindowTitleList titles_;
  sampling::SystemCpuSampler sampler_;
  knowledge::SharedNameLists lists_;
  knowledge::ProcessDatabaseIndex databaseIndex_;
  sampling::SamplingServices services_;
  std::atomic<bool> stop_{false};
};

}  // namespace headless
