// SPDX-License-Identifier: MIT
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tm-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

void TempDir::write(const std::string& relative, const std::string& content) const {
  const fs::path target = file(relative);
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + target.string());
}

std::string uniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

ChildProcess::ChildProcess(const TempDir& dir, const std::string& program,
                           const std::string& uniqueName, const std::vector<std::string>& args) {
  executable_ = dir.file(uniqueName);
  fs::copy_file(program, executable_, fs::copy_options::overwrite_existing);
  fs::permissions(executable_, fs::perms::owner_all);
  std::vector<std::string> argv_storage{executable_};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    execv(executable_.c_str(), argv.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);  // our own child: the only process this helper ever signals
    waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::waitUntilRunning(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
  const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // The exe link changes at exec a moment before the new program's arguments are in place.
    if (fs::read_symlink(link, ec) == fs::path(executable_)) {
      std::ifstream arguments(cmdline, std::ios::binary);
      if (arguments.peek() != std::ifstream::traits_type::eof()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool ChildProcess::reap() {
  if (reaped_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = status;
  }
  return reaped_;
}

bool waitUntilRunsIgnoringTerm(pid_t pid, const std::string& executable, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string folder = "/proc/" + std::to_string(pid);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::read_symlink(folder + "/exe", ec) == fs::path(executable)) {
      std::ifstream status(folder + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) != 0) continue;
        const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
        return (ignored & (1ULL << (SIGTERM - 1))) != 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace testsupport
