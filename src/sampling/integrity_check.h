// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/integrity_source.h"
#include "platform/process_source.h"
#include "sampling/pass_report.h"

namespace sampling {

struct SamplingServices;

/// The findings (`IntegrityFinding` bits) that the facts of an executable make:
/// - deleted: the running file was deleted or replaced (an anonymous memory file, which the
///   system always marks so, is not: it never had a file to delete);
/// - unusual place: an anonymous memory file, or a file in a temporary or world-writable folder
///   (`facts.unusualFolder`);
/// - impostor: where the system has a package database, a file that no package owns but whose
///   file name is that of a critical or security-sensitive program that a package owns
///   (`facts.namesakePath`); an anonymous memory file is never one;
/// - modified: `contentDiffers` (a package-owned file whose content no longer matches);
/// - unreadable root: `facts.rootUnreadable` (a container's files this user may not read).
/// Facts that were not `inspected` make no finding but deleted and unreadable root. A program that
/// merely shares the name of an ordinary packaged one (a python3 of the user's own install) is no
/// finding: findings must be rare to be heeded.
std::uint32_t integrityFindings(const platform::ExecutableFacts& facts, bool contentDiffers);

/// The Integrity column's text: the names of the findings ("deleted", "unusual place",
/// "impostor", "modified", "in a container whose files cannot be read", in that order) separated by
/// ", "; empty for none.
std::string integrityText(std::uint32_t findings);

/// The same for a row whose verdict is not final yet when `pending`: the findings so far, then
/// "still being checked" (alone when none was found yet), so that a verdict still to come never
/// reads as a clean one.
std::string integrityText(std::uint32_t findings, bool pending);

/// Why, for a reader: for each finding, in the order of `integrityText`, its name, a dash and
/// its reason ("impostor — named like /usr/bin/bash of package bash, but it runs from
/// /tmp/x/bash"), separated by "; ". Empty for no findings.
std::string integrityReason(std::uint32_t findings, const platform::ExecutableFacts& facts,
                            std::string_view exePath);

/// The integrity verdict of the rows, kept up to date after each refresh pass.
///
/// Each process (id and creation time) has its facts read once, when the check first meets its
/// row; only whether its running file was deleted is asked again, every `kDeletedEvery` passes
/// (a read of the system per process, which at every pass would cost a third of the pass). The
/// package-owned files are compared with their package's checksums at most `kBytesPerPass` bytes a
/// pass, after the facts of every row were read, first those of the rows the window shows
/// (`setVisibleRows`), then the smallest files first (so that one large
/// program, such as a 94 MiB node, does not hold back every other verdict), each file identity
/// once (the platform keeps the results), so that a pass keeps its cost however many programs
/// run.
///
/// A row's verdict is final once its facts were read and, for a package-owned file that still
/// exists, its content was compared; until then the check marks the row `integrityPending`.
///
/// Thread: `run` runs on the sampling worker, after the refresh pass (or, without a window, on
/// the thread that drives the passes); one at a time (the scheduler runs no two), so the check's
/// own state needs no lock. Rows are read and written under the list's row lock; the platform is
/// asked outside it. `setVisibleRows` may be called from any thread at any time: the rows it
/// names are kept under a lock of their own and taken at the start of each step.
class IntegrityCheck {
 public:
  /// The most bytes compared with package checksums per pass.
  static constexpr std::uint64_t kBytesPerPass = std::uint64_t{32} << 20;
  /// Every how many passes a running process's file is looked at again for a deletion.
  static constexpr int kDeletedEvery = 10;

  /// One step over the rows of `s`. Does nothing when the file source has no integrity facts.
  /// `stop` is looked at before each process. Errors of the platform never escape: a process
  /// whose facts could not be had is counted in `report` (step `IntegrityCheck`, with the first
  /// message), stays pending and is asked again at the next step.
  void run(SamplingServices& s, const std::atomic<bool>& stop, PassReport& report);

  /// The rows on screen, whose files are compared first from the next step on; rows that are not
  /// (or no longer) in the list are ignored. Any thread.
  void setVisibleRows(std::vector<platform::ProcessIdentity> rows);

  /// The last step came to a final verdict for every row it was given (also when there were no
  /// rows, or no integrity facts to be had); false before the first step.
  bool complete() const { return complete_; }

 private:
  struct Tracked {
    std::string exePath;
    platform::ExecutableFacts facts;
    bool contentDone = false;
    bool contentDiffers = false;
    bool final = false;  ///< the verdict is complete: nothing is left to compare
    bool seen = false;
    std::uint32_t findings = 0;
    std::string reason;
  };
  static bool needsContent(const Tracked& tracked);
  /// Whether the verdict is final, and the findings and reason of what is known now.
  static void settle(Tracked& tracked, const std::string& exePath);

  std::map<std::pair<std::uint32_t, std::uint64_t>, Tracked> tracked_;
  std::mutex visibleMutex_;
  std::vector<platform::ProcessIdentity> visible_;  ///< under visibleMutex_
  int passes_ = 0;
  bool complete_ = false;
};

}  // namespace sampling
