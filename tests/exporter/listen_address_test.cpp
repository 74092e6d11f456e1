// SPDX-License-Identifier: MIT
#include "exporter/metrics_exporter.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of texts through parseListenAddress(): a row with a host must yield that host and
// port, a row without one an empty result. The rows fix the default host of a bare port, the range
// 1 to 65535 and the brackets around an IPv6 address.
TEST(ListenAddress, TakesAnOptionalAddressBeforeThePort) {
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {"9184", "127.0.0.1", 9184},
      {"0.0.0.0:80", "0.0.0.0", 80},
      {"localhost:65535", "localhost", 65535},
      {"[::1]:9184", "::1", 9184},
      {"0", nullptr, 0},
      {"65536", nullptr, 0},
      {"", nullptr, 0},
      {":9184", nullptr, 0},
      {"::1:9184", nullptr, 0},
      {"[::1]9184", nullptr, 0},
      {"host:", nullptr, 0},
      {"host:12a", nullptr, 0},
      {"-1", nullptr, 0},
      {"123456", nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto address = exporter::parseListenAddress(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(address.has_value()) << c.text;
      continue;
    }
    // Stops the test here, as the next lines dereference the result.
    ASSERT_TRUE(address.has_value()) << c.text;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

}  // namespace
