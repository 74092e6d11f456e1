// SPDX-License-Identifier: MIT
#include "platform/linux/linux_system_load.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/linux_proc_parser.h"

namespace platform::linuxos {
namespace {

// Turns the kernel's text files under the proc root into processor, memory, swap, disk and network
// figures. Each query reads its file afresh into a string, cuts it into lines and words as views
// of that string, and hands back values, so no view outlives the text. Nothing is cached between
// calls: the counters are running totals, and a rate needs two samples taken by the caller. Sums
// stop at the largest 64-bit value, and a file without usable data gives an empty result instead
// of zeros.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;

// The "intr" line of a machine with many processors and interrupt sources runs to hundreds of
// kilobytes; anything beyond this is not the kernel's file.
constexpr std::size_t kReadLimit = 4 * 1024 * 1024;

// /proc files report a size of 0, so the only way to know their length is to read until read()
// returns 0. Nothing when the file cannot be read or is longer than `kReadLimit`.
std::optional<std::string> readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16 * 1024];
  bool ok = true;
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any data arrives; that is no failure, so the same
    // read is tried again.
    if (got < 0 && errno == EINTR) continue;
    // The size is checked before appending, so `text` never grows past the limit; a file of
    // exactly `kReadLimit` bytes still passes.
    if (got <= 0 || text.size() + static_cast<std::size_t>(got) > kReadLimit) {
      // Only a read of 0 bytes is a proper end. An error or too much text leaves `ok` false, so a
      // partial text is never returned.
      ok = got == 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return text;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  // Comparing with the room left avoids a sum that has already wrapped: with a = kMax - 5 and b =
  // 10 the room is 5, so the result is kMax.
  return b > kMax - a ? kMax : a + b;
}

std::uint64_t saturatingToFileTimeUnits(std::uint64_t ticks, std::uint64_t ticksPerSecond) {
  // Whole seconds are compared with the most that fit in 64 bits, 1844674407370, before anything
  // is multiplied. The zero test comes first because it guards the division.
  if (ticksPerSecond != 0 && ticks / ticksPerSecond >= kMax / kFileTimeUnitsPerSecond) return kMax;
  return ticksToFileTimeUnits(ticks, ticksPerSecond);
}

ProcessorTimes toProcessorTimes(const CpuTicks& ticks, std::uint64_t ticksPerSecond) {
  // Both parts of idle are also terms of the total below, which keeps idle at or under total even
  // when a sum saturates. With user 50, system 20, idle 100, iowait 30 and the rest 0, idle is 130
  // and total 200.
  const std::uint64_t idle = saturatingAdd(ticks.idle, ticks.iowait);
  std::uint64_t total = 0;
  for (const std::uint64_t part : {ticks.user, ticks.nice, ticks.system, ticks.idle, ticks.iowait,
                                   ticks.irq, ticks.softirq, ticks.steal}) {
    total = saturatingAdd(total, part);
  }
  return {saturatingToFileTimeUnits(idle, ticksPerSecond),
          saturatingToFileTimeUnits(total, ticksPerSecond)};
}

// The parser refuses the whole file for one malformed processor line; what is left to tell
// apart is a file that lists no processors from one whose counters cannot be read.
bool hasProcessorLine(std::string_view text) {
  while (!text.empty()) {
    // Searching backwards from position 0 can match only at the start of the line, so "cpu"
    // further along does not count.
    if (text.rfind("cpu", 0) == 0) return true;
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return false;
}

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The value part of a meminfo line ("   16318480 kB") in bytes. A line cut short loses its
// unit first, so a value without one is not trusted.
std::optional<std::uint64_t> kilobytesAsBytes(std::string_view value) {
  value = trimBlanks(value);
  constexpr std::string_view kUnit = "kB";
  // The size test comes first so that the subtraction cannot wrap; it also refuses a bare "kB",
  // which has no number.
  if (value.size() <= kUnit.size() || value.substr(value.size() - kUnit.size()) != kUnit) {
    return std::nullopt;
  }
  // The second trim removes the blank between number and unit: "   16318480 kB" becomes "16318480"
  // and finally 16710123520 bytes.
  value = trimBlanks(value.substr(0, value.size() - kUnit.size()));
  if (value.empty() ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t kilobytes = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), kilobytes);
  // A number too large for 64 bits is refused here, while one that fits but overflows when
  // multiplied by 1024 becomes kMax on the next line.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return kilobytes > kMax / 1024 ? kMax : kilobytes * 1024;
}

struct MeminfoFields {
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> available;
  std::optional<std::uint64_t> free;
  std::optional<std::uint64_t> buffers;
  std::optional<std::uint64_t> cached;
  std::optional<std::uint64_t> swapTotal;
  std::optional<std::uint64_t> swapFree;

  // Names must match whole, so "SwapCached" does not land in `cached`. The pointer refers into
  // this object and is valid only as long as it is; null means a line nobody needs.
  std::optional<std::uint64_t>* slot(std::string_view name) {
    if (name == "SwapTotal") return &swapTotal;
    if (name == "SwapFree") return &swapFree;
    if (name == "MemTotal") return &total;
    if (name == "MemAvailable") return &available;
    if (name == "MemFree") return &free;
    if (name == "Buffers") return &buffers;
    if (name == "Cached") return &cached;
    return nullptr;
  }
};

MeminfoFields readMeminfoFields(std::string_view text) {
  MeminfoFields fields;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::optional<std::uint64_t>* slot = fields.slot(line.substr(0, colon));
    // The first readable value of a name wins. A line whose value was refused leaves the slot
    // empty, so a later line of the same name can still fill it.
    if (slot != nullptr && !*slot) *slot = kilobytesAsBytes(line.substr(colon + 1));
  }
  return fields;
}

std::optional<MemoryStatus> parseMeminfo(std::string_view text) {
  const MeminfoFields fields = readMeminfoFields(text);
  if (!fields.total) return std::nullopt;
  std::optional<std::uint64_t> available = fields.available;
  // MemFree is required for the estimate, while missing Buffers or Cached count as 0: free 100 and
  // cached 300 without buffers give 400. A MemAvailable line that could not be read takes this
  // path too.
  if (!available && fields.free) {
    available = saturatingAdd(saturatingAdd(*fields.free, fields.buffers.value_or(0)),
                              fields.cached.value_or(0));
  }
  if (!available) return std::nullopt;
  return MemoryStatus{*fields.total, std::min(*available, *fields.total)};
}

// The blank-separated words of a line.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  while (true) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    // Tested after the blanks are skipped, so trailing blanks add no empty word.
    if (line.empty()) break;
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end])) ++end;
    result.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return result;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12a" stops at the "a" and is refused, as are an empty text and
  // a number beyond 64 bits.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
  // Empty lines in between are visited too, but a final newline starts no further line: "a\n\nb\n"
  // visits "a", "" and "b".
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    visit(text.substr(0, newline));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
}

// A whole physical disk: its folder under block has the link to the device it is on; a
// partition has no folder there, a device-mapper, loop, RAM or md device no such link.
bool isPhysicalDisk(const std::string& sysRoot, std::string_view name) {
  // The name becomes one step of a path, so anything that would lead to another folder is refused:
  // "." would test the block folder itself.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return false;
  }
  const std::string path = sysRoot + "/block/" + std::string(name) + "/device";
  return ::access(path.c_str(), F_OK) == 0;
}

std::uint64_t clockTicksPerSecond() {
  const long value = ::sysconf(_SC_CLK_TCK);
  // `sysconf` reports failure as -1, which would turn into a huge rate when cast.
  return value > 0 ? static_cast<std::uint64_t>(value) : 100;
}

}  // namespace

LinuxSystemLoad::LinuxSystemLoad(std::string procRoot)
    : LinuxSystemLoad(std::move(procRoot), clockTicksPerSecond()) {}

LinuxSystemLoad::LinuxSystemLoad(std::string procRoot, std::uint64_t ticksPerSecond,
                                 std::string sysRoot)
    : root_(std::move(procRoot)), ticksPerSecond_(ticksPerSecond), sysRoot_(std::move(sysRoot)) {}

ProcessorSample LinuxSystemLoad::sampleProcessors() {
  ProcessorSample sample;
  const std::optional<std::string> text = readWholeFile(root_ + "/stat");
  if (!text) return sample;
  const std::optional<SystemStat> stat = parseSystemStat(*text);
  if (!stat) {
    // The text was read but not understood; this flag tells the caller which of the two cases it
    // is.
    sample.processorObjectFound = hasProcessorLine(*text);
    return sample;
  }
  sample.processorObjectFound = true;
  sample.idleCounterFound = true;
  sample.machine = toProcessorTimes(stat->total, ticksPerSecond_);
  sample.processors.reserve(stat->cpus.size());
  for (const ProcessorTicks& cpu : stat->cpus) {
    sample.processors.push_back(toProcessorTimes(cpu.ticks, ticksPerSecond_));
  }
  return sample;
}

std::optional<MemoryStatus> LinuxSystemLoad::memoryStatus() {
  const std::optional<std::string> text = readWholeFile(root_ + "/meminfo");
  if (!text) return std::nullopt;
  return parseMeminfo(*text);
}

std::optional<SwapStatus> LinuxSystemLoad::swapStatus() {
  // A separate read from the one in `memoryStatus`, so the two results may describe slightly
  // different moments.
  const std::optional<std::string> text = readWholeFile(root_ + "/meminfo");
  if (!text) return std::nullopt;
  const MeminfoFields fields = readMeminfoFields(*text);
  if (!fields.swapTotal || !fields.swapFree) return std::nullopt;
  // Free swap is capped at the total, so used swap, total minus free, cannot wrap below 0.
  return SwapStatus{*fields.swapTotal, std::min(*fields.swapFree, *fields.swapTotal)};
}

std::optional<TransferCounters> LinuxSystemLoad::diskTransfers() {
  const std::optional<std::string> text = readWholeFile(root_ + "/diskstats");
  if (!text) return std::nullopt;
  // major minor name reads merged sectors-read ms writes merged sectors-written ...
  constexpr std::uint64_t kSectorBytes = 512;
  TransferCounters counters;
  bool found = false;
  forEachLine(*text, [&](std::string_view line) {
    const auto fields = words(line);
    // The highest column used is index 9, hence ten words. The count is tested first because
    // `fields[2]` must exist before the disk is looked up.
    if (fields.size() < 10 || !isPhysicalDisk(sysRoot_, fields[2])) return;
    const auto read = decimal(fields[5]);
    const auto written = decimal(fields[9]);
    // A line counts with both directions or not at all. "8 0 sda 1000 50 80000 300 400 20 16000"
    // adds 80000 * 512 = 40960000 bytes in and 16000 * 512 = 8192000 out.
    if (!read || !written) return;
    found = true;
    counters.in = saturatingAdd(counters.in, *read > kMax / kSectorBytes ? kMax : *read * kSectorBytes);
    counters.out =
        saturatingAdd(counters.out, *written > kMax / kSectorBytes ? kMax : *written * kSectorBytes);
  });
  // `found` separates a machine without a usable disk line from disks that have transferred
  // nothing yet, which gives zeros.
  if (!found) return std::nullopt;
  return counters;
}

std::optional<TransferCounters> LinuxSystemLoad::networkTransfers() {
  const std::optional<std::string> text = readWholeFile(root_ + "/net/dev");
  if (!text) return std::nullopt;
  // "  eth0: rx-bytes packets errs drop fifo frame compressed multicast tx-bytes ..."; the two
  // heading lines have no colon before their first word ends.
  TransferCounters counters;
  bool found = false;
  forEachLine(*text, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = trimBlanks(line.substr(0, colon));
    if (name.empty() || name == "lo" || name.find('|') != std::string_view::npos) return;
    // Splitting starts after the colon, so a number that follows it without a blank is still the
    // first word. "eth0: 5000 40 0 0 0 0 0 0 3000" gives 5000 received and 3000 sent.
    const auto fields = words(line.substr(colon + 1));
    if (fields.size() < 9) return;
    const auto received = decimal(fields[0]);
    const auto sent = decimal(fields[8]);
    if (!received || !sent) return;
    found = true;
    counters.in = saturatingAdd(counters.in, *received);
    counters.out = saturatingAdd(counters.out, *sent);
  });
  if (!found) return std::nullopt;
  return counters;
}

}  // namespace platform::linuxos
