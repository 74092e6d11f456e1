// SPDX-License-Identifier: MIT
#include "platform/linux/linux_process_inspection.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/linux/linux_inspection_parser.h"
#include "platform/linux/linux_proc_cache.h"
#include "platform/linux/linux_proc_parser.h"
#include "platform/linux/linux_process_status.h"

namespace platform::linuxos {
namespace {

// smaps of a large program runs to a few megabytes; anything beyond this is no kernel's.
constexpr std::size_t kLargestReadable = 64u << 20;

// Turns an errno value into the status the caller reports. ENOENT is what an open gives once the
// process folder has vanished, ESRCH what a read on an already opened /proc file gives after the
// process has ended, so both count as gone. Any other error, including the EFBIG that readAllAt
// sets for oversized text, becomes NotAvailable.
InspectionStatus statusOfError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return InspectionStatus::AccessDenied;
    case ENOENT:
    case ESRCH:
      return InspectionStatus::Gone;
    default:
      return InspectionStatus::NotAvailable;
  }
}

// A handle on one process's /proc folder. Files opened relative to this descriptor belong to the
// process that was opened, even if its id is reused meanwhile: the old folder then fails instead
// of showing the newcomer. The folder may be used only while status is Done.
struct OpenedProcess {
  FileDescriptor folder;
  InspectionStatus status = InspectionStatus::Done;
};

// The inspection methods start here and return early unless the status is Done. The descriptor
// closes with the returned object, so the object has to outlive each read made through its folder.
OpenedProcess openProcess(const std::string& root, std::uint32_t processId) {
  OpenedProcess opened;
  // The idle task has no folder; it is not "gone" either.
  if (processId == 0) {
    opened.status = InspectionStatus::NotAvailable;
    return opened;
  }
  const std::string path = root + "/" + std::to_string(processId);
  opened.folder = FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.folder.valid()) opened.status = statusOfError(errno);
  return opened;
}

// The whole file `relative` below `dirFd`; `error` is set when it cannot be read.
std::optional<std::string> readAllAt(int dirFd, const char* relative, int& error,
                                     std::size_t limit = kLargestReadable) {
  // Opening relative to dirFd keeps successive reads tied to one process; a path rebuilt from the
  // id could reach another process after reuse.
  const FileDescriptor file(::openat(dirFd, relative, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  // Files under /proc generally report a size of zero, so the length cannot be asked beforehand;
  // reading goes on until read returns 0.
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof(buffer));
    if (got < 0) {
      // A signal that interrupts the read loses nothing, because no bytes were taken; the same
      // read is simply repeated.
      if (errno == EINTR) continue;
      error = errno;
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Checked after each append, so text of exactly `limit` bytes passes and the string outgrows
    // the limit by at most one buffer before the read is given up. An oversized file yields an
    // error, not a shortened text that a parser might take for complete.
    if (text.size() > limit) {
      error = EFBIG;
      return std::nullopt;
    }
  }
  return text;
}

// The numeric entries of the folder `relative` below `dirFd`, in ascending order.
std::optional<std::vector<std::uint32_t>> numericEntries(int dirFd, const char* relative,
                                                         int& error, FileDescriptor* kept) {
  const int fd = ::openat(dirFd, relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  // fdopendir takes the descriptor; a duplicate stays for the reads below the folder.
  if (kept != nullptr) *kept = FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  // Once fdopendir succeeds, the directory stream owns fd and closedir releases both; closing fd
  // separately would be a double close.
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd), &::closedir);
  if (!folder) {
    // errno is saved before close, which could overwrite it. The descriptor still belongs to this
    // function here, since fdopendir takes it over only on success.
    error = errno;
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::uint32_t> entries;
  // readdir returns null both at the end of the folder and on failure; only errno tells them
  // apart, hence it is cleared before the loop and looked at after it.
  errno = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    // parseProcessId is meant for process ids, so "0" gets a branch of its own: as a descriptor
    // number it is valid and usually standard input. Other names, such as "." and "..", are
    // dropped.
    if (const auto number = parseProcessId(entry->d_name))
      entries.push_back(*number);
    else if (std::strcmp(entry->d_name, "0") == 0)
      entries.push_back(0);
  }
  if (errno != 0) {
    error = errno;
    return std::nullopt;
  }
  // Callers build on ascending order: socketOwners credits a shared socket to the lowest process
  // id, and connections lets the highest descriptor of a duplicated socket win.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// One entry of a process's fd folder. fileType holds only the S_IFMT bits of the mode and stays 0
// when the type was not asked for or the stat failed.
struct DescriptorLink {
  std::uint32_t descriptor = 0;
  std::string target;
  std::uint32_t fileType = 0;
};

// The links of /proc/<pid>/fd; with `typed`, the type of each object (a stat through the link).
std::optional<std::vector<DescriptorLink>> descriptorLinks(int processFolder, bool typed,
                                                           int& error) {
  // Receives a duplicate of the folder's descriptor, so that links and stats are resolved in the
  // same folder that was listed, after the listing's own stream has been closed.
  FileDescriptor fdFolder;
  const auto numbers = numericEntries(processFolder, "fd", error, &fdFolder);
  if (!numbers) return std::nullopt;
  std::vector<DescriptorLink> links;
  links.reserve(numbers->size());
  for (const std::uint32_t number : *numbers) {
    const std::string name = std::to_string(number);
    auto target = readLinkAt(fdFolder.get(), name.c_str());
    if (!target) continue;  // closed meanwhile
    DescriptorLink link{number, std::move(*target), 0};
    struct stat info {};
    // With flags 0 the stat follows the link to the open object itself, which works for sockets,
    // pipes and deleted files as well. A failure is no reason to drop the entry; its type just
    // stays 0.
    if (typed && ::fstatat(fdFolder.get(), name.c_str(), &info, 0) == 0) {
      link.fileType = info.st_mode & S_IFMT;
    }
    links.push_back(std::move(link));
  }
  return links;
}

// What the kernel's socket diagnostics tell of a local socket.
struct LocalSocketRecord {
  std::uint64_t peer = 0;  ///< the inode of its connected peer; 0 when none
  std::string name;        ///< bound name; an abstract one starts with "@"
  std::uint8_t state = 0;  ///< TCP_ESTABLISHED 1 (connected), TCP_CLOSE 7, TCP_LISTEN 10
};

// Every local socket of the tool's network namespace, asked of the kernel's socket diagnostics:
// its peer, bound name and state, read from the kernel's records rather than a text table in
// which a name may carry line feeds; empty when they cannot be asked.
std::unordered_map<std::uint64_t, LocalSocketRecord> localSocketRecords() {
  std::unordered_map<std::uint64_t, LocalSocketRecord> records;
  const FileDescriptor socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!socket.valid()) return records;
  // The netlink header and the request must lie directly behind one another, as the kernel reads
  // them as one message; nlmsg_len therefore covers the whole struct.
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_UNIX;
  // The states field is a bit mask, so all bits set asks for sockets in every state, listening and
  // unconnected ones included.
  message.request.udiag_states = ~0u;
  message.request.udiag_show = UDIAG_SHOW_PEER | UDIAG_SHOW_NAME;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.get(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) < 0) {
    return records;
  }
  // The buffer is read through nlmsghdr pointers and needs that type's alignment, which a plain
  // char array does not promise.
  alignas(nlmsghdr) char buffer[32768];
  // A dump arrives as a series of datagrams, each holding several messages. The loop ends
  // successfully only at NLMSG_DONE; a receive failure or an error message discards what was
  // gathered, so that callers never take half a dump for the full list.
  for (;;) {
    const ssize_t got = ::recv(socket.get(), buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    int length = static_cast<int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_type == NLMSG_DONE) return records;
      if (header->nlmsg_type == NLMSG_ERROR) return {};
      // A message too short for the fixed part is passed over before its fields are touched; the
      // subtraction for attributesLength below also depends on this check, as it would go negative
      // otherwise.
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) continue;
      const auto* socketInfo = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
      LocalSocketRecord& record = records[socketInfo->udiag_ino];
      record.state = socketInfo->udiag_state;
      int attributesLength =
          static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
      // The attributes follow the fixed part directly. RTA_NEXT lowers attributesLength as it
      // advances, and RTA_OK stops the walk when the remainder cannot hold another attribute.
      for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(socketInfo) + 1);
           RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
        const auto* payload = static_cast<const char*>(RTA_DATA(attribute));
        const std::size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == UNIX_DIAG_PEER && size >= sizeof(std::uint32_t)) {
          std::uint32_t peer = 0;
          // The kernel sends the peer's inode as 32 bits; it is copied out and then widened to the
          // 64-bit key that the rest of this code uses for inodes.
          std::memcpy(&peer, payload, sizeof(peer));
          record.peer = peer;
        } else if (attribute->rta_type == UNIX_DIAG_NAME && size > 0) {
          // An abstract name starts with a NUL, which /proc/net/unix shows as "@".
          record.name.assign(payload, size);
          // The order matters: after the first NUL has become "@", the next line can tell the two
          // kinds of name apart. A path such as "/run/x" plus a closing NUL loses that NUL, while
          // in an abstract name a last NUL is part of the name and stays.
          if (record.name.front() == '\0') record.name.front() = '@';
          if (record.name.back() == '\0' && record.name.front() != '@') record.name.pop_back();
        }
      }
    }
  }
}

// The processes that hold the sockets `inodes`, by a walk over every process's descriptors
// that stops once each is found.
std::unordered_map<std::uint64_t, std::uint32_t> socketOwners(
    const std::string& root, std::unordered_set<std::uint64_t> inodes) {
  std::unordered_map<std::uint64_t, std::uint32_t> owners;
  const FileDescriptor rootFolder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootFolder.valid() || inodes.empty()) return owners;
  int error = 0;
  const auto processes = numericEntries(rootFolder.get(), ".", error, nullptr);
  if (!processes) return owners;
  // Processes whose folder or descriptors cannot be read, because they ended or belong to another
  // user, are skipped; a socket held only by such a process is missing from the result.
  for (const std::uint32_t processId : *processes) {
    const std::string folderName = std::to_string(processId);
    const FileDescriptor folder(
        ::openat(rootFolder.get(), folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) continue;
    const auto links = descriptorLinks(folder.get(), false, error);
    if (!links) continue;
    for (const DescriptorLink& link : *links) {
      const auto inode = socketInode(link.target);
      // Erasing the inode on its first match does two jobs: later holders, such as a forked child
      // sharing the socket, do not replace the first, and the set becomes empty as soon as the
      // search is complete.
      if (inode && inodes.erase(*inode) > 0) owners[*inode] = processId;
    }
    if (inodes.empty()) break;
  }
  return owners;
}

}  // namespace

// sysconf returns -1 on failure; ticksPerSecond_ then keeps its initial value, so that no negative
// number is turned into a huge unsigned rate.
LinuxProcessInspection::LinuxProcessInspection(std::string procRoot) : root_(std::move(procRoot)) {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks > 0) ticksPerSecond_ = static_cast<std::uint64_t>(ticks);
}

namespace {

// Whether the process `processId` holds the socket `inode`: a walk over its descriptors alone.
bool holdsSocket(const std::string& root, std::uint32_t processId, std::uint64_t inode) {
  const OpenedProcess process = openProcess(root, processId);
  if (process.status != InspectionStatus::Done) return false;
  int error = 0;
  const auto links = descriptorLinks(process.folder.get(), false, error);
  if (!links) return false;
  // socketInode gives an empty optional for links that are no sockets, and an empty optional never
  // equals an inode number.
  return std::any_of(links->begin(), links->end(),
                     [&](const DescriptorLink& link) { return socketInode(link.target) == inode; });
}

}  // namespace

// Maps socket inodes to the processes holding them; inodes without a known owner are left out.
// Each inode takes one of three ways: a fresh owner from the cache is confirmed, a fresh "nobody
// found" is accepted as it is, and anything else goes into one shared walk over /proc.
std::unordered_map<std::uint64_t, std::uint32_t> LinuxProcessInspection::peerOwners(
    const std::unordered_set<std::uint64_t>& inodes) {
  const auto now = std::chrono::steady_clock::now();
  std::unordered_map<std::uint64_t, std::uint32_t> owners;
  std::unordered_set<std::uint64_t> unknown;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> toConfirm;
  {
    // The lock covers only the look at the cache. Confirming and walking read many files and run
    // without it, so a slow walk does not hold up other callers; two callers may then search for
    // the same inode, and the later result is stored.
    const std::lock_guard lock(peerMutex_);
    for (const std::uint64_t inode : inodes) {
      const auto kept = peerOwners_.find(inode);
      if (kept == peerOwners_.end() || now - kept->second.found > kPeerOwnerLifetime) {
        unknown.insert(inode);
      } else if (kept->second.processId != 0) {
        toConfirm.emplace_back(inode, kept->second.processId);
      }
    }
  }
  // A kept owner is confirmed by its own descriptors; one that let the socket go is looked for
  // again with the rest.
  for (const auto& [inode, processId] : toConfirm) {
    if (holdsSocket(root_, processId, inode)) {
      owners[inode] = processId;
    } else {
      unknown.insert(inode);
    }
  }
  if (unknown.empty()) return owners;
  const auto found = socketOwners(root_, unknown);
  const std::lock_guard lock(peerMutex_);
  // Bounds the cache by dropping it whole. The check comes before the inserts, so the size can
  // pass 4096 by the number of inodes in this batch until the next walk.
  if (peerOwners_.size() > 4096) peerOwners_.clear();
  for (const std::uint64_t inode : unknown) {
    const auto owner = found.find(inode);
    const std::uint32_t processId = owner == found.end() ? 0 : owner->second;
    // The time stored is the one from before the walk, so the entry's age includes the time the
    // walk took. Confirming an owner does not renew it; after kPeerOwnerLifetime the inode is
    // searched for afresh.
    peerOwners_[inode] = {processId, now};
    if (processId != 0) owners[inode] = processId;
  }
  return owners;
}

// Lists the threads from the process's task folder, each with its own stat and comm file. Threads
// that end during the listing are left out without failing the rest.
Inspected<ThreadEntry> LinuxProcessInspection::threads(std::uint32_t processId) {
  Inspected<ThreadEntry> result;
  const OpenedProcess process = openProcess(root_, processId);
  if (process.status != InspectionStatus::Done) return {process.status, {}};
  int error = 0;
  FileDescriptor taskFolder;
  const auto threadIds = numericEntries(process.folder.get(), "task", error, &taskFolder);
  if (!threadIds) return {statusOfError(error), {}};
  for (const std::uint32_t threadId : *threadIds) {
    char buffer[1024];
    const std::string statPath = std::to_string(threadId) + "/stat";
    const auto text = readSmallFileAt(taskFolder.get(), statPath.c_str(), buffer, sizeof(buffer));
    if (!text) continue;  // the thread ended between the listing and its read
    const auto stat = parsePidStat(*text);
    // The id inside the text has to match the folder it was read from; a line that does not parse
    // or names another task is ignored.
    if (!stat || stat->processId != threadId) continue;
    ThreadEntry thread;
    thread.threadId = threadId;
    thread.name = stat->name;
    const std::string commPath = std::to_string(threadId) + "/comm";
    char nameBuffer[64];
    if (const auto comm =
            readSmallFileAt(taskFolder.get(), commPath.c_str(), nameBuffer, sizeof(nameBuffer))) {
      std::string_view name = *comm;
      // The kernel ends comm with one line feed. Only that one is removed, since the name itself
      // may contain line feeds. If comm cannot be read, the name from stat remains.
      if (name.ends_with('\n')) name.remove_suffix(1);
      thread.name = std::string(name);
    }
    thread.state = processStateOfLetter(stat->state);
    // For example, 250 ticks at 100 ticks per second are 2.5 seconds, or 25,000,000 units of 100
    // ns.
    thread.kernelTime = ticksToFileTimeUnits(stat->systemTicks, ticksPerSecond_);
    thread.userTime = ticksToFileTimeUnits(stat->userTicks, ticksPerSecond_);
    // Kernels that print no policy leave it empty; the task is then rated as an ordinary one, by
    // its nice value alone.
    thread.priorityBase = basePriority(stat->policy.value_or(SCHED_OTHER), stat->nice);
    thread.niceValue = stat->nice;
    result.items.push_back(std::move(thread));
  }
  // A process whose last thread went while it was read has gone.
  if (result.items.empty()) return {InspectionStatus::Gone, {}};
  return result;
}

Inspected<OpenFileEntry> LinuxProcessInspection::openFiles(std::uint32_t processId) {
  const OpenedProcess process = openProcess(root_, processId);
  if (process.status != InspectionStatus::Done) return {process.status, {}};
  int error = 0;
  // The types are asked for here because classifyDescriptor receives them along with the link's
  // text.
  const auto links = descriptorLinks(process.folder.get(), true, error);
  if (!links) return {statusOfError(error), {}};
  Inspected<OpenFileEntry> result;
  result.items.reserve(links->size());
  for (const DescriptorLink& link : *links) {
    OpenFileEntry entry = classifyDescriptor(link.descriptor, link.target, link.fileType);
    char buffer[4096];
    const std::string infoPath = "fdinfo/" + std::to_string(link.descriptor);
    // Access comes from the open flags in fdinfo. If the descriptor was closed meanwhile or the
    // flags do not parse, the entry is still listed, with its access as classifyDescriptor left
    // it.
    if (const auto info =
            readSmallFileAt(process.folder.get(), infoPath.c_str(), buffer, sizeof(buffer))) {
      if (const auto flags = parseFdInfoFlags(*info)) entry.access = accessOfFlags(*flags);
    }
    result.items.push_back(std::move(entry));
  }
  return result;
}

// Joins the process's socket descriptors with the kernel's socket tables by inode. Internet
// sockets are matched first, then local ones, and last the processes at the other end of connected
// local sockets are looked up.
Inspected<ConnectionEntry> LinuxProcessInspection::connections(std::uint32_t processId) {
  const OpenedProcess process = openProcess(root_, processId);
  if (process.status != InspectionStatus::Done) return {process.status, {}};
  int error = 0;
  const auto links = descriptorLinks(process.folder.get(), false, error);
  if (!links) return {statusOfError(error), {}};
  std::unordered_map<std::uint64_t, std::uint32_t> descriptorOfInode;
  for (const DescriptorLink& link : *links) {
    // Descriptors come in ascending order and later ones overwrite, so a socket duplicated as 5
    // and 9 is reported once, under 9.
    if (const auto inode = socketInode(link.target)) descriptorOfInode[*inode] = link.descriptor;
  }
  Inspected<ConnectionEntry> result;
  if (descriptorOfInode.empty()) return result;

  struct Table {
    const char* path;
    ConnectionProtocol protocol;
    bool ipv6;
    bool tcp;
  };
  static constexpr Table kTables[] = {{"net/tcp", ConnectionProtocol::Tcp, false, true},
                                      {"net/tcp6", ConnectionProtocol::Tcp6, true, true},
                                      {"net/udp", ConnectionProtocol::Udp, false, false},
                                      {"net/udp6", ConnectionProtocol::Udp6, true, false}};
  std::unordered_set<std::uint64_t> networkInodes;
  for (const Table& table : kTables) {
    // Read below the process's own folder, the tables show the network namespace of that process,
    // which may differ from the tool's.
    const auto text = readAllAt(process.folder.get(), table.path, error);
    if (!text) continue;  // no IPv6 in this kernel, or the process went
    const auto sockets = parseInetSockets(*text, table.ipv6);
    if (!sockets) continue;
    for (const InetSocket& socket : *sockets) {
      const auto found = descriptorOfInode.find(socket.inode);
      if (found == descriptorOfInode.end()) continue;
      networkInodes.insert(socket.inode);
      ConnectionEntry entry;
      entry.protocol = table.protocol;
      entry.localAddress = socket.localAddress;
      entry.localPort = socket.localPort;
      entry.remoteAddress = socket.remoteAddress;
      entry.remotePort = socket.remotePort;
      // UDP has no connection states of its own; the kernel marks a UDP socket with a fixed remote
      // end as state 1, the number TCP uses for established.
      entry.state = table.tcp           ? tcpStateName(socket.state)
                    : socket.state == 1 ? "CONNECTED"
                                        : "UNCONNECTED";
      entry.descriptor = found->second;
      result.items.push_back(std::move(entry));
    }
  }

  // Local sockets: from the kernel's records where the process shares the tool's network
  // namespace (the diagnostics answer for that one only), else from its /proc/net/unix, whose
  // names may carry line feeds that forge lines; each socket once either way.
  const bool anyLocal =
      std::any_of(descriptorOfInode.begin(), descriptorOfInode.end(),
                  [&](const auto& socket) { return !networkInodes.contains(socket.first); });
  // Skips the dump of all local sockets when the internet tables accounted for every socket of the
  // process.
  if (!anyLocal) return result;
  const auto records = localSocketRecords();
  const auto processNamespace = readLinkAt(process.folder.get(), "ns/net");
  const FileDescriptor self(::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto ownNamespace = self.valid() ? readLinkAt(self.get(), "ns/net") : std::nullopt;
  // Namespaces are compared by the text of their links, which carries the namespace's inode
  // number. If either link is unreadable the match is unproven and the process's text table is
  // used.
  const bool kernelRecords =
      !records.empty() && processNamespace && ownNamespace && *processNamespace == *ownNamespace;
  std::vector<std::pair<std::uint64_t, ConnectionEntry>> local;
  std::unordered_set<std::uint64_t> listed;
  const auto add = [&](std::uint64_t inode, std::string name, std::string state) {
    const auto found = descriptorOfInode.find(inode);
    // Sockets of other processes are turned away first; then the insert into `listed` lets only
    // the first record of an inode through, so a repeated line cannot add a second entry.
    if (found == descriptorOfInode.end() || !listed.insert(inode).second) return;
    ConnectionEntry entry;
    entry.protocol = ConnectionProtocol::Local;
    entry.localAddress = std::move(name);
    entry.state = std::move(state);
    entry.descriptor = found->second;
    local.emplace_back(inode, std::move(entry));
  };
  if (kernelRecords) {
    constexpr std::uint8_t kConnected = 1;   // TCP_ESTABLISHED
    constexpr std::uint8_t kListening = 10;  // TCP_LISTEN
    for (const auto& [inode, record] : records) {
      add(inode, record.name,
          record.state == kListening   ? "LISTEN"
          : record.state == kConnected ? "CONNECTED"
                                       : "UNCONNECTED");
    }
  } else if (const auto unixText = readAllAt(process.folder.get(), "net/unix", error)) {
    // This table numbers states differently from the diagnostics: connected is 3 here and 1 there,
    // and listening is a flag of its own.
    if (const auto unixSockets = parseUnixSockets(*unixText)) {
      for (const UnixSocket& socket : *unixSockets) {
        add(socket.inode, socket.path,
            socket.listening    ? "LISTEN"
            : socket.state == 3 ? "CONNECTED"
                                : "UNCONNECTED");
      }
    }
  }
  // The owners of the connected sockets' peers, where the diagnostics know the peers.
  std::unordered_set<std::uint64_t> wanted;
  for (const auto& [inode, entry] : local) {
    const auto record = records.find(inode);
    if (entry.state == "CONNECTED" && record != records.end() && record->second.peer != 0) {
      wanted.insert(record->second.peer);
    }
  }
  // peerOwners may walk all of /proc, so all peers are collected and asked for in a single call,
  // and none is made when there is nothing to look up.
  const auto owners =
      wanted.empty() ? std::unordered_map<std::uint64_t, std::uint32_t>() : peerOwners(wanted);
  for (auto& [inode, entry] : local) {
    const auto record = records.find(inode);
    if (record == records.end() || record->second.peer == 0) continue;
    // A peer whose holder could not be found leaves peerProcessId at its initial value; the
    // connection itself is still listed.
    if (const auto owner = owners.find(record->second.peer); owner != owners.end()) {
      entry.peerProcessId = owner->second;
    }
  }
  for (auto& [inode, entry] : local) result.items.push_back(std::move(entry));
  // The local entries may come out of a hash map in no particular order; sorting by descriptor
  // gives a steady list and mixes them in with the internet sockets.
  std::stable_sort(result.items.begin(), result.items.end(),
                   [](const ConnectionEntry& a, const ConnectionEntry& b) {
                     return a.descriptor < b.descriptor;
                   });
  return result;
}

Inspected<EnvironmentVariable> LinuxProcessInspection::environment(std::uint32_t processId) {
  const OpenedProcess process = openProcess(root_, processId);
  if (process.status != InspectionStatus::Done) return {process.status, {}};
  int error = 0;
  const auto raw = readAllAt(process.folder.get(), "environ", error);
  if (!raw) return {statusOfError(error), {}};
  return {InspectionStatus::Done, parseEnviron(*raw)};
}

// Reads the summed-up figures first and the far longer per-mapping text only on request. Failing
// to read or parse the latter leaves largestMappings unfilled but keeps the rollup and its status.
MemoryDetails LinuxProcessInspection::memory(std::uint32_t processId, std::size_t largest) {
  MemoryDetails details;
  const OpenedProcess process = openProcess(root_, processId);
  if (process.status != InspectionStatus::Done) {
    details.status = process.status;
    return details;
  }
  int error = 0;
  const auto rollupText = readAllAt(process.folder.get(), "smaps_rollup", error);
  if (!rollupText) {
    details.status = statusOfError(error);
    return details;
  }
  const auto rollup = parseSmapsRollup(*rollupText);
  // A kernel thread (and a process that ended during the read) has an empty rollup.
  if (!rollup) {
    // Empty text counts as a successful answer with nothing in it, whereas text that is present
    // but does not parse is reported as NotAvailable.
    details.status = rollupText->empty() ? InspectionStatus::Done : InspectionStatus::NotAvailable;
    return details;
  }
  details.rollup = *rollup;
  // A `largest` of 0 asks for the totals alone and spares the kernel from producing smaps, which
  // is costly for processes with many mappings.
  if (largest == 0) return details;
  if (const auto smaps = readAllAt(process.folder.get(), "smaps", error)) {
    if (auto mappings = parseSmapsMappings(*smaps)) {
      // Cutting off the tail keeps the largest mappings only as long as parseSmapsMappings returns
      // them in descending order of size.
      if (mappings->size() > largest) mappings->resize(largest);
      details.largestMappings = std::move(*mappings);
    }
  }
  return details;
}

std::optional<std::uint64_t> LinuxProcessInspection::privateMemory(std::uint32_t processId) {
  const OpenedProcess process = openProcess(root_, processId);
  if (process.status != InspectionStatus::Done) return std::nullopt;
  int error = 0;
  // The rollup is a short text, so 64 KiB is ample here; a longer one fails the read and gives no
  // value.
  const auto text = readAllAt(process.folder.get(), "smaps_rollup", error, 1u << 16);
  if (!text) return std::nullopt;
  return parsePrivateMemory(*text);
}

// Collects files held through descriptors and files held through mappings. The two parts are
// appended without comparison, so a file that is both open and mapped can appear in each.
Inspected<HeldFile> LinuxProcessInspection::heldFiles(std::uint32_t processId) {
  const OpenedProcess process = openProcess(root_, processId);
  if (process.status != InspectionStatus::Done) return {process.status, {}};
  int error = 0;
  const auto links = descriptorLinks(process.folder.get(), false, error);
  if (!links) return {statusOfError(error), {}};
  Inspected<HeldFile> result;
  for (const DescriptorLink& link : *links) {
    const OpenFileEntry entry = classifyDescriptor(link.descriptor, link.target, 0);
    // Keeps only absolute paths, which drops descriptors that classifyDescriptor gives no file
    // path. No type was read, so 0 is passed above.
    if (entry.path.empty() || entry.path.front() != '/') continue;
    result.items.push_back({HeldFileKind::OpenFile, entry.path});
  }
  // The mappings are an addition: if maps cannot be read or parsed, the open files found so far
  // are still returned.
  if (const auto maps = readAllAt(process.folder.get(), "maps", error)) {
    if (auto mapped = parseMappedFiles(*maps)) {
      for (HeldFile& file : *mapped) result.items.push_back(std::move(file));
    }
  }
  return result;
}

}  // namespace platform::linuxos
