// SPDX-License-Identifier: MIT
#include "exporter/metrics_exporter.h"

#include <httplib.h>

#include <atomic>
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

#include <pthread.h>

#include "exporter/metrics_exposition.h"
#include "headless/headless_passes.h"
#include "knowledge/block_list.h"
#include "monitor/monitor.h"
#include "sampling/proc_data.h"

namespace exporter {

namespace {

constexpr auto kRefreshInterval = std::chrono::seconds(1);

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

// The latest page, replaced after every pass; readers share it without copying.
class PageStore {
 public:
  void put(std::string page) {
    auto next = std::make_shared<const std::string>(std::move(page));
    std::lock_guard lock(mutex_);
    page_ = std::move(next);
  }
  std::shared_ptr<const std::string> get() const {
    std::lock_guard lock(mutex_);
    return page_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> page_;
};

static_assert(sampling::kFindingDeleted == 1u << 0 && sampling::kFindingUnusualPlace == 1u << 1 &&
                  sampling::kFindingImpostor == 1u << 2 && sampling::kFindingModified == 1u << 3 &&
                  sampling::kFindingUnreadableRoot == 1u << 4 &&
                  std::size(exporter::kIntegrityFindingLabels) == 5,
              "the exposition's finding labels follow the findings' bits");

// The processes of the rows, read under the row lock.
std::vector<ProcessSample> samplesOf(sampling::ProcessList& list, double& totalCpu) {
  std::vector<ProcessSample> samples;
  const sampling::ProcessList::ReadView rows = list.read();
  samples.reserve(rows.size());
  totalCpu = rows.empty() ? 0 : rows.machineLoad();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const sampling::ProcessRecord& row = rows.at(i);
    ProcessSample s;
    s.processId = row.processId;
    s.creationTime = row.creationTime;
    s.exePath = row.exePath.empty() ? row.exeName : row.exePath;
    s.name = row.exeName;
    s.cpuSeconds = row.lastCpuTime / 1e7;  // 100-nanosecond units
    s.residentBytes = row.memUsage;
    s.threads = row.threadCount;
    s.rating = row.rating;
    s.integrity = row.integrity;
    samples.push_back(std::move(s));
  }
  return samples;
}

class Sampler {
 public:
  Sampler(const ExporterOptions& options, const platform::Backend& backend, PageStore& pages,
          std::function<void()> onFailure)
      : options_(options), backend_(backend), pages_(pages), onFailure_(std::move(onFailure)) {}

  // The sampling thread's body: start-up, then a pass a second until `stop`.
  void run() {
    try {
      monitor::Monitor monitor(backend_);
      headless::startHeadless(monitor, options_.enforceBlocked);
      publish(monitor, 0);
      while (!waitForStop(kRefreshInterval)) {
        const auto begin = std::chrono::steady_clock::now();
        monitor.refresh();
        if (options_.enforceBlocked) {
          for (const knowledge::ListedProcess& process : monitor.enforceBlockedNames()) {
            ++ended_[process.programName];
          }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        publish(monitor, took.count());
      }
    } catch (const std::exception& error) {
      std::cerr << "tasksmanager: sampling stopped: " << error.what() << '\n';
      failed_ = true;
      onFailure_();
    }
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  bool failed() const { return failed_; }

 private:
  bool waitForStop(std::chrono::steady_clock::duration interval) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, interval, [this] { return stopping_; });
  }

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

std::string metricsPage(monitor::Monitor& monitor, ExecutableLedger& ledger, double passSeconds,
                        const std::map<std::string, std::uint64_t>* endedByName) {
  MachineMetrics machine;
  const std::vector<ProcessSample> samples =
      samplesOf(monitor.rows(), machine.processorLoadPercent);
  machine.processes = static_cast<std::uint32_t>(samples.size());
  machine.refreshPassSeconds = passSeconds;
  if (const auto memory = monitor.backend().load.memoryStatus()) {
    machine.memoryUsedBytes = memory->totalPhysical > memory->availablePhysical
                                  ? memory->totalPhysical - memory->availablePhysical
                                  : 0;
  }
  for (const sampling::PassStep step : sampling::kPassSteps) {
    machine.refreshFailures.emplace_back(std::string(sampling::passStepKey(step)),
                                         monitor.failures().total(step));
  }
  return metricsExposition(ledger.update(samples), machine, endedByName);
}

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
  if (address.host.empty()) return std::nullopt;
  const auto port = parsePort(portText);
  if (!port) return std::nullopt;
  address.port = *port;
  return address;
}

int runMetricsExporter(const ExporterOptions& options, const platform::Backend& backend) {
  // SIGINT and SIGTERM are taken by a thread of their own, so that the server and the sampling
  // thread stop in order instead of the process dying in the middle of a reply.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  PageStore pages;
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(2); };
  server.Get("/metrics", [&pages](const httplib::Request&, httplib::Response& response) {
    const std::shared_ptr<const std::string> page = pages.get();
    if (!page) {
      response.status = 503;
      response.set_content("The first pass over the processes has not ended yet.\n",
                           "text/plain; charset=utf-8");
      return;
    }
    response.set_content(*page, "text/plain; version=0.0.4; charset=utf-8");
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("The process readings are at /metrics.\n", "text/plain; charset=utf-8");
  });
  if (!server.bind_to_port(options.address.host, options.address.port)) {
    std::cerr << "tasksmanager: cannot listen on " << options.address.host << ":"
              << options.address.port << " (in use, or not an address of this machine)\n";
    return 1;
  }

  Sampler sampler(options, backend, pages, [&server] { server.stop(); });
  std::thread sampling([&sampler] { sampler.run(); });
  std::thread signalWaiter([&] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  });
  std::cerr << "tasksmanager: serving /metrics on " << options.address.host << ":"
            << options.address.port << '\n';
  server.listen_after_bind();
  // The server stopped: by a signal, or on its own; make sure the signal thread ends too.
  pthread_kill(signalWaiter.native_handle(), SIGTERM);
  signalWaiter.join();
  sampler.stop();
  sampling.join();
  return sampler.failed() ? 1 : 0;
}

}  // namespace exporter
