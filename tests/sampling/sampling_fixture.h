// SPDX-License-Identifier: MIT
// A sampling engine over the fake backends, for the tests of the passes and their scheduling.
#pragma once

#include <memory>
#include <string>

#include "base/environment.h"
#include "base/hand_over_queue.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/system_load.h"
#include "sampling/sampling_services.h"

namespace testsupport {

/// Processor counters the test sets: each sample returns the machine times given last, the
/// machine's times shared evenly by `processors` processors.
class ScriptedLoad final : public platform::SystemLoadSource {
 public:
  void setMachine(std::uint64_t idle, std::uint64_t total, std::size_t processors = 1) {
    sample_.processorObjectFound = true;
    sample_.idleCounterFound = true;
    sample_.machine = {idle, total};
    sample_.processors.assign(processors, {idle / processors, total / processors});
  }
  void setMissing() { sample_ = {}; }
  platform::ProcessorSample sampleProcessors() override { return sample_; }
  std::optional<platform::MemoryStatus> memoryStatus() override { return std::nullopt; }

 private:
  platform::ProcessorSample sample_;
};

/// Installs a program-wide catalogue with the priority captions, unless one is installed.
inline void installPriorityCaptions() {
  if (base::hasEnvironment()) return;
  auto vars = std::make_unique<base::Environment>();
  vars->englishTexts = {"24025=High", "24026=AboveNormal", "24027=Normal", "24028=BelowNormal",
                        "24029=Low"};
  vars->languageTexts = vars->englishTexts;
  base::installEnvironment(std::move(vars));
}

constexpr std::uint64_t kSecond = 10000000;            // file-time units
constexpr std::uint64_t kNow = 133500000000000000ull;  // an arbitrary moment in 2024

/// Fake backends, the services of a pass over them, and a hand-over queue whose user-interface
/// thread is the test's thread.
struct SamplingFixture {
  platform::fake::FakeProcessSource processes;
  platform::fake::FakeFileInfoSource files;
  platform::fake::FakeClock clock;
  ScriptedLoad load;
  sampling::SystemCpuSampler sampler{load};
  sampling::WindowTitleList titles;
  sampling::ProcessList rows;
  base::HandOverQueue queue{nullptr};
  sampling::SamplingServices services{processes, files,   clock,
                                      queue,     rows,    titles,
                                      sampler,   nullptr, platform::PathSyntax{"/", '/', false},
                                      {}};

  SamplingFixture() {
    clock.setCurrentFileTime(kNow);
    clock.setTickCount(3600 * 1000);  // booted an hour ago
    load.setMachine(0, 0);
    services.rate = [](const std::string& path) { return path == "/usr/bin/miner" ? 100 : 0; };
    installPriorityCaptions();
  }

  void add(std::uint32_t id, const std::string& name, std::uint64_t cpu = 0) {
    platform::fake::FakeProcess p;
    p.processId = id;
    p.parentProcessId = 1;
    p.exeFile = name;
    p.executablePath = "/usr/bin/" + name;
    p.commandLine = "/usr/bin/" + name + " --flag";
    p.creationTime = kNow - 60 * kSecond - id;
    p.userTime = cpu;
    p.workingSet = 4096ull * id;
    processes.add(p);
  }

  const sampling::ProcessRecord* row(std::uint32_t id) const {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows.at(i).processId == id) return &rows.at(i);
    }
    return nullptr;
  }
};

}  // namespace testsupport
