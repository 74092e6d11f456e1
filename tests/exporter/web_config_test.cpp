// SPDX-License-Identifier: MIT
#include "exporter/web_config.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/test_support.h"

namespace {

using exporter::parseWebConfig;
using exporter::passwordMatches;
using exporter::readWebConfig;
using exporter::WebConfigError;

// A bcrypt hash of `password` at the lowest cost, made by libcrypt as htpasswd -B would.
std::string bcrypt(const std::string& password, const char* prefix = "$2y$") {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(prefix, 4, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), salt, &data);
  return hash != nullptr ? hash : std::string();
}

// What reading `text` says is wrong with it; empty when it is taken.
std::string problemOf(const std::string& text, const std::string& folder = "/nonexistent") {
  try {
    parseWebConfig(text, folder, "web.yml");
  } catch (const WebConfigError& error) {
    return error.what();
  }
  return {};
}

TEST(WebConfig, TakesUsersWithBcryptHashesAndNothing) {
  const std::string hash = bcrypt("s3cret");
  ASSERT_FALSE(hash.empty());
  const auto config = parseWebConfig("basic_auth_users:\n  prometheus: " + hash +
                                         "\n  'second user': " + bcrypt("x", "$2b$") + "\n",
                                     "/", "web.yml");
  EXPECT_FALSE(config.tls.has_value());
  ASSERT_EQ(config.users.size(), 2u);
  EXPECT_EQ(config.users.at("prometheus"), hash);
  EXPECT_TRUE(parseWebConfig("", "/", "web.yml").users.empty());
  EXPECT_TRUE(parseWebConfig("# nothing set\n", "/", "web.yml").users.empty());
  EXPECT_TRUE(parseWebConfig("basic_auth_users:\ntls_server_config:\n", "/", "w").users.empty());
}

TEST(WebConfig, RefusesWhatItCannotServeWithAClearReasonAndNoSecret) {
  const std::string hash = bcrypt("hunter2-secret");
  const struct {
    std::string text;
    std::string says;  // a part of the message
  } cases[] = {
      {"basic_auth_users: [a, b]\n", "basic_auth_users must map"},
      {"basic_auth_users: just-text\n", "basic_auth_users must map"},
      {"basic_auth_users:\n  bob: [x]\n", "the hash of user 'bob' must be a text"},
      {"basic_auth_users:\n  bob: plain-password-hunter2\n", "is not a bcrypt hash"},
      {"basic_auth_users:\n  bob: $6$salt$abcdefghijklmnop\n", "is not a bcrypt hash"},
      {"basic_auth_users:\n  bob: " + hash.substr(0, 40) + "\n", "is not a bcrypt hash"},
      {"basic_auth_users:\n  'a:b': " + hash + "\n", "holds a ':'"},
      {"basic_auth_users:\n  '': " + hash + "\n", "a user name is empty"},
      {"basic_auth_users:\n  bob: " + hash + "\n  bob: " + hash + "\n", "listed twice"},
      {"tls_server_config:\n  cert_file: a.crt\n", "needs both cert_file and key_file"},
      {"tls_server_config:\n  key_file: a.key\n", "needs both cert_file and key_file"},
      {"tls_server_config: [a]\n", "tls_server_config must be a mapping"},
      {"tls_server_config:\n  cert_file: [a]\n  key_file: b\n", "cert_file must be a text"},
      {"tls_server_config:\n  cert_file: a\n  key_file: b\n  min_version: TLS13\n",
       "min_version is not supported"},
      {"tls_server_config:\n  cert_file: a.crt\n  key_file: a.key\n",
       "cannot read the certificate"},
      {"http_server_config:\n  http2: false\n", "http_server_config is not supported"},
      {"- a\n- b\n", "must hold a mapping"},
      {"just text\n", "must hold a mapping"},
      {"basic_auth_users: {bob: \"" + hash + "\"\n", "not YAML"},
      {"\tbasic_auth_users:\n", "not YAML"},
      {"[a, b]: c\n", "a key must be a text"},
  };
  for (const auto& c : cases) {
    const std::string problem = problemOf(c.text);
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.text << "\n-> " << problem;
    EXPECT_EQ(problem.find("web.yml: "), 0u) << problem;
    EXPECT_EQ(problem.find("hunter2"), std::string::npos) << "a secret in the message: " << problem;
    EXPECT_EQ(problem.find(hash.substr(7)), std::string::npos) << problem;
  }
}

TEST(WebConfig, ReadsTheCertificateAndKeyBesideTheFile) {
  testsupport::TempDir dir;
  dir.write("conf/server.crt", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  dir.write("conf/server.key", "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n");
  dir.write("conf/web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: " +
                                dir.file("conf/server.key") + "\n");
  const auto config = readWebConfig(dir.file("conf/web.yml"));
  ASSERT_TRUE(config.tls.has_value());
  EXPECT_NE(config.tls->certificatePem.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE(config.tls->keyPem.find("BEGIN PRIVATE KEY"), std::string::npos);

  // A key file that cannot be read, a missing file, a folder: clear reasons, no content.
  dir.write("conf/missing-key.yml",
            "tls_server_config:\n  cert_file: server.crt\n  key_file: "
            "nothere.key\n");
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {dir.file("conf/missing-key.yml"),
       "cannot read the key file '" + dir.file("conf/nothere.key")},
      {dir.file("conf/none.yml"), "cannot read the web configuration file"},
      {dir.file("conf"), "cannot read the web configuration file"},
  };
  for (const auto& c : cases) {
    std::string problem;
    try {
      readWebConfig(c.path);
    } catch (const WebConfigError& error) {
      problem = error.what();
    }
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.path << "\n-> " << problem;
    EXPECT_EQ(problem.find("BEGIN"), std::string::npos) << problem;
  }
}

TEST(WebConfig, APasswordMatchesOnlyItsOwnHash) {
  const std::string hash = bcrypt("correct horse");
  const std::string other = bcrypt("battery staple", "$2b$");
  EXPECT_TRUE(passwordMatches("correct horse", hash));
  EXPECT_TRUE(passwordMatches("battery staple", other));
  for (const std::string wrong : {"correct hors", "correct horse ", "", "Correct horse"}) {
    EXPECT_FALSE(passwordMatches(wrong, hash)) << wrong;
  }
  EXPECT_FALSE(passwordMatches("correct horse", other));
  EXPECT_FALSE(passwordMatches("correct horse", "not a hash"));
  EXPECT_FALSE(passwordMatches("correct horse", ""));
}

}  // namespace
