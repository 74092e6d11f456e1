// SPDX-License-Identifier: MIT
#include "platform/linux/linux_file_info_source.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "platform/linux/linux_proc_parser.h"
#include "platform/plain_text.h"
#include "platform/posix/pe_version_reader.h"
#include "platform/posix/regular_file.h"

namespace platform::linuxos {

namespace {

// Builds version records, icon indexes and type names for files and running processes. A path is
// answered from its PE resources when it looks like a PE file, otherwise from the package that
// owns it, with a desktop entry supplying the display name. For a process, its mount namespace,
// wine prefix or sandbox first decides which file or application the path means. Records share one
// cache, checked against a file stamp and emptied when the name language changes; slow reads run
// outside its mutex. Icon names live in a separate table under their own mutex, and callers hold
// indexes into it.
constexpr std::size_t kCacheLimit = 4096;
constexpr const char* kExecutableIcon = "application-x-executable";
constexpr const char* kExecutableType = "application/x-executable";

// UTF-8 as it is; anything else taken as Latin-1, the usual encoding of old Debian texts.
std::string toUtf8(std::string_view s) {
  return text::isUtf8(s) ? std::string(s) : text::latin1ToUtf8(s);
}

// An invalid type has neither icon name, so the result is empty and catalogue() turns it into -1.
std::string iconOf(const QMimeType& type) {
  QString icon = type.iconName();
  if (icon.isEmpty()) icon = type.genericIconName();
  return icon.toStdString();
}

// The type that the name alone suggests; the default type (application/octet-stream) when no
// pattern matches. Nothing is read from disk.
QMimeType typeByName(const std::string& fileName) {
  return QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName),
                                         QMimeDatabase::MatchExtension);
}

}  // namespace

LinuxFileInfoSource::LinuxFileInfoSource() : LinuxFileInfoSource(Options{}) {}

// The proc root is copied rather than moved because several members are built from it. The
// integrity check gets a callback instead of a database, so it asks for the current packages when
// it needs them, and it shares the databases of other roots with this object.
LinuxFileInfoSource::LinuxFileInfoSource(Options options)
    : packages_(options.packages ? std::move(options.packages)
                                 : std::make_shared<CurrentPackageDatabase>(
                                       std::move(options.dpkgRoot), std::move(options.docRoot))),
      desktop_(std::move(options.applicationFolders), options.searchPath,
               std::move(options.currentDesktops)),
      procRoot_(options.procRoot),
      rootPackages_(std::make_shared<RootPackageDatabases>()),
      sandbox_([&options] {
        options.sandbox.procRoot = options.procRoot;
        return std::move(options.sandbox);
      }()),
      wine_(WinePrefixes::Options{options.procRoot, std::move(options.homeOf)}),
      integrity_([this] { return currentPackages(); }, options.procRoot, rootPackages_) {}

// Identifies a file's content without reading it. Replacing the file by a rename normally changes
// the inode, and rewriting it in place changes the size or modification time. stat() follows
// links, so a link is stamped by its target; with regularOnly, a folder, FIFO or device gives no
// stamp.
std::optional<LinuxFileInfoSource::FileStamp> LinuxFileInfoSource::stampOf(const std::string& path,
                                                                           bool regularOnly) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || (regularOnly && !S_ISREG(status.st_mode))) {
    return std::nullopt;
  }
  return FileStamp{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
      static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

std::shared_ptr<const DpkgDatabase> LinuxFileInfoSource::currentPackages() {
  return packages_->get();
}

// An empty PATH counts as unset and gets the same default folders.
std::string LinuxFileInfoSource::currentSearchPath() {
  const char* path = std::getenv("PATH");
  return (path != nullptr && path[0] != '\0') ? std::string(path)
                                              : std::string("/usr/local/bin:/usr/bin:/bin");
}

FileVersionInfo LinuxFileInfoSource::readVersionInfo(const std::string& path,
                                                     std::string_view extraKey) {
  if (path.empty() || path.front() != '/') return {};
  // Missing files and folders have no record: nothing to keep.
  const std::optional<FileStamp> stamp = stampOf(path, true);
  if (!stamp) return {};
  // A path cannot contain a NUL, so it separates the two parts without ambiguity: the same path
  // asked with two extra keys gets two records, since extraValue differs between them.
  std::string key = path;
  key += '\0';
  key += extraKey;
  {
    std::lock_guard lock(cacheMutex_);
    if (const auto it = cache_.find(key); it != cache_.end() && it->second.stamp == *stamp) {
      return it->second.info;
    }
  }
  // Read without the lock: the first call builds the package index, which takes a while.
  FileVersionInfo info = readUncached(path, extraKey);
  std::lock_guard lock(cacheMutex_);
  // The whole cache goes at once when it is full; no order of use is kept, and dropped records are
  // simply read again. Two threads may have read the same file meanwhile, in which case the later
  // one replaces the record.
  if (cache_.size() >= kCacheLimit) cache_.clear();
  cache_.insert_or_assign(std::move(key), CachedInfo{*stamp, info});
  return info;
}

FileVersionInfo LinuxFileInfoSource::readUncached(const std::string& path,
                                                  std::string_view extraKey) {
  // The content is probed before the package lookup, so a PE file that a package installed still
  // reports its own version resource.
  if (const auto head = posix::readRegularFilePrefix(path, posix::kPeProbeSize);
      head && posix::looksLikePe(*head)) {
    return posix::readPeVersionInfoFromFile(path, extraKey);
  }
  // Held until the record is built, because the package pointer below belongs to this database.
  const std::shared_ptr<const DpkgDatabase> packages = currentPackages();
  const DpkgPackage* package = packages->packageOwning(path);
  if (package == nullptr) return {};
  return packageRecord(packages, package, path, extraKey, entryName(desktop_.entryLaunching(path)));
}

// The language changes before the cache is emptied. In the reverse order, a read between the two
// steps could refill the cache with names in the old language.
void LinuxFileInfoSource::setNameLanguage(const std::string& locale) {
  {
    std::lock_guard lock(nameLanguageMutex_);
    nameLanguage_ = locale;
  }
  // Records read before carry the names of the language before.
  std::lock_guard lock(cacheMutex_);
  cache_.clear();
}

// Null gives an empty name, which packageRecord() takes to mean that no desktop entry launches the
// file.
std::string LinuxFileInfoSource::entryName(const posix::DesktopEntry* entry) const {
  if (entry == nullptr) return {};
  std::lock_guard lock(nameLanguageMutex_);
  return posix::DesktopEntries::nameIn(*entry, nameLanguage_);
}

FileVersionInfo LinuxFileInfoSource::packageRecord(
    const std::shared_ptr<const DpkgDatabase>& packages, const DpkgPackage* package,
    const std::string& path, std::string_view extraKey, const std::string& entryName) {
  const DpkgDatabase::Copyright copyright = packages->copyright(*package);
  FileVersionInfo info;
  info.companyName =
      toUtf8(!copyright.holder.empty() ? copyright.holder
                                       : DpkgDatabase::maintainerName(package->maintainer));
  const bool named = !entryName.empty();
  if (named) info.fileDescription = toUtf8(entryName);
  info.fileVersion = toUtf8(package->version);
  info.productVersion = info.fileVersion;
  info.internalName = package->name;
  info.originalFileName = toUtf8(fileNamePart(path));
  info.productName = named ? info.fileDescription : package->name;
  info.legalCopyright = toUtf8(copyright.line);
  info.summary = toUtf8(package->summary);
  info.comments = info.summary;
  // With summary "A tool" and homepage H the comment becomes "A tool - H"; with an empty summary
  // it is H alone, without the separator.
  if (!package->homepage.empty()) {
    if (!info.comments.empty()) info.comments += " - ";
    info.comments += toUtf8(package->homepage);
  }
  if (!extraKey.empty()) info.extraValue = toUtf8(package->field(extraKey));
  return info;
}

std::string LinuxFileInfoSource::exeLink(std::uint32_t processId) const {
  std::array<char, 4096> target{};
  const std::string link = procRoot_ + "/" + std::to_string(processId) + "/exe";
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  // readlink() cuts a long target silently and adds no NUL. A length equal to the buffer's 4096
  // may therefore be a cut path and is refused; 4095 is the longest accepted.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
  return std::string(target.data(), static_cast<std::size_t>(length));
}

// Gives a key for the set of files a process sees, so equal keys mean that a path can be read
// alike. It is empty for the tool's own view. Device 8, inode 2 and namespace 5 give "root:8:2:5",
// the same identity that readInRoot() puts in its cache keys.
std::string LinuxFileInfoSource::processFileView(std::uint32_t processId) {
  if (mountNamespaceOf(procRoot_, processId) == MountNamespace::Other) {
    int error = 0;
    const std::optional<ProcessRoot> root = ProcessRoot::open(procRoot_, processId, error);
    if (!root) return "unreadable";
    return "root:" + std::to_string(root->device()) + ":" + std::to_string(root->inode()) + ":" +
           std::to_string(root->mountNamespace());
  }
  // Here the answer depends on the process's own environment, so the key carries its id and is
  // shared with no other process.
  if (SandboxApplications::dependsOnEnvironment(exeLink(processId))) {
    return "process:" + std::to_string(processId);
  }
  return {};
}

// The order of the cases matters: a Windows drive path is no POSIX path and must be settled first,
// and a sandboxed application is described as itself before its path is looked up as an ordinary
// file. Only then does the namespace choose between the tool's files and those under the process's
// root.
FileVersionInfo LinuxFileInfoSource::readProcessVersionInfo(std::uint32_t processId,
                                                            const std::string& path,
                                                            std::string_view extraKey) {
  const bool other = mountNamespaceOf(procRoot_, processId) == MountNamespace::Other;
  std::optional<ProcessRoot> root;
  if (other) {
    int error = 0;
    root = ProcessRoot::open(procRoot_, processId, error);
  }
  // A Windows program of wine: the file of the process's prefix. Another namespace's prefix
  // names its files, never the tool's.
  if (isWindowsDrivePath(path)) {
    if (other) return {};
    const std::optional<std::string> file = wine_.fileOf(processId, path);
    if (!file) return {};
    return posix::readPeVersionInfoFromFile(*file, extraKey);
  }
  if (const std::optional<SandboxApplication> application =
          sandbox_.of(processId, path, other, root)) {
    FileVersionInfo info;
    info.application = toUtf8(application->id);
    // A temporary entry lets entryName() choose the name in the current language just as it does
    // for installed desktop entries. Without any name, the application id stands in for it.
    posix::DesktopEntry entry;
    entry.name = application->name;
    entry.localisedNames = application->localisedNames;
    const std::string name = entryName(&entry);
    info.fileDescription = name.empty() ? info.application : toUtf8(name);
    info.productName = info.fileDescription;
    info.internalName = info.application;
    info.originalFileName = toUtf8(fileNamePart(path));
    return info;
  }
  if (!other) return readVersionInfo(path, extraKey);
  // Its files are not the tool's: without its root there is nothing to say of them.
  if (!root || path.empty() || path.front() != '/') return {};
  return readInRoot(*root, path, extraKey);
}

FileVersionInfo LinuxFileInfoSource::readInRoot(const ProcessRoot& root, const std::string& path,
                                                std::string_view extraKey) {
  struct stat status {};
  // The status comes through the process's root, since the same path in the tool's namespace may
  // be a different file.
  if (!root.status(path, status) || !S_ISREG(status.st_mode)) return {};
  const FileStamp stamp{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
      static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
  // Paths start with "/", so these keys never meet the tool's own.
  std::string key = "root:" + std::to_string(root.device()) + ":" + std::to_string(root.inode()) +
                    ":" + std::to_string(root.mountNamespace()) + ":" + path;
  key += '\0';
  key += extraKey;
  {
    std::lock_guard lock(cacheMutex_);
    if (const auto it = cache_.find(key); it != cache_.end() && it->second.stamp == stamp) {
      return it->second.info;
    }
  }
  FileVersionInfo info;
  // The file as the process opens it; O_PATH first, so that a FIFO does not block the read.
  const FileDescriptor file = root.openFile(path, O_PATH | O_CLOEXEC);
  // Opening this path reaches the file already held by the descriptor, so a rename in the
  // process's root cannot swap it between the probe and the full read. The descriptor must stay
  // open until both are done.
  const std::string opened = "/proc/self/fd/" + std::to_string(file.get());
  if (file.valid()) {
    if (const auto head = posix::readRegularFilePrefix(opened, posix::kPeProbeSize);
        head && posix::looksLikePe(*head)) {
      info = posix::readPeVersionInfoFromFile(opened, extraKey);
    } else if (const std::shared_ptr<const DpkgDatabase> packages = rootPackages_->get(root)) {
      // As the process names it, else as its own links resolve it (never through the tool's).
      std::optional<DpkgDatabase::OwnedFile> owned = packages->fileListed(path);
      if (!owned) {
        if (const std::optional<std::string> resolved = root.resolve(path);
            resolved && *resolved != path) {
          owned = packages->fileListed(*resolved);
        }
      }
      // The tool's desktop entries launch the tool's files, not the root's.
      if (owned) info = packageRecord(packages, owned->package, path, extraKey, {});
    }
  }
  std::lock_guard lock(cacheMutex_);
  if (cache_.size() >= kCacheLimit) cache_.clear();
  // An empty record is kept as well, so a file that is neither PE nor packaged is not probed again
  // while its stamp holds.
  cache_.insert_or_assign(std::move(key), CachedInfo{stamp, info});
  return info;
}

std::int64_t LinuxFileInfoSource::catalogue(const std::string& icon) {
  if (icon.empty()) return -1;
  std::lock_guard lock(iconMutex_);
  // The table's size is the next free index: with three names stored, a new one gets 3 and is
  // appended there. A known name keeps its first index and the offered one is ignored, so equal
  // icons share an index.
  const auto [it, added] = iconIndexes_.emplace(icon, static_cast<std::int64_t>(icons_.size()));
  if (added) icons_.push_back(icon);
  return it->second;
}

ProgramPresentation LinuxFileInfoSource::describeProgram(
    const std::string& path, const std::vector<std::string>& arguments) {
  ProgramPresentation presentation;
  const posix::DesktopEntry* entry = desktop_.entryLaunching(path, arguments);
  if (entry == nullptr) return presentation;
  presentation.name = toUtf8(entryName(entry));
  if (!entry->icon.empty()) presentation.iconIndex = catalogue(toUtf8(entry->icon));
  return presentation;
}

std::int64_t LinuxFileInfoSource::iconIndexByPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return -1;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return -1;
  // A desktop entry's icon wins over the generic ones. After it come the folder icon, the type
  // suggested by the name, the execute bits and finally the default type.
  if (const posix::DesktopEntry* entry = desktop_.entryLaunching(path);
      entry != nullptr && !entry->icon.empty()) {
    return catalogue(toUtf8(entry->icon));
  }
  if (S_ISDIR(status.st_mode)) {
    return catalogue(iconOf(QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory"))));
  }
  const QMimeType type = typeByName(std::string(fileNamePart(path)));
  if (type.isValid() && !type.isDefault()) return catalogue(iconOf(type));
  // Any one of the three execute bits is enough: 0755 & 0111 is 0111, while 0644 & 0111 is 0.
  // Tested after the name, so an executable script with a known extension keeps the icon of its
  // type.
  if ((status.st_mode & 0111) != 0) return catalogue(kExecutableIcon);
  return catalogue(
      iconOf(QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"))));
}

std::int64_t LinuxFileInfoSource::iconIndexByExtension(const std::string& extension) {
  if (extension.empty()) return catalogue(kExecutableIcon);
  // The extension brings its own dot: ".txt" becomes "file.txt". One that matches no pattern
  // yields the default type, which is valid and so still has an icon.
  const QMimeType type = typeByName("file" + extension);
  if (!type.isValid()) return -1;
  return catalogue(iconOf(type));
}

std::string LinuxFileInfoSource::iconName(std::int64_t index) {
  std::lock_guard lock(iconMutex_);
  // Turns the -1 that stands for no icon into an empty name, and keeps the cast below within the
  // table.
  if (index <= 0 || index >= static_cast<std::int64_t>(icons_.size())) return {};
  return icons_[static_cast<std::size_t>(index)];
}

std::string LinuxFileInfoSource::typeName(const std::string& extension) {
  const QMimeType type = extension.empty()
                             ? QMimeDatabase().mimeTypeForName(QString::fromLatin1(kExecutableType))
                             : typeByName("file" + extension);
  // Unlike the icon lookup, an unknown extension gives an empty answer here, leaving the wording
  // to the caller.
  if (!type.isValid() || type.isDefault()) return {};
  return type.comment().toStdString();
}

}  // namespace platform::linuxos
