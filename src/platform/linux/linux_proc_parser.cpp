// SPDX-License-Identifier: MIT
#include "platform/linux/linux_proc_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <system_error>
#include <type_traits>
#include <unordered_map>

namespace platform::linuxos {
namespace {

// Scheduling policies as the kernel numbers them (SCHED_DEADLINE is missing from glibc's
// <sched.h>, so all of them are spelled out here).
constexpr std::int32_t kSchedFifo = 1;
constexpr std::int32_t kSchedRoundRobin = 2;
constexpr std::int32_t kSchedIdle = 5;
constexpr std::int32_t kSchedDeadline = 6;

constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Splits at runs of blanks, tabs and newlines.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && isSeparator(text[pos])) ++pos;
    const std::size_t begin = pos;
    while (pos < text.size() && !isSeparator(text[pos])) ++pos;
    if (pos > begin) fields.push_back(text.substr(begin, pos - begin));
  }
  return fields;
}

// The whole field must be the number: from_chars alone would accept "12abc" as 12.
template <typename T>
std::optional<T> parseNumber(std::string_view field, int base = 10) {
  if (field.empty()) return std::nullopt;
  if constexpr (std::is_unsigned_v<T>) {
    if (field.front() == '-') return std::nullopt;  // from_chars rejects it too; be explicit
  }
  T value{};
  const char* const end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value, base);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::int32_t> parseInt32(std::string_view field) {
  const auto value = parseNumber<std::int64_t>(field);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

// A field of the stat line that the tool does not use still has to be a number: a line whose
// fields are not all numbers was not written by the kernel.
bool isIntegerField(std::string_view field) {
  if (!field.empty() && field.front() == '-') field.remove_prefix(1);
  if (field.empty()) return false;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<CpuTicks> parseCpuTicks(const std::vector<std::string_view>& fields) {
  // fields[0] is the "cpu"/"cpuN" label. Kernels before 2.6 printed only four columns.
  if (fields.size() < 5) return std::nullopt;
  std::vector<std::uint64_t> values;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const auto value = parseNumber<std::uint64_t>(fields[i]);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  values.resize(std::max<std::size_t>(values.size(), 8), 0);
  CpuTicks ticks;
  ticks.user = values[0];
  ticks.nice = values[1];
  ticks.system = values[2];
  ticks.idle = values[3];
  ticks.iowait = values[4];
  ticks.irq = values[5];
  ticks.softirq = values[6];
  ticks.steal = values[7];
  return ticks;
}

struct MapsLine {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string_view path;  // empty for anonymous mappings
  bool executable = false;
};

bool isPermissions(std::string_view field) {
  if (field.size() != 4) return false;
  for (char c : field) {
    if (c != 'r' && c != 'w' && c != 'x' && c != 's' && c != 'p' && c != '-') return false;
  }
  return true;
}

bool isDevice(std::string_view field) {
  const std::size_t colon = field.find(':');
  return colon != std::string_view::npos &&
         parseNumber<std::uint32_t>(field.substr(0, colon), 16) &&
         parseNumber<std::uint32_t>(field.substr(colon + 1), 16);
}

// Takes the next blank-delimited field off the front of `line`.
std::string_view takeField(std::string_view& line) {
  std::size_t begin = 0;
  while (begin < line.size() && line[begin] == ' ') ++begin;
  std::size_t end = begin;
  while (end < line.size() && line[end] != ' ') ++end;
  const std::string_view field = line.substr(begin, end - begin);
  line.remove_prefix(end);
  return field;
}

// "start-end perms offset dev inode   path": the path is the rest of the line after the
// padding, so blanks inside it (and at its end) are its own.
std::optional<MapsLine> parseMapsLine(std::string_view line) {
  const std::string_view range = takeField(line);
  const std::string_view perms = takeField(line);
  const std::string_view offset = takeField(line);
  const std::string_view device = takeField(line);
  const std::string_view inode = takeField(line);
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  MapsLine parsed;
  const auto start = parseNumber<std::uint64_t>(range.substr(0, dash), 16);
  const auto end = parseNumber<std::uint64_t>(range.substr(dash + 1), 16);
  if (!start || !end || *start > *end || !isPermissions(perms) ||
      !parseNumber<std::uint64_t>(offset, 16) || !isDevice(device) ||
      !parseNumber<std::uint64_t>(inode)) {
    return std::nullopt;
  }
  parsed.start = *start;
  parsed.end = *end;
  parsed.executable = perms[2] == 'x';
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  parsed.path = line;
  return parsed;
}

}  // namespace

std::optional<PidStat> parsePidStat(std::string_view text) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  if (open < 2 || text[open - 1] != ' ') return std::nullopt;
  const auto processId = parseProcessId(text.substr(0, open - 1));
  if (!processId) return std::nullopt;
  const std::string_view rest = text.substr(close + 1);
  if (rest.empty() || rest.front() != ' ') return std::nullopt;

  // Field numbers of proc(5) minus 3: fields[0] is the state (field 3). Every process's line is
  // parsed on every pass, so the fields up to the policy are cut without allocating.
  constexpr std::size_t kStartTimeIndex = 19;
  constexpr std::size_t kResidentIndex = 21;
  constexpr std::size_t kStartCodeIndex = 23;
  constexpr std::size_t kPolicyIndex = 38;
  std::array<std::string_view, kPolicyIndex + 1> fields;
  std::size_t fieldCount = 0;
  for (std::size_t pos = 0; pos < rest.size() && fieldCount < fields.size();) {
    while (pos < rest.size() && isSeparator(rest[pos])) ++pos;
    const std::size_t begin = pos;
    while (pos < rest.size() && !isSeparator(rest[pos])) ++pos;
    if (pos > begin) fields[fieldCount++] = rest.substr(begin, pos - begin);
  }
  if (fieldCount <= kStartTimeIndex || fields[0].size() != 1) return std::nullopt;
  for (std::size_t i = 1; i <= kStartTimeIndex; ++i) {
    if (!isIntegerField(fields[i])) return std::nullopt;
  }

  PidStat stat;
  stat.processId = *processId;
  stat.name = std::string(text.substr(open + 1, close - open - 1));
  stat.state = fields[0][0];
  const auto parentProcessId = parseNumber<std::uint32_t>(fields[1]);
  const auto flags = parseNumber<std::uint32_t>(fields[6]);
  const auto userTicks = parseNumber<std::uint64_t>(fields[11]);
  const auto systemTicks = parseNumber<std::uint64_t>(fields[12]);
  const auto priority = parseInt32(fields[15]);
  const auto nice = parseInt32(fields[16]);
  const auto threadCount = parseNumber<std::uint32_t>(fields[17]);
  const auto startTicks = parseNumber<std::uint64_t>(fields[kStartTimeIndex]);
  if (!parentProcessId || !flags || !userTicks || !systemTicks || !priority || !nice ||
      *nice < -20 || *nice > 19 || !threadCount || !startTicks) {
    return std::nullopt;
  }
  stat.parentProcessId = *parentProcessId;
  stat.flags = *flags;
  stat.userTicks = *userTicks;
  stat.systemTicks = *systemTicks;
  stat.priority = *priority;
  stat.nice = *nice;
  stat.threadCount = *threadCount;
  stat.startTicks = *startTicks;
  if (fieldCount > kResidentIndex) {
    stat.residentPages = parseNumber<std::uint64_t>(fields[kResidentIndex]);
    if (!stat.residentPages) return std::nullopt;
  }
  if (fieldCount > kStartCodeIndex + 2) {
    std::array<std::uint64_t, 3> layout{};
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const auto value = parseNumber<std::uint64_t>(fields[kStartCodeIndex + i]);
      if (!value) return std::nullopt;
      layout[i] = *value;
    }
    stat.codeLayout = layout;
  }
  if (fieldCount > kPolicyIndex) {
    stat.policy = parseInt32(fields[kPolicyIndex]);
    if (!stat.policy || *stat.policy < 0) return std::nullopt;
  }
  return stat;
}

std::uint64_t CpuTicks::allTicks() const {
  return user + nice + system + idle + iowait + irq + softirq + steal;
}

std::uint64_t CpuTicks::idleTicks() const { return idle + iowait; }

std::optional<SystemStat> parseSystemStat(std::string_view text) {
  SystemStat stat;
  bool haveTotal = false;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.rfind("cpu", 0) != 0 && line.rfind("btime", 0) != 0) continue;

    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.empty()) return std::nullopt;
    const std::string_view label = fields[0];
    if (label == "btime") {
      if (fields.size() != 2 || stat.bootTime) return std::nullopt;
      stat.bootTime = parseNumber<std::uint64_t>(fields[1]);
      if (!stat.bootTime) return std::nullopt;
    } else if (label == "cpu") {
      const auto ticks = parseCpuTicks(fields);
      if (!ticks || haveTotal) return std::nullopt;
      stat.total = *ticks;
      haveTotal = true;
    } else if (label.rfind("cpu", 0) == 0) {
      const auto index = parseNumber<std::uint32_t>(label.substr(3));
      const auto ticks = parseCpuTicks(fields);
      if (!index || !ticks) return std::nullopt;
      stat.cpus.push_back({*index, *ticks});
    }
  }
  if (!haveTotal) return std::nullopt;
  return stat;
}

std::string joinCommandLine(std::string_view raw) {
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  std::string line;
  line.reserve(raw.size() + 8);
  if (raw.empty()) return line;
  bool first = true;
  while (true) {
    const std::size_t nul = raw.find('\0');
    const std::string_view argument = raw.substr(0, nul);
    if (!first) line += ' ';
    first = false;
    if (argument.find_first_of(" \t") != std::string_view::npos) {
      line += '"';
      line += argument;
      line += '"';
    } else {
      line += argument;
    }
    if (nul == std::string_view::npos) break;
    raw.remove_prefix(nul + 1);
  }
  return line;
}

std::string commandLineTitle(std::string_view raw) {
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  if (raw.find('\0') != std::string_view::npos) return {};
  if (raw.find(' ') == std::string_view::npos) return {};
  return std::string(raw);
}

std::string_view wholeUtf8Prefix(std::string_view text) {
  // Looks at the last sequence only: at most three continuation bytes follow a lead byte.
  std::size_t lead = text.size();
  for (std::size_t back = 0; back < 4 && lead > 0; ++back) {
    --lead;
    const auto byte = static_cast<unsigned char>(text[lead]);
    if ((byte & 0xC0) != 0x80) {
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return text.size() - lead < length ? text.substr(0, lead) : text;
    }
  }
  return text;  // no lead byte near the end: not UTF-8 there, nothing was cut
}

std::string fallbackProcessName(std::string_view cmdline, std::string_view comm,
                                std::uint32_t processId) {
  const std::size_t end = cmdline.find('\0');
  if (end != std::string_view::npos && commandLineTitle(cmdline).empty()) {
    std::string_view program = cmdline.substr(0, end);
    if (program.starts_with('-')) program.remove_prefix(1);
    const bool control = std::any_of(program.begin(), program.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    const std::string_view name = fileNamePart(program);
    if (!control && !name.empty()) return std::string(name);
  }
  const std::string_view whole = wholeUtf8Prefix(comm);
  if (!whole.empty()) return std::string(whole);
  return std::to_string(processId);
}

std::optional<std::uint64_t> parseStatmResidentPages(std::string_view text) {
  const std::vector<std::string_view> fields = splitFields(text);
  if (fields.size() < 2) return std::nullopt;
  for (std::string_view field : fields) {
    if (!parseNumber<std::uint64_t>(field)) return std::nullopt;
  }
  return parseNumber<std::uint64_t>(fields[1]);
}

std::optional<std::uint64_t> parseSchedstatRunNanoseconds(std::string_view text) {
  // Read for every process on every pass: parsed in place. The kernel prints three decimal
  // figures, blank-separated, and a newline; anything else (a text cut off, another layout) is
  // refused.
  std::uint64_t figures[3] = {0, 0, 0};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    if (at == end || *at < '0' || *at > '9') return std::nullopt;
    const auto [next, error] = std::from_chars(at, end, figures[i]);
    if (error != std::errc() || next == end) return std::nullopt;
    if (*next != (i < 2 ? ' ' : '\n')) return std::nullopt;
    at = next + 1;
  }
  if (at != end) return std::nullopt;
  return figures[0];
}

std::optional<std::vector<MappedFile>> parseMaps(std::string_view text) {
  std::vector<MappedFile> files;
  std::vector<bool> executable;  // per file: whether any of its mappings may run
  // Keyed by the path as the kernel printed it, suffix included, so that a deleted library and
  // its replacement stay two modules.
  std::unordered_map<std::string_view, std::size_t> indexByPath;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    const auto mapping = parseMapsLine(line);
    if (!mapping) return std::nullopt;
    // Files are the entries with an absolute path; the rest are anonymous memory or the
    // kernel's pseudo entries in brackets.
    if (mapping->path.empty() || mapping->path.front() != '/') continue;
    const auto [it, inserted] = indexByPath.try_emplace(mapping->path, files.size());
    if (inserted) {
      const auto [path, deleted] = stripDeletedSuffix(mapping->path);
      files.push_back({std::string(path), mapping->start, mapping->end, deleted});
      executable.push_back(mapping->executable);
    } else {
      MappedFile& file = files[it->second];
      file.start = std::min(file.start, mapping->start);
      file.end = std::max(file.end, mapping->end);
      if (mapping->executable) executable[it->second] = true;
    }
  }
  // Code is what is mapped to run: data files, fonts, locale files and caches are mapped only
  // to be read. Memory that merely has a name (memfd, System V and POSIX shared memory, device
  // memory) is no file of code either, even where it may run (a JIT's double mapping).
  static constexpr std::array<std::string_view, 3> kNotFiles = {"/memfd:", "/SYSV", "/dev/"};
  std::vector<MappedFile> code;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view path = files[i].path;
    if (!executable[i] || std::any_of(kNotFiles.begin(), kNotFiles.end(),
                                      [&](auto prefix) { return path.starts_with(prefix); })) {
      continue;
    }
    code.push_back(std::move(files[i]));
  }
  std::stable_sort(code.begin(), code.end(),
                   [](const MappedFile& a, const MappedFile& b) { return a.start < b.start; });
  return code;
}

bool isSystemServiceCgroup(std::string_view text) {
  constexpr std::string_view kSlice = "/system.slice/";
  constexpr std::string_view kService = ".service";
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // "hierarchy-id:controllers:path"; the path may itself hold colons.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool systemd = (id == "0" && controllers.empty()) || controllers == "name=systemd";
    std::string_view path = line.substr(second + 1);
    if (!systemd || !path.starts_with(kSlice)) continue;
    path.remove_prefix(kSlice.size());
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      if (part.size() > kService.size() && part.ends_with(kService)) return true;
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
  }
  return false;
}

std::pair<std::string_view, bool> stripDeletedSuffix(std::string_view path) {
  constexpr std::string_view kSuffix = " (deleted)";
  if (path.size() > kSuffix.size() && path.substr(path.size() - kSuffix.size()) == kSuffix) {
    return {path.substr(0, path.size() - kSuffix.size()), true};
  }
  return {path, false};
}

std::string_view fileNamePart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::uint32_t> parseProcessId(std::string_view name) {
  if (name.empty() || name.front() == '0') return std::nullopt;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return parseNumber<std::uint32_t>(name);
}

std::int32_t basePriority(std::int32_t policy, std::int32_t nice) {
  // Deadline tasks run ahead of every real-time task, so they rank as real time too.
  if (policy == kSchedFifo || policy == kSchedRoundRobin || policy == kSchedDeadline) return 24;
  if (policy == kSchedIdle) return 4;
  if (nice <= -10) return 13;
  if (nice < 0) return 10;
  if (nice == 0) return 8;
  if (nice < 10) return 6;
  return 4;
}

std::uint64_t ticksToFileTimeUnits(std::uint64_t ticks, std::uint64_t ticksPerSecond) {
  if (ticksPerSecond == 0) return 0;
  // Whole seconds and the remainder apart, so that the product stays in range at any tick rate.
  return ticks / ticksPerSecond * kFileTimeUnitsPerSecond +
         ticks % ticksPerSecond * kFileTimeUnitsPerSecond / ticksPerSecond;
}

std::uint64_t startFileTime(std::uint64_t bootSeconds, std::uint64_t startTicks,
                            std::uint64_t ticksPerSecond) {
  return kUnixEpochFileTime + bootSeconds * kFileTimeUnitsPerSecond +
         ticksToFileTimeUnits(startTicks, ticksPerSecond);
}

}  // namespace platform::linuxos
