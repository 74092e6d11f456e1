// SPDX-License-Identifier: MIT
#pragma once

// Parsers of the /proc texts that the details window's tabs and the search over held files read:
// fdinfo, the socket tables of /proc/net, environ, smaps_rollup and smaps. Like those of
// linux_proc_parser.h they do no I/O, so that tests feed them hostile input; a text they cannot
// make sense of yields `std::nullopt` (or, for tables of lines, the line is left out where the
// kernel's own format allows lines the tool does not know).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_inspection.h"

namespace platform::linuxos {

/// The open flags of /proc/<pid>/fdinfo/<fd> (its "flags:" line, octal).
std::optional<std::uint32_t> parseFdInfoFlags(std::string_view text);

/// The access mode of open flags (O_RDONLY, O_WRONLY, O_RDWR).
FileAccess accessOfFlags(std::uint32_t flags);

/// What kind of object the descriptor link `target` names, and the path to show, from the link
/// alone: "socket:[N]", "pipe:[N]", "anon_inode:[eventfd]", "/memfd:x (deleted)", a deleted
/// file's " (deleted)" mark. `fileType` is the st_mode file-type bits of the object when they
/// could be read (0 otherwise): they tell folders, devices and FIFOs apart from files.
OpenFileEntry classifyDescriptor(std::uint64_t descriptor, std::string_view target,
                                 std::uint32_t fileType);

/// The inode of a "socket:[N]" link target.
std::optional<std::uint64_t> socketInode(std::string_view target);

/// One line of /proc/net/{tcp,tcp6,udp,udp6}.
struct InetSocket {
  std::uint64_t inode = 0;
  std::string localAddress;
  std::uint16_t localPort = 0;
  std::string remoteAddress;
  std::uint16_t remotePort = 0;
  int state = 0;  ///< the kernel's TCP state number (1 established ... 10 listen)
};

/// /proc/net/tcp or udp (`ipv6` false) or tcp6, udp6 (`ipv6` true): the header line, then one
/// line per socket. The addresses are the kernel's words of the address in the byte order of the
/// machine that wrote them, which is this one. `std::nullopt` when a line is malformed.
std::optional<std::vector<InetSocket>> parseInetSockets(std::string_view text, bool ipv6);

/// The upper-case TCP state name of the kernel's number ("ESTABLISHED" for 1); UDP sockets use
/// 1 for connected and 7 for unconnected.
std::string tcpStateName(int state);

/// One line of /proc/net/unix.
struct UnixSocket {
  std::uint64_t inode = 0;
  bool listening = false;  ///< accepts connections (the __SO_ACCEPTCON flag)
  int state = 0;           ///< SS_UNCONNECTED 1, SS_CONNECTED 3, ...
  std::string path;        ///< bound path; an abstract name starts with "@"; empty when unbound
};

/// /proc/net/unix. A path may hold blanks; it is everything after the inode field. Malformed
/// lines make the whole table `std::nullopt`.
std::optional<std::vector<UnixSocket>> parseUnixSockets(std::string_view text);

/// /proc/<pid>/environ: NUL-ended "NAME=value" entries. An entry without "=" is kept with an
/// empty value (a process may write anything over its environment); empty entries are skipped.
std::vector<EnvironmentVariable> parseEnviron(std::string_view raw);

/// /proc/<pid>/smaps_rollup: Rss, Pss, Shared_*, Private_* (with Private_Hugetlb) and Swap, in
/// bytes. `std::nullopt` unless at least the Rss line is there and every "Key: N kB" line that
/// it uses is well formed.
std::optional<MemoryRollup> parseSmapsRollup(std::string_view text);

/// The private bytes of smaps_rollup alone (`parseSmapsRollup(...).privateBytes`).
std::optional<std::uint64_t> parsePrivateMemory(std::string_view text);

/// /proc/<pid>/smaps: each mapping's header line and its "Key: N kB" lines. Returns every
/// mapping, largest resident first then by address; `std::nullopt` when a header is malformed.
std::optional<std::vector<MemoryMapping>> parseSmapsMappings(std::string_view text);

/// The distinct files of /proc/<pid>/maps, every mapping with an absolute path (data files
/// too): executable mappings as `Module`, the rest as `MappedFile`, without the " (deleted)"
/// mark. `std::nullopt` when a line is malformed.
std::optional<std::vector<HeldFile>> parseMappedFiles(std::string_view text);

}  // namespace platform::linuxos
