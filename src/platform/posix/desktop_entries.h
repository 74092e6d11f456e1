// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::posix {

/// What one desktop entry (a .desktop file of type Application) says about its program.
struct DesktopEntry {
  std::string id;       ///< the desktop-file ID: the path below the applications folder, "/" as "-"
  std::string file;     ///< the full path of the .desktop file
  std::string name;     ///< "Name", unlocalised
  std::string icon;     ///< "Icon": a theme icon name or an icon file's path
  std::string program;  ///< the program of "Exec", unquoted, without field codes
  std::string tryExec;  ///< "TryExec"
  bool noDisplay = false;
  bool hidden = false;
  /// Exec hands its program a word that is no option: a script to an interpreter, a document to
  /// a viewer, a program to a loader ("python3 /usr/bin/tool", "wine app.exe", "flatpak run x").
  /// Such an entry describes what it runs, not its program.
  bool runsArgument = false;

  bool operator==(const DesktopEntry&) const = default;
};

/// The desktop entries of the XDG applications folders, and which of them launches a program.
///
/// Folders are given in precedence order (the user's first); each is searched recursively
/// (symbolic links to folders are not followed, 16 levels at most). When two folders hold the
/// same desktop-file ID, the earlier one's entry is the only one: a user's entry with
/// Hidden=true thus removes the system's. Only the "[Desktop Entry]" group is read, the first
/// 256 KiB of a file, a key's first occurrence; a file without that group, of another Type, or
/// unreadable is no entry. Values are unescaped (\s \n \t \r \\); texts are kept as bytes.
///
/// An entry launches exactly the program of its Exec and of its TryExec: an absolute program is
/// that path, a bare name the first executable file of that name in the search path given to the
/// constructor (empty items of it, the current folder, are skipped); both also by their
/// canonical path, which is what /proc shows for a running program. `env` with VAR=value
/// assignments in front of the program is looked through, so env itself never belongs to an
/// application. An entry whose Exec hands its program a further word that is no option
/// (`runsArgument`) does not launch that program (an interpreter's entry for one script is not
/// the interpreter's), nor its TryExec when that names the same program. Hidden entries launch
/// nothing; when several entries launch a program, shown ones
/// come before NoDisplay ones, then the folder order, then the ID order.
///
/// Built lazily, once, on the first `entryLaunching` or `entries`; later changes are not seen.
/// Thread: every member may be called from any thread at once.
class DesktopEntries {
 public:
  DesktopEntries(std::vector<std::string> applicationFolders, std::string searchPath);
  DesktopEntries(const DesktopEntries&) = delete;
  DesktopEntries& operator=(const DesktopEntries&) = delete;

  /// `$XDG_DATA_HOME` (else `$HOME/.local/share`), then each item of `$XDG_DATA_DIRS` (else
  /// /usr/local/share and /usr/share), each + "/applications"; items that are not absolute are
  /// ignored, as the XDG base directory rules ask.
  static std::vector<std::string> defaultApplicationFolders();

  /// The entry that launches the program at `path` (an absolute path), or nullptr. Valid as long
  /// as this object.
  const DesktopEntry* entryLaunching(const std::string& path) const;

  /// Every entry found, hidden ones included, in precedence order.
  const std::vector<DesktopEntry>& entries() const;

  /// The entry in the text of a .desktop file, with `id` and `file` left empty; nullopt when the
  /// text has no "[Desktop Entry]" group or is of a Type other than Application.
  static std::optional<DesktopEntry> parse(std::string_view text);

  /// The program that an Exec value starts: its first word after the quoting rules of desktop
  /// entries, field codes ("%U", "%f", ...) dropped, "%%" as "%"; `env` and its VAR=value words
  /// skipped. Empty when there is none (or env is followed by an option).
  static std::string execProgram(std::string_view exec);

  /// The program of an Exec value (as `execProgram`) and its arguments, field codes dropped;
  /// empty when there is no program.
  static std::vector<std::string> execCommand(std::string_view exec);

 private:
  void build() const;
  std::string resolve(const std::string& program) const;

  std::vector<std::string> folders_;
  std::vector<std::string> searchFolders_;
  mutable std::once_flag built_;
  // Written only inside build, read-only afterwards.
  mutable std::vector<DesktopEntry> entries_;
  mutable std::unordered_map<std::string, std::size_t> byProgram_;
};

}  // namespace platform::posix
