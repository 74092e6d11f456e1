// SPDX-License-Identifier: MIT
#include "exporter/web_config.h"

#include <crypt.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace exporter {

namespace {

// The certificate and key files are small; a larger file is not one of them.
constexpr std::size_t kPemFileLimit = 1 << 20;

// Turns a YAML web configuration file into a `WebConfig` with the TLS texts loaded and the users'
// bcrypt hashes checked for form, and tests passwords against such hashes. `readWebConfig` reads
// the file and hands its text and folder to `parseWebConfig`, which reads the certificate and key
// through the same size-limited reader. Parsing is strict: an unsupported key or a malformed value
// throws `WebConfigError`, so a misspelt setting is not silently dropped.
std::string readSmallFile(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw WebConfigError("cannot read " + what + " '" + path + "': " + std::strerror(errno));
  }
  std::string text;
  char buffer[4096];
  // The last, partial block makes `read` fail but still leaves bytes, hence the `gcount` test. A
  // file of 5000 bytes gives 4096, then 904 with a failed read, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kPemFileLimit) throw WebConfigError(what + " '" + path + "' is too large");
  }
  if (in.bad()) throw WebConfigError("cannot read " + what + " '" + path + "'");
  return text;
}

// Relative paths count from the configuration's folder, not the working directory: "/etc/exporter"
// and "tls/cert.pem" give "/etc/exporter/tls/cert.pem". An empty path stays empty.
std::string resolve(const std::string& folder, const std::string& path) {
  if (path.empty() || path.front() == '/' || folder.empty()) return path;
  return folder + "/" + path;
}

// Refuses lists, mappings and a key left without a value; a number is taken as its text. The
// message names the place by `where` and not the value, which may be a hash.
std::string scalar(const YAML::Node& node, const std::string& where) {
  if (!node.IsScalar()) throw WebConfigError(where + " must be a text");
  return node.Scalar();
}

bool isBcryptHash(const std::string& hash) {
  const bool bcryptPrefix =
      hash.rfind("$2a$", 0) == 0 || hash.rfind("$2b$", 0) == 0 || hash.rfind("$2y$", 0) == 0;
  // A full bcrypt string has 60 characters: 7 for a prefix such as "$2b$10$", 22 of salt and 31 of
  // hash. The length test refuses a bare salt setting, which `crypt_checksalt` alone would accept.
  return bcryptPrefix && crypt_checksalt(hash.c_str()) == CRYPT_SALT_OK && hash.size() == 60;
}

}  // namespace

WebConfig parseWebConfig(std::string_view text, const std::string& folder,
                         const std::string& fileName) {
  const std::string prefix = fileName + ": ";
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& error) {
    // The parser's message names a place in the file, not its content.
    throw WebConfigError(prefix + "not YAML: " + error.msg + " (line " +
                         std::to_string(error.mark.line + 1) + ")");
  }
  WebConfig config;
  // An empty file, or one with comments only, is valid and gives the defaults: no TLS and no
  // users.
  if (root.IsNull()) return config;
  if (!root.IsMap()) throw WebConfigError(prefix + "the file must hold a mapping of settings");
  for (const auto& item : root) {
    const std::string key = scalar(item.first, prefix + "a key");
    const YAML::Node& value = item.second;
    if (key == "tls_server_config") {
      if (value.IsNull()) continue;
      if (!value.IsMap()) throw WebConfigError(prefix + "tls_server_config must be a mapping");
      std::string certFile, keyFile;
      for (const auto& tlsItem : value) {
        const std::string tlsKey = scalar(tlsItem.first, prefix + "a key of tls_server_config");
        if (tlsKey == "cert_file") {
          certFile = scalar(tlsItem.second, prefix + "tls_server_config.cert_file");
        } else if (tlsKey == "key_file") {
          keyFile = scalar(tlsItem.second, prefix + "tls_server_config.key_file");
        } else {
          throw WebConfigError(prefix + "tls_server_config." + tlsKey +
                               " is not supported (cert_file and key_file are)");
        }
      }
      // Catches a missing key as well as an empty value, since both leave the string empty.
      if (certFile.empty() || keyFile.empty()) {
        throw WebConfigError(prefix + "tls_server_config needs both cert_file and key_file");
      }
      WebConfig::Tls tls;
      try {
        tls.certificatePem = readSmallFile(resolve(folder, certFile), "the certificate file");
        tls.keyPem = readSmallFile(resolve(folder, keyFile), "the key file");
      } catch (const WebConfigError& error) {
        // Thrown again to put the configuration file's name before the message of `readSmallFile`,
        // which knows only the file it read.
        throw WebConfigError(prefix + error.what());
      }
      config.tls = std::move(tls);
    } else if (key == "basic_auth_users") {
      if (value.IsNull()) continue;
      if (!value.IsMap()) {
        throw WebConfigError(prefix + "basic_auth_users must map user names to bcrypt hashes");
      }
      for (const auto& user : value) {
        const std::string name = scalar(user.first, prefix + "a user name");
        const std::string hash = scalar(user.second, prefix + "the hash of user '" + name + "'");
        if (name.empty()) throw WebConfigError(prefix + "a user name is empty");
        // Basic authentication splits the credentials at the first ':', so such a user could never
        // log in.
        if (name.find(':') != std::string::npos) {
          throw WebConfigError(prefix + "the user name '" + name + "' holds a ':'");
        }
        if (!isBcryptHash(hash)) {
          throw WebConfigError(prefix + "the password of user '" + name +
                               "' is not a bcrypt hash ($2y$, $2b$ or $2a$)");
        }
        // `emplace` leaves an existing entry as it is and reports false, so a repeated name is an
        // error and not a silent choice between two hashes.
        if (!config.users.emplace(name, hash).second) {
          throw WebConfigError(prefix + "the user '" + name + "' is listed twice");
        }
      }
    } else {
      throw WebConfigError(prefix + key +
                           " is not supported (tls_server_config and basic_auth_users are)");
    }
  }
  return config;
}

WebConfig readWebConfig(const std::string& path) {
  const std::string text = readSmallFile(path, "the web configuration file");
  const std::size_t slash = path.rfind('/');
  // "web.yml" gives ".", "/etc/x/web.yml" gives "/etc/x". For "/web.yml" the part before the slash
  // is empty, and the next line makes it "/", because `resolve` would take an empty folder as
  // none.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  return parseWebConfig(text, folder.empty() ? "/" : folder, path);
}

// The stored hash serves as the setting: libcrypt reads the variant, cost and salt from it, hashes
// the password the same way and returns a full string, which equals the stored one if the password
// is right.
bool passwordMatches(const std::string& password, const std::string& bcryptHash) {
  // On the heap because `crypt_data` is large for a thread's stack; `make_unique` also zeroes it,
  // as `crypt_r` needs before its first use.
  auto data = std::make_unique<crypt_data>();
  const char* result = crypt_r(password.c_str(), bcryptHash.c_str(), data.get());
  if (result == nullptr || result[0] == '*') return false;
  const std::size_t length = std::strlen(result);
  if (length != bcryptHash.size()) return false;
  // Collects the differing bits of all characters instead of stopping at the first mismatch, so
  // the time taken does not tell how much of the hash agreed.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < length; ++i) {
    difference |= static_cast<unsigned char>(result[i] ^ bcryptHash[i]);
  }
  // The copy of the hash that libcrypt made is not left behind.
  explicit_bzero(data.get(), sizeof(crypt_data));
  return difference == 0;
}

}  // namespace exporter
