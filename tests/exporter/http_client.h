// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace testhttp {

/// An HTTP reply as a small client over a plain socket reads it.
struct Reply {
  int status = 0;
  std::string headers;  ///< the header lines, as sent
  std::string body;
};

/// `GET path` from 127.0.0.1:`port` (from the source address `from` when given), with an
/// `Authorization` header when `authorization` is not empty; nothing when no whole reply came
/// within `timeout`.
std::optional<Reply> get(int port, const std::string& path,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5),
                         const std::string& authorization = {}, const std::string& from = {});

/// A loopback port that nothing listens on right now.
int freePort();

/// A socket connected to 127.0.0.1:`port` from the source address `from` (empty: any), or -1.
int connectFrom(int port, const std::string& from);

/// "Basic " and the base64 of "user:password".
std::string basicAuthorization(const std::string& user, const std::string& password);

}  // namespace testhttp
