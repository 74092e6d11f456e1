// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "exporter/web_config.h"

struct MHD_Daemon;

namespace exporter {

/// The server could not start; `what()` says why (the address, the system's reason).
class ServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// How many clients the server takes, and for how long. The defaults suit a few Prometheus
/// servers that scrape the exporter; a reverse proxy in front of it comes from one address.
struct ServerLimits {
  /// Connections open at once; beyond it, a new one is closed at once.
  unsigned connections = 256;
  /// Connections open at once from one address.
  unsigned connectionsPerAddress = 32;
  /// A connection that sent or received nothing for this long is closed; one that has not
  /// finished sending its request this long after it connected or after its last reply is closed
  /// too, however slowly it trickles bytes in.
  unsigned timeoutSeconds = 10;
};

/// The exporter's HTTP server (GNU libmicrohttpd): its own threads waiting with epoll, serving
/// `GET /metrics` with the page `pages` gives (503 while it gives none), "/" with a pointer to
/// it, and nothing else. With TLS in `config` it speaks HTTPS only; with users it answers 401 with
/// a `WWW-Authenticate` challenge to a request without one of their passwords. A password once
/// accepted is remembered as a salted digest, so that a scrape does not pay the bcrypt cost each
/// time.
///
/// Thread: made and destroyed on one thread; `pages` is called on the server's threads.
class MetricsServer {
 public:
  using PageSource = std::function<std::shared_ptr<const std::string>()>;

  /// Listens on `host`:`port` (a numeric address or a name that resolves to one). Throws
  /// `ServerError` when the address is taken (another program listens on it: no port sharing),
  /// is not one of this machine, or the server cannot start (TLS files that do not match).
  MetricsServer(const std::string& host, std::uint16_t port, const WebConfig& config,
                const ServerLimits& limits, PageSource pages);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  /// The port it listens on (the one the system chose when `port` was 0).
  std::uint16_t port() const { return port_; }

  struct State;

 private:
  std::unique_ptr<State> state_;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
};

}  // namespace exporter
