// SPDX-License-Identifier: MIT
// Writes numbered values into a settings database, for tests that run several writers at once.
//
//   tm_registry_writer <database> <key path> <name prefix> <count>
//
// Opens (creating) the key in the database's user hive and writes the numbers 0..count-1 as
// values "<name prefix><n>", one write at a time. Exit status 0 when every write succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/linux_registry.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <database> <key path> <name prefix> <count>\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[3];
  const int count = std::atoi(argv[4]);
  // Only the user hive is used; the machine hive is never opened.
  platform::linuxos::LinuxRegistry registry(argv[1], "");
  auto key = registry.openKey(platform::Hive::CurrentUser, argv[2], true);
  if (!key) {
    std::fprintf(stderr, "%s: cannot open key %s\n", argv[0], argv[2]);
    return 1;
  }
  try {
    for (int n = 0; n < count; ++n) key->writeNumber(prefix + std::to_string(n), n);
  } catch (const platform::RegistryError& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
