// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the parsers of the /proc texts. The first byte picks the parser
// ('0' pid stat, '1' /proc/stat, '2' cmdline, '3' statm, '4' maps; other bytes wrap around), the
// rest is the file's text.
//
// Besides the sanitizers it checks what must hold for any input: a result stays within its
// documented bounds, and printing it back the way the kernel would and parsing that again gives
// the same result. Any text at all is a process name the stat parser has to hand back intact.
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

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

template <typename T>
std::string Number(T value, int base = 10) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  return std::string(buffer, result.ptr);
}

bool SamePidStat(const PidStat& a, const PidStat& b) {
  return a.processId == b.processId && a.name == b.name && a.state == b.state &&
         a.parentProcessId == b.parentProcessId && a.flags == b.flags &&
         a.userTicks == b.userTicks && a.systemTicks == b.systemTicks && a.priority == b.priority &&
         a.nice == b.nice && a.threadCount == b.threadCount && a.startTicks == b.startTicks &&
         a.policy == b.policy;
}

// A stat line with the fields of `stat` in their columns and zeros in the columns the parser
// does not keep; the policy column only when there is a policy.
std::string PrintPidStat(const PidStat& stat) {
  std::vector<std::string> fields(stat.policy ? 39 : 20, "0");
  fields[0] = std::string(1, stat.state);
  fields[1] = Number(stat.parentProcessId);
  fields[6] = Number(stat.flags);
  fields[11] = Number(stat.userTicks);
  fields[12] = Number(stat.systemTicks);
  fields[15] = Number(stat.priority);
  fields[16] = Number(stat.nice);
  fields[17] = Number(stat.threadCount);
  fields[19] = Number(stat.startTicks);
  if (stat.policy) fields[38] = Number(*stat.policy);
  std::string line = Number(stat.processId) + " (" + stat.name + ")";
  for (const std::string& field : fields) line += " " + field;
  return line + "\n";
}

void CheckPidStat(std::string_view text) {
  if (const auto stat = parsePidStat(text)) {
    Check(stat->processId != 0);
    Check(stat->nice >= -20 && stat->nice <= 19);
    Check(!stat->policy || *stat->policy >= 0);
    const std::int32_t base = basePriority(stat->policy.value_or(0), stat->nice);
    Check(base == 4 || base == 6 || base == 8 || base == 10 || base == 13 || base == 24);
    const auto again = parsePidStat(PrintPidStat(*stat));
    Check(again && SamePidStat(*stat, *again));
  }
  // Whatever a process calls itself, only the last ")" is the kernel's.
  PidStat named;
  named.processId = 77;
  named.name = std::string(text);
  named.state = 'S';
  named.policy = 0;
  const auto stat = parsePidStat(PrintPidStat(named));
  Check(stat && SamePidStat(*stat, named));

  if (const auto id = parseProcessId(text)) Check(*id != 0 && Number(*id) == text);
}

std::string PrintCpuLine(std::string_view label, const CpuTicks& t) {
  std::string line(label);
  for (std::uint64_t v : {t.user, t.nice, t.system, t.idle, t.iowait, t.irq, t.softirq, t.steal}) {
    line += " " + Number(v);
  }
  return line + "\n";
}

bool SameTicks(const CpuTicks& a, const CpuTicks& b) {
  return a.user == b.user && a.nice == b.nice && a.system == b.system && a.idle == b.idle &&
         a.iowait == b.iowait && a.irq == b.irq && a.softirq == b.softirq && a.steal == b.steal;
}

void CheckSystemStat(std::string_view text) {
  const auto stat = parseSystemStat(text);
  if (!stat) return;
  std::string printed = PrintCpuLine("cpu", stat->total);
  for (const ProcessorTicks& cpu : stat->cpus) {
    printed += PrintCpuLine("cpu" + Number(cpu.index), cpu.ticks);
  }
  printed += "intr 1 2 3\n";
  if (stat->bootTime) printed += "btime " + Number(*stat->bootTime) + "\n";
  const auto again = parseSystemStat(printed);
  Check(again && SameTicks(again->total, stat->total) && again->bootTime == stat->bootTime &&
        again->cpus.size() == stat->cpus.size());
  for (std::size_t i = 0; i < stat->cpus.size(); ++i) {
    Check(again->cpus[i].index == stat->cpus[i].index &&
          SameTicks(again->cpus[i].ticks, stat->cpus[i].ticks));
  }
}

void CheckCommandLine(std::string_view raw) {
  const std::string line = joinCommandLine(raw);
  Check(line.find('\0') == std::string::npos);
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  // Each NUL between arguments becomes one blank, and a quoted argument gains two quotes.
  std::size_t quoted = 0;
  for (std::string_view rest = raw; !rest.empty();) {
    const std::size_t nul = rest.find('\0');
    if (rest.substr(0, nul).find_first_of(" \t") != std::string_view::npos) ++quoted;
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  Check(line.size() == raw.size() + 2 * quoted);
  if (raw.find_first_of(std::string_view(" \t\0", 3)) == std::string_view::npos) {
    Check(line == raw);
  }
}

void CheckStatm(std::string_view text) {
  const auto pages = parseStatmResidentPages(text);
  if (!pages) return;
  Check(parseStatmResidentPages("123 " + Number(*pages) + " 0 0 0 0 0\n") == pages);
}

void CheckMaps(std::string_view text) {
  const auto files = parseMaps(text);
  if (!files) return;
  std::set<std::pair<std::string, bool>> seen;
  std::string printed;
  for (const MappedFile& file : *files) {
    Check(!file.path.empty() && file.path.front() == '/');
    Check(file.path.find('\n') == std::string::npos);
    Check(file.start <= file.end);
    Check(seen.insert({file.path, file.deleted}).second);
    const std::string printedPath = file.path + (file.deleted ? " (deleted)" : "");
    printed += Number(file.start, 16) + "-" + Number(file.end, 16) + " r-xp 0 fd:01 42   " +
               printedPath + "\n";
    const auto [path, deleted] = stripDeletedSuffix(printedPath);
    Check(path == file.path && deleted == file.deleted);
    Check(fileNamePart(file.path).find('/') == std::string_view::npos);
  }
  // Anonymous memory and pseudo entries in between change nothing.
  printed += "7ffd0000-7ffe0000 rw-p 00000000 00:00 0                          [stack]\n";
  const auto again = parseMaps(printed);
  Check(again && again->size() == files->size());
  for (std::size_t i = 0; i < files->size(); ++i) {
    const MappedFile& a = (*files)[i];
    const MappedFile& b = (*again)[i];
    Check(a.path == b.path && a.start == b.start && a.end == b.end && a.deleted == b.deleted);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (static_cast<unsigned char>(data[0] - '0') % 5) {
    case 0:
      CheckPidStat(text);
      break;
    case 1:
      CheckSystemStat(text);
      break;
    case 2:
      CheckCommandLine(text);
      break;
    case 3:
      CheckStatm(text);
      break;
    default:
      CheckMaps(text);
      break;
  }
  return 0;
}
