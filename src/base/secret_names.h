// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace base {

/// Whether an environment variable named `name` looks as if it held a secret: its name holds
/// TOKEN, SECRET, PASSWORD, PASSWD, PASSPHRASE, CREDENTIAL, KEY or AUTH, ASCII letters compared
/// without case ("GITHUB_TOKEN", "aws_secret_access_key", "SSH_AUTH_SOCK" too: a socket's path
/// is harmless but rather hidden once too often than shown once too often). The window shows
/// such values only when the user asks, and nothing logs them.
bool looksSecret(std::string_view name);

}  // namespace base
