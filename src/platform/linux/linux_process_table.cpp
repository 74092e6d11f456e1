// SPDX-License-Identifier: MIT
#include "platform/linux/linux_process_table.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/linux_proc_parser.h"

namespace platform::linuxos {

std::vector<posix::OpenerProcess> readProcessTable(const std::string& procRoot) {
  std::vector<posix::OpenerProcess> table;
  DIR* folder = ::opendir(procRoot.c_str());
  if (folder == nullptr) return table;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    // Read with the system's calls: a process that ends meanwhile fails the read (ESRCH), which
    // a stream would throw for.
    const int fd = ::open((procRoot + "/" + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) continue;
    const std::optional<PidStat> stat =
        parsePidStat(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (!stat) continue;
    table.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(stat->parentProcessId), stat->name,
                     stat->startTicks, stat->state});
  }
  ::closedir(folder);
  return table;
}

}  // namespace platform::linuxos
