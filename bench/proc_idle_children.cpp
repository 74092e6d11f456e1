// SPDX-License-Identifier: MIT
// Starts N idle children for the /proc benchmarks and ends exactly those.
//
//   proc_idle_children N [--churn RATE]
//
// The children sleep in pause(), in a process group of their own (this program's). When they
// are all running it prints "ready <started>" on standard output (fewer than N when the system
// refused to fork more, or when fewer than 2,000 process ids would be left to the rest of the
// machine, with the reason on standard error); when standard input ends it kills
// its own children by their ids, reaps them, and exits. A child whose parent dies is killed by
// the kernel (PR_SET_PDEATHSIG), so no child outlives a crash of this program either.
//
// --churn RATE: once the idle children run, it also starts RATE short-lived processes a second
// (each runs /bin/sleep for a second, so about RATE of them live at any moment), as a machine
// whose work starts and ends processes all the time; it reaps them as they end and kills those
// still running when its input ends.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Process ids the rest of a shared machine keeps: its own work forks too.
constexpr long kIdsLeftToOthers = 2000;

// Ids the machine can still give (every thread takes one, up to pid_max); -1 when unknown.
long freeProcessIds() {
  long most = -1;
  long taken = -1;
  if (std::FILE* file = std::fopen("/proc/sys/kernel/pid_max", "r")) {
    if (std::fscanf(file, "%ld", &most) != 1) most = -1;
    std::fclose(file);
  }
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    // "0.00 0.00 0.00 running/total last"
    if (std::fscanf(file, "%*s %*s %*s %*d/%ld", &taken) != 1) taken = -1;
    std::fclose(file);
  }
  return most < 0 || taken < 0 ? -1 : most - taken;
}

}  // namespace

int main(int argc, char** argv) {
  long churnRate = 0;
  if (argc == 4 && std::strcmp(argv[2], "--churn") == 0)
    churnRate = std::strtol(argv[3], nullptr, 10);
  if ((argc != 2 && argc != 4) || churnRate < 0 || (argc == 4 && churnRate == 0)) {
    std::fprintf(stderr, "usage: %s N [--churn RATE]\n", argv[0]);
    return 2;
  }
  const long wanted = std::strtol(argv[1], nullptr, 10);
  if (wanted < 0) return 2;
  ::setpgid(0, 0);
  const pid_t parent = ::getpid();
  std::vector<pid_t> children;
  children.reserve(static_cast<std::size_t>(wanted));
  for (long i = 0; i < wanted; ++i) {
    if (i % 256 == 0) {
      const long free = freeProcessIds();
      if (free >= 0 && free < kIdsLeftToOthers + 256) {
        std::fprintf(stderr, "stopped before child %ld: %ld process ids left on the machine\n",
                     i + 1, free);
        break;
      }
    }
    const pid_t child = ::fork();
    if (child < 0) {
      std::fprintf(stderr, "fork %ld failed: %s\n", i + 1, std::strerror(errno));
      break;
    }
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);  // the parent died before the line above
      while (true) ::pause();
    }
    children.push_back(child);
  }
  std::printf("ready %zu\n", children.size());
  std::fflush(stdout);

  char buffer[256];
  std::set<pid_t> churning;  // started by the churn and not reaped yet
  const int waitMs = churnRate > 0 ? static_cast<int>(1000 / churnRate) : -1;
  while (true) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, waitMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
      continue;
    }
    if (churnRate == 0) continue;
    // Reap the churn's children that ended; the idle children never end on their own.
    for (pid_t ended; (ended = ::waitpid(-1, nullptr, WNOHANG)) > 0;) churning.erase(ended);
    const long free = freeProcessIds();
    if (free >= 0 && free < kIdsLeftToOthers) continue;
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      ::execl("/bin/sleep", "sleep", "1", nullptr);
      ::_exit(127);
    }
    if (child > 0) churning.insert(child);
  }
  // Our own children, not yet reaped: their ids cannot have passed to anyone else.
  for (const pid_t child : children) ::kill(child, SIGKILL);
  for (const pid_t child : churning) ::kill(child, SIGKILL);
  for (const pid_t child : children) ::waitpid(child, nullptr, 0);
  for (const pid_t child : churning) ::waitpid(child, nullptr, 0);
  return 0;
}
