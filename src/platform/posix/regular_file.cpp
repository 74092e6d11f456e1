// SPDX-License-Identifier: MIT
#include "platform/posix/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::posix {

bool appendRegularFile(const std::string& path, std::size_t maxBytes, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // Everything before this offset belongs to the caller and must survive both success and failure.
  const std::size_t start = out.size();
  // The reported size is only a first guess: files under /proc report 0 yet have content, so the
  // loop below reads on until read returns 0.
  const auto expected = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  // One byte more than the file has, so that the end shows without growing the buffer.
  out.resize(start + std::min(maxBytes, expected + 1));
  std::size_t filled = 0;
  bool ok = true;
  while (filled < maxBytes) {
    // A full buffer must grow before the next read, since a read of 0 bytes would look like the
    // end of the file. With a reported size of 0 and a large limit, the buffer goes from 1 to 4096
    // to 8192 bytes.
    if (start + filled == out.size()) {
      out.resize(start + std::min(maxBytes, std::max<std::size_t>(2 * filled, 4096)));
    }
    const ssize_t got = ::read(fd, out.data() + start + filled, out.size() - start - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Cuts off the unused tail, or after a read error also drops the bytes already read.
  out.resize(ok ? start + filled : start);
  return ok;
}

std::optional<std::string> readRegularFilePrefix(const std::string& path, std::size_t maxBytes) {
  std::string out;
  if (!appendRegularFile(path, maxBytes, out)) return std::nullopt;
  return out;
}

}  // namespace platform::posix
