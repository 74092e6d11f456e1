// SPDX-License-Identifier: MIT
// What the lazy indexes of the file information cost on this machine: the package index is built
// on the first lookup of a run, the desktop entries on the first icon or product name.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/linux/dpkg_database.h"
#include "platform/linux/linux_file_info_source.h"
#include "platform/posix/desktop_entries.h"

namespace {

using platform::linuxos::DpkgDatabase;
using platform::linuxos::LinuxFileInfoSource;
using platform::posix::DesktopEntries;

// Found as listed, found under the other merged-/usr spelling, a library, and a miss.
const std::vector<std::string> kPaths = {
    "/bin/bash", "/usr/bin/ls", "/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/bin/no-such-program"};

void BM_DpkgIndexBuild(benchmark::State& state) {
  for (auto _ : state) {
    const DpkgDatabase db;
    benchmark::DoNotOptimize(db.packageOwning("/usr/bin/bash"));
  }
}
BENCHMARK(BM_DpkgIndexBuild)->Unit(benchmark::kMillisecond);

void BM_DpkgLookup(benchmark::State& state) {
  const DpkgDatabase db;
  db.packageOwning("/usr/bin/bash");
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.packageOwning(kPaths[i++ % kPaths.size()]));
  }
}
BENCHMARK(BM_DpkgLookup)->Unit(benchmark::kMicrosecond);

void BM_DesktopEntriesBuild(benchmark::State& state) {
  for (auto _ : state) {
    const DesktopEntries entries(DesktopEntries::defaultApplicationFolders(),
                                 LinuxFileInfoSource::currentSearchPath());
    benchmark::DoNotOptimize(entries.entryLaunching("/usr/bin/bash"));
  }
}
BENCHMARK(BM_DesktopEntriesBuild)->Unit(benchmark::kMillisecond);

// What the sampling worker pays for a new process whose executable was already seen.
void BM_ReadVersionInfoCached(benchmark::State& state) {
  LinuxFileInfoSource source;
  for (const std::string& path : kPaths) source.readVersionInfo(path, "");
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.readVersionInfo(kPaths[i++ % kPaths.size()], ""));
  }
}
BENCHMARK(BM_ReadVersionInfoCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
