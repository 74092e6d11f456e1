// SPDX-License-Identifier: MIT
#include "exporter/metrics_exposition.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace exporter {

namespace {

// The length of the UTF-8 sequence at `text[i]`, 0 when it is not a well-formed one (overlong
// forms, surrogates and values past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t value = 0;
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
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (byte(i + k) & 0x3Fu);
  }
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

std::string number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string number(std::uint64_t value) { return std::to_string(value); }
std::string number(std::int64_t value) { return std::to_string(value); }

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

std::string executableLabels(const ExecutableMetrics& e) {
  return "exe=\"" + escapeLabelValue(e.exePath) + "\",name=\"" + escapeLabelValue(e.name) + "\"";
}

template <typename Value>
void executableFamily(std::string& out, const std::vector<ExecutableMetrics>& executables,
                      std::string_view name, std::string_view type, std::string_view help,
                      Value (*valueOf)(const ExecutableMetrics&)) {
  family(out, name, type, help);
  for (const ExecutableMetrics& e : executables) {
    out.append(name).append("{").append(executableLabels(e)).append("} ");
    out.append(number(valueOf(e))).append("\n");
  }
}

}  // namespace

std::vector<ExecutableMetrics> ExecutableLedger::update(
    const std::vector<ProcessSample>& processes) {
  std::map<std::string, ExecutableMetrics> now;
  std::map<std::string, std::map<Identity, double>> liveNow;
  for (const ProcessSample& p : processes) {
    ExecutableMetrics& e = now[p.exePath];
    if (e.processes == 0) {
      e.exePath = p.exePath;
      e.name = p.name;
      e.rating = p.rating;
    }
    ++e.processes;
    e.residentBytes += p.residentBytes;
    e.threads += p.threads;
    e.rating = std::max(e.rating, p.rating);
    e.integrity |= p.integrity;
    liveNow[p.exePath][Identity{p.processId, p.creationTime}] = p.cpuSeconds;
  }
  std::map<std::string, Entry> next;
  std::vector<ExecutableMetrics> result;
  result.reserve(now.size());
  for (auto& [path, metrics] : now) {
    Entry entry;
    if (auto old = entries_.find(path); old != entries_.end()) {
      entry.endedSeconds = old->second.endedSeconds;
      for (const auto& [identity, seconds] : old->second.live) {
        if (!liveNow[path].count(identity)) entry.endedSeconds += seconds;
      }
    }
    entry.live = std::move(liveNow[path]);
    double total = entry.endedSeconds;
    for (const auto& [identity, seconds] : entry.live) total += seconds;
    metrics.cpuSeconds = total;
    next.emplace(path, std::move(entry));
    result.push_back(std::move(metrics));
  }
  entries_ = std::move(next);
  return result;
}

std::string escapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    const char c = value[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (const std::size_t length = utf8SequenceLength(value, i); length == 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(value.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
  return out;
}

std::string metricsExposition(const std::vector<ExecutableMetrics>& executables,
                              const MachineMetrics& machine,
                              const std::map<std::string, std::uint64_t>* endedByName) {
  std::string out;
  executableFamily<std::uint64_t>(
      out, executables, "tasksmanager_processes", "gauge", "Processes running the executable.",
      [](const ExecutableMetrics& e) { return std::uint64_t{e.processes}; });
  executableFamily<double>(
      out, executables, "tasksmanager_cpu_seconds_total", "counter",
      "Processor time (kernel and user) of the executable's processes, in seconds.",
      [](const ExecutableMetrics& e) { return e.cpuSeconds; });
  executableFamily<std::uint64_t>(out, executables, "tasksmanager_resident_bytes", "gauge",
                                  "Resident memory of the executable's processes, in bytes.",
                                  [](const ExecutableMetrics& e) { return e.residentBytes; });
  executableFamily<std::uint64_t>(
      out, executables, "tasksmanager_threads", "gauge", "Threads of the executable's processes.",
      [](const ExecutableMetrics& e) { return std::uint64_t{e.threads}; });
  executableFamily<std::int64_t>(
      out, executables, "tasksmanager_rating", "gauge",
      "Risk rating of the executable, 0 (safe) to 100 (dangerous); -1 when not rated.",
      [](const ExecutableMetrics& e) { return std::int64_t{e.rating}; });
  family(out, "tasksmanager_integrity_finding", "gauge",
         "1 for each finding of the integrity check against the executable (deleted, "
         "unusual_place, impostor, modified, unreadable_root); no sample for an executable without "
         "findings.");
  for (const ExecutableMetrics& e : executables) {
    for (std::size_t bit = 0; bit < std::size(kIntegrityFindingLabels); ++bit) {
      if ((e.integrity & (1u << bit)) == 0) continue;
      out.append("tasksmanager_integrity_finding{").append(executableLabels(e));
      out.append(",finding=\"").append(kIntegrityFindingLabels[bit]).append("\"} 1\n");
    }
  }

  family(out, "tasksmanager_machine_processor_load_percent", "gauge",
         "Processor load of the whole machine over the last refresh interval, in percent.");
  out +=
      "tasksmanager_machine_processor_load_percent " + number(machine.processorLoadPercent) + "\n";
  family(out, "tasksmanager_machine_memory_used_bytes", "gauge",
         "Physical memory in use (total less available), in bytes.");
  out += "tasksmanager_machine_memory_used_bytes " + number(machine.memoryUsedBytes) + "\n";
  family(out, "tasksmanager_machine_processes", "gauge", "Processes listed on the machine.");
  out += "tasksmanager_machine_processes " + number(std::uint64_t{machine.processes}) + "\n";
  family(out, "tasksmanager_refresh_pass_seconds", "gauge",
         "Duration of the last refresh pass, in seconds.");
  out += "tasksmanager_refresh_pass_seconds " + number(machine.refreshPassSeconds) + "\n";
  family(out, "tasksmanager_refresh_failures_total", "counter",
         "Failures of the refresh passes by step; an entry's update and a process's integrity "
         "check count once for each entry or process that failed.");
  for (const auto& [step, count] : machine.refreshFailures) {
    out += "tasksmanager_refresh_failures_total{step=\"" + escapeLabelValue(step) + "\"} " +
           number(count) + "\n";
  }

  if (endedByName != nullptr) {
    family(out, "tasksmanager_blocked_processes_ended_total", "counter",
           "Processes of a blocked name that the enforcement ended.");
    for (const auto& [name, count] : *endedByName) {
      out += "tasksmanager_blocked_processes_ended_total{name=\"" + escapeLabelValue(name) +
             "\"} " + number(count) + "\n";
    }
  }
  return out;
}

}  // namespace exporter
