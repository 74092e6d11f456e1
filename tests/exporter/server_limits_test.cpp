// SPDX-License-Identifier: MIT
// The exporter's HTTP server on loopback against slow and idle clients, with basic
// authentication and with TLS (a certificate made for the test by openssl).
#include "exporter/metrics_server.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "exporter/http_client.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;
using exporter::MetricsServer;
using exporter::ServerError;
using exporter::ServerLimits;
using exporter::WebConfig;
using Clock = std::chrono::steady_clock;

std::shared_ptr<const std::string> testPage() {
  // About the size of a real page, so that a reply is not one small write.
  static const auto page = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
      text += "tasksmanager_processes{exe=\"/usr/bin/p" + std::to_string(i) + "\",name=\"p\"} 1\n";
    }
    return std::make_shared<const std::string>(std::move(text));
  }();
  return page;
}

std::unique_ptr<MetricsServer> serve(const WebConfig& config = {}, ServerLimits limits = {}) {
  return std::make_unique<MetricsServer>("127.0.0.1", 0, config, limits, [] { return testPage(); });
}

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string bcrypt(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2y$", 5, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), salt, &data);
  return hash != nullptr ? hash : std::string();
}

// Whether the server has closed `fd` (end of stream or reset), waiting at most `wait`.
bool closedByServer(int fd, std::chrono::milliseconds wait) {
  pollfd waiting{fd, POLLIN, 0};
  if (poll(&waiting, 1, static_cast<int>(wait.count())) <= 0) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Enough descriptors for both ends of every connection of the test, in this one process.
void raiseOpenFiles(rlim_t wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

TEST(MetricsServer, ServesThePageAndNothingElse) {
  bool ready = false;
  MetricsServer server("127.0.0.1", 0, {}, {}, [&ready] {
    return ready ? testPage() : std::shared_ptr<const std::string>();
  });
  auto reply = testhttp::get(server.port(), "/metrics");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 503) << "before the first pass";
  ready = true;
  reply = testhttp::get(server.port(), "/metrics");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, *testPage());
  EXPECT_NE(reply->headers.find("text/plain; version=0.0.4"), std::string::npos);
  const struct {
    const char* path;
    int status;
  } cases[] = {{"/", 200}, {"/metricsx", 404}, {"/../metrics", 404}, {"/metrics/", 404}};
  for (const auto& c : cases) {
    reply = testhttp::get(server.port(), c.path);
    ASSERT_TRUE(reply.has_value()) << c.path;
    EXPECT_EQ(reply->status, c.status) << c.path;
  }
}

TEST(MetricsServer, ATakenPortIsAnErrorAndNotShared) {
  const auto first = serve();
  try {
    MetricsServer second("127.0.0.1", first->port(), {}, {}, [] { return testPage(); });
    FAIL() << "a second server took port " << first->port();
  } catch (const ServerError& error) {
    EXPECT_NE(std::string(error.what()).find("Address already in use"), std::string::npos)
        << error.what();
  }
  for (const char* host : {"192.0.2.1", "no-such-host.invalid"}) {
    EXPECT_THROW(MetricsServer(host, 0, {}, {}, [] { return testPage(); }), ServerError) << host;
  }
}

TEST(MetricsServer, SlowAndIdleClientsNeitherDelayAScrapeNorStayForEver) {
  raiseOpenFiles(4096);
  ServerLimits limits;
  limits.timeoutSeconds = 2;  // the default is 10; the test waits for it to pass
  const auto server = serve({}, limits);
  const int port = server->port();

  // 100 clients that send their request a byte at a time and never end it, from one address;
  // 1,000 that connect and say nothing, from another.
  std::vector<int> slow, idle;
  for (int i = 0; i < 100; ++i) {
    const int fd = testhttp::connectFrom(port, "127.0.0.2");
    ASSERT_GE(fd, 0);
    send(fd, "GET /metrics HTTP/1.1\r\n", 23, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  for (int i = 0; i < 1000; ++i) {
    const int fd = testhttp::connectFrom(port, "127.0.0.3");
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  const auto attackStart = Clock::now();
  int scrapes = 0, answeredInTime = 0;
  std::chrono::milliseconds slowest{0};
  while (Clock::now() - attackStart < 4s) {
    for (const int fd : slow) send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    const auto begin = Clock::now();
    const auto reply = testhttp::get(port, "/metrics", 2s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    ++scrapes;
    slowest = std::max(slowest, took);
    if (reply && reply->status == 200 && reply->body == *testPage() && took <= 500ms) {
      ++answeredInTime;
    }
    std::this_thread::sleep_until(begin + 250ms);
  }
  EXPECT_GE(scrapes, 14);
  EXPECT_EQ(answeredInTime, scrapes) << "slowest scrape " << slowest.count() << " ms";

  // Bounded in count: beyond its share, an address's connections were closed at once.
  const auto countClosed = [](const std::vector<int>& fds) {
    return std::count_if(fds.begin(), fds.end(), [](int fd) { return closedByServer(fd, 0ms); });
  };
  EXPECT_GE(countClosed(slow), 100 - static_cast<long>(limits.connectionsPerAddress));
  // Bounded in time: by now (over the timeout) every one is closed, however slowly it trickles.
  while (Clock::now() - attackStart < 5s) {
    for (const int fd : slow) send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(countClosed(slow), 100);
  EXPECT_EQ(countClosed(idle), 1000);
  for (const int fd : slow) close(fd);
  for (const int fd : idle) close(fd);
  const auto after = testhttp::get(port, "/metrics", 500ms);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 200);
}

TEST(MetricsServer, BasicAuthenticationWantsAListedUsersPassword) {
  WebConfig config;
  config.users["prometheus"] = bcrypt("right password");
  config.users["other"] = bcrypt("other password");
  const auto server = serve(config);
  const struct {
    std::string authorization;
    int status;
  } cases[] = {
      {"", 401},
      {testhttp::basicAuthorization("prometheus", "wrong password"), 401},
      {testhttp::basicAuthorization("prometheus", "right passwor"), 401},
      {testhttp::basicAuthorization("nobody", "right password"), 401},
      {testhttp::basicAuthorization("other", "right password"), 401},
      {"Basic !!!not-base64", 401},
      {"Bearer right password", 401},
      {testhttp::basicAuthorization("prometheus", "right password"), 200},
      // Once accepted, the same password again (from the digest kept), and still no other.
      {testhttp::basicAuthorization("prometheus", "right password"), 200},
      {testhttp::basicAuthorization("prometheus", "wrong password"), 401},
      {testhttp::basicAuthorization("other", "other password"), 200},
  };
  for (const auto& c : cases) {
    const auto reply = testhttp::get(server->port(), "/metrics", 5s, c.authorization);
    ASSERT_TRUE(reply.has_value()) << c.authorization;
    EXPECT_EQ(reply->status, c.status) << c.authorization;
    if (c.status == 401) {
      EXPECT_NE(reply->headers.find("WWW-Authenticate: Basic realm=\"tasksmanager\""),
                std::string::npos)
          << reply->headers;
      EXPECT_EQ(reply->body.find("tasksmanager_processes"), std::string::npos);
    } else {
      EXPECT_EQ(reply->body, *testPage());
    }
  }
}

class TlsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("openssl") || !onPath("curl")) GTEST_SKIP() << "openssl or curl is not installed";
    for (const char* name : {"server", "other"}) {
      const std::string base = dir_.file(name);
      const std::string command =
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
          "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
          base + ".key' -out '" + base + ".crt' > '" + base + ".log' 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << readFile(base + ".log");
    }
  }

  WebConfig::Tls tls(const char* cert, const char* key) const {
    return {readFile(dir_.file(cert) + ".crt"), readFile(dir_.file(key) + ".key")};
  }

  // What curl fetched from `url` (trusting only the test's certificate), or "" on a failure.
  std::string curl(const std::string& url, const std::string& user = {}) const {
    const std::string out = dir_.file("curl.out");
    std::string command =
        "curl -sS --fail --max-time 5 --cacert '" + dir_.file("server.crt") + "' -o '" + out + "' ";
    if (!user.empty()) command += "-u '" + user + "' ";
    command += "'" + url + "' 2> '" + dir_.file("curl.err") + "'";
    return std::system(command.c_str()) == 0 ? readFile(out) : std::string();
  }

  testsupport::TempDir dir_;
};

TEST_F(TlsServer, ServesHttpsOnlyAndWithBasicAuthentication) {
  WebConfig config;
  config.tls = tls("server", "server");
  config.users["scraper"] = bcrypt("pass word");
  const auto server = serve(config);
  const std::string url = "https://127.0.0.1:" + std::to_string(server->port()) + "/metrics";
  EXPECT_EQ(curl(url, "scraper:pass word"), *testPage()) << readFile(dir_.file("curl.err"));
  EXPECT_EQ(curl(url, "scraper:wrong"), "");
  EXPECT_NE(readFile(dir_.file("curl.err")).find("401"), std::string::npos);
  // A plain-HTTP client of the TLS port gets no page and no HTTP reply.
  const auto plain = testhttp::get(server->port(), "/metrics", 3s,
                                   testhttp::basicAuthorization("scraper", "pass word"));
  EXPECT_FALSE(plain.has_value()) << plain->headers;
}

TEST_F(TlsServer, AKeyThatIsNotTheCertificatesIsRefusedAtTheStart) {
  WebConfig config;
  config.tls = tls("server", "other");
  EXPECT_THROW(serve(config), ServerError);
  config.tls = WebConfig::Tls{"not a certificate", "not a key"};
  EXPECT_THROW(serve(config), ServerError);
}

}  // namespace
