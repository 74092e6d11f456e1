// SPDX-License-Identifier: MIT
// The program entry: the only place that picks the platform backend.
#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/global_vars.h"
#include "exporter/metrics_exporter.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_file_info_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_system_facts.h"
#include "platform/linux/linux_system_load.h"
#include "platform/linux/linux_window_source.h"
#include "ui/process_listing.h"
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

enum class RunMode { Window, List, Metrics, Help, UsageError };

struct Options {
  RunMode mode = RunMode::Window;
  exporter::ExporterOptions exporter;  ///< for `--metrics`
  std::string error;                   ///< what was wrong, for a usage error
};

constexpr const char* kUsage =
    "Usage: tasksmanager [OPTION] [Qt options]\n"
    "Shows the processes of this computer, their ratings and their load.\n"
    "\n"
    "  --list      print the process list and exit, without a window or a display: a line of\n"
    "              column captions, then one line per process, as the window shows it after\n"
    "              its first refresh; columns separated by tabs, with \"\\\" written \"\\\\\",\n"
    "              a tab \"\\t\", a line break \"\\n\" and a carriage return \"\\r\"\n"
    "  --metrics [ADDRESS:]PORT\n"
    "              serve the readings without a window at http://ADDRESS:PORT/metrics in the\n"
    "              Prometheus text format (ADDRESS 127.0.0.1 when left out; [::1]:PORT for IPv6)\n"
    "  --enforce-blocked\n"
    "              with --metrics: end the processes of the stored block list, as the window does\n"
    "  -h, --help  print this help and exit\n"
    "\n"
    "The window also takes Qt's options, such as -platform NAME and -display DISPLAY.\n"
    "Exit status: 0 when all went well, 1 when the tool could not start, 2 for a usage error.\n";

// Qt's own command-line options, which reach the window's application as they are: those that
// take a value, then those that do not. Qt reads them with one dash or two.
constexpr std::array<std::string_view, 14> kQtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",     "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "style",         "stylesheet", "session",
    "display",     "geometry",           "name",          "title"};
constexpr std::array<std::string_view, 5> kQtOptionsAlone = {"reverse", "widgetcount", "sync",
                                                             "nograb", "dograb"};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The tool's options; anything else on the command line is a usage error, except Qt's options,
// which the window's application reads.
Options parseOptions(int argc, char** argv) {
  Options options;
  const auto fail = [&options](std::string error) {
    options.mode = RunMode::UsageError;
    options.error = std::move(error);
    return options;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      options.mode = RunMode::Help;
      return options;
    }
    if (argument == "--list") {
      options.mode = RunMode::List;
      continue;
    }
    if (argument == "--metrics") {
      if (i + 1 >= argc) return fail("option '--metrics' needs [ADDRESS:]PORT");
      const auto address = exporter::parseListenAddress(argv[++i]);
      if (!address) return fail("'" + std::string(argv[i]) + "' is not [ADDRESS:]PORT");
      options.mode = RunMode::Metrics;
      options.exporter.address = *address;
      continue;
    }
    if (argument == "--enforce-blocked") {
      options.exporter.enforceBlocked = true;
      continue;
    }
    std::string_view name = argument;
    if (name.starts_with("--")) {
      name.remove_prefix(2);
    } else if (name.starts_with("-")) {
      name.remove_prefix(1);
    } else {
      return fail("unexpected argument '" + std::string(argument) + "'");
    }
    if (isOneOf(name, kQtOptionsWithValue)) {
      if (i + 1 >= argc) return fail("option '" + std::string(argument) + "' needs a value");
      ++i;
    } else if (!isOneOf(name, kQtOptionsAlone)) {
      return fail("unknown option '" + std::string(argument) + "'");
    }
  }
  if (options.exporter.enforceBlocked && options.mode != RunMode::Metrics) {
    return fail("option '--enforce-blocked' goes with --metrics");
  }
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
  const Options options = parseOptions(argc, argv);
  switch (options.mode) {
    case RunMode::Help:
      std::cout << kUsage;
      return std::cout.flush() ? 0 : 1;
    case RunMode::UsageError:
      std::cerr << "tasksmanager: " << options.error << "\n\n" << kUsage;
      return 2;
    case RunMode::Window:
    case RunMode::List:
    case RunMode::Metrics:
      break;
  }
  raiseOpenFileLimit();
  if (options.mode == RunMode::Metrics) return runExporter(options.exporter);
  using namespace platform::linuxos;
  LinuxProcessSource processes;
  LinuxRegistry registry(LinuxRegistry::defaultUserDatabasePath(),
                         LinuxRegistry::defaultMachineDatabasePath());
  LinuxSystemFacts system;
  LinuxFileInfoSource files;
  LinuxSystemLoad load;
  LinuxWindowSource windows;
  LinuxDesktop desktop;
  ui::Backend backend{processes, registry, system, files, load, windows, desktop};
  if (options.mode == RunMode::List) return ui::runListing(argc, argv, backend, std::cout);
  return ui::runProgram(argc, argv, backend);
}
