// SPDX-License-Identifier: MIT
#include "exporter/metrics_exposition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace exporter {

namespace {

// The length of the UTF-8 sequence at `text[i]`, 0 when it is not a well-formed one (overlong
// forms, surrogates and values past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  // Bytes go through unsigned char because plain char may be signed, and a byte such as 0xC3 would
  // then compare as negative and pass the ASCII test below. The caller guarantees that `i` lies
  // inside `text`.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t value = 0;
  // A lead of 0xC0 or 0xC1 could only spell values below 0x80, so two-byte forms start at 0xC2.
  // Stray continuation bytes (0x80 to 0xBF) and leads from 0xF5 up match no branch and return 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before the loop reads its
  // continuation bytes.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (byte(i + k) & 0x3Fu);
  }
  // Two-byte overlong forms were already excluded by the lead byte, so only the longer ones are
  // tested. E0 80 80 gives 0, which is below 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80
  // 80 gives 0x110000, past the last code point.
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// The text format spells the special values NaN, +Inf and -Inf. For the rest, std::to_chars gives
// the shortest digits that read back as the same double and ignores the locale, so the decimal
// sign stays a point. Those digits always fit in 64 characters, hence no check of the error code.
std::string number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Kept apart from the double overload so that integers above 2^53 stay exact. Another integer type
// would convert equally well to either overload and make the call ambiguous, which is why callers
// widen to std::uint64_t first.
std::string number(std::uint64_t value) { return std::to_string(value); }

// The code point of the well-formed UTF-8 sequence of `length` bytes at `text[i]`.
std::uint32_t codePoint(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (length == 1) return byte(i);
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. Nothing is validated here, so `length` must come from utf8SequenceLength and
  // not be 0.
  std::uint32_t value = byte(i) & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(i + k) & 0x3Fu);
  return value;
}

// These characters are invisible and change the direction in which neighbouring text is shown, so
// a path holding one can look like a different path.
bool isBidiControl(std::uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Writes the header of a family; its samples must follow before the next family begins. `help`
// goes out unescaped, so it must hold no backslash or line break.
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// `labels` is the finished inside of the braces, with values already escaped. When it is empty the
// braces are left out too, giving "name 5" rather than "name{} 5".
void sample(std::string& out, std::string_view name, std::string_view labels,
            std::string_view value) {
  out.append(name);
  if (!labels.empty()) out.append("{").append(labels).append("}");
  out.append(" ").append(value).append("\n");
}

std::string executableLabels(const ExecutableMetrics& e) {
  return "exe=\"" + escapeLabelValue(e.exePath) + "\",name=\"" + escapeLabelValue(e.name) + "\"";
}

// `Value` selects the overload of number(). Callers have to name it, because it cannot be deduced
// from a lambda; once named, a lambda without captures converts to the function pointer.
template <typename Value>
void executableFamily(std::string& out, const std::vector<ExecutableMetrics>& executables,
                      std::string_view name, std::string_view type, std::string_view help,
                      Value (*valueOf)(const ExecutableMetrics&)) {
  family(out, name, type, help);
  for (const ExecutableMetrics& e : executables) {
    sample(out, name, executableLabels(e), number(valueOf(e)));
  }
}

void add(GroupCounters& to, const GroupCounters& what) {
  to.userTicks += what.userTicks;
  to.kernelTicks += what.kernelTicks;
  to.readBytes += what.readBytes;
  to.writtenBytes += what.writtenBytes;
}

// What a member's figures went back by since the last pass: kept in its executable's counters.
GroupCounters shortfall(const GroupCounters& before, const GroupCounters& now) {
  // The subtraction is unsigned and would wrap to a huge number if the figure had grown, so growth
  // counts as 0. From 100 down to 40 gives 60; 60 kept plus 40 live still makes 100.
  const auto lost = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
  return {lost(before.userTicks, now.userTicks), lost(before.kernelTicks, now.kernelTicks),
          lost(before.readBytes, now.readBytes), lost(before.writtenBytes, now.writtenBytes)};
}

}  // namespace

// Keeps each executable's counters from falling when its processes exit. The total is `ended`,
// what was collected from earlier members, plus `live`, the members' figures of the latest pass.
// Each call replaces `live`, so it must receive the full process list of a pass. The result is
// ordered by path.
std::vector<ExecutableMetrics> ExecutableLedger::update(const std::vector<ProcessSample>& processes,
                                                        std::chrono::steady_clock::time_point now) {
  std::map<std::string, ExecutableMetrics> current;
  // Members are told apart by process id and creation time together, since the system can give an
  // id to a new process once the old one has ended.
  std::map<std::string, std::map<Identity, GroupCounters>> liveNow;
  for (const ProcessSample& p : processes) {
    ExecutableMetrics& e = current[p.exePath];
    // A count of 0 means the entry was just created by the lookup, so this is the first sample of
    // the path, and its name stands for the whole group.
    if (e.processes == 0) {
      e.exePath = p.exePath;
      e.name = p.name;
      e.startSeconds = p.startSeconds;
    }
    ++e.processes;
    e.residentBytes += p.residentBytes;
    e.threads += p.threads;
    e.rating = std::max(e.rating, p.rating);
    e.integrity |= p.integrity;
    // A start that is not positive counts as unknown and never replaces a known one. Starts of 0,
    // 500 and 300 end up as 300.
    if (p.startSeconds > 0 && (e.startSeconds == 0 || p.startSeconds < e.startSeconds)) {
      e.startSeconds = p.startSeconds;
    }
    GroupCounters& member = liveNow[p.exePath][Identity{p.processId, p.creationTime}];
    member.userTicks += p.userTicks;
    member.kernelTicks += p.kernelTicks;
    member.readBytes += p.readBytes.value_or(0);
    member.writtenBytes += p.writtenBytes.value_or(0);
  }
  // Executables none of whose processes run now: their members' figures go to what ended.
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& entry = it->second;
    if (current.count(it->first) == 0) {
      // Emptying `live` after the move matters: the entry may stay for many passes, and its
      // figures would otherwise be added to `ended` again on each of them.
      for (const auto& [identity, counters] : entry.live) add(entry.ended, counters);
      entry.live.clear();
      // `lastSeen` advances only on passes where the executable runs, so this measures how long it
      // has been gone. Once the entry is erased, an executable that returns starts its counters
      // anew.
      if (now - entry.lastSeen > retention_) {
        // erase() returns the next entry, so the increment at the end of the loop has to be
        // skipped.
        it = entries_.erase(it);
        continue;
      }
    }
    ++it;
  }
  std::vector<ExecutableMetrics> result;
  result.reserve(current.size());
  for (auto& [path, metrics] : current) {
    Entry& entry = entries_[path];
    std::map<Identity, GroupCounters>& members = liveNow[path];
    // With A at 100 and B at 50 on the last pass, then A at 120 and B gone, B's 50 goes to `ended`
    // and A adds nothing to it. The total becomes 50 + 120 = 170, up from 150. An executable seen
    // for the first time has an empty `live` and skips this.
    for (const auto& [identity, before] : entry.live) {
      const auto still = members.find(identity);
      add(entry.ended, still == members.end() ? before : shortfall(before, still->second));
    }
    // Must come after the loop above, which compares the previous members with the new ones.
    entry.live = std::move(members);
    entry.lastSeen = now;
    metrics.counters = entry.ended;
    for (const auto& [identity, counters] : entry.live) add(metrics.counters, counters);
    result.push_back(std::move(metrics));
  }
  return result;
}

// Works on integers throughout, so large tick counts lose no precision as they would in a double.
std::string secondsText(std::uint64_t ticks) {
  std::string text = std::to_string(ticks / kTicksPerSecond);
  std::uint64_t fraction = ticks % kTicksPerSecond;
  // Besides leaving out a needless point, this ensures that the digits below contain one other
  // than 0, where the trimming of zeros stops.
  if (fraction == 0) return text;
  std::string digits = std::to_string(fraction);
  // Leading zeros of the fraction have to be put back. The width of 7 fits ten million ticks to a
  // second: 30500000 ticks leave 500000, padded to 0500000 and trimmed to 05, so the text is 3.05.
  digits.insert(0, 7 - digits.size(), '0');
  while (digits.back() == '0') digits.pop_back();
  return text + "." + digits;
}

std::string escapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // The loop header does not advance `i`: branches that consume a whole sequence do it themselves
  // and continue, the others fall through to the single step at the end.
  for (std::size_t i = 0; i < value.size();) {
    const char c = value[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (const std::size_t length = utf8SequenceLength(value, i); length == 0) {
      // Writes U+FFFD for the bad byte and moves on by just that byte, so decoding picks up again
      // at the next valid character. Two bad bytes in a row give two replacements.
      out += "\xEF\xBF\xBD";
    } else if (const std::uint32_t point = codePoint(value, i, length); isBidiControl(point)) {
      // Every code point isBidiControl accepts has at most four hexadecimal digits, so the code
      // and its terminator fit.
      char code[8];
      std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(point));
      // Makes the control visible between single angle quotes: U+202E becomes ‹U+202E›.
      out.append("\xE2\x80\xB9U+").append(code).append("\xE2\x80\xBA");
      i += length;
      continue;
    } else {
      out.append(value.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
  return out;
}

// The text format wants all samples of a family in one group, so the executables are walked once
// per family instead of writing everything about one executable together.
std::string metricsExposition(const std::vector<ExecutableMetrics>& executables,
                              const MachineMetrics& machine, const OwnProcessMetrics& own,
                              const std::map<std::string, std::uint64_t>* endedByName) {
  std::string out;
  out.reserve(256 + executables.size() * 1024);
  family(out, "tasksmanager_build_info", "gauge",
         "Always 1; the labels tell the version of the exporter.");
  sample(out, "tasksmanager_build_info", "version=\"" + escapeLabelValue(machine.version) + "\"",
         "1");

  executableFamily<std::uint64_t>(
      out, executables, "tasksmanager_processes", "gauge", "Processes running the executable.",
      [](const ExecutableMetrics& e) { return std::uint64_t{e.processes}; });
  // Written out rather than through executableFamily because each executable has two samples, told
  // apart by `mode`, and the values are ticks that secondsText turns into seconds.
  family(out, "tasksmanager_cpu_seconds_total", "counter",
         "Processor time of the executable's processes by mode (user, system), in seconds, "
         "since the exporter first saw one of them; ended processes included.");
  for (const ExecutableMetrics& e : executables) {
    const std::string labels = executableLabels(e);
    sample(out, "tasksmanager_cpu_seconds_total", labels + ",mode=\"user\"",
           secondsText(e.counters.userTicks));
    sample(out, "tasksmanager_cpu_seconds_total", labels + ",mode=\"system\"",
           secondsText(e.counters.kernelTicks));
  }
  executableFamily<std::uint64_t>(
      out, executables, "tasksmanager_read_bytes_total", "counter",
      "Bytes the executable's processes made the storage read, since the exporter first saw one "
      "of them; ended processes included, unreadable ones (another user's without the right) "
      "not.",
      [](const ExecutableMetrics& e) { return e.counters.readBytes; });
  executableFamily<std::uint64_t>(
      out, executables, "tasksmanager_written_bytes_total", "counter",
      "Bytes the executable's processes made the storage write, counted as the read bytes are.",
      [](const ExecutableMetrics& e) { return e.counters.writtenBytes; });
  executableFamily<std::uint64_t>(out, executables, "tasksmanager_resident_bytes", "gauge",
                                  "Resident memory of the executable's processes, in bytes.",
                                  [](const ExecutableMetrics& e) { return e.residentBytes; });
  executableFamily<std::uint64_t>(
      out, executables, "tasksmanager_threads", "gauge", "Threads of the executable's processes.",
      [](const ExecutableMetrics& e) { return std::uint64_t{e.threads}; });
  executableFamily<double>(
      out, executables, "tasksmanager_start_time_seconds", "gauge",
      "Start of the executable's earliest running process, in seconds since 1970.",
      [](const ExecutableMetrics& e) { return e.startSeconds; });
  family(out, "tasksmanager_rating", "gauge",
         "Risk rating of the executable, 0 (safe) to 100 (dangerous); no sample when not rated.");
  for (const ExecutableMetrics& e : executables) {
    // A negative rating means not rated; the cast below would turn it into a huge number. A rating
    // of 0 is a real one and is written.
    if (e.rating < 0) continue;
    sample(out, "tasksmanager_rating", executableLabels(e),
           number(static_cast<std::uint64_t>(e.rating)));
  }
  family(out, "tasksmanager_integrity_finding", "gauge",
         "1 for each finding of the integrity check against the executable (deleted, "
         "unusual_place, impostor, modified, unreadable_root); no sample for an executable without "
         "findings.");
  for (const ExecutableMetrics& e : executables) {
    // Bit n of `integrity` belongs to label n of the table, so the two must keep the same order. A
    // value of 5 has bits 0 and 2 set and gives two samples, with the first and third labels.
    for (std::size_t bit = 0; bit < std::size(kIntegrityFindingLabels); ++bit) {
      if ((e.integrity & (1u << bit)) == 0) continue;
      sample(out, "tasksmanager_integrity_finding",
             executableLabels(e) + ",finding=\"" + kIntegrityFindingLabels[bit] + "\"", "1");
    }
  }

  family(out, "tasksmanager_machine_processor_load_ratio", "gauge",
         "Processor load of the whole machine over the last refresh interval, 0 to 1.");
  // The empty labels argument makes this a single sample without braces, as for the other figures
  // of the machine that have no breakdown.
  sample(out, "tasksmanager_machine_processor_load_ratio", {}, number(machine.processorLoadRatio));
  family(out, "tasksmanager_machine_memory_used_bytes", "gauge",
         "Physical memory in use (total less available), in bytes.");
  sample(out, "tasksmanager_machine_memory_used_bytes", {}, number(machine.memoryUsedBytes));
  family(out, "tasksmanager_machine_memory_total_bytes", "gauge", "Physical memory, in bytes.");
  sample(out, "tasksmanager_machine_memory_total_bytes", {}, number(machine.memoryTotalBytes));
  family(out, "tasksmanager_machine_processes", "gauge",
         "Processes listed on the machine, by state (the kernel's threads are one process).");
  for (const auto& [state, count] : machine.processesByState) {
    sample(out, "tasksmanager_machine_processes", "state=\"" + escapeLabelValue(state) + "\"",
           number(count));
  }
  family(out, "tasksmanager_refresh_pass_seconds", "gauge",
         "Duration of the last refresh pass, in seconds.");
  sample(out, "tasksmanager_refresh_pass_seconds", {}, number(machine.refreshPassSeconds));
  family(out, "tasksmanager_last_refresh_timestamp_seconds", "gauge",
         "When the last refresh pass ended, in seconds since 1970: a sampler that stalled serves "
         "an ever older time.");
  sample(out, "tasksmanager_last_refresh_timestamp_seconds", {},
         number(machine.lastRefreshSeconds));
  family(out, "tasksmanager_refresh_failures_total", "counter",
         "Failures of the refresh passes by step; an entry's update and a process's integrity "
         "check count once for each entry or process that failed.");
  for (const auto& [step, count] : machine.refreshFailures) {
    sample(out, "tasksmanager_refresh_failures_total", "step=\"" + escapeLabelValue(step) + "\"",
           number(count));
  }

  // Null leaves the family out altogether, while an empty map still writes its header, so a reader
  // can tell enforcement that is off from enforcement that has ended nothing yet.
  if (endedByName != nullptr) {
    family(out, "tasksmanager_blocked_processes_ended_total", "counter",
           "Processes of a blocked name that the enforcement ended.");
    for (const auto& [name, count] : *endedByName) {
      sample(out, "tasksmanager_blocked_processes_ended_total",
             "name=\"" + escapeLabelValue(name) + "\"", number(count));
    }
  }

  // These families carry the names that Prometheus client libraries use for their own process,
  // without the tasksmanager_ prefix, so common dashboards find them. If the figures are not
  // known, the group is left out instead of reporting zeros.
  if (own.known) {
    family(out, "process_cpu_seconds_total", "counter",
           "Total user and system CPU time spent in seconds.");
    sample(out, "process_cpu_seconds_total", {}, secondsText(own.cpuTicks));
    family(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    sample(out, "process_resident_memory_bytes", {}, number(own.residentBytes));
    family(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
    sample(out, "process_virtual_memory_bytes", {}, number(own.virtualBytes));
    family(out, "process_start_time_seconds", "gauge",
           "Start time of the process since unix epoch in seconds.");
    sample(out, "process_start_time_seconds", {}, number(own.startSeconds));
    family(out, "process_open_fds", "gauge", "Number of open file descriptors.");
    sample(out, "process_open_fds", {}, number(own.openFiles));
    family(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.");
    sample(out, "process_max_fds", {}, number(own.maxFiles));
    family(out, "process_threads", "gauge", "Number of OS threads in the process.");
    // The braces widen the count to the integer overload of number() and would refuse to compile
    // if the conversion could lose a value.
    sample(out, "process_threads", {}, number(std::uint64_t{own.threads}));
  }
  return out;
}

}  // namespace exporter
