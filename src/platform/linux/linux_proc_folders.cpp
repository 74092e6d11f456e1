// SPDX-License-Identifier: MIT
#include "platform/linux/linux_proc_folders.h"

#include <unistd.h>

namespace platform::linuxos {

std::string LinuxProcFolders::executablePath() {
  std::string buffer(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long target short without an error, so a full 4096 bytes counts as failure,
  // while 4095 is known to be whole.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

}  // namespace platform::linuxos
