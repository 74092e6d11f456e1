// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::posix {

/// One word of the arguments of an Exec value, as a process's argument is matched against it.
struct ExecArgument {
  enum class Kind {
    Literal,   ///< exactly `text`
    Prefixed,  ///< a word with a field code inside ("--file=%f"): any argument starting with `text`
    OneOrNone,  ///< %f, %u: one argument or none
    Any,        ///< %F, %U: any number of arguments
    One,        ///< %c, %k: exactly one argument
    Icon,       ///< %i: "--icon" and one argument, or nothing
  };
  Kind kind = Kind::Literal;
  std::string text;

  bool operator==(const ExecArgument&) const = default;
};

/// What one desktop entry (a .desktop file of type Application) says about its program.
struct DesktopEntry {
  std::string id;    ///< the desktop-file ID: the path below the applications folder, "/" as "-"
  std::string file;  ///< the full path of the .desktop file
  std::string name;  ///< "Name", unlocalised
  /// "Name[locale]" values in file order, the first of each locale: the locale ("de",
  /// "sr@latin", "pt_BR") and the name.
  std::vector<std::pair<std::string, std::string>> localisedNames;
  std::string icon;     ///< "Icon": a theme icon name or an icon file's path
  std::string program;  ///< the program of "Exec", unquoted, without field codes
  std::string tryExec;  ///< "TryExec"
  bool noDisplay = false;
  bool hidden = false;
  /// Exec hands its program a word that is no option: a script to an interpreter, a document to
  /// a viewer, a program to a loader ("python3 /usr/bin/tool", "wine app.exe", "flatpak run x").
  /// Such an entry describes what it runs, not its program.
  bool runsArgument = false;
  /// The words of "Exec" after its program, as patterns: deprecated field codes (%d %D %n %N %v
  /// %m) and unknown ones dropped.
  std::vector<ExecArgument> arguments;
  std::vector<std::string> onlyShowIn;  ///< "OnlyShowIn", a list of desktop names
  std::vector<std::string> notShowIn;   ///< "NotShowIn"
  /// "OnlyShowIn" is present, even empty: an empty list shows the entry on no desktop.
  bool hasOnlyShowIn = false;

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
/// nothing, and neither do entries that the current desktop does not show (`shownOn`); when
/// several entries launch a program, shown ones come before NoDisplay ones, then the folder
/// order, then the ID order.
///
/// A running program is also told apart by its arguments: `foot --server` is not `foot`. Of the
/// entries that launch a program, the one chosen for a process is the entry whose Exec arguments
/// match the process's arguments (`matchesArguments`), the one with the most literal words when
/// several do; else the first entry whose Exec has no literal argument (field codes alone, such
/// as "%U", are none). An entry with arguments that the process does not have is never chosen.
/// The Exec arguments apply to Exec's program, also when TryExec names it; a TryExec that names
/// another program launches that one as an entry without arguments.
///
/// Built lazily, once, on the first `entryLaunching` or `entries`; later changes are not seen.
/// Thread: every member may be called from any thread at once.
class DesktopEntries {
 public:
  /// `desktops`: the names of the current desktop, as `currentDesktops()` reads them.
  DesktopEntries(std::vector<std::string> applicationFolders, std::string searchPath,
                 std::vector<std::string> desktops = currentDesktops());
  DesktopEntries(const DesktopEntries&) = delete;
  DesktopEntries& operator=(const DesktopEntries&) = delete;

  /// `$XDG_DATA_HOME` (else `$HOME/.local/share`), then each item of `$XDG_DATA_DIRS` (else
  /// /usr/local/share and /usr/share), each + "/applications"; items that are not absolute are
  /// ignored, as the XDG base directory rules ask.
  static std::vector<std::string> defaultApplicationFolders();

  /// `$XDG_CURRENT_DESKTOP` split at ":" (empty items kept, as GLib keeps them); none when it is
  /// unset or empty.
  static std::vector<std::string> currentDesktops();

  /// The entry chosen for the program at `path` (an absolute path) run with `arguments` (its
  /// command-line arguments, the program itself not among them), or nullptr. Valid as long as
  /// this object.
  const DesktopEntry* entryLaunching(const std::string& path,
                                     const std::vector<std::string>& arguments = {}) const;

  /// Whether a desktop whose names are `desktops` (in the order of `$XDG_CURRENT_DESKTOP`) shows
  /// `entry`, as the desktop-entry rules and GLib decide it: the first of `desktops` that
  /// OnlyShowIn names shows it and the first that NotShowIn names hides it, whichever comes
  /// first; with neither, it is shown unless it has OnlyShowIn. Names compare case-sensitively.
  /// Hidden and NoDisplay are not looked at.
  static bool shownOn(const DesktopEntry& entry, const std::vector<std::string>& desktops);

  /// Whether `arguments` (a process's, program excluded) are what the Exec arguments of `entry`
  /// make: each literal word in its place, field codes standing for the arguments they expand to.
  static bool matchesArguments(const DesktopEntry& entry,
                               const std::vector<std::string>& arguments);

  /// Every entry found, hidden ones included, in precedence order.
  const std::vector<DesktopEntry>& entries() const;

  /// The entry's Name for a reader of `locale` (a messages locale, "de_AT.UTF-8@euro" or the
  /// tool's "pt_BR"), in the order of the desktop-entry rules: lang_COUNTRY@MODIFIER,
  /// lang_COUNTRY, lang@MODIFIER, lang, then the unlocalised Name. An empty localised value is
  /// passed over. Pure.
  static std::string nameIn(const DesktopEntry& entry, std::string_view locale);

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
  std::vector<std::string> desktops_;
  mutable std::once_flag built_;
  // Written only inside build, read-only afterwards.
  mutable std::vector<DesktopEntry> entries_;
  /// The entries launching each program, in the order of precedence.
  struct Launch {
    std::size_t entry = 0;
    bool withArguments = false;  ///< the entry's Exec arguments are this program's
  };
  mutable std::unordered_map<std::string, std::vector<Launch>> byProgram_;
};

}  // namespace platform::posix
