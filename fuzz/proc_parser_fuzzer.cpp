// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the parsers of the /proc texts. The first byte picks the parser
// ('0' pid stat, '1' /proc/stat, '2' cmdline, '3' statm, '4' maps; other bytes wrap around), the
// rest is the file's text.
//
// Besides the sanitizers it checks what must hold for any input: a result stays within its
// documented bounds, and printing it back the way the kernel would and parsing that again gives
// the same result. Any text at all is a process name the stat parser has to hand back intact.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/linux_proc_parser.h"

namespace {

using namespace platform::linuxos;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

template <typename T>
std::string number(T value, int base = 10) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  return std::string(buffer, result.ptr);
}

bool samePidStat(const PidStat& a, const PidStat& b) {
  return a.processId == b.processId && a.name == b.name && a.state == b.state &&
         a.parentProcessId == b.parentProcessId && a.flags == b.flags &&
         a.userTicks == b.userTicks && a.systemTicks == b.systemTicks && a.priority == b.priority &&
         a.nice == b.nice && a.threadCount == b.threadCount && a.startTicks == b.startTicks &&
         a.policy == b.policy;
}

// A stat line with the fields of `stat` in their columns and zeros in the columns the parser
// does not keep; the policy column only when there is a policy.
std::string printPidStat(const PidStat& stat) {
  std::vector<std::string> fields(stat.policy ? 39 : 20, "0");
  fields[0] = std::string(1, stat.state);
  fields[1] = number(stat.parentProcessId);
  fields[6] = number(stat.flags);
  fields[11] = number(stat.userTicks);
  fields[12] = number(stat.systemTicks);
  fields[15] = number(stat.priority);
  fields[16] = number(stat.nice);
  fields[17] = number(stat.threadCount);
  fields[19] = number(stat.startTicks);
  if (stat.policy) fields[38] = number(*stat.policy);
  std::string line = number(stat.processId) + " (" + stat.name + ")";
  for (const std::string& field : fields) line += " " + field;
  return line + "\n";
}

void checkPidStat(std::string_view text) {
  if (const auto stat = parsePidStat(text)) {
    check(stat->processId != 0);
    check(stat->nice >= -20 && stat->nice <= 19);
    check(!stat->policy || *stat->policy >= 0);
    const std::int32_t base = basePriority(stat->policy.value_or(0), stat->nice);
    check(base == 4 || base == 6 || base == 8 || base == 10 || base == 13 || base == 24);
    const auto again = parsePidStat(printPidStat(*stat));
    check(again && samePidStat(*stat, *again));
  }
  // Whatever a process calls itself, only the last ")" is the kernel's.
  PidStat named;
  named.processId = 77;
  named.name = std::string(text);
  named.state = 'S';
  named.policy = 0;
  const auto stat = parsePidStat(printPidStat(named));
  check(stat && samePidStat(*stat, named));

  if (const auto id = parseProcessId(text)) check(*id != 0 && number(*id) == text);
}

std::string printCpuLine(std::string_view label, const CpuTicks& t) {
  std::string line(label);
  for (std::uint64_t v : {t.user, t.nice, t.system, t.idle, t.iowait, t.irq, t.softirq, t.steal}) {
    line += " " + number(v);
  }
  return line + "\n";
}

bool sameTicks(const CpuTicks& a, const CpuTicks& b) {
  return a.user == b.user && a.nice == b.nice && a.system == b.system && a.idle == b.idle &&
         a.iowait == b.iowait && a.irq == b.irq && a.softirq == b.softirq && a.steal == b.steal;
}

void checkSystemStat(std::string_view text) {
  const auto stat = parseSystemStat(text);
  if (!stat) return;
  std::string printed = printCpuLine("cpu", stat->total);
  for (const ProcessorTicks& cpu : stat->cpus) {
    printed += printCpuLine("cpu" + number(cpu.index), cpu.ticks);
  }
  printed += "intr 1 2 3\n";
  if (stat->bootTime) printed += "btime " + number(*stat->bootTime) + "\n";
  const auto again = parseSystemStat(printed);
  check(again && sameTicks(again->total, stat->total) && again->bootTime == stat->bootTime &&
        again->cpus.size() == stat->cpus.size());
  for (std::size_t i = 0; i < stat->cpus.size(); ++i) {
    check(again->cpus[i].index == stat->cpus[i].index &&
          sameTicks(again->cpus[i].ticks, stat->cpus[i].ticks));
  }
}

void checkCommandLine(std::string_view raw) {
  const std::string line = joinCommandLine(raw);
  check(line.find('\0') == std::string::npos);
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  // Each NUL between arguments becomes one blank, and a quoted argument gains two quotes.
  std::size_t quoted = 0;
  for (std::string_view rest = raw; !rest.empty();) {
    const std::size_t nul = rest.find('\0');
    if (rest.substr(0, nul).find_first_of(" \t") != std::string_view::npos) ++quoted;
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  check(line.size() == raw.size() + 2 * quoted);
  if (raw.find_first_of(std::string_view(" \t\0", 3)) == std::string_view::npos) {
    check(line == raw);
  }
  // A title is the whole command line; anything else names its program.
  const std::string title = commandLineTitle(raw);
  check(title.empty() || (title == raw && title.find('\0') == std::string::npos));
  // Whatever the command line and the kernel's name, a process has a name, and no NUL in it.
  const std::string_view comm = raw.substr(0, std::min(raw.find('\0'), std::size_t{15}));
  const std::string name = fallbackProcessName(raw, comm, 7);
  check(!name.empty() && name.find('\0') == std::string::npos);
}

void checkStatm(std::string_view text) {
  const auto pages = parseStatmResidentPages(text);
  if (!pages) return;
  check(parseStatmResidentPages("123 " + number(*pages) + " 0 0 0 0 0\n") == pages);
}

void checkMaps(std::string_view text) {
  const auto files = parseMaps(text);
  if (!files) return;
  std::set<std::pair<std::string, bool>> seen;
  std::string printed;
  for (const MappedFile& file : *files) {
    check(!file.path.empty() && file.path.front() == '/');
    check(file.path.find('\n') == std::string::npos);
    check(file.start <= file.end);
    check(seen.insert({file.path, file.deleted}).second);
    const std::string printedPath = file.path + (file.deleted ? " (deleted)" : "");
    printed += number(file.start, 16) + "-" + number(file.end, 16) + " r-xp 0 fd:01 42   " +
               printedPath + "\n";
    const auto [path, deleted] = stripDeletedSuffix(printedPath);
    check(path == file.path && deleted == file.deleted);
    check(fileNamePart(file.path).find('/') == std::string_view::npos);
  }
  // Anonymous memory and pseudo entries in between change nothing.
  printed += "7ffd0000-7ffe0000 rw-p 00000000 00:00 0                          [stack]\n";
  const auto again = parseMaps(printed);
  check(again && again->size() == files->size());
  for (std::size_t i = 0; i < files->size(); ++i) {
    const MappedFile& a = (*files)[i];
    const MappedFile& b = (*again)[i];
    check(a.path == b.path && a.start == b.start && a.end == b.end && a.deleted == b.deleted);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (static_cast<unsigned char>(data[0] - '0') % 5) {
    case 0:
      checkPidStat(text);
      break;
    case 1:
      checkSystemStat(text);
      break;
    case 2:
      checkCommandLine(text);
      break;
    case 3:
      checkStatm(text);
      break;
    default:
      checkMaps(text);
      break;
  }
  return 0;
}
