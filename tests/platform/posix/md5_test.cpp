// SPDX-License-Identifier: MIT
#include "platform/posix/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using platform::posix::Md5;

// Each message is hashed twice, whole and in pieces, and both must give the same digest. For the
// empty message the piece loop never runs, so `hexDigest` is also checked without any `update`.
TEST(Md5, GivesTheDigestsOfTheStandardsTestSuite) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [message, digest] : cases) {
    Md5 whole;
    whole.update(message);
    EXPECT_EQ(whole.hexDigest(), digest) << message;
    // The same bytes in uneven pieces, across the 64-byte blocks.
    Md5 pieces;
    // Seven does not divide 64: in the 80-byte message the tenth piece covers bytes 63 to 69 and
    // straddles the block boundary. `substr` shortens the last piece to 3 bytes.
    for (std::size_t i = 0; i < message.size(); i += 7) pieces.update(message.substr(i, 7));
    EXPECT_EQ(pieces.hexDigest(), digest) << message;
  }
}

}  // namespace
