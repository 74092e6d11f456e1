// SPDX-License-Identifier: MIT
#pragma once

// Parsers of the texts that the kernel publishes under /proc. They do no I/O: the callers read
// the files and hand the bytes over, so that every parser can be fed hostile input in tests.
// Each one accepts the kernel's format and nothing else; anything it cannot make sense of
// (truncated lines, garbage numbers, values out of range) yields `std::nullopt`, never a partly
// filled result.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::linuxos {

/// The kernel's PF_KTHREAD task flag: set for every kernel thread, kthreadd included.
inline constexpr std::uint32_t kKernelThreadFlag = 0x00200000;

/// The file-time count (100 ns since 1601-01-01) of the Unix epoch.
inline constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ULL;

/// The fields of /proc/<pid>/stat that the process source uses.
struct PidStat {
  std::uint32_t processId = 0;
  std::string name;  ///< the task's comm, possibly truncated to 15 bytes by the kernel
  char state = '?';  ///< R, S, D, Z, T, t, X, I, ...
  std::uint32_t parentProcessId = 0;
  std::uint32_t flags = 0;
  std::uint64_t userTicks = 0;    ///< clock ticks (USER_HZ)
  std::uint64_t systemTicks = 0;  ///< clock ticks (USER_HZ)
  std::int32_t priority = 0;      ///< the kernel's view: negative for real-time tasks
  std::int32_t nice = 0;          ///< -20 to 19
  std::uint32_t threadCount = 0;
  std::uint64_t startTicks = 0;  ///< clock ticks after boot
  /// The resident set in pages (field 24, rss); absent from a line cut off before it. Kernels
  /// that keep the count per processor print an approximation here, below the exact figure of
  /// statm's second field by up to a few hundred kilobytes.
  std::optional<std::uint64_t> residentPages;
  /// The layout of the address space (start_code, end_code, start_stack: fields 26 to 28), which
  /// an exec replaces; absent from a line cut off before them. The kernel shows them as 0 to a
  /// reader who may not inspect the process.
  std::optional<std::array<std::uint64_t, 3>> codeLayout;
  /// The scheduling policy (SCHED_*), absent on kernels that do not print it.
  std::optional<std::int32_t> policy;

  bool isKernelThread() const { return (flags & kKernelThreadFlag) != 0; }
  bool isZombie() const { return state == 'Z'; }
};

/// Parses /proc/<pid>/stat. The name is everything between the first "(" and the last ")":
/// a process may call itself anything, ")" and newlines included, and only the last ")" is
/// guaranteed to be the kernel's.
std::optional<PidStat> parsePidStat(std::string_view text);

/// Ticks of one processor line of /proc/stat, in USER_HZ. Guest time is not kept: the kernel
/// already counts it in `user` and `nice`.
struct CpuTicks {
  std::uint64_t user = 0;
  std::uint64_t nice = 0;
  std::uint64_t system = 0;
  std::uint64_t idle = 0;
  std::uint64_t iowait = 0;
  std::uint64_t irq = 0;
  std::uint64_t softirq = 0;
  std::uint64_t steal = 0;

  /// Every tick the processor spent, busy or not.
  std::uint64_t allTicks() const;
  /// The ticks the processor had nothing to run (waiting for I/O counts as idle).
  std::uint64_t idleTicks() const;
};

struct ProcessorTicks {
  std::uint32_t index = 0;  ///< N of the "cpuN" line; offline processors have no line
  CpuTicks ticks;
};

/// The parts of /proc/stat the tool uses.
struct SystemStat {
  CpuTicks total;                         ///< the "cpu" line: all processors together
  std::vector<ProcessorTicks> cpus;       ///< the "cpuN" lines in file order
  std::optional<std::uint64_t> bootTime;  ///< "btime": seconds since the Unix epoch
};

/// Parses /proc/stat. Requires the "cpu" line; lines the tool has no use for are skipped
/// unread (the "intr" line alone can hold thousands of numbers).
std::optional<SystemStat> parseSystemStat(std::string_view text);

/// /proc/<pid>/cmdline (arguments, each ended by a NUL) as one line: the arguments joined by
/// blanks, an argument that holds a blank or a tab wrapped in double quotes. Trailing NULs
/// end the text: programs that rewrite their title pad the argument area with them.
std::string joinCommandLine(std::string_view raw);

/// The title that a process wrote over its command line, as sshd ("sshd: user [priv]") and
/// postgres ("postgres: checkpointer") do: after the trailing NULs, one argument that holds a
/// blank and no NUL. Empty for a command line of separate arguments (it names its program).
std::string commandLineTitle(std::string_view raw);

/// The name of a process whose exe link cannot be read (a zombie, another user's process): the
/// file name of the program that the first argument of its command line (`cmdline` as read,
/// possibly cut after its first argument) names; else `comm`, the kernel's name cut to 15 bytes,
/// without a character that the cut left incomplete; else the process id in decimal. Never
/// empty. A first argument names no program when it is empty, holds a control character, or is
/// a title (`commandLineTitle`); a login shell's leading "-" is not part of the name.
std::string fallbackProcessName(std::string_view cmdline, std::string_view comm,
                                std::uint32_t processId);

/// `text` without an incomplete UTF-8 sequence at its end (a cut in the middle of a character).
std::string_view wholeUtf8Prefix(std::string_view text);

/// The resident set of /proc/<pid>/statm, in pages.
std::optional<std::uint64_t> parseStatmResidentPages(std::string_view text);

/// The time the task has run, in nanoseconds: the first of the three figures of
/// /proc/<pid>/schedstat (run time, time waited on a run queue, time slices), which counts the
/// process's main thread only.
std::optional<std::uint64_t> parseSchedstatRunNanoseconds(std::string_view text);

/// One file mapped into a process, merged over all its mappings.
struct MappedFile {
  std::string path;         ///< without the kernel's " (deleted)" suffix
  std::uint64_t start = 0;  ///< the lowest address of its mappings
  std::uint64_t end = 0;    ///< the highest end of its mappings
  bool deleted = false;
};

/// The code files of /proc/<pid>/maps: the distinct files with at least one mapping that may
/// execute (the program, the loader, shared objects), in address order of their lowest
/// mapping, each spanning all of its mappings. Files mapped only to be read or written (data,
/// fonts, locale files, caches), anonymous mappings, pseudo entries ([heap], [stack], [vdso],
/// [anon:x]) and named memory that is no file (/memfd:, /SYSV, /dev/) are skipped. A file that
/// was deleted while mapped is kept apart from a new file of the same name mapped later.
/// `std::nullopt` when a line is malformed.
std::optional<std::vector<MappedFile>> parseMaps(std::string_view text);

/// Whether /proc/<pid>/cgroup places the process in a system service unit: the path of its
/// systemd hierarchy (the unified "0::" line, or the legacy "name=systemd" line) lies under
/// "/system.slice/" and one of its parts below there is a ".service" unit. Other controllers'
/// lines, user sessions ("/user.slice/...") and the system's scopes (containers) are no
/// services.
bool isSystemServiceCgroup(std::string_view cgroupText);

/// A path without the " (deleted)" suffix that the kernel appends to the links and mappings
/// of deleted files, and whether it had one.
std::pair<std::string_view, bool> stripDeletedSuffix(std::string_view path);

/// The part of a path after its last "/".
std::string_view fileNamePart(std::string_view path);

/// A /proc folder name that names a process: decimal digits only, no leading zero, in range.
std::optional<std::uint32_t> parseProcessId(std::string_view name);

/// The base priority (4, 6, 8, 10, 13 or 24) of a task with this scheduling policy and nice.
std::int32_t basePriority(std::int32_t policy, std::int32_t nice);

/// A process's start (ticks after boot) as a file time, given the boot time in seconds since
/// the Unix epoch.
std::uint64_t startFileTime(std::uint64_t bootSeconds, std::uint64_t startTicks,
                            std::uint64_t ticksPerSecond);

/// A duration in clock ticks as 100-nanosecond units.
std::uint64_t ticksToFileTimeUnits(std::uint64_t ticks, std::uint64_t ticksPerSecond);

}  // namespace platform::linuxos
