// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/integrity_source.h"

namespace platform {

/// The fixed file information of a version resource: thirteen 32-bit values, zero when absent.
struct FixedFileInfo {
  std::uint32_t signature = 0;
  /// The version of the fixed information's own layout, not of the file (1.0, 0x00010000).
  std::uint32_t formatVersion = 0;
  std::uint32_t fileVersionMs = 0;
  std::uint32_t fileVersionLs = 0;
  std::uint32_t productVersionMs = 0;
  std::uint32_t productVersionLs = 0;
  std::uint32_t fileFlagsMask = 0;
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOs = 0;
  std::uint32_t fileType = 0;
  std::uint32_t fileSubtype = 0;
  std::uint32_t fileDateMs = 0;
  std::uint32_t fileDateLs = 0;

  bool operator==(const FixedFileInfo&) const = default;
};

/// The version information of one executable. A reader always starts from an empty record:
/// what the file does not say stays empty.
struct FileVersionInfo {
  std::string companyName;
  std::string fileDescription;
  std::string fileVersion;
  std::string internalName;
  std::string legalCopyright;
  std::string legalTrademarks;
  std::string originalFileName;
  std::string productName;
  std::string productVersion;
  std::string comments;
  FixedFileInfo fixedInfo;
  std::string extraValue;  ///< the one further string key the caller named, if any
  /// One line that says what the file is, for a reader, where the system keeps one apart from
  /// the version resource: on Linux the summary of the package that owns the file. Empty
  /// elsewhere; `fileDescription` then says it. Never a process's name.
  std::string summary;
  /// The application a process runs where the system runs it in a sandbox of its own (a Flatpak
  /// app's id, a snap's name, an AppImage's name), as `readProcessVersionInfo` gives it; empty for
  /// any other. Processes of one application share it, whatever helper program runs them.
  std::string application;

  bool operator==(const FileVersionInfo&) const = default;
};

/// A picture of an icon: `width` x `height` pixels, each a 32-bit ARGB value (alpha in the top
/// byte, not premultiplied), rows top-down, `width` values a row.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  ///< width * height values

  bool operator==(const IconPixels&) const = default;
};

/// How the desktop presents a program run in a particular way (see
/// `FileInfoSource::describeProgram`). Each part may be missing.
struct ProgramPresentation {
  std::string name;             ///< the program's name; empty when the system gives none
  std::int64_t iconIndex = -1;  ///< an icon catalogue index as `iconIndexByPath`'s; -1 for none

  bool operator==(const ProgramPresentation&) const = default;
};

/// Version information, icons and type names of files.
///
/// Thread: every member may be called from any thread, the sampling worker included, and from
/// several at once. Implementations that build indexes (of packages, of desktop entries) build
/// them lazily, once, under their own lock.
///
/// Failure: nothing throws for a file that is missing, unreadable or malformed; each member says
/// what it returns then.
class FileInfoSource {
 public:
  virtual ~FileInfoSource() = default;

  /// The version information of the file at `path`; an empty record when the file has none or
  /// cannot be read. `extraKey`, when not empty, names one further string to put in `extraValue`.
  virtual FileVersionInfo readVersionInfo(const std::string& path, std::string_view extraKey) = 0;

  /// The version information of the program at `path` that process `processId` runs, as that
  /// process sees it, as `readVersionInfo` otherwise: where the system confines processes to
  /// files of their own (a container, an application sandbox), the file is the one of the
  /// process's root, described by that root's own records, and a sandboxed application is named
  /// and described as the application (`application`, and its name as `fileDescription`) rather
  /// than as the helper program that runs it. A process that sees this tool's files, and one of
  /// which that cannot be told (gone, another user's), get what `readVersionInfo(path,
  /// extraKey)` gives; one whose own root cannot be read gets an empty record, never the tool's
  /// file of that name. By default all get `readVersionInfo`'s. Thread and failure: as
  /// `readVersionInfo`.
  virtual FileVersionInfo readProcessVersionInfo(std::uint32_t processId, const std::string& path,
                                                 std::string_view extraKey) {
    static_cast<void>(processId);
    return readVersionInfo(path, extraKey);
  }

  /// What, besides the path, `readProcessVersionInfo` for process `processId` depends on: empty
  /// when nothing does (the process sees this tool's files; by default always), else a key that
  /// two processes share only when the same path gives both the same record (the same root, the
  /// same sandboxed application). A cache of records by path keys by this as well, so that a
  /// container's /usr/sbin/nginx is not taken for the tool's. Thread: as `readVersionInfo`; a
  /// process that is gone gives empty.
  virtual std::string processFileView(std::uint32_t processId) {
    static_cast<void>(processId);
    return {};
  }

  /// The name and icon that the system gives the program at `path` when it runs with
  /// `arguments` (its command-line arguments, the program itself not among them), where the
  /// system tells programs apart by how they are run: on Linux the desktop entry chosen by its
  /// Exec arguments (`foot --server` is "Foot Server", not "Foot"). Asked once for a new row.
  /// A part the system does not give is missing (empty, -1): the caller then takes the version
  /// information's FileDescription and `iconIndexByPath`. Where a program's name and icon never
  /// depend on its arguments (Windows) both are always missing. A missing or unreadable file
  /// gives missing parts; nothing throws.
  virtual ProgramPresentation describeProgram(const std::string& path,
                                              const std::vector<std::string>& arguments) = 0;

  /// The language of the names the system gives programs (on Linux the desktop entries'
  /// `Name[xx]`, "Systemüberwachung" for GNOME's system monitor in German): `locale` as the
  /// tool's language file names it ("de", "pt_BR"); empty for the unlocalised names, which are
  /// also the fallback. Called once at start-up when the tool's language is known, before the
  /// first description; a record read before is read again. Where program names do not follow a
  /// language the tool chooses (Windows: the version resource picks its own language) it changes
  /// nothing. Thread: as `readVersionInfo`.
  virtual void setNameLanguage(const std::string& locale) = 0;

  /// The index of the file's small icon in the icon catalogue, as the system answers it; -1 when
  /// the system gives no answer. Index 0 is an icon like any other (the first image of Windows'
  /// system image list); the Linux catalogue counts from 1.
  virtual std::int64_t iconIndexByPath(const std::string& path) = 0;

  /// The index of the small icon of files with `extension` (with its dot; empty for files without
  /// one), without touching any file; -1 when the system gives no answer.
  virtual std::int64_t iconIndexByExtension(const std::string& extension) = 0;

  /// What the catalogue holds at `index`: an icon name of the desktop's icon theme, or an icon
  /// file's full path; empty for an index the catalogue does not know.
  virtual std::string iconName(std::int64_t index) = 0;

  /// The small icon at `index` as pixels, where the catalogue holds pictures rather than names
  /// (the system image list of Windows), so that `iconName` is empty; nullopt where it holds
  /// names, for an index it does not know, and always for 0.
  virtual std::optional<IconPixels> iconPixels(std::int64_t index) {
    static_cast<void>(index);
    return std::nullopt;
  }

  /// The type name of files with `extension` ("Shell script", "ELF executable"), without
  /// touching any file; empty when unknown.
  virtual std::string typeName(const std::string& extension) = 0;

  /// The facts of the integrity verdict of executables, where this system's files have them
  /// (the package database that owns them); nullptr when it has none. The object lives as long
  /// as this one.
  virtual IntegritySource* integrity() { return nullptr; }
};

}  // namespace platform
