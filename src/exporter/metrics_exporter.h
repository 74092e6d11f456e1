// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "exporter/metrics_exposition.h"
#include "exporter/metrics_server.h"
#include "platform/backend.h"

namespace monitor {
class Monitor;
}  // namespace monitor

namespace exporter {

/// Where the exporter listens: `[ADDRESS:]PORT`, the address 127.0.0.1 when it is left out; an
/// IPv6 address goes in brackets (`[::1]:9184`).
struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};

/// The address of `text`, or nothing when it is not `[ADDRESS:]PORT` with a port of 1 to 65535.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

/// The port the exporter listens on when none is given (`tasksmanager-exporter` alone).
inline constexpr std::uint16_t kDefaultPort = 9184;

struct ExporterOptions {
  ListenAddress address;
  /// Ends the processes of the stored block list on every pass, as the window does.
  bool enforceBlocked = false;
  /// `--web.config.file`: TLS and basic authentication; empty for plain HTTP without a password.
  std::string webConfigFile;
  ServerLimits limits;
};

/// The exporter's own options, shared by `tasksmanager --metrics` and `tasksmanager-exporter`:
/// `--metrics [ADDRESS:]PORT`, `--enforce-blocked`, `--web.config.file FILE`,
/// `--web.max-connections N`, `--web.max-connections-per-address N` and `--web.timeout SECONDS`,
/// each value after "=" or as the next argument. Looks at `argv[i]`: nothing when it is none of
/// them; else moves `i` past its value and gives "" when it was stored, or what is wrong.
std::optional<std::string> parseExporterOption(int argc, char** argv, int& i,
                                               ExporterOptions& options, bool& metricsGiven);

/// The help lines of those options.
extern const char* const kExporterOptionsHelp;

/// The readings of `monitor` after a pass as the page `GET /metrics` serves: its rows folded per
/// executable (`ledger` keeps their counters across passes), the machine's figures,
/// `passSeconds` as the last pass's duration, the failures of the passes per step, the
/// exporter's own process, and the counts of the block enforcement (`endedByName`, nothing when
/// it is off). The monitor's thread.
std::string metricsPage(monitor::Monitor& monitor, ExecutableLedger& ledger, double passSeconds,
                        const std::map<std::string, std::uint64_t>* endedByName);

/// Runs the headless exporter until SIGINT or SIGTERM: a refresh pass every second on a thread
/// of its own, and `GET /metrics` serving the page of the latest pass in the Prometheus text
/// exposition format. Returns the process's exit code: 0 after a signal, 1 when the web
/// configuration cannot be used, the address cannot be bound (taken, or not this machine's) or
/// start-up fails (the reason on standard error). The environment record must be installed.
/// Call it from the main thread, once.
int runMetricsExporter(const ExporterOptions& options, const platform::Backend& backend);

}  // namespace exporter
