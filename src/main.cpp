// SPDX-License-Identifier: MIT
// The program entry: the only place that picks the platform backend.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>

#include "app/global_vars.h"
#include "exporter/metrics_exporter.h"
#include "platform/linux/linux_file_info_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_system_facts.h"
#include "platform/linux/linux_system_load.h"
#include "platform/linux/linux_window_source.h"
#include "ui/program.h"

#include <sys/resource.h>

namespace {

// The process source keeps the /proc files of the processes it knows open between passes, up to
// half of the soft limit of open files; desktop sessions start with a soft limit far below the
// hard one. Qt waits with poll(), so descriptors above 1024 are safe here.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted =
      limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : std::min(limit.rlim_max, rlim_t{1} << 20);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// `--metrics [ADDRESS:]PORT [--enforce-blocked]`: the options of the headless exporter, or nothing
// when the first option is not `--metrics`. Exits with a usage error on a malformed address.
std::optional<exporter::ExporterOptions> exporterOptions(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--metrics") != 0) return std::nullopt;
  exporter::ExporterOptions options;
  const auto address = argc >= 3 ? exporter::parseListenAddress(argv[2]) : std::nullopt;
  bool valid = address.has_value();
  for (int i = 3; valid && i < argc; ++i) {
    if (std::strcmp(argv[i], "--enforce-blocked") == 0) {
      options.enforceBlocked = true;
    } else {
      valid = false;
    }
  }
  if (!valid) {
    std::cerr << "usage: tasksmanager --metrics [ADDRESS:]PORT [--enforce-blocked]\n";
    std::exit(2);
  }
  options.address = *address;
  return options;
}

int runExporter(const exporter::ExporterOptions& options) {
  using namespace platform::linuxos;
  LinuxProcessSource processes;
  LinuxRegistry registry(LinuxRegistry::defaultUserDatabasePath(),
                         LinuxRegistry::defaultMachineDatabasePath());
  LinuxSystemFacts system;
  LinuxFileInfoSource files;
  LinuxSystemLoad load;
  try {
    app::installEnvironment(app::buildEnvironment(system, registry));
  } catch (const std::exception& error) {
    std::cerr << "tasksmanager: " << error.what() << '\n';
    return 1;
  }
  const int exitCode =
      exporter::runMetricsExporter(options, {processes, files, system, load, registry});
  app::releaseEnvironment();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  raiseOpenFileLimit();
  if (const auto options = exporterOptions(argc, argv)) return runExporter(*options);
  using namespace platform::linuxos;
  LinuxProcessSource processes;
  LinuxRegistry registry(LinuxRegistry::defaultUserDatabasePath(),
                         LinuxRegistry::defaultMachineDatabasePath());
  LinuxSystemFacts system;
  LinuxFileInfoSource files;
  LinuxSystemLoad load;
  LinuxWindowSource windows;
  ui::Backend backend{processes, registry, system, files, load, windows};
  return ui::runProgram(argc, argv, backend);
}
