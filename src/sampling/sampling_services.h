// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/file_info_source.h"
#include "platform/path_syntax.h"
#include "platform/process_source.h"
#include "platform/ui_dispatcher.h"
#include "sampling/integrity_check.h"
#include "sampling/optional_columns.h"
#include "sampling/private_memory_reads.h"
#include "sampling/process_list.h"
#include "sampling/sampling_worker.h"
#include "sampling/program_entries.h"
#include "sampling/system_load.h"
#include "sampling/window_titles.h"

namespace sampling {

/// Everything the sampling workers work with. Owned by the face's monitor (`monitor::Monitor`);
/// outlives every worker.
struct SamplingServices {
  platform::ProcessSource& processes;
  platform::FileInfoSource& files;
  platform::Clock& clock;
  platform::UiDispatcher& dispatcher;
  ProcessList& rows;
  WindowTitleList& titles;
  SystemCpuSampler& sampler;
  /// The risk rating of an executable path (the process database and the user's opinion).
  std::function<std::int32_t(const std::string& exePath)> rate;
  platform::PathSyntax syntax;
  /// The extension that executables carry on this system (`FileSystem::executableExtension`);
  /// the first population completes a path without extension with it to find an icon.
  std::string executableExtension;
  /// The integrity verdict, run after each refresh pass (it keeps what it found per process).
  std::shared_ptr<IntegrityCheck> integrity = std::make_shared<IntegrityCheck>();
  /// The reads of the optional columns that the list shows; the passes make only these.
  std::shared_ptr<OptionalReads> optionalReads = std::make_shared<OptionalReads>();
  /// Starts the sampling worker's thread (empty: `std::thread`); a test makes it fail.
  ThreadStarter startThread = {};
  /// What the passes learnt of each program, for the new processes of programs already seen.
  std::shared_ptr<ProgramEntries> programs = std::make_shared<ProgramEntries>();
  /// The Private Memory column's reads at the end of each pass.
  std::shared_ptr<PrivateMemoryReads> privateMemory = std::make_shared<PrivateMemoryReads>();
};

/// The rating of a new row's executable: `services.rate`, or -1 ("not rated") when there is no
/// rating function or it throws. A rating that cannot be worked out never costs a process its
/// row. Any thread that may call `services.rate`.
inline std::int32_t rateExecutable(const SamplingServices& services, const std::string& exePath) {
  if (!services.rate) return -1;
  try {
    return services.rate(exePath);
  } catch (...) {
    return -1;
  }
}

}  // namespace sampling
