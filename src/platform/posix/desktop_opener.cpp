// SPDX-License-Identifier: MIT
#include "platform/posix/desktop_opener.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::posix {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Watching an opener after its `open` returned reads the whole process table each time: a
// slower pace keeps that cheap on a machine with many processes, and a helper lives for long.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
// Enough of the opener's output for its last line; a chatty opener is cut there.
constexpr std::size_t kMostOutput = 16 * 1024;

bool isBusHelper(std::string_view name) {
  return std::any_of(std::begin(DesktopOpener::kBusHelperNames),
                     std::end(DesktopOpener::kBusHelperNames),
                     [&](std::string_view helper) { return helper == name; });
}

// The last line of the opener's output that says something.
std::string lastLine(const std::string& output) {
  std::string_view rest(output);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' ')) {
    rest.remove_suffix(1);
  }
  const std::size_t start = rest.find_last_of('\n');
  if (start != std::string_view::npos) rest.remove_prefix(start + 1);
  return std::string(rest);
}

// What the opener's end means, in the words of its manual, with its own last line.
std::string endReason(const std::string& path, int status, const std::string& output) {
  const std::string program = path.substr(path.rfind('/') + 1);
  std::string reason;
  if (WIFSIGNALED(status)) {
    reason = program + " was ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    switch (WEXITSTATUS(status)) {
      case 1:
        reason = program + " did not understand the request";
        break;
      case 2:
        reason = "the file or folder does not exist";
        break;
      case 3:
        reason = "no program that opens it is installed";
        break;
      case 4:
        reason = "the program that opens it failed";
        break;
      default:
        reason = program + " ended with status " + std::to_string(WEXITSTATUS(status));
    }
  }
  const std::string said = lastLine(output);
  if (!said.empty()) reason += " (" + program + " said: " + said + ")";
  return reason;
}

void readAvailable(int fd, std::string& output) {
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    if (output.size() < kMostOutput) output.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

DesktopOpener::DesktopOpener(ProcessTable processes, std::string program, int waitMs, int watchMs)
    : processes_(std::move(processes)),
      program_(std::move(program)),
      waitMs_(waitMs),
      watchMs_(watchMs) {}

DesktopOpener::~DesktopOpener() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (Watch& watch : watches_) watch.thread.join();
  for (const Helper& helper : helpers_) {
    // Only the process that started then: an id that went to another process is left alone.
    const std::optional<OpenerProcess> now = find(helper.pid);
    if (now && now->start == helper.start && now->state != 'Z') ::kill(helper.pid, SIGTERM);
  }
  reapFinished();
}

std::optional<OpenerProcess> DesktopOpener::find(pid_t pid) const {
  if (!processes_) return std::nullopt;
  for (OpenerProcess& process : processes_()) {
    if (process.pid == pid) return std::move(process);
  }
  return std::nullopt;
}

std::vector<DesktopOpener::Helper> DesktopOpener::helpers() const {
  std::lock_guard lock(mutex_);
  return helpers_;
}

void DesktopOpener::reapFinished() {
  std::lock_guard lock(mutex_);
  std::erase_if(running_, [](pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) != 0;
  });
}

void DesktopOpener::joinFinishedWatches() {
  std::erase_if(watches_, [](Watch& watch) {
    if (!watch.finished->load()) return false;
    watch.thread.join();
    return true;
  });
}

void DesktopOpener::watch(pid_t opener, std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  while (true) {
    lock.unlock();
    noteHelpers(opener);
    int status = 0;
    const bool ended = ::waitpid(opener, &status, WNOHANG) == opener;
    lock.lock();
    if (ended) return;
    if (stopping_ || std::chrono::steady_clock::now() >= until) {
      running_.push_back(opener);
      return;
    }
    wake_.wait_for(lock, kWatchInterval);
  }
}

void DesktopOpener::noteHelpers(pid_t opener) {
  if (!processes_) return;
  std::map<pid_t, OpenerProcess> all;
  for (OpenerProcess& process : processes_()) all.emplace(process.pid, std::move(process));
  std::lock_guard lock(mutex_);
  std::set<pid_t> above{opener};
  for (const Helper& helper : helpers_) above.insert(helper.pid);
  // Below any of them, however deep: walk each process's parents up to one of them.
  for (const auto& [pid, stat] : all) {
    if (!isBusHelper(stat.name) || above.contains(pid)) continue;
    pid_t parent = stat.parent;
    for (int depth = 0; depth < 64 && parent > 1 && !above.contains(parent); ++depth) {
      const auto up = all.find(parent);
      parent = up == all.end() ? 0 : up->second.parent;
    }
    if (parent > 1 && above.contains(parent)) helpers_.push_back({pid, stat.start});
  }
}

DesktopResult DesktopOpener::open(const std::string& address) {
  joinFinishedWatches();
  reapFinished();
  int output[2] = {-1, -1};
  if (::pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0) {
    return DesktopResult::failure(program_ + " could not be started: " + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  std::vector<std::string> words{program_, address};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    return DesktopResult::failure(program_ + " could not be started: " + std::strerror(spawned));
  }
  std::string said;
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::milliseconds(waitMs_);
  std::optional<int> ended;
  while (true) {
    noteHelpers(pid);
    readAvailable(output[0], said);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = status;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  readAvailable(output[0], said);
  ::close(output[0]);
  if (!ended) {
    // A browser it runs until the user closes it, or a run still starting its helpers.
    const auto until = started + std::chrono::milliseconds(watchMs_);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread([this, pid, until, finished] {
        watch(pid, until);
        finished->store(true);
      });
      watches_.push_back({std::move(thread), std::move(finished)});
    } catch (const std::system_error&) {
      // No thread to be had (the machine is out of them): the opener is reaped later instead,
      // and a helper it starts from now on is not noted.
      std::lock_guard lock(mutex_);
      running_.push_back(pid);
    }
    return DesktopResult::success();
  }
  noteHelpers(pid);
  if (WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) return DesktopResult::success();
  return DesktopResult::failure(endReason(program_, *ended, said));
}

}  // namespace platform::posix
