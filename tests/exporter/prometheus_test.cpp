// SPDX-License-Identifier: MIT
// The headless exporter as a fleet sees it: the built program serving /metrics, scraped by a
// real Prometheus server on loopback, and its page checked by Prometheus's own parser.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "knowledge/blocked_names.h"
#include "platform/posix/sqlite_registry.h"
#include "support/test_support.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A loopback port that nothing listens on right now.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A server the test starts (the exporter, Prometheus), with the environment given; ended by
// its id when the object goes.
class Server {
 public:
  Server(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
         const std::string& logPath) {
    std::vector<std::string> environment = extraEnvironment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Server() { stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool started() const { return pid_ > 0; }
  // SIGTERM, and the exit status once it has gone (SIGKILL after 10 s).
  std::optional<int> stop() {
    if (pid_ <= 0) return std::nullopt;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(100ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The exporter's page, once its first pass has ended (within `timeout`).
std::string fetchMetrics(int port, std::chrono::seconds timeout = 30s) {
  httplib::Client client("127.0.0.1", port);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto reply = client.Get("/metrics"); reply && reply->status == 200) return reply->body;
    std::this_thread::sleep_for(200ms);
  }
  return {};
}

class Exporter : public ::testing::Test {
 protected:
  void SetUp() override { startExporter({}); }

  void startExporter(const std::vector<std::string>& extraArguments) {
    exporter_.reset();
    port_ = freePort();
    std::vector<std::string> argv{TM_BIN_DIR "/tasksmanager", "--metrics",
                                  "127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    exporter_.emplace(argv,
                      std::vector<std::string>{"QUORVIA_USER_REGISTRY=" + dir_.file("user.db"),
                                               "QUORVIA_MACHINE_REGISTRY=" + dir_.file("m.db")},
                      dir_.file("exporter.log"));
    ASSERT_TRUE(exporter_->started());
  }

  testsupport::TempDir dir_;
  int port_ = 0;
  std::optional<Server> exporter_;
};

TEST_F(Exporter, AHostileProcessNameComesOutEscapedAndThePageParses) {
  const std::string name = testsupport::uniqueName("tm \"q\" \\b\nx");
  testsupport::ChildProcess child(dir_, "/bin/sleep", name, {"60"});
  ASSERT_TRUE(child.waitUntilRunning());
  const std::string page = fetchMetrics(port_);
  ASSERT_FALSE(page.empty()) << readFile(dir_.file("exporter.log"));
  std::string escaped;
  for (const char c : name) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  EXPECT_NE(page.find("tasksmanager_processes{exe=\"" + dir_.path() + "/" + escaped + "\",name=\"" +
                      escaped + "\"} 1\n"),
            std::string::npos)
      << page;
  if (!onPath("promtool")) GTEST_SKIP() << "promtool is not installed: the parse is not checked";
  const std::string pagePath = dir_.file("page.txt");
  std::ofstream(pagePath) << page;
  const int status = std::system(
      ("promtool check metrics < '" + pagePath + "' > '" + pagePath + ".out' 2>&1").c_str());
  EXPECT_EQ(status, 0) << readFile(pagePath + ".out");
}

TEST_F(Exporter, PrometheusScrapesAChildWithItsRating) {
  if (!onPath("prometheus")) GTEST_SKIP() << "prometheus is not installed";
  const std::string name = testsupport::uniqueName("tm-exported");
  testsupport::ChildProcess child(dir_, "/bin/sleep", name, {"120"});
  ASSERT_TRUE(child.waitUntilRunning());
  ASSERT_FALSE(fetchMetrics(port_).empty()) << readFile(dir_.file("exporter.log"));

  const int prometheusPort = freePort();
  dir_.write("prometheus.yml",
             "global:\n  scrape_interval: 1s\nscrape_configs:\n"
             "  - job_name: tasksmanager\n    static_configs:\n"
             "      - targets: ['127.0.0.1:" +
                 std::to_string(port_) + "']\n");
  Server prometheus({"/usr/bin/prometheus", "--config.file=" + dir_.file("prometheus.yml"),
                     "--storage.tsdb.path=" + dir_.file("data"),
                     "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                    {}, dir_.file("prometheus.log"));
  ASSERT_TRUE(prometheus.started());

  httplib::Client client("127.0.0.1", prometheusPort);
  const std::string query = "tasksmanager_rating{name=\"" + name + "\"}";
  std::string body;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto reply = client.Get("/api/v1/query", httplib::Params{{"query", query}}, httplib::Headers{});
    if (reply && reply->status == 200 && reply->body.find(name) != std::string::npos) {
      body = reply->body;
      break;
    }
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_FALSE(body.empty()) << "no series for " << name << " within 60 s\n"
                             << readFile(dir_.file("prometheus.log"));
  // A copy of sleep under a name of its own is in no database: not rated.
  EXPECT_NE(body.find("\"exe\":\"" + child.executable() + "\""), std::string::npos) << body;
  EXPECT_NE(body.find(",\"-1\"]"), std::string::npos) << body;
  EXPECT_EQ(exporter_->stop(), std::optional<int>(0)) << "SIGTERM ends the exporter cleanly";
}

TEST_F(Exporter, WithEnforcementEndsAStoredBlockedNameAndCountsIt) {
  const std::string name = testsupport::uniqueName("tm-blocked");
  {
    platform::posix::SqliteRegistry registry(dir_.file("user.db"), dir_.file("m.db"));
    registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, true)
        ->writeString(name, "1");
  }
  testsupport::ChildProcess child(dir_, "/bin/sleep", name, {"120"});
  ASSERT_TRUE(child.waitUntilRunning());
  startExporter({"--enforce-blocked"});
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!child.reap() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(child.reap()) << "the blocked child still runs\n"
                            << readFile(dir_.file("exporter.log"));
  const std::string line = "tasksmanager_blocked_processes_ended_total{name=\"" + name + "\"} 1\n";
  std::string page;
  while (std::chrono::steady_clock::now() < deadline) {
    page = fetchMetrics(port_);
    if (page.find(line) != std::string::npos) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_NE(page.find(line), std::string::npos) << page;
}

}  // namespace
