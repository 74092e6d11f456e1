// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <sys/types.h>

namespace testsupport {

/// An Xvfb of the test's own on a free display number, stopped (and reaped) when it goes. It is
/// the only process such a test signals.
class PrivateXServer {
 public:
  static constexpr const char* kXvfb = "/usr/bin/Xvfb";

  PrivateXServer() = default;
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  ~PrivateXServer() { stop(); }

  /// Whether Xvfb is installed at all (tests skip without it).
  static bool available();

  /// Starts a server with one screen of `geometry` ("1024x768x24") on a random free number from
  /// `firstNumber` to `firstNumber` + 999; false when none could be started.
  bool startOnFreeNumber(const std::string& geometry, int firstNumber);
  /// Starts a server on `number` (again, after `Stop`); false when that number is taken.
  bool start(int number, const std::string& geometry);
  void stop();

  /// ":<number>" once started.
  const std::string& display() const { return display_; }
  /// The server's process id once started, else -1.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace testsupport
