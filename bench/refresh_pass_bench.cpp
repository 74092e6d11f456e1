// SPDX-License-Identifier: MIT
// One refresh pass in the steady state (every process has its row) over scripted backends, at
// 1,000, 10,000 and 50,000 processes; the counter per_process is the time of a pass divided by
// its processes, which stays flat when the pass grows linearly. Hand-overs run inline: the
// hand-over queue belongs to the benchmark's thread.
//
// Two process sources: FakeProcessSource, the scripted backend of the tests, and an indexed
// table here that answers every call in constant time, so that the pass's own growth shows
// apart from the growth of the backend it is run over.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/environment.h"
#include "base/hand_over_queue.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "sampling/refresh_pass.h"
#include "sampling/sampling_fixture.h"
#include "sampling/sampling_services.h"

namespace {

using platform::fake::FakeProcess;

// Programs as a machine has them: a few hundred executables, many processes of each.
constexpr std::size_t kPrograms = 200;

FakeProcess processNumber(std::uint32_t index) {
  FakeProcess p;
  p.processId = 100 + index;
  p.parentProcessId = 1;
  const std::string program = "program" + std::to_string(index % kPrograms);
  p.exeFile = program;
  p.executablePath = "/usr/bin/" + program;
  p.commandLine = p.executablePath + " --serve";
  p.creationTime = testsupport::kNow - 3600 * testsupport::kSecond + index;
  p.userTime = index;
  p.workingSet = 4096ull * (index % 5000);
  p.threadCount = 1 + index % 7;
  return p;
}

// The contract over a table indexed by id: every call costs the same however many processes
// there are. Times advance by one unit per read, so that every pass sees processor time.
class IndexedProcessSource final : public platform::ProcessSource {
 public:
  explicit IndexedProcessSource(std::size_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      table_.push_back(processNumber(i));
      index_[table_.back().processId] = i;
    }
  }

  std::optional<std::vector<platform::ProcessEntry>> snapshot() override {
    std::vector<platform::ProcessEntry> entries;
    entries.reserve(table_.size());
    for (const FakeProcess& p : table_) {
      platform::ProcessEntry entry;
      entry.processId = p.processId;
      entry.parentProcessId = p.parentProcessId;
      entry.threadCount = p.threadCount;
      entry.priorityBase = p.priorityBase;
      entry.exeFile = p.exeFile;
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  std::string executablePath(std::uint32_t processId) override {
    const FakeProcess* p = find(processId);
    return p ? p->executablePath : std::string();
  }
  std::unique_ptr<platform::ProcessHandle> open(std::uint32_t processId) override {
    FakeProcess* p = find(processId);
    return p ? std::make_unique<Handle>(*p) : nullptr;
  }
  std::string commandLine(std::uint32_t processId) override {
    const FakeProcess* p = find(processId);
    return p ? p->commandLine : std::string();
  }
  std::optional<std::vector<platform::ModuleEntry>> modules(std::uint32_t) override {
    return std::nullopt;
  }
  bool isService(std::uint32_t) override { return false; }
  std::vector<platform::ProcessIdentity> ownLineage() override { return {}; }
  platform::ProcessActionResult terminate(const platform::ProcessIdentity&,
                                          platform::TerminateMode) override {
    return platform::ProcessActionResult::Failed;
  }
  platform::ProcessActionResult setPriorityClass(const platform::ProcessIdentity&,
                                                 platform::PriorityClass) override {
    return platform::ProcessActionResult::Failed;
  }
  bool isCritical(const platform::ProcessIdentity&) override { return false; }
  bool requestInspectionRights() override { return true; }
  platform::ProcessStatus status(std::uint32_t, std::uint32_t) override { return {}; }
  platform::ProcessActionResult suspend(const platform::ProcessIdentity&) override {
    return platform::ProcessActionResult::Failed;
  }
  platform::ProcessActionResult resume(const platform::ProcessIdentity&) override {
    return platform::ProcessActionResult::Failed;
  }

 private:
  class Handle final : public platform::ProcessHandle {
   public:
    explicit Handle(FakeProcess& process) : process_(process) {}
    std::optional<platform::ProcessTimes> times() override {
      ++process_.userTime;
      return platform::ProcessTimes{process_.creationTime, 0, process_.kernelTime,
                                    process_.userTime};
    }
    std::uint64_t workingSet() override { return process_.workingSet; }

   private:
    FakeProcess& process_;
  };

  FakeProcess* find(std::uint32_t processId) {
    const auto it = index_.find(processId);
    return it == index_.end() ? nullptr : &table_[it->second];
  }

  std::vector<FakeProcess> table_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
};

// The shipped English catalogue, so that looking texts up costs what it costs in the tool.
void installTexts() {
  if (base::hasEnvironment()) return;
  auto vars = std::make_unique<base::Environment>();
  std::ifstream in(TM_SOURCE_DIR "/languages/english.lng");
  for (std::string line; std::getline(in, line);) vars->englishTexts.push_back(line);
  vars->languageTexts = vars->englishTexts;
  base::installEnvironment(std::move(vars));
}

// The services of a pass over `source`, with a first pass run so that every process has a row.
struct Engine {
  explicit Engine(platform::ProcessSource& source) : processes(source) {
    installTexts();
    clock.setCurrentFileTime(testsupport::kNow);
    clock.setTickCount(24 * 3600 * 1000);
    pass();
  }

  void pass() {
    load.setMachine(ticks / 2, ticks);
    ticks += 1000;
    const std::atomic<bool> stop{false};
    sampling::RefreshPass(services).run(stop);
  }

  platform::ProcessSource& processes;
  platform::fake::FakeFileInfoSource files;
  platform::fake::FakeClock clock;
  testsupport::ScriptedLoad load;
  sampling::SystemCpuSampler sampler{load};
  sampling::WindowTitleList titles;
  sampling::ProcessList rows;
  base::HandOverQueue queue{nullptr};
  sampling::SamplingServices services{processes, files,   clock,
                                      queue,     rows,    titles,
                                      sampler,   nullptr, platform::PathSyntax{"/", '/', false},
                                      {}};
  std::uint64_t ticks = 1000;
};

void reportPerProcess(benchmark::State& state, std::size_t processes) {
  state.counters["per_process"] = benchmark::Counter(
      static_cast<double>(processes),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RefreshPassIndexed(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  IndexedProcessSource source(count);
  Engine engine(source);
  for (auto _ : state) engine.pass();
  reportPerProcess(state, count);
}
BENCHMARK(BM_RefreshPassIndexed)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The scripted backend of the tests looks its processes up one by one in a list, so a pass over
// it grows with the square of the count; 50,000 processes take minutes and are left out.
void BM_RefreshPassFakeBackend(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  platform::fake::FakeProcessSource source;
  for (std::uint32_t i = 0; i < count; ++i) source.add(processNumber(i));
  Engine engine(source);
  for (auto _ : state) engine.pass();
  reportPerProcess(state, count);
}
BENCHMARK(BM_RefreshPassFakeBackend)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
