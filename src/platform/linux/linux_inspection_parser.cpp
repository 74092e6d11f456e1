// SPDX-License-Identifier: MIT
#include "platform/linux/linux_inspection_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform::linuxos {
namespace {

// Turns the text of /proc files into typed records without opening a file or keeping state between
// calls. Most parsers take one path: a line is cut off the front of the text, blank-separated
// fields are cut off that line, and each numeric field must parse in full. Cutting moves the views
// forward, so the order of the calls is the order of the columns. The readers of mappings share
// one test for address lines, and both smaps readers add up their figures through one helper.
// Results own their strings, so they may outlive the text.
constexpr std::string_view kDeletedSuffix = " (deleted)";

// Accepts a field only when all of it is one unsigned figure that fits T. Empty, signed,
// overflowing or partly numeric fields give no value, so callers need no checks of their own for
// missing columns.
template <typename T>
std::optional<T> number(std::string_view field, int base = 10) {
  if (field.empty() || field.front() == '-' || field.front() == '+') return std::nullopt;
  T value{};
  const char* const end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value, base);
  // from_chars stops at the first character that is no digit and still reports success: "12a"
  // would pass as 12 without the comparison with the end.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next field of `line` (runs of blanks and tabs separate them), taken off its front.
std::string_view takeField(std::string_view& line) {
  std::size_t pos = 0;
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  const std::size_t begin = pos;
  while (pos < line.size() && !isBlank(line[pos])) ++pos;
  // At the end of the line this is an empty view, which number() rejects, so a line that is too
  // short fails like a malformed one.
  const std::string_view field = line.substr(begin, pos - begin);
  // The blank after the field stays on the line; parseUnixSockets relies on this to find where the
  // path starts.
  line.remove_prefix(pos);
  return field;
}

// Takes the next line without its newline. A last line that has no newline is returned whole, and
// each call on a non-empty text shortens it, so the callers' loops end.
std::string_view takeLine(std::string_view& text) {
  const std::size_t newline = text.find('\n');
  const std::string_view line = text.substr(0, newline);
  text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  return line;
}

// Sets `deleted` either way and returns a view into `path`: "/tmp/a (deleted)" becomes "/tmp/a". A
// text that is nothing but the mark is left as it is, so the result is never emptied.
std::string_view withoutDeletedMark(std::string_view path, bool& deleted) {
  deleted = path.size() > kDeletedSuffix.size() && path.ends_with(kDeletedSuffix);
  if (deleted) path.remove_suffix(kDeletedSuffix.size());
  return path;
}

// "ADDR:PORT" of a socket table: the address as 1 (IPv4) or 4 (IPv6) 32-bit words in hex, each
// the in-memory word of the address read in this machine's byte order.
bool parseEndpoint(std::string_view field, bool ipv6, std::string& address, std::uint16_t& port) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view hex = field.substr(0, colon);
  const auto parsedPort = number<std::uint32_t>(field.substr(colon + 1), 16);
  // The port must have exactly four hex digits, as in "0016" for 22.
  if (!parsedPort || *parsedPort > 0xffff || field.size() - colon - 1 != 4) return false;
  const std::size_t words = ipv6 ? 4 : 1;
  if (hex.size() != words * 8) return false;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t i = 0; i < words; ++i) {
    const auto word = number<std::uint32_t>(hex.substr(i * 8, 8), 16);
    if (!word) return false;
    // Copying the word's bytes undoes the kernel's reading of them: on a little-endian machine
    // "0100007F" is stored as 7F 00 00 01, which inet_ntop prints as 127.0.0.1.
    std::memcpy(bytes.data() + i * 4, &*word, 4);
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof(text)) == nullptr) {
    return false;
  }
  // The outputs are written only once everything has parsed, so a failure leaves them untouched.
  address = text;
  port = static_cast<std::uint16_t>(*parsedPort);
  return true;
}

// The figure of a "Key:   N kB" line in bytes.
std::optional<std::uint64_t> kilobytes(std::string_view rest) {
  const std::string_view figure = takeField(rest);
  const std::string_view unit = takeField(rest);
  if (unit != "kB" || !takeField(rest).empty()) return std::nullopt;
  const auto value = number<std::uint64_t>(figure);
  // A larger figure would lose its top bits in the shift by 10 below.
  if (!value || *value > (UINT64_MAX >> 10)) return std::nullopt;
  return *value << 10;
}

// Adds the figure of a memory line to the rollup's fields; false when a line it uses is
// malformed. Lines of other keys (VmFlags, THPeligible, ...) are left alone.
bool addMemoryLine(std::string_view key, std::string_view rest, MemoryRollup& rollup) {
  // Several keys may lead to one field, whose figures are then summed: Private_Clean of 4 kB and
  // Private_Dirty of 8 kB give 12288 bytes. A field stays empty until a line for it is seen, which
  // tells "absent" from zero.
  std::optional<std::uint64_t>* into = nullptr;
  if (key == "Rss")
    into = &rollup.resident;
  else if (key == "Pss")
    into = &rollup.proportional;
  else if (key == "Swap")
    into = &rollup.swapped;
  else if (key == "Shared_Clean" || key == "Shared_Dirty")
    into = &rollup.shared;
  else if (key == "Private_Clean" || key == "Private_Dirty" || key == "Private_Hugetlb")
    into = &rollup.privateBytes;
  else
    return true;
  // Read only after the key is known, so lines of other keys may have any unit or none.
  const auto value = kilobytes(rest);
  if (!value) return false;
  *into = into->value_or(0) + *value;
  return true;
}

// Reads "start-end perms offset device inode path" and fills `mapping` only when the line fits.
// "1000-3000 r-xp 0 08:01 42 /a" gives address 0x1000 and size 0x2000. Offset, device and inode
// are checked to recognise the line but not kept.
bool isMappingHeader(std::string_view line, MemoryMapping& mapping) {
  std::string_view rest = line;
  const std::string_view range = takeField(rest);
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return false;
  const auto start = number<std::uint64_t>(range.substr(0, dash), 16);
  const auto end = number<std::uint64_t>(range.substr(dash + 1), 16);
  if (!start || !end || *end < *start) return false;
  const std::string_view permissions = takeField(rest);
  // parseMappedFiles indexes the third permission character without a check of its own, so the
  // length must hold here.
  if (permissions.size() != 4) return false;
  const std::string_view offset = takeField(rest);
  const std::string_view device = takeField(rest);
  const std::string_view inode = takeField(rest);
  if (!number<std::uint64_t>(offset, 16) || device.find(':') == std::string_view::npos ||
      !number<std::uint64_t>(inode)) {
    return false;
  }
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  mapping = {};
  mapping.address = *start;
  mapping.size = *end - *start;
  mapping.permissions = std::string(permissions);
  // The path is the whole remainder, so blanks inside it survive; it is empty for a mapping
  // without a name.
  mapping.path = std::string(rest);
  return true;
}

}  // namespace

std::optional<std::uint32_t> parseFdInfoFlags(std::string_view text) {
  while (!text.empty()) {
    std::string_view line = takeLine(text);
    // Other lines are passed over, and the first "flags:" line decides the result. "flags:
    // 0100002" is read as octal, and accessOfFlags then makes ReadWrite of its low bits.
    if (!line.starts_with("flags:")) continue;
    line.remove_prefix(6);
    const std::string_view field = takeField(line);
    if (!takeField(line).empty()) return std::nullopt;
    return number<std::uint32_t>(field, 8);
  }
  return std::nullopt;
}

FileAccess accessOfFlags(std::uint32_t flags) {
  // The access mode is a small number inside the flags, not a set of bits: O_RDONLY is 0 and could
  // not be found by testing a bit.
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      return FileAccess::Read;
    case O_WRONLY:
      return FileAccess::Write;
    case O_RDWR:
      return FileAccess::ReadWrite;
    default:
      return FileAccess::Unknown;
  }
}

std::optional<std::uint64_t> socketInode(std::string_view target) {
  if (!target.starts_with("socket:[") || !target.ends_with("]")) return std::nullopt;
  // The prefix has 8 characters and the bracket 1: "socket:[12345]" has 14, leaving 5 digits. Both
  // tests above passing means at least 9 characters, so the subtraction cannot wrap.
  return number<std::uint64_t>(target.substr(8, target.size() - 9));
}

// The link's text is tried first and the file type only for plain paths. A target that matches no
// branch keeps the entry's default kind and its full text as path.
OpenFileEntry classifyDescriptor(std::uint64_t descriptor, std::string_view target,
                                 std::uint32_t fileType) {
  OpenFileEntry entry;
  entry.descriptor = descriptor;
  entry.path = std::string(target);
  if (target.starts_with("socket:[")) {
    entry.kind = OpenFileKind::Socket;
  } else if (target.starts_with("pipe:[")) {
    entry.kind = OpenFileKind::Pipe;
  } else if (target.starts_with("anon_inode:")) {
    // This test and the next depend on order only for "/memfd:", which also starts with "/" and
    // would otherwise be classed as a path.
    entry.kind = OpenFileKind::KernelObject;
  } else if (target.starts_with("/memfd:")) {
    bool deleted = false;
    entry.path = std::string(withoutDeletedMark(target, deleted));
    entry.kind = OpenFileKind::AnonymousMemory;
  } else if (target.starts_with("/")) {
    bool deleted = false;
    entry.path = std::string(withoutDeletedMark(target, deleted));
    // The mark outranks the file type, so a deleted folder or device is reported as Deleted.
    if (deleted) {
      entry.kind = OpenFileKind::Deleted;
    } else if (S_ISDIR(fileType)) {
      entry.kind = OpenFileKind::Folder;
    } else if (S_ISCHR(fileType) || S_ISBLK(fileType)) {
      entry.kind = OpenFileKind::Device;
    } else if (S_ISFIFO(fileType)) {
      entry.kind = OpenFileKind::Pipe;
    } else if (S_ISSOCK(fileType)) {
      entry.kind = OpenFileKind::Socket;
    } else if (S_ISREG(fileType) || fileType == 0) {
      // Without the type (the object could not be looked at) a path is taken for a file.
      entry.kind =
          target.starts_with("/dev/") && fileType == 0 ? OpenFileKind::Device : OpenFileKind::File;
    }
  }
  return entry;
}

std::optional<std::vector<InetSocket>> parseInetSockets(std::string_view text, bool ipv6) {
  // An empty text is a failure, whereas a header alone is a valid table with no sockets.
  if (text.empty()) return std::nullopt;
  takeLine(text);  // the header
  std::vector<InetSocket> sockets;
  while (!text.empty()) {
    std::string_view line = takeLine(text);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const std::string_view slot = takeField(line);
    const std::string_view local = takeField(line);
    const std::string_view remote = takeField(line);
    const std::string_view state = takeField(line);
    for (int skipped = 0; skipped < 5; ++skipped) takeField(line);  // queues .. timeout
    const std::string_view inode = takeField(line);
    InetSocket socket;
    const auto stateNumber = number<std::uint32_t>(state, 16);
    const auto inodeNumber = number<std::uint64_t>(inode);
    if (!slot.ends_with(":") || !stateNumber || *stateNumber > 0xff || !inodeNumber ||
        !parseEndpoint(local, ipv6, socket.localAddress, socket.localPort) ||
        !parseEndpoint(remote, ipv6, socket.remoteAddress, socket.remotePort)) {
      // One malformed line discards the whole table, unlike in parseUnixSockets.
      return std::nullopt;
    }
    socket.state = static_cast<int>(*stateNumber);
    socket.inode = *inodeNumber;
    sockets.push_back(std::move(socket));
  }
  return sockets;
}

std::string tcpStateName(int state) {
  static constexpr std::array<const char*, 12> kNames = {
      "",          "ESTABLISHED", "SYN_SENT",   "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2",
      "TIME_WAIT", "CLOSE",       "CLOSE_WAIT", "LAST_ACK", "LISTEN",    "CLOSING"};
  // Index 0 holds an empty name, so state 0 and numbers outside 1 to 11 both give an empty text.
  // The sign is tested before the cast, which would turn a negative into a huge index.
  if (state < 0 || static_cast<std::size_t>(state) >= kNames.size()) return {};
  return kNames[static_cast<std::size_t>(state)];
}

std::optional<std::vector<UnixSocket>> parseUnixSockets(std::string_view text) {
  if (text.empty()) return std::nullopt;
  takeLine(text);                                        // the header
  constexpr std::uint32_t kAcceptConnections = 0x10000;  // __SO_ACCEPTCON
  std::vector<UnixSocket> sockets;
  while (!text.empty()) {
    std::string_view line = takeLine(text);
    const std::string_view slot = takeField(line);
    const std::string_view references = takeField(line);
    const std::string_view protocol = takeField(line);
    const std::string_view flags = takeField(line);
    const std::string_view type = takeField(line);
    const std::string_view state = takeField(line);
    const std::string_view inode = takeField(line);
    const auto flagBits = number<std::uint32_t>(flags, 16);
    const auto stateNumber = number<std::uint32_t>(state, 16);
    const auto inodeNumber = number<std::uint64_t>(inode);
    // A bound name with a newline in it continues on a line of its own, which is no socket's:
    // such pieces are left out, the sockets around them kept.
    if (!slot.ends_with(":") || !number<std::uint32_t>(references, 16) ||
        !number<std::uint32_t>(protocol, 16) || !flagBits || !number<std::uint32_t>(type, 16) ||
        !stateNumber || !inodeNumber) {
      continue;
    }
    UnixSocket socket;
    socket.inode = *inodeNumber;
    socket.listening = (*flagBits & kAcceptConnections) != 0;
    socket.state = static_cast<int>(*stateNumber);
    // Only the one separating blank is dropped; further blanks belong to the path.
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    socket.path = std::string(line);
    sockets.push_back(std::move(socket));
  }
  return sockets;
}

std::vector<EnvironmentVariable> parseEnviron(std::string_view raw) {
  std::vector<EnvironmentVariable> variables;
  while (!raw.empty()) {
    const std::size_t end = raw.find('\0');
    const std::string_view entry = raw.substr(0, end);
    raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 1);
    if (entry.empty()) continue;
    // The first "=" splits the entry, so "A=b=c" is the name "A" with the value "b=c". Repeated
    // names are kept in their order.
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      variables.push_back({std::string(entry), {}});
    } else {
      variables.push_back(
          {std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))});
    }
  }
  return variables;
}

std::optional<MemoryRollup> parseSmapsRollup(std::string_view text) {
  MemoryRollup rollup;
  bool header = false;
  while (!text.empty()) {
    std::string_view line = takeLine(text);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    MemoryMapping ignored;
    // Tried before the colon rule because the header also has a colon, in its device field. Only
    // one header is accepted; a second is handled as a figure line.
    if (!header && isMappingHeader(line, ignored)) {
      header = true;  // the "start-end ---p 0 00:00 0 [rollup]" line
      continue;
    }
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!addMemoryLine(line.substr(0, colon), line.substr(colon + 1), rollup)) {
      return std::nullopt;
    }
  }
  if (!header || !rollup.resident) return std::nullopt;
  return rollup;
}

std::optional<std::uint64_t> parsePrivateMemory(std::string_view text) {
  const auto rollup = parseSmapsRollup(text);
  if (!rollup) return std::nullopt;
  // A valid rollup without private lines counts as zero, while no value means the text could not
  // be read.
  return rollup->privateBytes.value_or(0);
}

std::optional<std::vector<MemoryMapping>> parseSmapsMappings(std::string_view text) {
  std::vector<MemoryMapping> mappings;
  MemoryRollup current;
  // Stores the figures gathered so far in the latest mapping and clears them for the next one. It
  // must run before a new mapping is appended, or the figures would go to the wrong one.
  const auto finish = [&] {
    if (mappings.empty()) return;
    mappings.back().resident = current.resident.value_or(0);
    mappings.back().privateBytes = current.privateBytes.value_or(0);
    current = {};
  };
  while (!text.empty()) {
    std::string_view line = takeLine(text);
    if (line.empty()) continue;
    MemoryMapping mapping;
    const std::size_t colon = line.find(':');
    // For a header the first colon is the one in the device, so the key is like "1000-3000 r-xp 0
    // 08", which has the "-" and blanks looked for below.
    const std::string_view key = colon == std::string_view::npos ? line : line.substr(0, colon);
    // A header's first field is "start-end"; a figure's key is one word without "-".
    if (key.find('-') != std::string_view::npos || key.find(' ') != std::string_view::npos) {
      if (!isMappingHeader(line, mapping)) return std::nullopt;
      finish();
      mappings.push_back(std::move(mapping));
      continue;
    }
    if (mappings.empty() || colon == std::string_view::npos) return std::nullopt;
    if (!addMemoryLine(key, line.substr(colon + 1), current)) return std::nullopt;
  }
  // No header follows the last mapping, so its figures are stored here.
  finish();
  // Stability keeps mappings with equal resident sizes in the order of the text.
  std::stable_sort(
      mappings.begin(), mappings.end(),
      [](const MemoryMapping& a, const MemoryMapping& b) { return a.resident > b.resident; });
  return mappings;
}

std::optional<std::vector<HeldFile>> parseMappedFiles(std::string_view text) {
  std::vector<HeldFile> files;
  std::unordered_map<std::string, std::size_t> indexByPath;
  while (!text.empty()) {
    const std::string_view line = takeLine(text);
    if (line.empty()) continue;
    MemoryMapping mapping;
    if (!isMappingHeader(line, mapping)) return std::nullopt;
    if (mapping.path.empty() || mapping.path.front() != '/') continue;
    bool deleted = false;
    std::string path(withoutDeletedMark(mapping.path, deleted));
    const bool executable = mapping.permissions[2] == 'x';
    // The index is that of the element about to be appended; indexes stay valid while the vector
    // grows.
    const auto [it, inserted] = indexByPath.try_emplace(path, files.size());
    if (inserted) {
      files.push_back({executable ? HeldFileKind::Module : HeldFileKind::MappedFile, path});
    } else if (executable) {
      // A file is often mapped in several parts: "r--p" and then "r-xp" gives one entry, raised to
      // Module. A later part that is not executable does not lower it again.
      files[it->second].kind = HeldFileKind::Module;
    }
  }
  return files;
}

}  // namespace platform::linuxos
