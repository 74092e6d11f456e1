// SPDX-License-Identifier: MIT
// The factory of the fake backend: a small scripted machine that the tool can run on without any
// platform library, for trying the window and the listing where no real backend is built.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "platform/backend.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_desktop_services.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_system_load.h"
#include "platform/fake/fake_window_source.h"

#ifndef TM_FAKE_TOOL_DIR
#error "TM_FAKE_TOOL_DIR names the build's folder of the tool and its shipped files"
#endif

namespace platform {
namespace {

constexpr std::uint64_t kSecond = 10'000'000;  // file-time units

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The scripted machine has the real build's shipped files (languages, data) beside its
// executable, so the window finds its texts and its process database. Only these folders are
// read, once; nothing else of the machine is.
void addShippedFiles(fake::FakeFolders& folders, fake::FakeFileSystem& files,
                     const std::string& toolDir) {
  folders.setExecutablePath(toolDir + "/tasksmanager");
  for (const char* folder : {"languages", "data"}) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(toolDir) / folder, error)) {
      if (!entry.is_regular_file(error)) continue;
      files.addFile(toolDir + "/" + folder + "/" + entry.path().filename().string(),
                    fileText(entry.path()));
    }
  }
}

fake::FakeProcess process(std::uint32_t id, std::uint32_t parent, const std::string& path,
                          std::uint64_t startedSecondsAgo, std::uint64_t now) {
  fake::FakeProcess p;
  p.processId = id;
  p.parentProcessId = parent;
  p.executablePath = path;
  p.exeFile = path.substr(path.rfind('/') + 1);
  p.commandLine = path;
  p.creationTime = now - startedSecondsAgo * kSecond;
  p.userTime = startedSecondsAgo * kSecond / 100;  // about 1 % of a processor since it started
  p.workingSet = 4ull * 1024 * 1024 * (id % 7 + 1);
  return p;
}

}  // namespace

std::unique_ptr<PlatformBackend> makeBackend() {
  auto folders = std::make_unique<fake::FakeFolders>();
  auto fileSystem = std::make_unique<fake::FakeFileSystem>();
  auto clock = std::make_unique<fake::FakeClock>();
  addShippedFiles(*folders, *fileSystem, TM_FAKE_TOOL_DIR);
  const std::uint64_t now = clock->currentFileTime();

  auto processes = std::make_unique<fake::FakeProcessSource>();
  fake::FakeProcess init = process(1, 0, "/usr/lib/systemd/systemd", 3600, now);
  init.critical = true;
  init.service = true;
  processes->add(init);
  fake::FakeProcess daemon = process(410, 1, "/usr/sbin/sshd", 3500, now);
  daemon.service = true;
  processes->add(daemon);
  processes->add(process(1200, 1, "/usr/bin/bash", 1800, now));
  processes->add(process(1234, 1200, "/usr/bin/editor", 900, now));
  fake::FakeProcess tool = process(1300, 1200, TM_FAKE_TOOL_DIR "/tasksmanager", 5, now);
  processes->add(tool);

  auto windows = std::make_unique<fake::FakeWindowSource>();
  windows->setWindows({{1234, true, "notes.txt - Editor"}});

  auto load = std::make_unique<fake::FakeSystemLoad>();
  load->setMachine(90 * 3600 * kSecond, 100 * 3600 * kSecond);
  load->setMemoryStatus(MemoryStatus{8ull << 30, 5ull << 30});

  auto backend = std::make_unique<PlatformBackend>();
  backend->processes = std::move(processes);
  backend->registry = std::make_unique<fake::FakeRegistry>();
  backend->folders = std::move(folders);
  backend->clock = std::move(clock);
  backend->fileSystem = std::move(fileSystem);
  backend->files = std::make_unique<fake::FakeFileInfoSource>();
  backend->load = std::move(load);
  backend->windows = std::move(windows);
  backend->desktop = std::make_unique<fake::FakeDesktopServices>();
  return backend;
}

}  // namespace platform
