// SPDX-License-Identifier: MIT
// What the benchmarks of the whole main window share: an application that adds up the time its
// thread spends handling events, a fake machine whose processes are found by id in logarithmic
// time, and the fake backends with the shipped language file and process database.
#pragma once

#include <QApplication>

#include <malloc.h>
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_desktop_services.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_window_source.h"
#include "sampling/sampling_fixture.h"
#include "ui/backend.h"

namespace benchsupport {

using Clock = std::chrono::steady_clock;

// Adds up the time the user-interface thread spends handling events (outermost ones only).
class TimedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const auto start = Clock::now();
    const QEvent::Type type = event->type();
    const bool handled = QApplication::notify(receiver, event);
    const Clock::duration spent = Clock::now() - start;
    busy += spent;
    switch (type) {
      case QEvent::MetaCall:
        calls += spent;  // the hand-overs and the other queued calls
        break;
      case QEvent::Timer:
        timers += spent;
        break;
      case QEvent::UpdateRequest:
      case QEvent::Paint:
      case QEvent::LayoutRequest:
        painting += spent;
        break;
      default:
        break;
    }
    --depth_;
    return handled;
  }
  void clear() { busy = calls = timers = painting = {}; }
  Clock::duration busy{};
  Clock::duration calls{};
  Clock::duration timers{};
  Clock::duration painting{};

 private:
  int depth_ = 0;
};

// A fake machine whose processes are found by id in logarithmic time (the shared fake looks
// them up one by one, which at 10,000 processes would be the worker's whole pass).
class IndexedProcessSource final : public platform::ProcessSource {
 public:
  struct Process {
    std::string name;
    std::uint64_t creation = 0;
    std::uint64_t user = 0;
    std::uint64_t workingSet = 0;
    std::uint32_t parent = 1;
  };

  void add(std::uint32_t id, Process process) {
    std::lock_guard lock(mutex_);
    processes_[id] = std::move(process);
  }
  void exit(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    processes_.erase(id);
  }
  void addUserTime(std::uint32_t id, std::uint64_t time) {
    std::lock_guard lock(mutex_);
    if (auto it = processes_.find(id); it != processes_.end()) it->second.user += time;
  }

  std::optional<std::vector<platform::ProcessEntry>> snapshot() override {
    std::lock_guard lock(mutex_);
    std::vector<platform::ProcessEntry> entries;
    entries.reserve(processes_.size());
    for (const auto& [id, process] : processes_) {
      platform::ProcessEntry entry;
      entry.processId = id;
      entry.parentProcessId = process.parent;
      entry.threadCount = 1;
      entry.priorityBase = 8;
      entry.exeFile = process.name;
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  std::string executablePath(std::uint32_t processId) override {
    std::lock_guard lock(mutex_);
    const auto it = processes_.find(processId);
    return it == processes_.end() ? std::string() : "/usr/bin/" + it->second.name;
  }
  std::unique_ptr<platform::ProcessHandle> open(std::uint32_t processId) override {
    std::lock_guard lock(mutex_);
    const auto it = processes_.find(processId);
    if (it == processes_.end() || processId == 0) return nullptr;
    return std::make_unique<Handle>(it->second);
  }
  std::string commandLine(std::uint32_t processId) override {
    return executablePath(processId) + " --flag";
  }
  std::optional<std::vector<platform::ModuleEntry>> modules(std::uint32_t) override {
    return std::nullopt;
  }
  bool isService(std::uint32_t) override { return false; }
  std::vector<platform::ProcessIdentity> ownLineage() override { return {}; }
  // As the Linux backend does, so that the drop benchmark measures what the tool gives back.
  void releaseFreedMemory() override { ::malloc_trim(0); }
  platform::ProcessActionResult terminate(const platform::ProcessIdentity&,
                                          platform::TerminateMode) override {
    return platform::ProcessActionResult::AccessDenied;
  }
  platform::ProcessActionResult setPriorityClass(const platform::ProcessIdentity&,
                                                 platform::PriorityClass) override {
    return platform::ProcessActionResult::AccessDenied;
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
    explicit Handle(const Process& process) : process_(process) {}
    std::optional<platform::ProcessTimes> times() override {
      return platform::ProcessTimes{process_.creation, 0, 0, process_.user};
    }
    std::uint64_t workingSet() override { return process_.workingSet; }

   private:
    Process process_;
  };

  std::mutex mutex_;
  std::map<std::uint32_t, Process> processes_;
};

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

inline double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  double size = 0;
  double resident = 0;
  statm >> size >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The fake backends with the shipped language file and process database, for the window.
struct FakeBackends {
  IndexedProcessSource processes;
  platform::fake::FakeRegistry registry;
  platform::fake::FakeFolders folders;
  platform::fake::FakeClock clock;
  platform::fake::FakeFileSystem fileSystem;
  platform::fake::FakeFileInfoSource files;
  testsupport::ScriptedLoad load;
  platform::fake::FakeWindowSource windows;
  platform::fake::FakeDesktopServices desktop;
  ui::Backend backend{processes, registry, folders, clock,  fileSystem,
                      files,     load,     windows, desktop};

  FakeBackends() {
    // bench/<program> beside bin/ in the build folder; the sources one folder above this file.
    const std::string build = folderOf(folderOf(std::filesystem::read_symlink("/proc/self/exe")));
    folders.setExecutablePath("/opt/tm/tasksmanager");
    fileSystem.addFile("/opt/tm/languages/english.lng",
                       fileText(folderOf(folderOf(__FILE__)) + "/languages/english.lng"));
    fileSystem.addFile("/opt/tm/data/process.dat", fileText(build + "/bin/data/process.dat"));
    clock.setCurrentFileTime(testsupport::kNow);
    clock.setTickCount(3600 * 1000);
    load.setMachine(0, 0);
    if (!base::hasEnvironment()) {
      base::installEnvironment(base::buildEnvironment(folders, fileSystem, registry));
    }
  }
};

}  // namespace benchsupport
