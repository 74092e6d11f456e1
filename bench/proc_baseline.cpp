// SPDX-License-Identifier: MIT
// The least a refresh pass must read: for every process of /proc, open, read and close its stat
// and statm, and read its exe link. Nothing is parsed or kept. Reports the processor time
// (user + system) of its own process per process and pass, after one warm-up pass.
//
//   proc_baseline [passes]
//
// Output: one line "processes=<n> passes=<p> cpu_us_per_process_pass=<x> wall_ms_per_pass=<y>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void readFile(int rootFd, const char* relative) {
  const int fd = ::openat(rootFd, relative, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[4096];
  [[maybe_unused]] const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
}

// One pass; returns the number of processes listed.
std::size_t pass(int rootFd) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return 0;
  std::vector<long> ids;
  while (const dirent* item = ::readdir(dir)) {
    if (item->d_name[0] >= '1' && item->d_name[0] <= '9') ids.push_back(std::atol(item->d_name));
  }
  ::closedir(dir);
  char path[64];
  char link[4096];
  for (const long id : ids) {
    std::snprintf(path, sizeof path, "%ld/stat", id);
    readFile(rootFd, path);
    std::snprintf(path, sizeof path, "%ld/statm", id);
    readFile(rootFd, path);
    std::snprintf(path, sizeof path, "%ld/exe", id);
    [[maybe_unused]] const ssize_t got = ::readlinkat(rootFd, path, link, sizeof link);
  }
  return ids.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::atoi(argv[1]) : 5;
  if (passes <= 0) return 2;
  const int rootFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return 1;
  pass(rootFd);
  std::size_t processes = 0;
  const double cpuBefore = cpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) processes += pass(rootFd);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double cpu = cpuSeconds() - cpuBefore;
  std::printf("processes=%zu passes=%d cpu_us_per_process_pass=%.3f wall_ms_per_pass=%.3f\n",
              processes / static_cast<std::size_t>(passes), passes,
              cpu * 1e6 / static_cast<double>(processes), wall * 1e3 / passes);
  return 0;
}
