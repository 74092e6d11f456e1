// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

/// A fresh folder under the system's temporary folder, removed with everything in it when the
/// object goes. Tests write only here.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// `path()` + "/" + `relative`.
  std::string file(const std::string& relative) const;
  /// Writes `content` to `relative`, creating its folders.
  void write(const std::string& relative, const std::string& content) const;

 private:
  std::string path_;
};

/// A child process that the test started itself. The executable is a copy of `program` under a
/// unique name in a temporary folder, so the test can find the child by name without ever
/// touching another process. The child is killed and reaped when the object goes.
class ChildProcess {
 public:
  /// Starts `program` (a full path, e.g. /bin/sleep) copied as `uniqueName` with `args`.
  ChildProcess(const TempDir& dir, const std::string& program, const std::string& uniqueName,
               const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& executable() const { return executable_; }
  /// Waits until the child has exec'd (its /proc exe link names the copy); false on timeout.
  bool waitUntilRunning(int timeoutMs = 5000) const;
  /// Reaps the child if it has exited; returns true when it has.
  bool reap();
  /// The wait status of the reaped child (`WIFSIGNALED`, `WTERMSIG`, ...); -1 until reaped.
  int waitStatus() const { return status_; }

 private:
  pid_t pid_ = -1;
  std::string executable_;
  bool reaped_ = false;
  int status_ = -1;
};

/// Waits until the process `pid` runs `executable` with SIGTERM ignored (a shell of the test that
/// set the disposition and exec'd it: the program keeps it); false on timeout.
bool waitUntilRunsIgnoringTerm(pid_t pid, const std::string& executable, int timeoutMs = 5000);

/// A name that no other process on the machine has: a prefix, this process's id and a counter.
std::string uniqueName(const std::string& prefix);

}  // namespace testsupport
