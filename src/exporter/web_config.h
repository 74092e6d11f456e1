// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace exporter {

/// A web configuration file that cannot be used; `what()` says which file and what is wrong with
/// it, never a secret it holds.
class WebConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What `--web.config.file` sets up, in the format of the Prometheus exporter toolkit (YAML):
///
///     tls_server_config:
///       cert_file: server.crt     # PEM; a path relative to the file's own folder
///       key_file: server.key
///     basic_auth_users:
///       prometheus: $2y$10$...    # bcrypt hash of the password
///
/// Both sections may be left out; without `tls_server_config` the server speaks plain HTTP,
/// without `basic_auth_users` it asks for no password. Keys this exporter does not serve
/// (`http_server_config`, the toolkit's further TLS settings) are errors, so that a setting
/// never silently goes unenforced.
struct WebConfig {
  struct Tls {
    std::string certificatePem;  ///< the server's certificate chain, as the file holds it
    std::string keyPem;          ///< its private key
  };
  std::optional<Tls> tls;
  /// User name to bcrypt hash ("$2a$", "$2b$" or "$2y$"), each checked when the file is read.
  std::map<std::string, std::string> users;
};

/// Reads and checks the file at `path`, with the certificate and key it names. Throws
/// `WebConfigError` when the file cannot be read, is no YAML, holds a key of another type than
/// the format's, an unknown key, a hash that is not bcrypt, or names a certificate or key file
/// that cannot be read.
WebConfig readWebConfig(const std::string& path);

/// The same from the text of such a file; relative paths are taken from `folder`.
WebConfig parseWebConfig(std::string_view text, const std::string& folder,
                         const std::string& fileName);

/// Whether `password` is the one `bcryptHash` was made from (libcrypt's bcrypt, compared in
/// constant time). False for a hash libcrypt does not take.
bool passwordMatches(const std::string& password, const std::string& bcryptHash);

}  // namespace exporter
