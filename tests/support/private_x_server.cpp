// SPDX-License-Identifier: MIT
#include "support/private_x_server.h"

#include <chrono>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

bool PrivateXServer::available() { return ::access(kXvfb, X_OK) == 0; }

bool PrivateXServer::startOnFreeNumber(const std::string& geometry, int firstNumber) {
  std::mt19937 random(static_cast<unsigned>(::getpid()) * 31u + static_cast<unsigned>(firstNumber));
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int number = firstNumber + static_cast<int>(random() % 1000);
    if (exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
    if (start(number, geometry)) return true;
  }
  return false;
}

bool PrivateXServer::start(int number, const std::string& geometry) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const std::string display = ":" + std::to_string(number);
  const std::string fd = std::to_string(fds[1]);
  // -noreset: a server that resets when its last client leaves drops the clients that connect
  // meanwhile.
  const char* argv[] = {kXvfb,  display.c_str(), "-displayfd", fd.c_str(), "-nolisten",
                        "tcp",  "-noreset",      "-screen",    "0",        geometry.c_str(),
                        nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    ::fcntl(fds[1], F_SETFD, 0);  // the server reports readiness on it
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(kXvfb, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The server writes its display number once it accepts connections; it closes the pipe
  // without a word when it cannot take the number.
  std::string answer;
  pollfd p{fds[0], POLLIN, 0};
  char buffer[16];
  while (pid_ > 0 && answer.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (pid_ < 0 || answer != std::to_string(number) + "\n") {
    stop();
    return false;
  }
  display_ = display;
  return true;
}

void PrivateXServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);  // our own child
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace testsupport
