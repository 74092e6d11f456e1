// SPDX-License-Identifier: MIT
#include "platform/linux/linux_process_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform::linuxos {
namespace {

// Opens a process's root folder and looks up paths below it as that process would see them. `open`
// keeps a descriptor of the folder, and later lookups start from that descriptor. `openFile`
// leaves the walk to the kernel through openat2 and, where that call is missing or forbidden,
// walks the path with `resolve` and opens the result; `status` builds on `openFile`.
// `mountNamespaceOf` needs no opened root and only compares two namespace links.
constexpr int kMaxLinks = 40;  // as the kernel's own limit

// Empty parts are dropped, so "//usr/lib/" gives "usr" and "lib", and "/" gives no parts.
std::vector<std::string> partsOf(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.emplace_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path.empty() ? std::string("/") : path;
}

// `path` below the root as a path relative to its folder ("." for the root itself).
std::string relative(const std::string& path) {
  // The leading slash has to go: the *at calls ignore their folder descriptor when the path is
  // absolute and would look in the tool's own root.
  return path == "/" ? std::string(".") : path.substr(1);
}

}  // namespace

MountNamespace mountNamespaceOf(const std::string& procRoot, std::uint32_t processId) {
  struct stat own {};
  struct stat its {};
  if (::stat((procRoot + "/self/ns/mnt").c_str(), &own) != 0 ||
      ::stat((procRoot + "/" + std::to_string(processId) + "/ns/mnt").c_str(), &its) != 0) {
    return MountNamespace::Unknown;
  }
  // stat follows the link to the namespace object itself, and the same device and inode mean the
  // same namespace.
  return own.st_dev == its.st_dev && own.st_ino == its.st_ino ? MountNamespace::Same
                                                              : MountNamespace::Other;
}

std::optional<ProcessRoot> ProcessRoot::open(const std::string& procRoot, std::uint32_t processId,
                                             int& error) {
  ProcessRoot root;
  root.fd_ = FileDescriptor(::open((procRoot + "/" + std::to_string(processId) + "/root").c_str(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  if (!root.fd_.valid() || ::fstat(root.fd_.get(), &status) != 0) {
    error = errno;
    return std::nullopt;
  }
  // O_PATH opens a folder that its owner keeps closed to others; reading needs search rights.
  const FileDescriptor probe(::openat(root.fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!probe.valid()) {
    error = errno;
    return std::nullopt;
  }
  struct stat space {};
  const std::string folder = procRoot + "/" + std::to_string(processId);
  // A failure here does not fail `open`; the namespace then stays 0.
  if (::stat((folder + "/ns/mnt").c_str(), &space) == 0) {
    root.mountNamespace_ = static_cast<std::uint64_t>(space.st_ino);
  }
  root.device_ = static_cast<std::uint64_t>(status.st_dev);
  root.inode_ = static_cast<std::uint64_t>(status.st_ino);
  return root;
}

std::optional<std::string> ProcessRoot::resolve(std::string_view path) const {
  std::vector<std::string> done;
  std::vector<std::string> todo = partsOf(path);
  std::reverse(todo.begin(), todo.end());  // the next part at the back
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // `done` holds no links at this point, so dropping its last part gives the true parent.
      if (!done.empty()) done.pop_back();  // never above the root
      continue;
    }
    done.push_back(part);
    // Every part before this one is a folder without links, so the relative path stays below.
    const std::string candidate = joined(done);
    struct stat status {};
    if (::fstatat(fd_.get(), relative(candidate).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) continue;
    // Also ends loops: 40 links are followed, the 41st gives up.
    if (++links > kMaxLinks) return std::nullopt;
    // Some file systems, proc among them, report size 0 for links, hence 255. The extra byte
    // reveals a cut-off target: with size 5 the buffer holds 6, and a read of 6 is refused below.
    std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) +
                             1);
    const ssize_t length =
        ::readlinkat(fd_.get(), relative(candidate).c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    const std::string_view link(target.data(), static_cast<std::size_t>(length));
    // The link's own name gives way to its target, so a relative target starts from the folder
    // that holds the link.
    done.pop_back();
    if (link.front() == '/') done.clear();  // an absolute target starts from the process's root
    std::vector<std::string> linkParts = partsOf(link);
    todo.insert(todo.end(), linkParts.rbegin(), linkParts.rend());
  }
  return joined(done);
}

FileDescriptor ProcessRoot::openFile(std::string_view path, int flags) const {
  if (path.empty() || path.front() != '/') {
    errno = EINVAL;
    return FileDescriptor();
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  // "/" becomes ".", as an empty path would fail with ENOENT.
  const std::string inner(path.substr(1).empty() ? std::string(".") : std::string(path.substr(1)));
  const long fd = ::syscall(SYS_openat2, fd_.get(), inner.c_str(), &how, sizeof(how));
  if (fd >= 0) return FileDescriptor(static_cast<int>(fd));
  // Any other error is the kernel's answer about the path itself and stays in errno for the
  // caller.
  if (errno != ENOSYS && errno != EPERM) return FileDescriptor();
  // A kernel without openat2 (before 5.6), or a filter that forbids it: the links one by one.
  const std::optional<std::string> resolved = resolve(path);
  if (!resolved) {
    errno = ENOENT;
    return FileDescriptor();
  }
  return FileDescriptor(
      ::openat(fd_.get(), relative(*resolved).c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
}

bool ProcessRoot::status(std::string_view path, struct stat& result) const {
  // O_PATH does not open the object for reading, so a FIFO cannot block here and a file without
  // read permission still gives its status.
  const FileDescriptor file = openFile(path, O_PATH);
  return file.valid() && ::fstat(file.get(), &result) == 0;
}

}  // namespace platform::linuxos
