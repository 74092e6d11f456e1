// SPDX-License-Identifier: MIT
// The program entry: the only place that asks for the platform backend; the build chose which
// one `makeBackend` makes.
#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <exception>
#include <memory>

#include "base/environment.h"
#include "platform/backend.h"
#include "ui/process_listing.h"
#include "ui/program.h"
#ifdef TM_WITH_METRICS_EXPORTER
#include "exporter/metrics_exporter.h"
#endif

namespace {

enum class RunMode { Window, List, Metrics, Help, UsageError };

struct Options {
  RunMode mode = RunMode::Window;
#ifdef TM_WITH_METRICS_EXPORTER
  exporter::ExporterOptions exporter;  ///< for `--metrics`
#endif
  std::string error;  ///< what was wrong, for a usage error
};

// The headless exporter is part of the builds that have an HTTP server library (the Linux one).
constexpr const char* kUsage =
    "Usage: tasksmanager [OPTION] [Qt options]\n"
    "Shows the processes of this computer, their ratings and their load.\n"
    "\n"
    "  --list      print the process list and exit, without a window or a display: a line of\n"
    "              column captions, then one line per process, as the window shows it after\n"
    "              its first refresh; columns separated by tabs, with \"\\\" written \"\\\\\",\n"
    "              a tab \"\\t\", a line break \"\\n\" and a carriage return \"\\r\"\n"
#ifdef TM_WITH_METRICS_EXPORTER
    "  --metrics [ADDRESS:]PORT\n"
    "              serve the readings without a window at http://ADDRESS:PORT/metrics in the\n"
    "              Prometheus text format (ADDRESS 127.0.0.1 when left out; [::1]:PORT for IPv6)\n"
    "  --enforce-blocked\n"
    "              with --metrics: end the processes of the stored block list, as the window does\n"
#endif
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
#ifdef TM_WITH_METRICS_EXPORTER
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
#endif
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
#ifdef TM_WITH_METRICS_EXPORTER
  if (options.exporter.enforceBlocked && options.mode != RunMode::Metrics) {
    return fail("option '--enforce-blocked' goes with --metrics");
  }
#endif
  return options;
}

#ifdef TM_WITH_METRICS_EXPORTER
int runExporter(const exporter::ExporterOptions& options, const platform::Backend& backend) {
  // As the listing, the exporter only reads the settings.
  try {
    base::installEnvironment(base::buildEnvironment(
        backend.folders, backend.fileSystem, backend.registry, base::SettingsAccess::ReadOnly));
  } catch (const std::exception& error) {
    std::cerr << "tasksmanager: " << error.what() << '\n';
    return 1;
  }
  const int exitCode = exporter::runMetricsExporter(options, backend);
  base::releaseEnvironment();
  return exitCode;
}
#endif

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
  std::unique_ptr<platform::PlatformBackend> platformBackend;
  try {
    platformBackend = platform::makeBackend();
  } catch (const std::exception& error) {
    std::cerr << "tasksmanager: " << error.what() << '\n';
    return 1;
  }
  platform::Backend backend = platformBackend->services();
#ifdef TM_WITH_METRICS_EXPORTER
  if (options.mode == RunMode::Metrics) return runExporter(options.exporter, backend);
#endif
  if (options.mode == RunMode::List) return ui::runListing(argc, argv, backend, std::cout);
  return ui::runProgram(argc, argv, backend);
}
