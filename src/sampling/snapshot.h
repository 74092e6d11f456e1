// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/path_syntax.h"
#include "platform/process_source.h"
#include "sampling/process_list.h"

namespace sampling {

/// The path shown for process 0, which has no executable.
inline constexpr const char* kSystemIdleProcessPath = "System Idle Process";

/// Walks a fresh process snapshot in the system's order. Before each entry `stopRequested` is
/// asked; true ends the walk. No snapshot: the walk yields nothing. Returns the number of
/// entries visited. An exception thrown by `visit` propagates and ends the walk. Any thread.
std::size_t walkProcessSnapshot(platform::ProcessSource& source,
                                const std::function<bool()>& stopRequested,
                                const std::function<void(const platform::ProcessEntry&)>& visit);

/// The executable path of a process: "System Idle Process" for id 0, else the full path of its
/// first module, else empty (gone, no access, no executable). Any thread.
std::string executablePathById(platform::ProcessSource& source, std::uint32_t processId);

/// Sets `exePath` from the process's executable path; a path shorter than four characters after
/// trimming counts as none, and then `exePath` is the entry's bare name and `exeName` the file
/// name part of it. Writes the record: call inside a hand-over or under the row lock.
void applyPathRule(ProcessRecord& record, const platform::ProcessEntry& entry,
                   platform::ProcessSource& source, const platform::PathSyntax& syntax);

/// The record's fields gathered by the path rule without touching the record, so that a worker
/// can query the system outside the row lock and write under it.
struct PathRuleResult {
  std::string exePath;
  std::string exeName;
  bool fellBack = false;  ///< no usable path: `exePath` and `exeName` come from the entry
};
PathRuleResult evaluatePathRule(const platform::ProcessEntry& entry,
                                platform::ProcessSource& source,
                                const platform::PathSyntax& syntax);
void storePathRule(ProcessRecord& record, const PathRuleResult& result);

/// Which of a snapshot entry's values `copyEntry` writes into the process's row.
enum class EntryCopy {
  /// A row made for the entry: every number and the state; `exeName` the file-name part of the
  /// entry's name, `exePath` the entry's name, `name` the file-name part of `exePath`, the
  /// program (`programPath`, `programName`) the executable's.
  NewRow,
  /// A row that a later pass matched to the entry: what changes while a process runs (the number
  /// of threads, the base priority and the state). Its parent, names and path stay.
  MatchedRow,
};

/// The one place where a snapshot entry reaches a record. The process id is the row's own
/// (`ProcessList::append`) and is not copied. Writes the record: call inside a hand-over or under
/// the row lock.
void copyEntry(ProcessRecord& record, const platform::ProcessEntry& entry, EntryCopy what,
               const platform::PathSyntax& syntax);

/// Appends a row for a snapshot entry, filled by `copyEntry` as a `NewRow`. User-interface thread
/// only (inside a hand-over when a worker asks for it).
ProcessRecord& createRowFromEntry(ProcessList& list, const platform::ProcessEntry& entry,
                                  const platform::PathSyntax& syntax);

/// Asks for the widest right to inspect other users' processes that this user may have
/// (`ProcessSource::requestInspectionRights`). Run once when the monitor is created, before any
/// worker starts; a refusal is not reported (processes that cannot be opened then keep their
/// fallback values), an error is written to standard error.
void requestInspectionRights(platform::ProcessSource& source);

}  // namespace sampling
