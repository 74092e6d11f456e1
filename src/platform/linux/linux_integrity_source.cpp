// SPDX-License-Identifier: MIT
#include "platform/linux/linux_integrity_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "platform/linux/linux_critical_processes.h"

namespace platform::linuxos {
namespace {

// Gathers facts about the executable a process runs: whether its link says deleted, whether its
// folder is unusual, which package owns it, and whether its bytes match the package's MD5. The
// facts and the content check both use placeOf to choose between the tool's own files and the
// process's root. Both also require the named path to have the device and inode that
// /proc/<pid>/exe leads to before they ask the packages anything. Hashing is spread over calls by
// a byte budget, with finished results and half-made digests kept in two maps under one mutex.
constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr std::size_t kMaxResults = 65536;
constexpr std::size_t kMaxPartial = 16;
constexpr std::size_t kReadChunk = 1u << 20;

std::string normalFolder(std::string_view folder) {
  // Purely textual, so "/tmp/../opt/x" becomes "/opt/x" and symbolic links stay unresolved. A
  // trailing slash survives this step, which is why the loop below strips it while leaving "/"
  // itself alone.
  std::string normal = std::filesystem::path(folder).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool isAnonymousMemory(std::string_view path) {
  return path.starts_with("/memfd:") || path.starts_with("memfd:");
}

bool isTemporaryFolder(std::string_view folder) {
  return folder == "/tmp" || folder == "/var/tmp" || folder == "/dev/shm";
}

// Within /run/user/<uid>: the folders where sandboxed applications keep what they run.
bool isApplicationRuntimeFolder(std::string_view name) {
  return name == "app" || name == ".flatpak" || name.starts_with("snap.");
}

// The user runtime folder /run/user/<uid> that holds `path`, or empty; also empty when the
// path lies in an application's own folder there.
std::string userRuntimeFolder(std::string_view path) {
  constexpr std::string_view kRunUser = "/run/user/";
  if (!path.starts_with(kRunUser)) return {};
  const std::size_t uidEnd = path.find('/', kRunUser.size());
  // The runtime folder itself, with nothing after the uid, has no second slash and is refused. An
  // empty uid must be refused here too, because all_of below is true for an empty range.
  if (uidEnd == std::string_view::npos || uidEnd == kRunUser.size()) return {};
  const std::string_view uid = path.substr(kRunUser.size(), uidEnd - kRunUser.size());
  if (!std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  // For "/run/user/1000/app/x", uidEnd is 14 and rest is "app/x", so the name "app" gives an empty
  // result. For "/run/user/1000/tool", rest has no slash and the result is "/run/user/1000".
  const std::string_view rest = path.substr(uidEnd + 1);
  const std::size_t slash = rest.find('/');
  // A file right in the runtime folder is in no application's folder.
  if (slash != std::string_view::npos && isApplicationRuntimeFolder(rest.substr(0, slash))) {
    return {};
  }
  return std::string(path.substr(0, uidEnd));
}

}  // namespace

// A null `rootPackages` is replaced here, so packagesOf can use rootPackages_ without a check;
// packages_ may stay empty and is checked there.
LinuxIntegritySource::LinuxIntegritySource(
    std::function<std::shared_ptr<const DpkgDatabase>()> packages, std::string procRoot,
    std::shared_ptr<RootPackageDatabases> rootPackages)
    : packages_(std::move(packages)),
      procRoot_(std::move(procRoot)),
      rootPackages_(rootPackages ? std::move(rootPackages)
                                 : std::make_shared<RootPackageDatabases>()) {}

// The error code is dropped: a root that could not be opened shows only as `other` true with an
// empty `root`. Callers must keep that case apart from the tool's own view and not fall back to
// the tool's files.
LinuxIntegritySource::Place LinuxIntegritySource::placeOf(std::uint32_t processId) const {
  Place place;
  place.other = mountNamespaceOf(procRoot_, processId) == MountNamespace::Other;
  if (place.other) {
    int error = 0;
    place.root = ProcessRoot::open(procRoot_, processId, error);
  }
  return place;
}

bool LinuxIntegritySource::statusIn(const Place& place, const std::string& path,
                                    struct stat& result) {
  if (!place.other) return ::stat(path.c_str(), &result) == 0;
  return place.root && place.root->status(path, result);
}

// packages_ is called afresh each time, so a refreshed database is picked up. The caller has to
// hold the returned pointer for as long as it uses anything found in that database.
std::shared_ptr<const DpkgDatabase> LinuxIntegritySource::packagesOf(const Place& place) {
  if (!place.other) return packages_ ? packages_() : nullptr;
  return place.root ? rootPackages_->get(*place.root) : nullptr;
}

std::optional<DpkgDatabase::OwnedFile> LinuxIntegritySource::ownedIn(const Place& place,
                                                                     const DpkgDatabase& packages,
                                                                     const std::string& path) {
  if (!place.other) return packages.fileOwning(path);
  if (!place.root) return std::nullopt;
  // As the process names it, else as its own links resolve it (never through the tool's files).
  if (auto owned = packages.fileListed(path)) return owned;
  const std::optional<std::string> resolved = place.root->resolve(path);
  // The second lookup is made only when resolving changed the path, since the same path has just
  // been looked up without success.
  return resolved && *resolved != path ? packages.fileListed(*resolved) : std::nullopt;
}

std::string LinuxIntegritySource::exeLink(std::uint32_t processId) const {
  return procRoot_ + "/" + std::to_string(processId) + "/exe";
}

std::string LinuxIntegritySource::unusualFolderOf(const std::string& path) {
  return unusualFolderIn(path, [](const std::string& folder, struct stat& status) {
    return ::stat(folder.c_str(), &status) == 0;
  });
}

std::string LinuxIntegritySource::unusualFolderIn(
    const std::string& path,
    const std::function<bool(const std::string&, struct stat&)>& statusOf) {
  if (path.empty() || path.front() != '/') return {};
  std::string folder = normalFolder(path);
  // Tested on the whole path before the walk. A path in an application's own runtime folder gives
  // empty here and still goes through the walk below.
  if (std::string runtime = userRuntimeFolder(folder); !runtime.empty()) return runtime;
  while (folder.size() > 1) {
    // The first round cuts off the file name, so only folders are tested, nearest first:
    // "/tmp/a/b" gives "/tmp/a", then "/tmp". For "/x" the last slash is at 0, and the minimum
    // length of 1 keeps "/", which is tested before the loop ends.
    folder = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1));
    if (isTemporaryFolder(folder)) return folder;
    struct stat status {};
    // Anyone may put a file there, or (without the sticky bit) replace one.
    if (statusOf(folder, status) && S_ISDIR(status.st_mode) && (status.st_mode & S_IWOTH) != 0) {
      return folder;
    }
  }
  return {};
}

const std::vector<std::string_view>& LinuxIntegritySource::protectedNames() {
  static const std::vector<std::string_view> names = {
      // The system's init.
      "init",
      "systemd",
      // Logins and remote access.
      "sshd",
      "sshd-session",
      "login",
      "agetty",
      "getty",
      "dropbear",
      "telnetd",
      "in.telnetd",
      "inetd",
      "xinetd",
      // Privilege tools and the daemon that grants privileges.
      "sudo",
      "sudoedit",
      "su",
      "doas",
      "pkexec",
      "polkitd",
      "passwd",
      // Scheduled commands, which run as whoever scheduled them.
      "cron",
      "crond",
      "anacron",
      "atd",
  };
  return names;
}

// The name tests come first, so the disk is read only when no name rule matches.
bool LinuxIntegritySource::isProtectedProgram(std::string_view fileName,
                                              const std::string& listedPath) {
  if (fileName.empty()) return false;
  const auto& names = protectedNames();
  if (std::find(names.begin(), names.end(), fileName) != names.end()) return true;
  if (fileName.starts_with("systemd-")) return true;
  const auto& critical = LinuxCriticalProcesses::criticalPrograms();
  if (std::any_of(critical.begin(), critical.end(),
                  [&](const auto& program) { return program.fileName == fileName; })) {
    return true;
  }
  struct stat status {};
  // Only a regular file counts, because the set-group-ID bit on a directory governs the group of
  // new entries, not the rights of a program.
  return ::stat(listedPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & (S_ISUID | S_ISGID)) != 0;
}

bool LinuxIntegritySource::processFileDeleted(std::uint32_t processId) {
  if (processId == 0) return false;
  std::array<char, 4096> target{};
  const std::string link = exeLink(processId);
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  // readlink cuts a long target silently and adds no terminator. A result that fills the buffer
  // may have lost its suffix, so it counts as not deleted, as does a link that cannot be read.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return false;
  return std::string_view(target.data(), static_cast<std::size_t>(length))
      .ends_with(kDeletedSuffix);
}

// Facts are filled in stages, and each early return leaves the later ones at their defaults. Size
// and folder therefore mean something only with `inspected`, and a missing owner only with
// `packagesKnown`.
ExecutableFacts LinuxIntegritySource::executableFacts(std::uint32_t processId,
                                                      const std::string& exePath) {
  ExecutableFacts facts;
  if (processId == 0) return facts;
  facts.deleted = processFileDeleted(processId);
  // This must come before the test for a leading slash, which would turn away "memfd:" names.
  if (isAnonymousMemory(exePath)) {
    facts.inspected = true;
    facts.anonymousMemory = true;
    return facts;
  }
  if (exePath.empty() || exePath.front() != '/') return facts;
  struct stat running {};
  // Following the exe link reaches the file being run even when its name is gone or now belongs to
  // another file.
  if (::stat(exeLink(processId).c_str(), &running) != 0) return facts;
  const Place place = placeOf(processId);
  if (place.other && !place.root) {
    // The process lives and sees other files, which this user may not read: no verdict can be
    // had, and the tool's own files would give a wrong one.
    facts.rootUnreadable = true;
    return facts;
  }
  struct stat named {};
  if (!statusIn(place, exePath, named) || running.st_dev != named.st_dev ||
      running.st_ino != named.st_ino) {
    return facts;
  }
  facts.inspected = true;
  facts.size = static_cast<std::uint64_t>(named.st_size);
  facts.unusualFolder =
      unusualFolderIn(exePath, [&](const std::string& folder, struct stat& status) {
        return statusIn(place, folder, status);
      });
  const std::shared_ptr<const DpkgDatabase> packages = packagesOf(place);
  // An empty database counts as unknown; otherwise every file would look unowned.
  if (!packages || !packages->hasPackages()) return facts;
  facts.packagesKnown = true;
  if (const auto owned = ownedIn(place, *packages, exePath)) {
    facts.packageOwned = true;
    facts.package = owned->package->name;
    return facts;
  }
  // Reached only for a file that no package owns: "/opt/x/sshd" is looked up as "sshd", to find a
  // packaged program of that name.
  const std::string_view fileName = std::string_view(exePath).substr(exePath.rfind('/') + 1);
  if (const auto namesake = packages->programNamed(fileName);
      namesake && isProtectedProgram(fileName, namesake->listedPath)) {
    facts.namesakePath = namesake->listedPath;
    facts.namesakePackage = namesake->package->name;
  }
  return facts;
}

ContentCheck LinuxIntegritySource::checkContent(std::uint32_t processId, const std::string& exePath,
                                                std::uint64_t& byteBudget) {
  if (processId == 0 || exePath.empty() || exePath.front() != '/') {
    return ContentCheck::NotApplicable;
  }
  // The file the process runs, opened through its link: what is hashed is what runs.
  const int fd = ::open(exeLink(processId).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ContentCheck::NotApplicable;
  // Closes the descriptor on every return path below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat running {};
  struct stat named {};
  const Place place = placeOf(processId);
  // The status comes from the open descriptor, so the file compared with the path is the same one
  // that is hashed.
  if (::fstat(fd, &running) != 0 || !S_ISREG(running.st_mode) || !statusIn(place, exePath, named) ||
      running.st_dev != named.st_dev || running.st_ino != named.st_ino) {
    return ContentCheck::NotApplicable;
  }
  // A file rewritten in place keeps its device and inode. Size and modification time in the key
  // keep an old result, or a digest begun on the former content, from being applied to it.
  const Identity identity{static_cast<std::uint64_t>(running.st_dev),
                          static_cast<std::uint64_t>(running.st_ino),
                          static_cast<std::int64_t>(running.st_size),
                          static_cast<std::int64_t>(running.st_mtim.tv_sec),
                          static_cast<std::int64_t>(running.st_mtim.tv_nsec),
                          place.root ? place.root->device() : 0,
                          place.root ? place.root->mountNamespace() : 0};

  std::lock_guard lock(mutex_);
  if (const auto known = results_.find(identity); known != results_.end()) return known->second;
  // Every final result goes through here, which also ends the file's partial state; a full results
  // map is emptied as a whole.
  const auto remember = [&](ContentCheck result) {
    if (results_.size() >= kMaxResults) results_.clear();
    results_[identity] = result;
    partial_.erase(identity);
    return result;
  };
  auto partial = partial_.find(identity);
  if (partial == partial_.end()) {
    const std::shared_ptr<const DpkgDatabase> packages = packagesOf(place);
    const auto owned = packages ? ownedIn(place, *packages, exePath) : std::nullopt;
    const auto expected =
        owned ? packages->listedMd5(*owned->package, owned->listedPath) : std::nullopt;
    if (!expected) return remember(ContentCheck::NotApplicable);
    // Emptying the map loses the progress of the other unfinished files, which start again from
    // offset 0 at their next check.
    if (partial_.size() >= kMaxPartial) partial_.clear();
    partial = partial_.emplace(identity, Partial{posix::Md5(), 0, *expected}).first;
  }
  // This refers into partial_, and `remember` erases that entry, so `state` must not be used after
  // calling it.
  Partial& state = partial->second;
  const auto size = static_cast<std::uint64_t>(running.st_size);
  std::vector<char> buffer(kReadChunk);
  while (state.offset < size && byteBudget > 0) {
    // With 2.5 MiB to hash and a budget of 2 MiB, this call reads two chunks of 1 MiB and returns
    // Postponed; the next one goes on at offset 2097152. `want` is above zero inside the loop, so
    // a read of 0 bytes means the file ended early.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>({kReadChunk, byteBudget, size - state.offset}));
    const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(state.offset));
    if (got <= 0) return remember(ContentCheck::NotApplicable);  // unreadable, or cut short
    state.digest.update(buffer.data(), static_cast<std::size_t>(got));
    state.offset += static_cast<std::uint64_t>(got);
    // The budget is the caller's own variable, so what is left carries over to the next file it
    // checks.
    byteBudget -= static_cast<std::uint64_t>(got);
  }
  if (state.offset < size) return ContentCheck::Postponed;
  // The digest is compared before `remember` runs, while the partial state still exists. An empty
  // file skips the loop and gets here even with no budget.
  return remember(state.digest.hexDigest() == state.expected ? ContentCheck::Matches
                                                             : ContentCheck::Differs);
}

}  // namespace platform::linuxos
