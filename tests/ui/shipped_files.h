// SPDX-License-Identifier: MIT
// The desktop the user-interface tests run the windows on: fake backends whose tool folder
// /opt/tm holds the shipped language file and data files.
#pragma once

#include <QList>
#include <QUrl>

#include <fstream>
#include <iterator>
#include <string>

#include "base/environment.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_desktop_services.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_window_source.h"
#include "platform/registry.h"
#include "sampling/sampling_fixture.h"
#include "ui/backend.h"

namespace testsupport {

inline std::string shippedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Where the tests' tool runs from unless a test says otherwise.
inline constexpr const char* kToolExecutable = "/opt/tm/tasksmanager";

/// Makes `executable` (by default /opt/tm/tasksmanager) the running executable of `folders`,
/// with the shipped english.lng, process.dat and procsubmit.dat beside it in `files`.
inline void addShippedFiles(platform::fake::FakeFolders& folders,
                            platform::fake::FakeFileSystem& files,
                            const std::string& executable = kToolExecutable) {
  folders.setExecutablePath(executable);
  const std::string folder = executable.substr(0, executable.rfind('/') + 1);
  files.addFile(folder + "languages/english.lng",
                shippedFile(TM_SOURCE_DIR "/languages/english.lng"));
  files.addFile(folder + "data/process.dat", shippedFile(TM_BIN_DIR "/data/process.dat"));
  files.addFile(folder + "data/procsubmit.dat", shippedFile(TM_BIN_DIR "/data/procsubmit.dat"));
}

/// The addresses that the UI asked `desktop` to open, in order.
inline QList<QUrl> openedAddresses(const platform::fake::FakeDesktopServices& desktop) {
  QList<QUrl> opened;
  for (const std::string& call : desktop.calls()) {
    if (call.starts_with("open ")) opened << QUrl(QString::fromStdString(call.substr(5)));
  }
  return opened;
}

/// Every fake backend but the processes, which each test scripts for itself.
struct FakeDesktop {
  platform::fake::FakeFolders folders;
  platform::fake::FakeClock clock;
  platform::fake::FakeFileSystem fileSystem;
  platform::fake::FakeRegistry registry;
  platform::fake::FakeFileInfoSource files;
  platform::fake::FakeWindowSource windows;
  ScriptedLoad load;
  /// The session, the opener, the file manager and the rest of the desktop, scripted.
  platform::fake::FakeDesktopServices services;

  /// The shipped files beside `executable`, the clock, and the program-wide record built from
  /// them.
  void install(const std::string& executable = kToolExecutable) {
    addShippedFiles(folders, fileSystem, executable);
    clock.setCurrentFileTime(kNow);
    base::installEnvironment(base::buildEnvironment(folders, fileSystem, registry));
    load.setMachine(0, 0);
  }

  ui::Backend backendWith(platform::ProcessSource& processes) {
    return ui::Backend{processes, registry, folders, clock,   fileSystem,
                       files,     load,     windows, services};
  }
};

}  // namespace testsupport
