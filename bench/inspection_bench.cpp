// SPDX-License-Identifier: MIT
// What each look into a process costs on this machine, through the real Linux backend:
//
//   inspection_bench [PID...]
//
// For each process (this program itself when none is given) the mean wall time of each of
// `ProcessInspection`'s members over a number of calls, the first call of `connections` apart
// (it may walk every process's descriptors for the owners of local peers, which later calls
// keep).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <unistd.h>

#include "platform/linux/linux_process_inspection.h"

namespace {

double meanMicroseconds(int runs, const std::function<void()>& look) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) look();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> processes;
  for (int i = 1; i < argc; ++i) {
    processes.push_back(static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)));
  }
  if (processes.empty()) processes.push_back(static_cast<std::uint32_t>(::getpid()));
  for (const std::uint32_t pid : processes) {
    platform::linuxos::LinuxProcessInspection inspection;
    const auto threads = inspection.threads(pid);
    const auto files = inspection.openFiles(pid);
    const auto memory = inspection.memory(pid, 20);
    std::printf("process %u: %zu threads, %zu descriptors, %llu kB resident\n", pid,
                threads.items.size(), files.items.size(),
                static_cast<unsigned long long>(memory.rollup.resident.value_or(0) / 1024));
    platform::linuxos::LinuxProcessInspection fresh;
    const double first = meanMicroseconds(1, [&] { fresh.connections(pid); });
    const int runs = 50;
    std::printf(
        "  threads %.0f us, open files %.0f us, connections first %.0f us then %.0f us,\n"
        "  environment %.0f us, memory with 20 mappings %.0f us, private memory %.0f us,\n"
        "  held files %.0f us\n",
        meanMicroseconds(runs, [&] { inspection.threads(pid); }),
        meanMicroseconds(runs, [&] { inspection.openFiles(pid); }), first,
        meanMicroseconds(runs, [&] { fresh.connections(pid); }),
        meanMicroseconds(runs, [&] { inspection.environment(pid); }),
        meanMicroseconds(runs, [&] { inspection.memory(pid, 20); }),
        meanMicroseconds(runs, [&] { inspection.privateMemory(pid); }),
        meanMicroseconds(runs, [&] { inspection.heldFiles(pid); }));
  }
  return 0;
}
