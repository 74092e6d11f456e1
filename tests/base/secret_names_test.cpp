// SPDX-License-Identifier: MIT
#include "base/secret_names.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Case does not matter, as Api_Key and aws_secret_access_key show, and a telling part counts
// wherever it stands: PGPASSWD has its own at the end, without a separator. The empty name is no
// secret.
TEST(SecretNames, NamesThatLookLikeSecrets) {
  struct Case {
    const char* name;
    bool secret;
  };
  const Case cases[] = {
      {"GITHUB_TOKEN", true},
      {"aws_secret_access_key", true},
      {"DB_PASSWORD", true},
      {"MYSQL_PWD", false},
      {"PGPASSWD", true},
      {"GPG_PASSPHRASE", true},
      {"GOOGLE_CREDENTIALS", true},
      {"Api_Key", true},
      {"SSH_AUTH_SOCK", true},
      {"HOME", false},
      {"PATH", false},
      {"LANG", false},
      {"MONKEY", true},  // "key" inside a word: rather hidden once too often
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looksSecret(c.name), c.secret) << c.name;
}

}  // namespace
}  // namespace base
