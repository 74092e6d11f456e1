// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/name_lists.h"
#include "platform/process_source.h"

namespace knowledge {

/// A process as a row of the process list names it: its identity (id and creation time, as the
/// row read them) and the file name of its program (`ProcessRecord::programName`: the script
/// that an interpreter runs, else the executable's) that the block list tests.
struct ListedProcess {
  platform::ProcessIdentity identity;
  std::string programName;
};

/// What the questions before ending or blocking a process show of it: the display name, then
/// the program's file name in brackets ("Editor (gedit)").
std::string questionSubject(std::string_view displayName, std::string_view programName);

/// Whether `programName` is one of `blockedNames`: whole names, ASCII letters compared without
/// case.
bool isBlocked(const SharedNameLists& lists, std::string_view programName);

/// The Block command after the user has not said No: appends `programName` to `blockedNames`, even
/// when it is already there. It ends nothing (the next enforcement step does) and stores nothing
/// (the list is written when the main window closes). The command refuses a critical process
/// before it asks; a name blocked through a process that is not critical (a copy of a system
/// program elsewhere) still never reaches the critical processes of that name.
void blockName(SharedNameLists& lists, std::string_view programName);

/// End Process after the user's Yes, and again with `Immediate` after the grace period: a
/// critical process is left alone (`std::nullopt`); any other process is ended through its
/// identity, so that an id reused since the row was read reaches nothing.
std::optional<platform::ProcessActionResult> endListedProcess(const ListedProcess& process,
                                                              platform::ProcessSource& source,
                                                              platform::TerminateMode mode);

/// The processes of `listed`, in order, whose names are blocked, that are not critical, and that
/// are not the tool itself or a process it was started from (`ProcessSource::ownLineage`, asked
/// only when a name matched): a block of the tool's own name, of the shell or of the terminal it
/// runs in ends neither the tool nor what it runs in.
std::vector<ListedProcess> processesToEnd(const SharedNameLists& lists,
                                          const std::vector<ListedProcess>& listed,
                                          platform::ProcessSource& source);

/// One step of the block enforcement: ends every process that `processesToEnd` names at once
/// (`Immediate`), through its identity. A process that is gone, refused or not ended is passed
/// over without a word; while its row stays, the next step tries again. Returns the processes
/// the system ended, in order.
std::vector<ListedProcess> enforceBlockedNames(const SharedNameLists& lists,
                                               const std::vector<ListedProcess>& listed,
                                               platform::ProcessSource& source);

}  // namespace knowledge
