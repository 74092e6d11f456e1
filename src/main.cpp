// SPDX-License-Identifier: MIT
// The program entry: the only place that asks for the platform backend; the build chose which
// one `makeBackend` makes.
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <exception>
#include <memory>

#include "base/environment.h"
#include "headless/listing_fields.h"
#include "platform/backend.h"
#include "ui/process_listing.h"
#include "ui/program.h"
#ifdef TM_WITH_METRICS_EXPORTER
#include "exporter/metrics_exporter.h"
#endif

namespace {

enum class RunMode { Window, List, FindOpen, Metrics, Help, Version, UsageError };

struct Options {
  RunMode mode = RunMode::Window;
  ui::ListingOptions listing;  ///< for `--list`; its format also for `--find-open`
  std::string findOpen;        ///< the fragment of `--find-open`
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
    "  --list      print the process list and exit, without a window or a display, as the\n"
    "              window shows it after its first refresh: a header line, then one line per\n"
    "              process; in text, tab-separated, with \"\\\" written \"\\\\\", a tab \"\\t\",\n"
    "              a line break \"\\n\" and a carriage return \"\\r\"\n"
    "  --format=text|tsv|json\n"
    "              with --list: the window's captions and texts (text, the default), or raw\n"
    "              values under stable keys: tab-separated (tsv) or one JSON array of objects\n"
    "  --columns=KEY,...\n"
    "              with --list: these columns in this order (keys in tasksmanager(1))\n"
    "  --no-headers\n"
    "              with --list: no header line\n"
    "  --pid=PID,...\n"
    "              with --list: only these processes\n"
    "  --name=PATTERN\n"
    "              with --list: only the processes whose program name matches the shell\n"
    "              pattern (*, ?, [...]), letter case aside\n"
    "  --find-open=TEXT\n"
    "              print the processes that hold an open file, a mapped file or a module whose\n"
    "              path holds TEXT (letter case aside): process id, program, kind, path,\n"
    "              tab-separated, or with --format=json one JSON array; exit status 1 when none\n";
constexpr const char* kUsageEnd =
    "  --version   print the version and exit\n"
    "  -h, --help  print this help and exit\n"
    "\n"
    "The window also takes Qt's options, such as -platform NAME and -display DISPLAY.\n"
    "Exit status: 0 when all went well, 1 when the tool could not start or when --pid or --name\n"
    "matched no process, 2 for a usage error.\n";

void printUsage(std::ostream& out) {
  out << kUsage;
#ifdef TM_WITH_METRICS_EXPORTER
  out << exporter::kExporterOptionsHelp;
#endif
  out << kUsageEnd;
}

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

// The options that shape `--list`: each with "=VALUE" or the value as the next argument, except
// `--no-headers`.
struct ListingOption {
  std::string_view name;
  bool takesValue;
};
constexpr std::array<ListingOption, 5> kListingOptions = {{{"--format", true},
                                                           {"--columns", true},
                                                           {"--no-headers", false},
                                                           {"--pid", true},
                                                           {"--name", true}}};

std::optional<ListingOption> listingOption(std::string_view argument) {
  for (const ListingOption& option : kListingOptions) {
    if (argument == option.name) return option;
    if (option.takesValue && argument.starts_with(option.name) &&
        argument.size() > option.name.size() && argument[option.name.size()] == '=') {
      return option;
    }
  }
  return std::nullopt;
}

// Stores one listing option's value; the reason when it is no valid value.
std::string applyListingOption(std::string_view name, std::string_view value,
                               ui::ListingOptions& listing) {
  if (name == "--format") {
    if (value == "text") {
      listing.format = headless::ListingFormat::Text;
    } else if (value == "tsv") {
      listing.format = headless::ListingFormat::Tsv;
    } else if (value == "json") {
      listing.format = headless::ListingFormat::Json;
    } else {
      return "unknown format '" + std::string(value) + "' (text, tsv or json)";
    }
  } else if (name == "--columns") {
    if (value.empty()) return "option '--columns' needs at least one column";
    listing.columnList = std::string(value);
  } else if (name == "--no-headers") {
    listing.headers = false;
  } else if (name == "--pid") {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = value.find(',', start);
      const std::string_view figure = value.substr(start, comma - start);
      std::uint32_t id = 0;
      const auto [end, error] = std::from_chars(figure.data(), figure.data() + figure.size(), id);
      if (figure.empty() || error != std::errc() || end != figure.data() + figure.size()) {
        return "'" + std::string(value) + "' is not a list of process ids";
      }
      listing.processIds.push_back(id);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else if (name == "--name") {
    listing.namePattern = std::string(value);
  }
  return {};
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
  std::string listingOptionGiven;
  [[maybe_unused]] std::string exporterOptionGiven;
  std::string onlyListingOptionGiven;  // one that --find-open does not take
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      options.mode = RunMode::Help;
      return options;
    }
    if (argument == "--version") {
      options.mode = RunMode::Version;
      return options;
    }
    if (argument == "--list") {
      options.mode = RunMode::List;
      continue;
    }
    if (argument == "--find-open" || argument.starts_with("--find-open=")) {
      if (argument.size() > 11) {
        options.findOpen = std::string(argument.substr(12));
      } else if (i + 1 < argc) {
        options.findOpen = argv[++i];
      } else {
        return fail("option '--find-open' needs a file name or a part of a path");
      }
      if (options.findOpen.empty()) return fail("option '--find-open' needs a non-empty text");
      options.mode = RunMode::FindOpen;
      continue;
    }
    if (const auto listing = listingOption(argument)) {
      // "--format=json" or "--format json".
      std::string_view value;
      if (listing->takesValue) {
        if (argument.size() > listing->name.size()) {
          value = argument.substr(listing->name.size() + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          return fail("option '" + std::string(listing->name) + "' needs a value");
        }
      }
      if (std::string error = applyListingOption(listing->name, value, options.listing);
          !error.empty()) {
        return fail(std::move(error));
      }
      listingOptionGiven = std::string(listing->name);
      if (listing->name != "--format") onlyListingOptionGiven = listingOptionGiven;
      continue;
    }
#ifdef TM_WITH_METRICS_EXPORTER
    bool metricsGiven = false;
    if (auto error = exporter::parseExporterOption(argc, argv, i, options.exporter, metricsGiven)) {
      if (!error->empty()) return fail(std::move(*error));
      if (metricsGiven) {
        options.mode = RunMode::Metrics;
      } else {
        exporterOptionGiven = std::string(argument);
      }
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
  if (options.mode == RunMode::FindOpen && !onlyListingOptionGiven.empty()) {
    return fail("option '" + onlyListingOptionGiven + "' goes with --list");
  }
  if (!listingOptionGiven.empty() && options.mode != RunMode::List &&
      options.mode != RunMode::FindOpen) {
    return fail("option '" + listingOptionGiven + "' goes with --list");
  }
  // The columns are checked against the format, which may come after them.
  if (!options.listing.columnList.empty()) {
    std::string error;
    const auto columns =
        headless::parseColumnList(options.listing.columnList, options.listing.format, error);
    if (!columns) return fail(error);
    options.listing.columns = *columns;
  }
#ifdef TM_WITH_METRICS_EXPORTER
  if (!exporterOptionGiven.empty() && options.mode != RunMode::Metrics) {
    return fail("option '" + exporterOptionGiven + "' goes with --metrics");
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

// Whether the last failed write went into a pipe that nobody reads any more (`| head -1`): not
// a failure of the tool, whose reader has what it wanted.
bool readerWentAway() {
#ifdef EPIPE
  return errno == EPIPE;
#else
  return false;
#endif
}

// Standard output written in full, or into a pipe whose reader went away: exit status 0.
int endOfOutput() {
  errno = 0;
  if (std::cout.flush() || readerWentAway()) return 0;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
#ifdef SIGPIPE
  // A closed pipe makes a write fail with EPIPE instead of ending the tool with a signal, so
  // that `tasksmanager --list | head -1` ends quietly with status 0.
  if (options.mode != RunMode::Window) std::signal(SIGPIPE, SIG_IGN);
#endif
  switch (options.mode) {
    case RunMode::Help:
      printUsage(std::cout);
      return endOfOutput();
    case RunMode::Version:
      std::cout << "tasksmanager " << TM_VERSION << " (Qt " << QT_VERSION_STR << ")\n";
      return endOfOutput();
    case RunMode::UsageError:
      std::cerr << "tasksmanager: " << options.error << "\n\n";
      printUsage(std::cerr);
      return 2;
    case RunMode::Window:
    case RunMode::List:
    case RunMode::FindOpen:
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
  if (options.mode == RunMode::FindOpen) {
    return ui::runFindOpen(backend, std::cout, options.findOpen, options.listing.format);
  }
  if (options.mode == RunMode::List) {
    return ui::runListing(argc, argv, backend, std::cout, options.listing);
  }
  return ui::runProgram(argc, argv, backend);
}
