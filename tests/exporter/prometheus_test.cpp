// SPDX-License-Identifier: MIT
// The headless exporter as a fleet sees it: the built programs serving /metrics, scraped by a
// real Prometheus server on loopback, and its page checked by Prometheus's own parser.
#include <crypt.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exporter/http_client.h"
#include "knowledge/blocked_names.h"
#include "platform/posix/sqlite_registry.h"
#include "support/test_support.h"

// Starts the built exporters as child processes and judges them from outside, by their pages, logs
// and exit statuses. Server owns one such process, and the Exporter fixture runs one on a free
// port with its registries in a temporary directory. Readiness is found by polling: fetchMetrics()
// waits for a first page and queryUntil() for a result in Prometheus, so tests call them before
// they look for something absent. Tests that need an external tool skip themselves, or the part
// that needs it, where it is not installed.
extern char** environ;

namespace {

using namespace std::chrono_literals;

using testhttp::freePort;

// The two programs that serve the readings: the tool's --metrics and the exporter of its own.
const char* const kExporters[] = {TM_BIN_DIR "/tasksmanager", TM_BIN_DIR "/tasksmanager-exporter"};

// Keeps the characters that a URL allows unescaped and writes any other byte as a percent sign and
// two hex digits: "{" becomes %7B.
std::string urlEncoded(const std::string& text) {
  std::string out;
  // The unsigned type matters twice: isalnum() must not get a negative value, and %02X would print
  // a sign-extended byte as eight digits.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    }
  }
  return out;
}

// `command -v` is built into the shell, which is why this goes through system(); status 0 means
// the program was found.
bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A server the test starts (the exporter, Prometheus), with the environment given; ended by
// its id when the object goes.
class Server {
 public:
  Server(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
         const std::string& logPath) {
    // The given entries come before the inherited ones because getenv() takes the first match: a
    // HOME passed in wins over the test's own.
    std::vector<std::string> environment = extraEnvironment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Pointers are taken after `environment` has its final size, as growing the vector would move
    // the strings they point into. Both vectors of strings outlive the spawn call.
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened on the log first and standard error then duplicated from it, so
    // both share one file offset and don't overwrite each other. O_TRUNC drops what an earlier
    // process left in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn() doesn't search PATH, so the first argument has to be a path to the program.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Server() { stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Tells that the spawn worked and the process has not been collected yet; it says nothing about
  // the server being ready to answer.
  bool started() const { return pid_ > 0; }
  // The exit status once it has ended on its own within `timeout`; nothing while it runs.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once collected, the id may be given to another process, so it is forgotten here and
        // stop() has nothing left to signal. The value returned is the raw wait status, to be read
        // with WIFEXITED and WEXITSTATUS.
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
  // SIGTERM, and the exit status once it has gone (SIGKILL after 10 s).
  std::optional<int> stop() {
    if (pid_ <= 0) return std::nullopt;
    kill(pid_, SIGTERM);
    int status = 0;
    // A hundred rounds of 100 ms make up the ten seconds of grace.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(100ms);
    }
    kill(pid_, SIGKILL);
    // May block, since SIGKILL can't be caught or ignored; without this call the dead process
    // would stay a zombie of the test.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A forced end gives no status, so a test that expects status 0 fails on it.
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

// A file that can't be opened gives an empty string, which suits its use in failure messages.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The exporter's page, once its first pass has ended (within `timeout`).
std::string fetchMetrics(int port, std::chrono::seconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // A refused connection and a status other than 200 both count as "not yet" and are tried
    // again. get() has a timeout of its own, so the last attempt may run past the deadline; an
    // empty string means that time ran out.
    if (auto reply = testhttp::get(port, "/metrics"); reply && reply->status == 200) {
      return reply->body;
    }
    std::this_thread::sleep_for(200ms);
  }
  return {};
}

// The reply of Prometheus's query API to `query` once it holds a result with `wanted` in it.
std::string queryUntil(int prometheusPort, const std::string& query, const std::string& wanted,
                       std::chrono::seconds timeout = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto reply = testhttp::get(prometheusPort, "/api/v1/query?query=" + urlEncoded(query));
    // Looking for `wanted` is what makes this wait: a query that matches no series is also
    // answered with status 200.
    if (reply && reply->status == 200 && reply->body.find(wanted) != std::string::npos) {
      return reply->body;
    }
    std::this_thread::sleep_for(500ms);
  }
  return {};
}

class Exporter : public ::testing::Test {
 protected:
  // Each fixture test begins with the tool's own --metrics mode; those that need other options or
  // the separate program call startExporter() again.
  void SetUp() override { startExporter({}); }

  void startExporter(const std::vector<std::string>& extraArguments,
                     const char* program = TM_BIN_DIR "/tasksmanager") {
    // Ends the previous exporter and waits for it before a new one starts, as both use the same
    // registries and the new one truncates the same log.
    exporter_.reset();
    port_ = freePort();
    std::vector<std::string> argv{program, "--metrics", "127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    exporter_.emplace(argv,
                      std::vector<std::string>{"QUORVIA_USER_REGISTRY=" + dir_.file("user.db"),
                                               "QUORVIA_MACHINE_REGISTRY=" + dir_.file("m.db")},
                      dir_.file("exporter.log"));
    // A fatal assertion leaves this function alone, so a test that calls it directly carries on
    // after a failure here.
    ASSERT_TRUE(exporter_->started());
  }

  // Declared before `exporter_` and so destroyed after it: the exporter is stopped while its
  // directory object still exists.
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
    // The expected label is escaped by hand here, so the check doesn't lean on the exporter's own
    // escaping function.
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  EXPECT_NE(page.find("tasksmanager_processes{exe=\"" + dir_.path() + "/" + escaped + "\",name=\"" +
                      escaped + "\"} 1\n"),
            std::string::npos)
      << page;
  // Placed after the label check, which therefore counts even where promtool is missing.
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
  // Waits for the exporter's first page, so that Prometheus has something to scrape from its first
  // attempt.
  ASSERT_FALSE(fetchMetrics(port_).empty()) << readFile(dir_.file("exporter.log"));

  const int prometheusPort = freePort();
  // The one-second interval keeps the wait for a first sample short.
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

  const std::string body =
      queryUntil(prometheusPort, "tasksmanager_processes{name=\"" + name + "\"}", name);
  ASSERT_FALSE(body.empty()) << "no series for " << name << " within 60 s\n"
                             << readFile(dir_.file("prometheus.log"));
  EXPECT_NE(body.find("\"exe\":\"" + child.executable() + "\""), std::string::npos) << body;
  // A copy of sleep under a name of its own is in no database: not rated, so no rating sample.
  const auto rating =
      testhttp::get(prometheusPort, "/api/v1/query?query=" +
                                        urlEncoded("tasksmanager_rating{name=\"" + name + "\"}"));
  ASSERT_TRUE(rating.has_value());
  // An empty list means the query worked and found no series. The process series has arrived by
  // now, so this can't simply mean that nothing was scraped yet.
  EXPECT_NE(rating->body.find("\"result\":[]"), std::string::npos) << rating->body;
  // The raw wait status 0 means exit code 0 and no signal; had SIGKILL been needed, stop() would
  // return nothing and this would fail.
  EXPECT_EQ(exporter_->stop(), std::optional<int>(0)) << "SIGTERM ends the exporter cleanly";
}

TEST_F(Exporter, WithEnforcementEndsAStoredBlockedNameCountsItAndLogsIt) {
  const std::string name = testsupport::uniqueName("tm-blocked");
  const std::string absent = testsupport::uniqueName("tm-never-runs");
  {
    // The inner block closes the key and the registry before the enforcing exporter is started on
    // the same files.
    platform::posix::SqliteRegistry registry(dir_.file("user.db"), dir_.file("m.db"));
    auto key = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, true);
    key->writeString(name, "1");
    key->writeString(absent, "1");
  }
  testsupport::ChildProcess child(dir_, "/bin/sleep", name, {"120"});
  ASSERT_TRUE(child.waitUntilRunning());
  // Noted while the child runs, for the log check that comes after it has been reaped.
  const pid_t childId = child.pid();
  startExporter({"--enforce-blocked"}, TM_BIN_DIR "/tasksmanager-exporter");
  // One deadline covers both loops below: the end of the child and the counter's appearance on the
  // page.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The test is the child's parent, so the ended process stays a zombie until it is reaped here.
  // The assertion below asks again, which needs reap() to go on answering true.
  while (!child.reap() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(child.reap()) << "the blocked child still runs\n"
                            << readFile(dir_.file("exporter.log"));
  const std::string line = "tasksmanager_blocked_processes_ended_total{name=\"" + name + "\"} 1\n";
  std::string page;
  // The count may show up on a later page than the one served when the child ended, so the page is
  // fetched again until it does.
  while (std::chrono::steady_clock::now() < deadline) {
    page = fetchMetrics(port_);
    if (page.find(line) != std::string::npos) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_NE(page.find(line), std::string::npos) << page;
  // A blocked name that never ran has its counter too, at 0: an alert on it has a series.
  EXPECT_NE(page.find("tasksmanager_blocked_processes_ended_total{name=\"" + absent + "\"} 0\n"),
            std::string::npos)
      << page;
  // Every process it ends is told with its id, program, user and rule.
  const std::string log = readFile(dir_.file("exporter.log"));
  // The text names root as the user, so it matches where the child runs as root.
  EXPECT_NE(log.find("ended process " + std::to_string(childId) + " (" + name +
                     ") of user root: "
                     "blocked name \"" +
                     name + "\""),
            std::string::npos)
      << log;
}

TEST(ExporterPort, ASecondExporterOnATakenPortExitsWithStatusOne) {
  testsupport::TempDir dir;
  const std::vector<std::string> environment{"QUORVIA_USER_REGISTRY=" + dir.file("user.db"),
                                             "QUORVIA_MACHINE_REGISTRY=" + dir.file("m.db")};
  for (const char* program : kExporters) {
    const std::string address = "127.0.0.1:" + std::to_string(freePort());
    Server first({program, "--metrics", address}, environment, dir.file("first.log"));
    ASSERT_TRUE(first.started());
    ASSERT_FALSE(fetchMetrics(std::stoi(address.substr(10))).empty())
        << readFile(dir.file("first.log"));
    Server second({program, "--metrics", address}, environment, dir.file("second.log"));
    const auto status = second.waitForExit(20s);
    ASSERT_TRUE(status.has_value()) << program << ": the second one still runs";
    // WIFEXITED comes first because a process killed by a signal has no exit code to compare.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << program << " " << *status;
    const std::string log = readFile(dir.file("second.log"));
    EXPECT_NE(log.find("cannot listen on " + address + ": Address already in use"),
              std::string::npos)
        << log;
    // The first one still has the port to itself.
    EXPECT_FALSE(fetchMetrics(std::stoi(address.substr(10)), 5s).empty());
  }
}

TEST(ExporterProgram, UsageErrorsHelpAndAWebConfigurationItCannotUse) {
  testsupport::TempDir dir;
  const std::vector<std::string> environment{"QUORVIA_USER_REGISTRY=" + dir.file("user.db"),
                                             "QUORVIA_MACHINE_REGISTRY=" + dir.file("m.db")};
  // A plain password where a hash belongs. Its text is searched for in the log of each run below,
  // so the error message must not quote it.
  dir.write("bad.yml", "basic_auth_users:\n  prometheus: my-plain-secret\n");
  dir.write("tls.yml", "tls_server_config:\n  cert_file: none.crt\n  key_file: none.key\n");
  const std::string port = "127.0.0.1:" + std::to_string(freePort());
  // Status 2 stands for a command line that is wrong in itself, 1 for a configuration that can't
  // be used. The empty text of --help matches any log; its real check is the one for status 0
  // below.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"--metrics"}, 2, "needs a value"},
      {{"--metrics", "host:"}, 2, "is not [ADDRESS:]PORT"},
      {{"--web.timeout=0"}, 2, "no valid value"},
      {{"--help"}, 0, ""},
      {{"--metrics", port, "--web.config.file", dir.file("none.yml")},
       1,
       "cannot read the web configuration file"},
      {{"--metrics", port, "--web.config.file", dir.file("bad.yml")}, 1, "is not a bcrypt hash"},
      {{"--metrics", port, "--web.config.file=" + dir.file("tls.yml")},
       1,
       "cannot read the certificate file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{TM_BIN_DIR "/tasksmanager-exporter"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The log is truncated at each start, so the text found below comes from this run.
    Server run(argv, environment, dir.file("run.log"));
    const auto status = run.waitForExit(20s);
    ASSERT_TRUE(status.has_value()) << c.args[0] << " still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status)
        << c.args[0] << " " << *status;
    const std::string log = readFile(dir.file("run.log"));
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_EQ(log.find("my-plain-secret"), std::string::npos) << log;
    if (c.status == 0) {
      EXPECT_NE(log.find("--web.config.file FILE"), std::string::npos) << log;
    }
  }
}

TEST(ExporterProgram, LinksNeitherQtNorX) {
  if (!onPath("ldd")) GTEST_SKIP() << "ldd is not installed";
  testsupport::TempDir dir;
  const std::string out = dir.file("ldd.txt");
  ASSERT_EQ(std::system(("ldd " TM_BIN_DIR "/tasksmanager-exporter > '" + out + "' 2>&1").c_str()),
            0);
  const std::string libraries = readFile(out);
  // Shows that the listing holds real library names, without which the absence checks below would
  // pass on an empty or failed output.
  ASSERT_NE(libraries.find("libmicrohttpd"), std::string::npos) << libraries;
  for (const char* forbidden : {"libQt", "libX11", "libxcb", "libGL", "libdbus"}) {
    EXPECT_EQ(libraries.find(forbidden), std::string::npos) << forbidden << "\n" << libraries;
  }
  // The same check holds the tool itself to it: the window's program does link Qt.
  ASSERT_EQ(std::system(("ldd " TM_BIN_DIR "/tasksmanager > '" + out + "' 2>&1").c_str()), 0);
  EXPECT_NE(readFile(out).find("libQt6Core"), std::string::npos);
}

// Prometheus scrapes a program whose processes come and go (a shell that starts subshells that
// work a little and end): over the run, no counter of the exporter goes back.
TEST_F(Exporter, CountersNeverGoBackWhileMembersOfAGroupEnd) {
  if (!onPath("prometheus")) GTEST_SKIP() << "prometheus is not installed";
  startExporter({}, TM_BIN_DIR "/tasksmanager-exporter");
  const std::string name = testsupport::uniqueName("tm-churn");
  // Each round starts two background subshells with 4000 and 1500 steps and sleeps 0.3 s, so
  // members of the group end at different times between scrapes.
  testsupport::ChildProcess churn(
      dir_, "/bin/sh", name,
      {"-c",
       "while :; do ( i=0; while [ $i -lt 4000 ]; do i=$((i+1)); done ) & "
       "( i=0; while [ $i -lt 1500 ]; do i=$((i+1)); done ) & sleep 0.3; done"});
  ASSERT_TRUE(churn.waitUntilRunning());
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
  const std::string selector = "tasksmanager_cpu_seconds_total{name=\"" + name + "\"}";
  // At least a dozen scrapes while subshells end between them.
  const std::string samples = queryUntil(
      prometheusPort, "count_over_time(" + selector + "[5m]) >= 12", "\"mode\":\"system\"", 90s);
  ASSERT_FALSE(samples.empty()) << "too few scrapes\n" << readFile(dir_.file("prometheus.log"));
  // The group has gained time meanwhile: the ended subshells' time stayed in it.
  EXPECT_FALSE(queryUntil(prometheusPort, "increase(" + selector + "[5m]) > 0", name, 5s).empty());
  for (const std::string& series :
       {selector, std::string("tasksmanager_cpu_seconds_total{exe=\"System\"}"),
        std::string("tasksmanager_read_bytes_total"),
        std::string("tasksmanager_written_bytes_total"),
        std::string("process_cpu_seconds_total")}) {
    // resets() counts how often a counter fell within the window, and max() takes the worst of the
    // matching series.
    const auto reply = testhttp::get(
        prometheusPort, "/api/v1/query?query=" + urlEncoded("max(resets(" + series + "[5m]))"));
    ASSERT_TRUE(reply.has_value()) << series;
    // Prometheus writes a value as [time,"value"]; with the comma and quotes included, "0" can't
    // match the end of "10".
    EXPECT_NE(reply->body.find(",\"0\"]"), std::string::npos) << series << "\n" << reply->body;
  }
}

// A fleet's scrape: Prometheus over HTTPS with basic authentication, trusting the test's own
// certificate; the job with a wrong password gets nothing.
TEST_F(Exporter, PrometheusScrapesOverTlsWithBasicAuthentication) {
  if (!onPath("prometheus") || !onPath("openssl")) GTEST_SKIP() << "needs prometheus and openssl";
  // The certificate signs itself, so the same file serves as the CA for the client. The IP entry
  // in subjectAltName is needed because the target is addressed by number, and -nodes leaves the
  // key without a passphrase.
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      dir_.file("server.key") + "' -out '" + dir_.file("server.crt") + "' > '" +
      dir_.file("openssl.log") + "' 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << readFile(dir_.file("openssl.log"));
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // "$2y$" selects bcrypt, the low cost of 5 keeps the test fast, and with a null source the
  // library takes its own random bytes.
  ASSERT_NE(crypt_gensalt_rn("$2y$", 5, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  const std::string hash = crypt_r("scrape-secret", salt, &data);
  // The certificate and key are named relative to this file, while the server runs in the test's
  // working directory.
  dir_.write("web.yml",
             "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
             "basic_auth_users:\n  prometheus: '" +
                 hash + "'\n");
  startExporter({"--web.config.file", dir_.file("web.yml")}, TM_BIN_DIR "/tasksmanager-exporter");
  dir_.write("right.txt", "scrape-secret");
  dir_.write("wrong.txt", "guess");
  const std::string target = "      - targets: ['127.0.0.1:" + std::to_string(port_) + "']\n";
  // Shared by both jobs and cut off right after "password_file: ", so that each job appends its
  // own path.
  const std::string job =
      "    scheme: https\n    tls_config:\n      ca_file: " + dir_.file("server.crt") +
      "\n    static_configs:\n" + target +
      "    basic_auth:\n      username: prometheus\n      password_file: ";
  dir_.write("prometheus.yml",
             "global:\n  scrape_interval: 1s\nscrape_configs:\n"
             "  - job_name: right\n" +
                 job + dir_.file("right.txt") + "\n  - job_name: wrong\n" + job +
                 dir_.file("wrong.txt") + "\n");
  const int prometheusPort = freePort();
  Server prometheus({"/usr/bin/prometheus", "--config.file=" + dir_.file("prometheus.yml"),
                     "--storage.tsdb.path=" + dir_.file("data"),
                     "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                    {}, dir_.file("prometheus.log"));
  ASSERT_TRUE(prometheus.started());
  const std::string scraped =
      queryUntil(prometheusPort, "tasksmanager_build_info{job=\"right\"}", "\"version\"");
  EXPECT_FALSE(scraped.empty()) << readFile(dir_.file("prometheus.log"))
                                << readFile(dir_.file("exporter.log"));
  // A value of 0 for `up` proves that the job did try and fail, which gives the empty result below
  // its meaning.
  const std::string refused = queryUntil(prometheusPort, "up{job=\"wrong\"} == 0", "wrong", 20s);
  EXPECT_FALSE(refused.empty());
  const auto none = testhttp::get(
      prometheusPort,
      "/api/v1/query?query=" + urlEncoded("count(tasksmanager_build_info{job=\"wrong\"})"));
  ASSERT_TRUE(none.has_value());
  EXPECT_NE(none->body.find("\"result\":[]"), std::string::npos) << none->body;
  // Nothing of the secrets in what the exporter wrote.
  const std::string log = readFile(dir_.file("exporter.log"));
  EXPECT_EQ(log.find("scrape-secret"), std::string::npos) << log;
  // The first seven characters, "$2y$05$", are the same for any hash of this cost; the rest is the
  // salt and the digest.
  EXPECT_EQ(log.find(hash.substr(7)), std::string::npos) << log;
}

// The exporter as its service runs it: a user of its own, with CAP_SYS_PTRACE and
// CAP_DAC_READ_SEARCH as ambient capabilities. It sees the program path of root's processes and
// their integrity findings; without the capabilities it sees neither (the check the test could
// fail).
TEST(ExporterRights, AUserOfItsOwnWithTheUnitsCapabilitiesReadsRootsProcesses) {
  if (getuid() != 0 || !onPath("setpriv")) GTEST_SKIP() << "needs root and setpriv";
  testsupport::TempDir dir;
  // A folder the throw-away user may write (its settings and home) inside the test's own.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  const std::string home = dir.file("home");
  dir.write("home/.keep", "");
  // The exporter creates its registries in here under a user id that owns nothing in the
  // directory.
  ASSERT_EQ(chmod(home.c_str(), 0777), 0);
  // Root's process, run from the temporary folder: an unusual place for a program.
  const std::string name = testsupport::uniqueName("tm-roots");
  testsupport::ChildProcess child(dir, "/bin/sleep", name, {"120"});
  ASSERT_TRUE(child.waitUntilRunning());
  ASSERT_EQ(chmod(child.executable().c_str(), 0700), 0) << "only root may read the program";

  // The modulo keeps the id between 60000 and 64999: process 12345 gives 62345.
  const std::string uid = std::to_string(60000 + getpid() % 5000);
  const std::string exeLine = "tasksmanager_processes{exe=\"" + child.executable() + "\"";
  const std::string findingLine = "tasksmanager_integrity_finding{exe=\"" + child.executable() +
                                  "\",name=\"" + name + "\",finding=\"unusual_place\"} 1";
  for (const bool withCapabilities : {true, false}) {
    const int port = freePort();
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + uid,
                                  "--clear-groups"};
    if (withCapabilities) {
      // A capability must be inheritable before it can be ambient, and the ambient set is what
      // survives the exec of an ordinary program by a user other than root. The bounding set caps
      // the process at these two.
      argv.insert(argv.end(), {"--inh-caps=-all,+sys_ptrace,+dac_read_search",
                               "--ambient-caps=+sys_ptrace,+dac_read_search",
                               "--bounding-set=-all,+sys_ptrace,+dac_read_search"});
    } else {
      argv.emplace_back("--bounding-set=-all");
    }
    argv.insert(argv.end(), {"--", TM_BIN_DIR "/tasksmanager-exporter", "--metrics",
                             "127.0.0.1:" + std::to_string(port)});
    Server exporter(argv,
                    {"HOME=" + home, "XDG_CONFIG_HOME=" + home, "TMPDIR=" + home,
                     "QUORVIA_USER_REGISTRY=" + home + "/user.db",
                     "QUORVIA_MACHINE_REGISTRY=" + home + "/machine.db"},
                    dir.file("exporter.log"));
    ASSERT_TRUE(exporter.started());
    // The page may be served before the finding is on it, hence the loop below. That loop is for
    // the run with capabilities; the other expects no finding and would just sit out the 30
    // seconds.
    std::string page = fetchMetrics(port);
    ASSERT_FALSE(page.empty()) << readFile(dir.file("exporter.log"));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (withCapabilities && page.find(findingLine) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(500ms);
      page = fetchMetrics(port);
    }
    // Comparing with the flag tests both directions: the lines must be there with the capabilities
    // and absent without them.
    EXPECT_EQ(page.find(exeLine) != std::string::npos, withCapabilities) << page;
    EXPECT_EQ(page.find(findingLine) != std::string::npos, withCapabilities) << page;
    // Root's own processes by their paths: this test's, for one.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(page.find("tasksmanager_processes{exe=\"" + self + "\"") != std::string::npos,
              withCapabilities)
        << page;
  }
}

}  // namespace
