// SPDX-License-Identifier: MIT
#include "exporter/metrics_exporter.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/text_utils.h"
#include "exporter/metrics_exposition.h"
#include "headless/headless_passes.h"
#include "headless/listing_fields.h"
#include "knowledge/block_list.h"
#include "monitor/monitor.h"
#include "sampling/columns.h"
#include "sampling/optional_columns.h"
#include "sampling/proc_data.h"

#ifndef TM_VERSION
// Samples the machine's processes on one thread and serves the result as a Prometheus page until
// SIGINT or SIGTERM arrives. The sampling thread owns the monitor: it refreshes it, ends blocked
// processes if asked to, renders a page and puts it into the PageStore. The server's callback only
// fetches the latest stored page, so a request does not start a pass. The calling thread fixes the
// limits, blocks the signals before it starts the others, and then waits. A sampler that fails
// wakes it with a signal, so both endings take the same way out.
#define TM_VERSION "unknown"
#endif

namespace exporter {

namespace {

// The pause between passes, not their period: the time a pass takes comes on top, so with passes
// of 0.2 s the pages are about 1.2 s apart.
constexpr auto kRefreshInterval = std::chrono::seconds(1);
// File-time units (100 ns since 1601) at the Unix epoch.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ULL;
// Descriptors the server needs besides its connections: the listening socket, its threads'
// epoll and signalling descriptors.
constexpr std::size_t kServerFiles = 16;

// Takes decimal digits only, without sign or blanks. The cap of five characters keeps the value at
// 99999 or less, so the sum cannot overflow; "65536" passes the cap but fails the range test, and
// 0 is refused.
std::optional<std::uint16_t> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The whole text has to be the number: from_chars stops at the first other character, so "10s"
// leaves end short of the text's end and is refused. A number too large for unsigned comes back as
// an error instead of wrapping. Both bounds are inclusive.
std::optional<unsigned> parseCount(std::string_view text, unsigned low, unsigned high) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

// The latest page, replaced after every pass; readers share it without copying.
class PageStore {
 public:
  void put(std::string page) {
    // Made before the lock is taken, so that readers do not wait for the allocation.
    auto next = std::make_shared<const std::string>(std::move(page));
    std::lock_guard lock(mutex_);
    page_ = std::move(next);
  }
  // The returned pointer keeps its page alive even when put() replaces it while a reply is still
  // being sent. It is null until the first put().
  std::shared_ptr<const std::string> get() const {
    std::lock_guard lock(mutex_);
    return page_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> page_;
};

// Moving a finding's bit or changing the number of labels stops the build here, before findings
// could be published under the wrong label.
static_assert(sampling::kFindingDeleted == 1u << 0 && sampling::kFindingUnusualPlace == 1u << 1 &&
                  sampling::kFindingImpostor == 1u << 2 && sampling::kFindingModified == 1u << 3 &&
                  sampling::kFindingUnreadableRoot == 1u << 4 &&
                  std::size(exporter::kIntegrityFindingLabels) == 5,
              "the exposition's finding labels follow the findings' bits");

// Times at or before the Unix epoch, an unset 0 among them, give 0, as the unsigned subtraction
// would wrap for earlier ones. Subtracting as integers keeps the difference exact up to the
// conversion to double.
double unixSeconds(std::uint64_t fileTime) {
  if (fileTime <= kUnixEpochFileTime) return 0;
  return static_cast<double>(fileTime - kUnixEpochFileTime) / static_cast<double>(kTicksPerSecond);
}

// An empty key becomes "unknown", so the label is not blank.
const char* stateLabel(platform::ProcessState state) {
  const char* key = headless::processStateKey(state);
  return *key != '\0' ? key : "unknown";
}

// Decides which states the page lists and in what order. A state left out here would still be
// counted in samplesOf but would not be published.
constexpr platform::ProcessState kStates[] = {
    platform::ProcessState::Running,     platform::ProcessState::Sleeping,
    platform::ProcessState::DiskSleep,   platform::ProcessState::Stopped,
    platform::ProcessState::TracingStop, platform::ProcessState::Zombie,
    platform::ProcessState::Dead,        platform::ProcessState::Idle,
    platform::ProcessState::Unknown};

// Each descriptor is one entry of the folder; "." and ".." are skipped. Reading the folder takes a
// descriptor itself, so 13 entries mean 12 open files. Gives 0 when the folder cannot be opened.
std::uint64_t openFileCount() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  std::uint64_t count = 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count > 0 ? count - 1 : 0;  // the folder's own descriptor
}

// The first field of statm is the total program size in pages, so 1000 pages of 4096 bytes give
// 4,096,000. Gives 0 when the file cannot be opened or parsed.
std::uint64_t virtualBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  return read == 1 ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The processes of the rows, and the exporter's own row, read under the row lock.
std::vector<ProcessSample> samplesOf(sampling::ProcessList& list, MachineMetrics& machine,
                                     OwnProcessMetrics& own) {
  std::vector<ProcessSample> samples;
  // The view lasts to the end of the function, so all samples and the machine load come from the
  // same state of the rows.
  const sampling::ProcessList::ReadView rows = list.read();
  samples.reserve(rows.size());
  machine.processorLoadRatio = rows.empty() ? 0 : rows.machineLoad() / 100;
  std::map<platform::ProcessState, std::uint64_t> byState;
  const auto self = static_cast<std::uint32_t>(getpid());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const sampling::ProcessRecord& row = rows.at(i);
    ++byState[row.state];
    ProcessSample s;
    s.processId = row.processId;
    s.creationTime = row.creationTime;
    // A process without a known path is identified by its program name instead.
    s.exePath = row.exePath.empty() ? row.exeName : row.exePath;
    s.name = row.exeName;
    s.userTicks = row.userTime;
    s.kernelTicks = row.kernelTime;
    s.residentBytes = row.memUsage;
    s.threads = row.threadCount;
    s.rating = row.rating;
    s.integrity = row.integrity;
    if (row.lastIo) {
      s.readBytes = row.lastIo->readBytes;
      s.writtenBytes = row.lastIo->writtenBytes;
    }
    s.startSeconds = unixSeconds(row.creationTime);
    // If no row has this process's id, own.known stays false and metricsPage leaves out the other
    // readings of the exporter itself.
    if (row.processId == self && !own.known) {
      own.known = true;
      own.cpuTicks = row.userTime + row.kernelTime;
      own.residentBytes = row.memUsage;
      own.threads = row.threadCount;
      own.startSeconds = s.startSeconds;
    }
    samples.push_back(std::move(s));
  }
  // Goes through kStates rather than the map, so states without a process are listed too;
  // byState[state] yields 0 for them.
  for (const platform::ProcessState state : kStates) {
    machine.processesByState.emplace_back(stateLabel(state), byState[state]);
  }
  return samples;
}

// Ends the blocked processes of a pass and tells each on standard error (the journal under the
// service): its id, program, user and the rule that ended it. Counts them by rule.
void enforce(monitor::Monitor& monitor, std::map<std::string, std::uint64_t>& endedByRule) {
  const std::vector<knowledge::ListedProcess> ended = monitor.enforceBlockedNames();
  if (ended.empty()) return;
  const std::vector<std::string>& rules = monitor.lists().blockedNames;
  const sampling::ProcessList::ReadView rows = monitor.rows().read();
  for (const knowledge::ListedProcess& process : ended) {
    // The counter goes under the block list's own spelling, the one run() started at 0. With "foo"
    // in the list, an ended "Foo" counts as "foo" instead of opening a second counter. The
    // program's name is used only when no rule equals it.
    std::string rule = process.programName;
    for (const std::string& blocked : rules) {
      if (base::equalsNoCase(blocked, process.programName)) {
        rule = blocked;
        break;
      }
    }
    std::string user;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const sampling::ProcessRecord& row = rows.at(i);
      // Process ids are reused, so the creation time has to match as well, or the log could name
      // the user of another process. Without a match the user is told as unknown.
      if (row.processId == process.identity.processId &&
          row.creationTime == process.identity.creationTime) {
        user = row.userName;
        break;
      }
    }
    ++endedByRule[rule];
    // The names are the processes' own: escaped, so that none can forge a line of the log.
    std::cerr << "tasksmanager: ended process " << process.identity.processId << " ("
              << escapeLabelValue(process.programName) << ") of user "
              << (user.empty() ? std::string("(unknown)") : escapeLabelValue(user))
              << ": blocked name \"" << escapeLabelValue(rule) << "\"\n";
  }
}

// Runs the sampling loop on a thread the caller provides, while stop() and failed() are meant for
// another thread. The options and the page store are held by reference and must outlive that
// thread. The ledger and the ended counters are used by the sampling thread alone and need no
// lock.
class Sampler {
 public:
  Sampler(const ExporterOptions& options, const platform::Backend& backend, PageStore& pages,
          std::function<void()> onFailure)
      : options_(options), backend_(backend), pages_(pages), onFailure_(std::move(onFailure)) {}

  // The sampling thread's body: start-up, then a pass a second until `stop`.
  void run() {
    // An exception that left a thread's function would terminate the program. The monitor is built
    // inside the block so that a failure at start-up is reported the same way as one in a later
    // pass.
    try {
      monitor::Monitor monitor(backend_);
      // Every pass reads the input and output counters, spread over passes as the window reads
      // them, and the users, which the log of the enforcement names.
      monitor.services().optionalReads->setColumnShown(sampling::kColumnDiskIo, true);
      if (options_.enforceBlocked) {
        monitor.services().optionalReads->setColumnShown(sampling::kColumnUser, true);
      }
      headless::startHeadless(monitor, options_.enforceBlocked);
      if (options_.enforceBlocked) {
        // Every blocked name has its counter from the start, at 0 until a process of it ends.
        for (const std::string& name : monitor.lists().blockedNames) ended_.emplace(name, 0);
      }
      // Gives readers a page right after start-up instead of after the first pause; no refresh has
      // been timed yet, hence 0.
      publish(monitor, 0);
      while (!waitForStop(kRefreshInterval)) {
        // The measured time covers the refresh and the enforcement but not the rendering of the
        // page, which has to carry the figure. The steady clock is not moved by changes to the
        // system time.
        const auto begin = std::chrono::steady_clock::now();
        monitor.refresh();
        if (options_.enforceBlocked) enforce(monitor, ended_);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        publish(monitor, took.count());
      }
    } catch (const std::exception& error) {
      std::cerr << "tasksmanager: sampling stopped: " << error.what() << '\n';
      // Set before the callback, so that the thread it wakes already sees the failure.
      failed_ = true;
      onFailure_();
    }
  }

  // The flag changes under the mutex, so the change cannot slip in between the waiting thread's
  // test of it and its going to sleep, which would lose the wake-up.
  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  bool failed() const { return failed_; }

 private:
  // True means stop. The condition is tested before sleeping and after each wake-up, so an earlier
  // stop() returns at once and a spurious wake-up does not shorten the interval.
  bool waitForStop(std::chrono::steady_clock::duration interval) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, interval, [this] { return stopping_; });
  }

  // A null pointer in place of the counters tells metricsPage that enforcement is off.
  void publish(monitor::Monitor& monitor, double passSeconds) {
    pages_.put(
        metricsPage(monitor, ledger_, passSeconds, options_.enforceBlocked ? &ended_ : nullptr));
  }

  const ExporterOptions& options_;
  platform::Backend backend_;
  PageStore& pages_;
  std::function<void()> onFailure_;
  ExecutableLedger ledger_;
  std::map<std::string, std::uint64_t> ended_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> failed_{false};
};

}  // namespace

const char* const kExporterOptionsHelp =
    "  --metrics [ADDRESS:]PORT\n"
    "              serve the readings without a window at http://ADDRESS:PORT/metrics in the\n"
    "              Prometheus text format (ADDRESS 127.0.0.1 when left out; [::1]:PORT for IPv6)\n"
    "  --enforce-blocked\n"
    "              with --metrics: end the processes of the stored block list, as the window\n"
    "              does, each one told on standard error\n"
    "  --web.config.file FILE\n"
    "              with --metrics: TLS and basic authentication, in the YAML format of the\n"
    "              Prometheus exporter toolkit (tls_server_config, basic_auth_users)\n"
    "  --web.max-connections N\n"
    "              with --metrics: connections served at once (default 256)\n"
    "  --web.max-connections-per-address N\n"
    "              with --metrics: connections served at once from one address (default 32)\n"
    "  --web.timeout SECONDS\n"
    "              with --metrics: close a connection idle for so long, or one that has not sent\n"
    "              its whole request so long after it connected or was last answered (default "
    "10)\n";

// Handles the argument at i. A value given as a separate argument moves i onto it, so the caller's
// loop continues behind it. When an option is repeated, the last value stays.
std::optional<std::string> parseExporterOption(int argc, char** argv, int& i,
                                               ExporterOptions& options, bool& metricsGiven) {
  const std::string_view argument = argv[i];
  if (argument == "--enforce-blocked") {
    options.enforceBlocked = true;
    return std::string();
  }
  static constexpr std::string_view kWithValue[] = {
      "--metrics", "--web.config.file", "--web.max-connections",
      "--web.max-connections-per-address", "--web.timeout"};
  std::string_view name, value;
  for (const std::string_view option : kWithValue) {
    if (argument == option) {
      if (i + 1 >= argc) return "option '" + std::string(option) + "' needs a value";
      name = option;
      value = argv[++i];
      break;
    }
    // The test for '=' right behind the name tells options with a common beginning apart: in
    // "--web.max-connections-per-address=4" the character after "--web.max-connections" is '-', so
    // the shorter option does not match.
    if (argument.size() > option.size() && argument.starts_with(option) &&
        argument[option.size()] == '=') {
      name = option;
      value = argument.substr(option.size() + 1);
      break;
    }
  }
  if (name.empty()) return std::nullopt;
  if (name == "--metrics") {
    const auto address = parseListenAddress(value);
    if (!address) return "'" + std::string(value) + "' is not [ADDRESS:]PORT";
    options.address = *address;
    metricsGiven = true;
  } else if (name == "--web.config.file") {
    // An empty name, as from "--web.config.file=", has to be refused: runMetricsExporter takes it
    // to mean that no file was given and would serve without TLS and authentication.
    if (value.empty()) return std::string("option '--web.config.file' needs a file");
    options.webConfigFile = std::string(value);
  } else {
    // Timeouts run from 1 to 3600 seconds and both connection limits from 1 to 1,000,000; 0 is
    // refused for all three.
    const auto count = parseCount(value, 1, name == "--web.timeout" ? 3600 : 1'000'000);
    if (!count) return "'" + std::string(value) + "' is no valid value of " + std::string(name);
    if (name == "--web.max-connections") {
      options.limits.connections = *count;
    } else if (name == "--web.max-connections-per-address") {
      options.limits.connectionsPerAddress = *count;
    } else {
      options.limits.timeoutSeconds = *count;
    }
  }
  return std::string();
}

// Takes the samples first, which releases the row lock again, then adds the figures for the
// machine and this process. The ledger is updated with the samples on each call, so it has to be
// the same object from pass to pass.
std::string metricsPage(monitor::Monitor& monitor, ExecutableLedger& ledger, double passSeconds,
                        const std::map<std::string, std::uint64_t>* endedByName) {
  MachineMetrics machine;
  OwnProcessMetrics own;
  const std::vector<ProcessSample> samples = samplesOf(monitor.rows(), machine, own);
  machine.refreshPassSeconds = passSeconds;
  machine.lastRefreshSeconds =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  machine.version = TM_VERSION;
  if (const auto memory = monitor.backend().load.memoryStatus()) {
    machine.memoryTotalBytes = memory->totalPhysical;
    // Guards the unsigned subtraction: if more memory were reported available than in total, the
    // used amount is 0 instead of a huge number.
    machine.memoryUsedBytes = memory->totalPhysical > memory->availablePhysical
                                  ? memory->totalPhysical - memory->availablePhysical
                                  : 0;
  }
  for (const sampling::PassStep step : sampling::kPassSteps) {
    machine.refreshFailures.emplace_back(std::string(sampling::passStepKey(step)),
                                         monitor.failures().total(step));
  }
  if (own.known) {
    own.openFiles = openFileCount();
    own.virtualBytes = virtualBytes();
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) own.maxFiles = files.rlim_cur;
  }
  return metricsExposition(ledger.update(samples), machine, own, endedByName);
}

// A bare port such as "9100" keeps the default host. In "[::1]:9100" the bracket closes at index
// 4, so the host is the three characters from index 1 and the port starts at index 6. An
// unbracketed text is split at its last colon, so "::1:9100" leaves "::1" as the host and is
// refused.
std::optional<ListenAddress> parseListenAddress(std::string_view text) {
  ListenAddress address;
  std::string_view portText = text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    address.host = std::string(text.substr(1, close - 1));
    portText = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address.host = std::string(text.substr(0, colon));
    if (address.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
    portText = text.substr(colon + 1);
  }
  // Refuses ":9100" and "[]:9100", where a host was begun but left empty.
  if (address.host.empty()) return std::nullopt;
  const auto port = parsePort(portText);
  if (!port) return std::nullopt;
  address.port = *port;
  return address;
}

// Blocks until a signal arrives. Returns 0 after an ordinary stop, and 1 when the web
// configuration or the server fails at the start or when sampling broke off.
int runMetricsExporter(const ExporterOptions& options, const platform::Backend& backend) {
  WebConfig config;
  if (!options.webConfigFile.empty()) {
    try {
      config = readWebConfig(options.webConfigFile);
    } catch (const WebConfigError& error) {
      std::cerr << "tasksmanager: " << error.what() << '\n';
      return 1;
    }
  }
  // The connections take descriptors beside the process source's kept files: the source leaves
  // them free, and they never take more than half of what the system allows.
  ServerLimits limits = options.limits;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    // With a limit of 400 open files, half is 200 and the default of 256 connections is cut to
    // that; with 1024 it stays. The upper bound of 1,048,576 makes the value fit into unsigned.
    const auto half = static_cast<unsigned>(std::min<rlim_t>(files.rlim_cur / 2, 1u << 20));
    if (limits.connections > half) {
      std::cerr << "tasksmanager: serving at most " << half << " connections at once (the limit "
                << "of open files is " << files.rlim_cur << ")\n";
      limits.connections = half;
    }
  }
  // Done after the cut above, so that one address is not allowed more connections than the server
  // takes in total.
  limits.connectionsPerAddress = std::min(limits.connectionsPerAddress, limits.connections);
  // Told before the sampling thread starts to read processes. For 256 connections this asks for
  // 272 descriptors.
  backend.processes.leaveFiles(limits.connections + kServerFiles);

  // SIGINT and SIGTERM are taken by this thread, so that the server and the sampling thread
  // stop in order instead of the process dying in the middle of a reply. The server's and the
  // sampler's threads inherit the blocked set.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // sigwait needs the signals blocked in the calling thread; otherwise their default action would
  // end the process before the wait could take them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Declared before the server and the sampler, which both refer to it, so that it is destroyed
  // after them.
  PageStore pages;
  std::unique_ptr<MetricsServer> server;
  try {
    // The server starts before the sampler, so until the first page is stored this callback
    // returns a null pointer.
    server = std::make_unique<MetricsServer>(options.address.host, options.address.port, config,
                                             limits, [&pages] { return pages.get(); });
  } catch (const ServerError& error) {
    std::cerr << "tasksmanager: " << error.what() << '\n';
    return 1;
  }
  const pthread_t mainThread = pthread_self();
  // SIGTERM is blocked in the main thread, so if the sampler fails before sigwait is reached, the
  // signal stays pending and ends the wait at once.
  Sampler sampler(options, backend, pages, [mainThread] { pthread_kill(mainThread, SIGTERM); });
  std::thread sampling([&sampler] { sampler.run(); });
  std::cerr << "tasksmanager: serving /metrics on " << options.address.host << ":" << server->port()
            << (config.tls ? " over TLS" : "")
            << (config.users.empty() ? "" : " with basic authentication") << '\n';
  int received = 0;
  sigwait(&signals, &received);
  // The server goes first, while the pages its callback reads still exist. The join then waits for
  // a pass in progress to finish; it cannot be left out, since destroying a thread object that is
  // still joinable terminates the program.
  server.reset();
  sampler.stop();
  sampling.join();
  return sampler.failed() ? 1 : 0;
}

}  // namespace exporter
