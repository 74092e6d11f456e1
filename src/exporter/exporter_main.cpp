// SPDX-License-Identifier: MIT
// The entry of `tasksmanager-exporter`: the headless exporter as a program of its own, without
// the window, Qt or X, for machines that run no desktop.
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "base/environment.h"
#include "exporter/metrics_exporter.h"
#include "platform/linux/linux_headless_backend.h"

namespace {

// Reads the command line, builds the backend and the environment, and then hands control to
// runMetricsExporter, whose result becomes the exit status. Help and version requests return
// before any of that set-up, and so do usage errors. The environment is installed before the
// exporter runs and released only after it has returned.
void printUsage(std::ostream& out) {
  out << "Usage: tasksmanager-exporter [OPTION]...\n"
         "Serves the readings of the task manager's processes in the Prometheus text format,\n"
         "without a window, on 127.0.0.1:"
      << exporter::kDefaultPort << " unless --metrics says otherwise.\n\n"
      << exporter::kExporterOptionsHelp
      << "  --version   print the version and exit\n"
         "  -h, --help  print this help and exit\n"
         "\n"
         "Exit status: 0 after SIGTERM or SIGINT, 1 when it could not start (an address that is\n"
         "taken or not this machine's, a web configuration that cannot be used), 2 for a usage\n"
         "error.\n";
}

}  // namespace

int main(int argc, char** argv) {
  exporter::ExporterOptions options;
  options.address.port = exporter::kDefaultPort;
  bool metricsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      printUsage(std::cout);
      // The flush makes a failed write, such as to a full disk, show in the exit status.
      return std::cout.flush() ? 0 : 1;
    }
    if (argument == "--version") {
      std::cout << "tasksmanager-exporter " << TM_VERSION << '\n';
      return std::cout.flush() ? 0 : 1;
    }
    const auto error = exporter::parseExporterOption(argc, argv, i, options, metricsGiven);
    // No value means the option is unknown, an empty string that it was accepted, and other text
    // is the error to print. The parser may also have advanced i past the option's value.
    if (!error || !error->empty()) {
      std::cerr << "tasksmanager-exporter: "
                << (error ? *error : "unknown option '" + argument + "'") << "\n\n";
      printUsage(std::cerr);
      return 2;
    }
  }
  // Writing to a pipe or socket closed at the other end would otherwise kill the process; now the
  // write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Declared outside the try block so that the backend object lives until main returns, beyond the
  // last use of its services.
  std::unique_ptr<platform::PlatformBackend> owned;
  try {
    owned = platform::linuxos::makeHeadlessBackend();
  } catch (const std::exception& error) {
    std::cerr << "tasksmanager-exporter: " << error.what() << '\n';
    return 1;
  }
  const platform::Backend backend = owned->services();
  // As the listing, the exporter only reads the settings.
  try {
    base::installEnvironment(base::buildEnvironment(
        backend.folders, backend.fileSystem, backend.registry, base::SettingsAccess::ReadOnly));
  } catch (const std::exception& error) {
    std::cerr << "tasksmanager-exporter: " << error.what() << '\n';
    return 1;
  }
  const int exitCode = exporter::runMetricsExporter(options, backend);
  base::releaseEnvironment();
  return exitCode;
}
