// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/integrity_source.h"

namespace sampling {

struct SamplingServices;

/// The findings (`IntegrityFinding` bits) that the facts of an executable make:
/// - deleted: the running file was deleted or replaced;
/// - unusual place: an anonymous memory file, or a file in a temporary or writable folder;
/// - impostor: where the system has a package database, a file that no package owns but whose
///   file name is that of a package-owned program (`facts.namesakePath`) or, when `ratedName`,
///   of a rated entry of the process database; an anonymous memory file is never one;
/// - modified: `contentDiffers` (a package-owned file whose content no longer matches).
/// Facts that were not `inspected` make no finding but deleted.
std::uint32_t integrityFindings(const platform::ExecutableFacts& facts, bool ratedName,
                                bool contentDiffers);

/// The Integrity column's text: the names of the findings ("deleted", "unusual place",
/// "impostor", "modified", in that order) separated by ", "; empty for none.
std::string integrityText(std::uint32_t findings);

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
/// pass, in the order the rows are listed, each file identity once (the platform keeps the
/// results), so that a pass keeps its cost however many programs run.
///
/// Thread: `run` runs on the sampling worker, after the refresh pass; one worker at a time (the
/// scheduler runs no two), so the check's own state needs no lock. Rows are read and written
/// under the list's row lock; the platform is asked outside it.
class IntegrityCheck {
 public:
  /// The most bytes compared with package checksums per pass.
  static constexpr std::uint64_t kBytesPerPass = std::uint64_t{32} << 20;
  /// Every how many passes a running process's file is looked at again for a deletion.
  static constexpr int kDeletedEvery = 10;

  /// One step over the rows of `s`. Does nothing when the file source has no integrity facts.
  /// `stop` is looked at before each process. Errors of the platform never escape.
  void run(SamplingServices& s, const std::atomic<bool>& stop);

 private:
  struct Tracked {
    std::string exePath;
    platform::ExecutableFacts facts;
    bool ratedName = false;
    bool contentDone = false;
    bool contentDiffers = false;
    bool seen = false;
    std::uint32_t findings = 0;
    std::string reason;
  };
  bool isRatedName(SamplingServices& s, const std::string& exePath);

  std::map<std::pair<std::uint32_t, std::uint64_t>, Tracked> tracked_;
  std::unordered_map<std::string, bool> ratedNames_;  // by lower-case file name
  int passes_ = 0;
};

}  // namespace sampling
