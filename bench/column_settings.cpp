// SPDX-License-Identifier: MIT
// Stores which list columns the window shows, in the settings store the tool will read, before
// a benchmark starts it:
//
//   column_settings default|every
//
// Writes the stored layout (the tool key's "Column" values) into the store that
// QUORVIA_USER_REGISTRY names; it refuses to run without that variable, so that it never touches
// a user's own settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/posix/sqlite_registry.h"
#include "ui/column_layout.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "default") != 0 && std::strcmp(argv[1], "every") != 0)) {
    std::fprintf(stderr, "usage: %s default|every\n", argv[0]);
    return 2;
  }
  const char* store = std::getenv("QUORVIA_USER_REGISTRY");
  const char* machine = std::getenv("QUORVIA_MACHINE_REGISTRY");
  if (!store || !*store || !machine || !*machine) {
    std::fprintf(stderr, "%s: set QUORVIA_USER_REGISTRY and QUORVIA_MACHINE_REGISTRY\n", argv[0]);
    return 2;
  }
  ui::ColumnVisibility visible = ui::defaultColumnLayout();
  if (std::strcmp(argv[1], "every") == 0) visible.fill(true);
  try {
    platform::posix::SqliteRegistry registry(store, machine);
    ui::saveColumnLayout(registry, visible);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
