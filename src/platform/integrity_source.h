// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// What the system says about the file a process runs, for the integrity verdict. The verdict
/// itself (which facts make a finding) is the core's; a backend only reports.
struct ExecutableFacts {
  /// The running file could be inspected, and its path names that very file. False for a
  /// process this user may not inspect, for a path that names another file than the one the
  /// process runs (a process of another mount namespace, such as a container's, or a file
  /// replaced since), and for a path that is not absolute: every other field except `deleted`
  /// and `rootUnreadable` is then left as it is by default. A process of another mount
  /// namespace (a container, a sandbox) is inspected through its own root: its path, folders and
  /// packages are the ones it sees.
  bool inspected = false;
  /// The process sees other files than this tool (a container's, a sandbox's), and its root
  /// cannot be read by this user: its file could not be checked against its own packages, and
  /// this tool's files say nothing about it. `inspected` is then false.
  bool rootUnreadable = false;
  /// The running file was deleted or replaced on disk after the process started it.
  bool deleted = false;
  /// The process runs an anonymous memory file (Linux: memfd), which no folder holds.
  bool anonymousMemory = false;
  /// The temporary or world-writable folder that makes the file's place unusual: the file's own
  /// folder or one of its ancestors; empty when the place is not unusual (a user's own install,
  /// such as a folder under the home, is not).
  std::string unusualFolder;
  /// The system keeps a package database that says which files its packages installed.
  bool packagesKnown = false;
  /// The size of the file in bytes (0 when unknown): what comparing its content costs.
  std::uint64_t size = 0;
  /// The file is one that an installed package owns; `package` names the package.
  bool packageOwned = false;
  std::string package;
  /// For a file that no package owns: a critical or security-sensitive system program of the
  /// same file name that a package does own (e.g. /usr/bin/sudo for a /tmp/x/sudo), and its
  /// package; empty when there is none (an ordinary program's name, such as python3's, is
  /// anyone's to take).
  std::string namesakePath;
  std::string namesakePackage;
};

/// What comparing a package-owned file with its package's checksums came to.
enum class ContentCheck {
  NotApplicable,  ///< no package checksum for this file, a file not checkable (not inspected)
  Postponed,      ///< the byte budget of this call did not reach to the end; ask again later
  Matches,        ///< the content is what the package installed
  Differs,        ///< the content no longer matches the package's checksum
};

/// The platform facts of the integrity verdict of executables.
///
/// Reached through `FileInfoSource::integrity()`: a backend without these facts returns nullptr
/// there, and no process then gets a finding.
///
/// Thread: every member may be called from any thread at once; the sampling worker calls them
/// after each refresh pass.
///
/// Cost: `executableFacts` costs a few status reads (the link of the process's executable, one
/// per ancestor folder) and lookups in indexes of the package database, which the first call
/// builds (once, under a lock: a second or so on a large system); callers ask once per process
/// and re-ask `processFileDeleted` for processes still running. `checkContent` reads and hashes
/// the whole file; results are kept per file identity (device, inode, size, modification time),
/// so that a file is hashed once however many processes run it.
///
/// Failure: nothing throws for a process that is gone or a file that cannot be read; the
/// answers are then the defaults (nothing found, `NotApplicable`).
class IntegritySource {
 public:
  virtual ~IntegritySource() = default;

  /// The facts of the file that process `processId` runs, whose path is `exePath` (as the
  /// process source gave it, without any deletion mark).
  virtual ExecutableFacts executableFacts(std::uint32_t processId, const std::string& exePath) = 0;

  /// Whether the file process `processId` runs was deleted or replaced since it started: the
  /// one fact that changes during a process's life. False when it cannot be told.
  virtual bool processFileDeleted(std::uint32_t processId) = 0;

  /// Compares the file that process `processId` runs, at `exePath`, with the checksum its
  /// package installed. `byteBudget` is what the caller still allows to be read now; the bytes
  /// read are taken from it. A file that the budget does not cover is read as far as it goes and
  /// gives `Postponed`; the next call goes on from there (as long as the file keeps its
  /// identity). A result known from before costs nothing.
  virtual ContentCheck checkContent(std::uint32_t processId, const std::string& exePath,
                                    std::uint64_t& byteBudget) = 0;
};

}  // namespace platform
