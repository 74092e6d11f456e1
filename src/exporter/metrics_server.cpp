// SPDX-License-Identifier: MIT
#include "exporter/metrics_server.h"

#include <crypt.h>
#include <microhttpd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace exporter {

namespace {

using Clock = std::chrono::steady_clock;

// Serves a prepared text page over HTTP or HTTPS with libmicrohttpd and cuts off clients that hold
// a connection without finishing a request. The constructor copies the settings into a
// heap-allocated `State`, binds the socket itself and starts the daemon, whose callbacks receive
// that `State` as `cls`. A request passes through the method check, the password check and the
// path check before it reaches the page source. Meanwhile the connection callbacks keep a map of
// deadlines that a separate watchdog thread scans under the same mutex. On destruction the
// watchdog ends first, then the daemon, and `State` goes last because both use it.
constexpr const char* kRealm = "tasksmanager";
// A request's header is a few hundred bytes; a client that sends more is not a scraper.
constexpr std::size_t kConnectionMemory = 16 * 1024;
// With two pool threads, `handleRequest` can run twice at the same time, so the page source and
// everything in `State` that changes must bear concurrent use.
constexpr unsigned kServerThreads = 2;
constexpr int kListenBacklog = 128;

// A colon in the host means an IPv6 address, which needs brackets to keep its own colons apart
// from the port's: "::1" and 9100 give "[::1]:9100", "localhost" gives "localhost:9100".
std::string describe(const std::string& host, std::uint16_t port) {
  return host.find(':') != std::string::npos ? "[" + host + "]:" + std::to_string(port)
                                             : host + ":" + std::to_string(port);
}

// A listening socket of our own, so that a taken address is an error with the system's reason:
// SO_REUSEADDR only lets it take a port whose earlier connections linger; no SO_REUSEPORT, which
// would let two exporters share the port and scrapes alternate between them.
int listenOn(const std::string& host, std::uint16_t port) {
  // Both IPv4 and IPv6 results are wanted; `AI_NUMERICSERV` spares a service-name lookup, as the
  // port is already a number.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
    // `getaddrinfo` returns its own error codes, which `gai_strerror` words; `strerror` would give
    // an unrelated text.
    throw ServerError("cannot listen on " + describe(host, port) + ": " + gai_strerror(error));
  }
  // Frees the address list on each way out, the return from inside the loop and the throw after it
  // included.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
  int lastError = 0;
  // The first address that can be bound and listened on wins, so a name with several addresses is
  // served on one of them. If none works, the error reported is that of the last one tried.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps an IPv6 socket to IPv6: listening on "::" then does not claim the same port for IPv4
    // as well.
    if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0) return fd;
    // Saved before `close`, which may overwrite `errno`.
    lastError = errno;
    close(fd);
  }
  throw ServerError("cannot listen on " + describe(host, port) + ": " + std::strerror(lastError) +
                    (lastError == EADDRINUSE ? " (another program listens on it)" : ""));
}

// Asks the socket itself, because for a requested port 0 the system picks the number during
// `bind`. The port is stored in network byte order, hence `ntohs`; 0 is returned when the address
// cannot be read.
std::uint16_t boundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

// What the watchdog knows of one open connection. The deadline counts only while `inRequest` is
// false; an `fd` of -1 means there is nothing to shut down, either because the descriptor was not
// available or because the watchdog has already shut it.
struct Connection {
  int fd = -1;
  Clock::time_point requestDeadline;  // until the next request's header is in
  bool inRequest = false;
};

}  // namespace

// Shared by the constructing thread, the server's threads and the watchdog. `config`, `limits`,
// `pages` and `digestSalt` are set before the daemon starts and only read afterwards, so they need
// no lock; `passwordMutex` guards the digests, `connectionMutex` the connections and `stopping`.
struct MetricsServer::State {
  WebConfig config;
  ServerLimits limits;
  PageSource pages;
  std::atomic<bool> starting{true};

  // Passwords once accepted, as digests with a salt of this run: a scrape does not pay bcrypt.
  std::mutex passwordMutex;
  std::string digestSalt;
  // User name to the digest of the last password accepted for it, so the map holds at most one
  // entry per configured user.
  std::map<std::string, std::string> acceptedDigests;

  // The connections that still owe their request's header, watched by `watchdog`. A connection
  // leaves the map (CLOSED) before the server closes its socket, under this lock, so the
  // watchdog never shuts a descriptor that has gone to another connection.
  std::mutex connectionMutex;
  std::map<MHD_Connection*, Connection> connections;
  std::condition_variable wake;
  bool stopping = false;
  std::thread watchdog;

  // Digests name and password together, so equal passwords of two users give different digests. As
  // `parseWebConfig` refuses a ':' in a name, the first colon marks the split: "ann" with "x:y"
  // becomes "ann:x:y" and no other pair does. An empty result means that libcrypt failed, which it
  // shows by null or a string starting with '*'.
  std::string digestOf(const std::string& user, const std::string& password) {
    crypt_data data{};
    const std::string secret = user + ":" + password;
    const char* digest = crypt_r(secret.c_str(), digestSalt.c_str(), &data);
    // Copied out here because `digest` points into `data`, which is wiped next.
    std::string result = digest != nullptr && digest[0] != '*' ? digest : std::string();
    explicit_bzero(&data, sizeof data);
    return result;
  }

  // Tries the cheap digest first and falls back to bcrypt, so the slow check is paid on a user's
  // first accepted request and on each wrong password. Without configured users every request
  // passes.
  bool authorised(MHD_Connection* connection) {
    if (config.users.empty()) return true;
    char* password = nullptr;
    char* user = MHD_basic_auth_get_username_password(connection, &password);
    bool ok = false;
    if (user != nullptr && password != nullptr) {
      const std::string name = user;
      std::string given = password;
      explicit_bzero(password, std::strlen(password));
      if (const auto known = config.users.find(name); known != config.users.end()) {
        const std::string digest = digestOf(name, given);
        {
          std::lock_guard lock(passwordMutex);
          const auto accepted = acceptedDigests.find(name);
          // An empty digest must not count as a match, since it stands for a failed computation
          // and not for a password.
          ok = !digest.empty() && accepted != acceptedDigests.end() && accepted->second == digest;
        }
        // Runs outside the lock, so that one slow bcrypt check does not hold up the other server
        // thread. Two threads may both get here for the same user; with one salt per run they
        // store the same digest.
        if (!ok && passwordMatches(given, known->second)) {
          ok = true;
          std::lock_guard lock(passwordMutex);
          if (!digest.empty()) acceptedDigests[name] = digest;
        }
      }
      explicit_bzero(given.data(), given.size());
    }
    if (user != nullptr) MHD_free(user);
    if (password != nullptr) MHD_free(password);
    return ok;
  }

  // Wakes every half second, so a late connection is cut up to about 0.5 s after its deadline:
  // with a timeout of 10 s, between 10 and 10.5 s. `wait_for` gives the lock up while it sleeps
  // and returns true once `stopping` is set, which ends the loop.
  void watch() {
    std::unique_lock lock(connectionMutex);
    while (!wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping; })) {
      const Clock::time_point now = Clock::now();
      for (auto& [connection, state] : connections) {
        if (state.inRequest || state.fd < 0 || now < state.requestDeadline) continue;
        // The server sees the end of the stream and closes the connection on its own thread.
        shutdown(state.fd, SHUT_RDWR);
        // Marks the connection as handled, so later rounds skip it until the server reports it
        // closed and the entry is erased.
        state.fd = -1;
      }
    }
  }
};

namespace {

// For short fixed texts: the buffer is copied because `text` may be a temporary that is gone
// before the server sends it.
MHD_Result reply(MHD_Connection* connection, unsigned status, const std::string& text) {
  MHD_Response* response = MHD_create_response_from_buffer(
      text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  // Gives up this function's reference only; a queued response keeps its own until it is sent.
  MHD_destroy_response(response);
  return queued;
}

// Called by the server when the response is finally freed; it drops one reference to the page, not
// necessarily the page itself.
void releasePage(void* page) { delete static_cast<std::shared_ptr<const std::string>*>(page); }

// The method is checked before the password and the password before the path, so a request without
// a valid login gets 401 for unknown paths too. The server passes `url` without its query string,
// so "/metrics?x=1" is served as "/metrics".
MHD_Result handleRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                         const char*, const char*, std::size_t*, void**) {
  auto& state = *static_cast<MetricsServer::State*>(cls);
  {
    std::lock_guard lock(state.connectionMutex);
    if (auto it = state.connections.find(connection); it != state.connections.end()) {
      // The header is in, so the watchdog leaves this connection alone until `requestCompleted`
      // sets a new deadline. The lock ends with this block, before the password check and the page
      // source, which may take longer.
      it->second.inRequest = true;
    }
  }
  const std::string_view verb = method;
  if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
    return reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD are served.\n");
  }
  if (!state.authorised(connection)) {
    static const std::string kDenied = "A user name and password are needed.\n";
    // The text is static, so the response can point at it without a copy.
    MHD_Response* response = MHD_create_response_from_buffer(
        kDenied.size(), const_cast<char*>(kDenied.data()), MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    const MHD_Result queued = MHD_queue_basic_auth_fail_response(connection, kRealm, response);
    MHD_destroy_response(response);
    return queued;
  }
  const std::string_view path = url;
  if (path == "/") return reply(connection, MHD_HTTP_OK, "The process readings are at /metrics.\n");
  if (path != "/metrics") return reply(connection, MHD_HTTP_NOT_FOUND, "Not found.\n");
  std::shared_ptr<const std::string> page = state.pages();
  if (!page) {
    return reply(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                 "The first pass over the processes has not ended yet.\n");
  }
  // The response reads the page where it is; the page lives until the response goes.
  auto* held = new std::shared_ptr<const std::string>(std::move(page));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      (*held)->size(), const_cast<char*>((*held)->data()), releasePage, held);
  if (response == nullptr) {
    // Without a response there is nothing that would call `releasePage`, so the reference is
    // dropped by hand.
    delete held;
    return MHD_NO;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                          "text/plain; version=0.0.4; charset=utf-8");
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  // If queueing failed, this frees the last reference to the response and, through `releasePage`,
  // the one to the page.
  MHD_destroy_response(response);
  return queued;
}

// Restarts the deadline for a kept-alive connection, which now has `timeoutSeconds` to deliver its
// next request.
void requestCompleted(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
  auto& state = *static_cast<MetricsServer::State*>(cls);
  std::lock_guard lock(state.connectionMutex);
  if (auto it = state.connections.find(connection); it != state.connections.end()) {
    it->second.inRequest = false;
    it->second.requestDeadline = Clock::now() + std::chrono::seconds(state.limits.timeoutSeconds);
  }
}

// The deadline starts at the connect and not at the first byte, so a client that sends nothing is
// covered as well.
void connectionChanged(void* cls, MHD_Connection* connection, void**,
                       MHD_ConnectionNotificationCode code) {
  auto& state = *static_cast<MetricsServer::State*>(cls);
  std::lock_guard lock(state.connectionMutex);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    Connection watched;
    watched.fd = info != nullptr ? info->connect_fd : -1;
    watched.requestDeadline = Clock::now() + std::chrono::seconds(state.limits.timeoutSeconds);
    state.connections[connection] = watched;
  } else {
    state.connections.erase(connection);
  }
}

void logWhileStarting(void* cls, const char* format, va_list arguments) {
  auto& state = *static_cast<MetricsServer::State*>(cls);
  // Once it runs, the server's complaints are about clients (a plain-HTTP client of the TLS
  // port, a broken request), which a scanner could repeat without end: they are not logged.
  if (!state.starting) return;
  // A longer message is cut to 511 characters. Cutting may lose the final line feed, which is why
  // one is added when none is found.
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::cerr << "tasksmanager: HTTP server: " << text;
  if (std::strchr(text, '\n') == nullptr) std::cerr << '\n';
}

}  // namespace

MetricsServer::MetricsServer(const std::string& host, std::uint16_t port, const WebConfig& config,
                             const ServerLimits& limits, PageSource pages)
    : state_(std::make_unique<State>()) {
  state_->config = config;
  state_->limits = limits;
  state_->pages = std::move(pages);
  // Checked before the socket is opened, so that this failure leaves nothing to close.
  if (config.tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
    throw ServerError("this build of libmicrohttpd has no TLS");
  }
  if (!config.users.empty()) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With null for the random bytes, libcrypt takes them from the system, so digests differ from
    // run to run. 1000 is the round count, kept low because this digest is computed on each
    // request with a known user.
    if (crypt_gensalt_rn("$5$", 1000, nullptr, 0, salt, sizeof salt) == nullptr) {
      throw ServerError("cannot make a salt for the password digests");
    }
    state_->digestSalt = salt;
  }
  const int listener = listenOn(host, port);
  port_ = boundPort(listener);
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
  if (config.tls) flags |= MHD_USE_TLS;
  const char* certificate = config.tls ? config.tls->certificatePem.c_str() : nullptr;
  const char* key = config.tls ? config.tls->keyPem.c_str() : nullptr;
  // The logger comes first so that it catches complaints about the options after it. Without TLS
  // the conditional option becomes `MHD_OPTION_END`, where the server stops reading, so the
  // certificate and key arguments are ignored. The port number is not used for binding, as the
  // listening socket is handed over ready.
  daemon_ = MHD_start_daemon(flags, port_, nullptr, nullptr, &handleRequest, state_.get(),  //
                             MHD_OPTION_EXTERNAL_LOGGER, &logWhileStarting, state_.get(),   //
                             MHD_OPTION_LISTEN_SOCKET, listener,                            //
                             MHD_OPTION_THREAD_POOL_SIZE, kServerThreads,                   //
                             MHD_OPTION_CONNECTION_LIMIT, limits.connections,               //
                             MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connectionsPerAddress,
                             MHD_OPTION_CONNECTION_TIMEOUT, limits.timeoutSeconds,  //
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
                             MHD_OPTION_NOTIFY_COMPLETED, &requestCompleted, state_.get(),
                             MHD_OPTION_NOTIFY_CONNECTION, &connectionChanged, state_.get(),
                             config.tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, certificate,
                             MHD_OPTION_HTTPS_MEM_KEY, key, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    close(listener);
    throw ServerError("cannot start the HTTP server on " + describe(host, port_) +
                      (config.tls ? " (do the certificate and key files match?)" : ""));
  }
  state_->starting = false;
  // Started after the last check that throws: destroying a `std::thread` that is still joinable
  // ends the program, and a constructor that throws does not run the destructor that joins it.
  state_->watchdog = std::thread([state = state_.get()] { state->watch(); });
}

MetricsServer::~MetricsServer() {
  {
    std::lock_guard lock(state_->connectionMutex);
    // Set under the lock, so the change cannot fall between the watchdog's test of `stopping` and
    // its going to sleep, where the notification would be lost.
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Joined before the daemon stops, so no `shutdown` call can meet a descriptor the stopping
  // server has closed.
  if (state_->watchdog.joinable()) state_->watchdog.join();
  // The server closes the listening socket it was given when it stops.
  MHD_stop_daemon(daemon_);
}

}  // namespace exporter
