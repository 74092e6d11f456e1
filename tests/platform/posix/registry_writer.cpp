// SPDX-License-Identifier: MIT
// Writes into a settings database from a process of its own, for tests that run several writers
// at once, kill a writer half-way, or fill the disk under it.
//
//   tm_registry_writer <database> <key path> <name prefix> <count>
//     Opens (creating) the key in the database's user hive and writes the numbers 0..count-1 as
//     values "<name prefix><n>", one write at a time. Exit status 0 when every write succeeded.
//   tm_registry_writer --save-blocked <database> <count> <rounds>
//     Saves the block list `rounds` times (0: until killed), `count` names each time, the names
//     of round r being "round<r % 2>-<n>". Exit status 0 when every save succeeded.
//   tm_registry_writer --save-blocked-limited <database> <count> <bytes>
//     Saves one block list of `count` names "new-<n>" while no file may grow past `bytes`, as on
//     a disk that is nearly full. Exit status 0 when the save went through, 3 when the store
//     refused it.
//   tm_registry_writer --tmpfs-save <folder> <count>
//     In a mount namespace of its own, mounts a small tmpfs on `folder`, stores 20 names, fills
//     the file system nearly full, then saves `count` names; checks that the stored list is then
//     the whole old or the whole new one. Exit status 0 when it is, 1 when not, 77 when this
//     machine allows no mount.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include "knowledge/blocked_names.h"
#include "platform/posix/sqlite_registry.h"

namespace {

using platform::posix::SqliteRegistry;

knowledge::SharedNameLists namesOf(const std::string& prefix, int count) {
  knowledge::SharedNameLists lists;
  for (int n = 0; n < count; ++n) lists.blockedNames.push_back(prefix + std::to_string(n));
  return lists;
}

int writeNumbers(char** argv) {
  const std::string prefix = argv[3];
  const int count = std::atoi(argv[4]);
  // Only the user hive is used; the machine hive is never opened.
  SqliteRegistry registry(argv[1], "");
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

int saveBlocked(const std::string& database, int count, int rounds) {
  SqliteRegistry registry(database, "");
  try {
    for (int round = 0; rounds == 0 || round < rounds; ++round) {
      knowledge::writeBlockedNames(namesOf("round" + std::to_string(round % 2) + "-", count),
                                   registry);
    }
  } catch (const platform::RegistryError& e) {
    std::fprintf(stderr, "tm_registry_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}

int saveBlockedLimited(const std::string& database, int count, rlim_t bytes) {
  // Past the limit a write fails with EFBIG instead of raising SIGXFSZ, as ENOSPC would fail it.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::perror("setrlimit");
    return 2;
  }
  SqliteRegistry registry(database, "");
  try {
    knowledge::writeBlockedNames(namesOf("new-", count), registry);
  } catch (const platform::RegistryError& e) {
    std::fprintf(stderr, "tm_registry_writer: %s\n", e.what());
    return 3;
  }
  return 0;
}

std::vector<std::string> storedNames(const std::string& database) {
  SqliteRegistry registry(database, "");
  knowledge::SharedNameLists lists;
  knowledge::loadBlockedNames(lists, registry);
  return lists.blockedNames;
}

int tmpfsSave(const std::string& folder, int count) {
  // Nothing of this is seen outside this process: the mount lives in its own namespace.
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
    std::printf("no mount: %s\n", std::strerror(errno));
    return 77;
  }
  const std::string database = folder + "/registry.db";
  const auto old = namesOf("old-", 20);
  {
    SqliteRegistry registry(database, "");
    knowledge::writeBlockedNames(old, registry);
  }
  // Leave about 160 KiB free, as on the disk where the saves were lost.
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return 2;
  const unsigned long long freeBytes = fs.f_bavail * fs.f_frsize;
  const unsigned long long keep = 160 * 1024;
  if (freeBytes > keep) {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (unsigned long long written = 0; written + block.size() <= freeBytes - keep;
         written += block.size()) {
      filler << block;
    }
  }
  bool refused = false;
  {
    SqliteRegistry registry(database, "");
    try {
      knowledge::writeBlockedNames(namesOf("a-longer-name-that-fills-the-disk-sooner-", count),
                                   registry);
    } catch (const platform::RegistryError& e) {
      std::printf("refused: %s\n", e.what());
      refused = true;
    }
  }
  const auto stored = storedNames(database);
  const bool whole = refused ? stored == old.blockedNames : stored.size() == std::size_t(count);
  std::printf("%s; %zu names stored\n", refused ? "the save failed" : "the save went through",
              stored.size());
  // Now with no byte free: a store that cannot be made there leaves no file behind.
  {
    std::ofstream filler(folder + "/filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  const std::string fresh = folder + "/fresh.db";
  bool freshRefused = false;
  {
    SqliteRegistry registry(fresh, "");
    try {
      knowledge::writeBlockedNames(old, registry);
    } catch (const platform::RegistryError&) {
      freshRefused = true;
    }
    freshRefused = freshRefused || registry.unavailableReason(platform::Hive::CurrentUser);
  }
  const bool freshLeft = std::filesystem::exists(fresh);
  std::printf("a new store on the full disk: %s, %s\n", freshRefused ? "refused" : "made",
              freshLeft ? "its file is left" : "no file is left");
  umount(folder.c_str());
  return whole && (!freshRefused || !freshLeft) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--save-blocked" && argc == 5) {
    return saveBlocked(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (mode == "--save-blocked-limited" && argc == 5) {
    return saveBlockedLimited(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
  }
  if (mode == "--tmpfs-save" && argc == 4) return tmpfsSave(argv[2], std::atoi(argv[3]));
  if (argc == 5 && !mode.starts_with("--")) return writeNumbers(argv);
  std::fprintf(stderr, "usage: %s <database> <key path> <name prefix> <count> (or a mode)\n",
               argv[0]);
  return 2;
}
