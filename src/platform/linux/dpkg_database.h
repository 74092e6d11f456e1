// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::linuxos {

/// One installed package of the dpkg database, as its stanza in `status` describes it.
struct DpkgPackage {
  std::string name;          ///< "Package", without any ":arch" qualifier
  std::string architecture;  ///< "Architecture"
  std::string maintainer;    ///< "Maintainer", as written ("Name <address>")
  std::string version;       ///< "Version"
  std::string summary;       ///< the first line of "Description"
  std::string homepage;      ///< "Homepage"
  /// Every field of the stanza in file order; a value that spans several lines has them joined
  /// with "\n", each continuation line without its leading blanks.
  std::vector<std::pair<std::string, std::string>> fields;

  /// The value of the field `name` (compared without ASCII case); empty when absent.
  std::string field(std::string_view name) const;
};

/// The dpkg package database of this machine (or of a tree that looks like one): which installed
/// package owns a file, and what its stanza says.
///
/// Sources: `<root>/status` for the packages, `<root>/info/<pkg>:<arch>.list` else
/// `<root>/info/<pkg>.list` for the paths each owns, `<docRoot>/<pkg>/copyright` for the
/// copyright line, `<root>/diversions` for the files that one package diverted from another.
/// Only packages whose state is "installed" with flag "ok" count, whatever their selection
/// (install, hold, deinstall): their files are on disk.
///
/// Diversions: a diverted path belongs to the diverting package (to nobody for a diversion the
/// administrator made, "local"), and the file it was renamed to belongs to the package that
/// installed it under the original path, which is how that package lists it (libpq-dev's
/// /usr/bin/pg_config, diverted by postgresql-common to /usr/bin/pg_config.libpq-dev).
///
/// The path index is built once, on the first `packageOwning`, under a `std::call_once`; later
/// changes to the database are not seen by this object. What cannot be read or makes no sense is
/// skipped: a stanza without Package or Status, a field line without ":", a field value above
/// 64 KiB, a package name with characters dpkg never writes (so no name walks out of `info/`), a
/// .list line that is not an absolute path or holds a NUL, a .list or status that is not a
/// regular readable file. Nothing throws.
///
/// Thread: every member may be called from any thread at once.
class DpkgDatabase {
 public:
  explicit DpkgDatabase(std::string root = "/var/lib/dpkg", std::string docRoot = "/usr/share/doc");
  DpkgDatabase(const DpkgDatabase&) = delete;
  DpkgDatabase& operator=(const DpkgDatabase&) = delete;

  /// The installed package that lists `path`, or nullptr. The path is tried as given (made
  /// lexically normal) and, when it exists, as its canonical path, each also in its other
  /// merged-/usr spelling (/bin, /sbin, /lib, /lib64 and the same under /usr). The pointer stays
  /// valid as long as this object.
  const DpkgPackage* packageOwning(const std::string& path) const;

  /// A file an installed package owns, with the path as the package lists it (which may be the
  /// other merged-/usr spelling, or the canonical path, of the path asked about).
  struct OwnedFile {
    const DpkgPackage* package = nullptr;
    std::string listedPath;
  };
  /// Whether the database lists any installed package (false: no dpkg database at the root).
  bool hasPackages() const;

  /// `packageOwning` with the path that matched; nullopt when no package owns the path.
  std::optional<OwnedFile> fileOwning(const std::string& path) const;

  /// `fileOwning` for a path of another root than this tool's (a container's): the path made
  /// lexically normal and in its other merged-/usr spelling only, never resolved through this
  /// tool's files (the caller resolves it in its own root and asks again).
  std::optional<OwnedFile> fileListed(const std::string& path) const;

  /// A program file that an installed package owns with the file name `fileName`: a listed path
  /// whose folder is named "bin" or "sbin", or that lies under a "libexec" folder. Of several,
  /// the first by the index's order (the same answer every time for one database); nullopt when
  /// none. The file-name index is built once, on the first call, from the path index.
  std::optional<OwnedFile> programNamed(std::string_view fileName) const;

  /// The MD5 checksum (32 lower-case hexadecimal digits) that `package` installed for its file
  /// `listedPath` (as `fileOwning` gives it), from `<root>/info/<pkg>:<arch>.md5sums` else
  /// `<root>/info/<pkg>.md5sums`; nullopt when neither lists the file (not every package ships
  /// checksums, and configuration files have none there). Reads the file at each call.
  std::optional<std::string> listedMd5(const DpkgPackage& package,
                                       std::string_view listedPath) const;

  /// The package's copyright line (see `firstCopyrightLine`) from the first 64 KiB of its
  /// copyright file; empty when there is none.
  std::string copyrightLine(const DpkgPackage& package) const;

  /// What the package's copyright file says, from its first 64 KiB: the copyright line and the
  /// upstream holder (see `upstreamHolder`). Both empty when there is no such file.
  struct Copyright {
    std::string line;
    std::string holder;
  };
  Copyright copyright(const DpkgPackage& package) const;

  /// The installed packages of `statusText`, in file order.
  static std::vector<DpkgPackage> parseStatus(std::string_view statusText);

  /// One diversion: the path `from` is diverted to `to` by `package` (empty: a local diversion).
  struct Diversion {
    std::string from;
    std::string to;
    std::string package;
    bool operator==(const Diversion&) const = default;
  };
  /// The diversions of the text of dpkg's `diversions` file: groups of three lines (the diverted
  /// path, the path it was renamed to, the diverting package or ":" for a local diversion), in
  /// file order. A group cut short at the end of the text is dropped; a group whose paths are not
  /// absolute or hold a NUL or a carriage return, whose two paths are equal, or whose package is
  /// no package name, is skipped (the groups after it keep their places); of two groups of one
  /// diverted path the first counts.
  static std::vector<Diversion> parseDiversions(std::string_view text);

  /// The first line of `text` that states a copyright: a "Copyright:" field (its value, or its
  /// first continuation line when the value starts on the next line) or a line that begins with
  /// "Copyright" (any case) followed by "(C)", "©" or a year. Headings and license prose that
  /// merely start with the word ("COPYRIGHT AND LICENSE", "Copyright holders ...") are passed
  /// over. A value that does not say "Copyright" or "©" itself gets "Copyright " in front, so
  /// the result reads as a copyright notice. Blanks around are trimmed; empty when none.
  static std::string firstCopyrightLine(std::string_view text);

  /// The upstream maker that a copyright file names. A machine-readable file (its first
  /// paragraph has a "Format" field, or, as in files written to the format's early drafts, a
  /// field named "Format-" and a suffix): the name of the header's "Upstream-Contact" when it
  /// names a person or organisation (not an address or a web address alone), else the holder of
  /// the Copyright field of its first "Files" paragraph that covers "*" (the patterns may start
  /// on the next line), years wrapped onto the field's next line joined to it. Any other text:
  /// the holder of its first line "Copyright", maybe "(C)" or "©", years and a holder. A
  /// holder (see `holderOfStatement`) is empty when nothing usable is left: the caller then
  /// names the maintainer. Paragraphs are separated by blank lines; lines starting with "#" are
  /// comments.
  static std::string upstreamHolder(std::string_view text);

  /// The holder of one copyright statement: without the words "Copyright", "(C)", "©" and "by",
  /// without the years in front ("1987-2022,", "2001, 2003 -2005", "2008-present"), without any
  /// "All rights reserved", and without e-mail addresses in angle brackets (an address followed
  /// by "," ends the first holder's name). A tab counts as a blank; another control character
  /// ends the statement. At most 200 bytes, cut at a character. Empty for a holder that is
  /// nothing but years or a placeholder ("no-info-found", "none", "unknown").
  static std::string holderOfStatement(std::string_view statement);

  /// The maintainer's name without the e-mail address: "Jane Doe <jd@example.org>" gives
  /// "Jane Doe", "jd@example.org (Jane Doe)" gives "Jane Doe".
  static std::string maintainerName(std::string_view maintainer);

 private:
  struct PathEntry {
    std::uint64_t hash;    // of the path
    std::uint32_t offset;  // into arena_
    std::uint32_t length;
    std::uint32_t package;  // into packages_
  };

  void buildIndex() const;
  void buildNameIndex() const;
  /// The first package that lists `path` (and that `accept` takes), or nullptr.
  const DpkgPackage* find(std::string_view path) const;
  /// The package that lists `candidate` (lexically normal) or its other merged-/usr spelling,
  /// as the diversions decide first: nullopt for a path diverted to no package.
  std::optional<OwnedFile> listedAs(const std::string& candidate) const;
  template <typename Accept>
  const DpkgPackage* findWhere(std::string_view path, Accept&& accept) const;
  /// The owner of `path` as the diversions say: nullopt when no diversion names the path, a
  /// null package when the path is diverted and no package owns it.
  std::optional<OwnedFile> divertedOwner(const std::string& path) const;

  std::string root_;
  std::string docRoot_;
  mutable std::once_flag built_;
  // Written only inside buildIndex, read-only afterwards.
  mutable std::vector<DpkgPackage> packages_;
  mutable std::string arena_;             // the contents of every .list file, one after another
  mutable std::vector<PathEntry> index_;  // sorted by hash, ties in package order
  mutable std::vector<Diversion> diversions_;
  mutable std::once_flag namesBuilt_;
  // The program entries of `index_` by the hash of their file name, ties in index order.
  mutable std::vector<std::pair<std::uint64_t, std::uint32_t>> names_;
};

/// The package database as dpkg's status file says now: made anew (it indexes on its first
/// question) when the status file changed since the last call, so that an upgrade during a run
/// is seen. One is shared by everything of the backend that asks about packages, so that the
/// index is built once.
///
/// Thread: any thread; a reader keeps the database it got alive while a newer one replaces it.
class CurrentPackageDatabase {
 public:
  explicit CurrentPackageDatabase(std::string root = "/var/lib/dpkg",
                                  std::string docRoot = "/usr/share/doc");
  CurrentPackageDatabase(const CurrentPackageDatabase&) = delete;
  CurrentPackageDatabase& operator=(const CurrentPackageDatabase&) = delete;

  std::shared_ptr<const DpkgDatabase> get();

 private:
  struct StatusStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const StatusStamp&) const = default;
  };

  std::string root_;
  std::string docRoot_;
  std::mutex mutex_;
  std::shared_ptr<const DpkgDatabase> database_;
  std::optional<StatusStamp> stamp_;  // of the status file `database_` was made for
};

}  // namespace platform::linuxos
