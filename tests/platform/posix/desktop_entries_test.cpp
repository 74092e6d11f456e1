// SPDX-License-Identifier: MIT
#include "platform/posix/desktop_entries.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/regular_file.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::posix::DesktopEntries;
using platform::posix::DesktopEntry;
using platform::posix::ExecArgument;

TEST(DesktopEntriesExec, ProgramOfExec) {
  // Pairs of an Exec value and the program it starts. A leading env and its assignments are
  // skipped, so "env GDK_BACKEND=x11 LANG=C gimp %U" gives gimp, but an env with an option such as
  // -u gives no program, and neither does one with assignments alone. A field code is no program,
  // "%%" is a plain percent sign, and a quote that never closes takes the rest of the text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vim %F", "vim"},
      {"  firefox-esr\t%u", "firefox-esr"},
      {R"("/opt/My App/run" --new-window %U)", "/opt/My App/run"},
      // The file's \\\\ is \\ after unescaping, which the quoting rules make one backslash.
      {R"("/opt/a\\\\b\"c" %f)", R"(/opt/a\b"c)"},
      {R"("/opt/\$HOME/x")", "/opt/$HOME/x"},
      {"/usr/bin/prog%%1 %i %c %k", "/usr/bin/prog%1"},
      {"%U", ""},
      {"env GDK_BACKEND=x11 LANG=C gimp %U", "gimp"},
      {"/usr/bin/env QT_SCALE=2 /opt/app/bin/app", "/opt/app/bin/app"},
      {"env -u DISPLAY prog", ""},
      {"env A=1", ""},
      {"\"unterminated quote", "unterminated quote"},
      {"", ""},
  };
  for (const auto& [exec, program] : cases) {
    EXPECT_EQ(DesktopEntries::execProgram(exec), program) << exec;
  }
}

// Localised names: the desktop-entry rules' order of lookup for a reader's locale, and keys
// that are no locale's.
TEST(DesktopEntriesNames, TheNameForTheReadersLocale) {
  // The text mixes usable keys with traps: a second Name[de], which must not replace the first, an
  // empty Name[fr], keys with a missing or empty locale, and a Name[es] that stands in another
  // group. Parsing must survive them all and still return the entry.
  const std::optional<DesktopEntry> entry = DesktopEntries::parse(
      "[Desktop Entry]\nType=Application\nExec=monitor\nName=System Monitor\n"
      "Name[de]=Systemüberwachung\nName[de]=Zweiter Eintrag\nName[de_CH]=Systemmonitor CH\n"
      "Name[sr]=Надгледање\nName[sr@latin]=Nadgledanje\nName[sr_RS@latin]=Nadgledanje RS\n"
      "Name[pt_BR]=Monitor do sistema\nName[fr]=\nName[ja]=システム\\sモニター\n"
      "Name[=broken\nName[]=empty key\nName[it=unclosed\n[Other Group]\nName[es]=outside\n");
  ASSERT_TRUE(entry.has_value());
  // The lookup drops the encoding and goes from the most to the least specific key: language with
  // country and modifier, language with country, language with modifier, language. So
  // "sr_ME@latin" finds neither sr_ME@latin nor sr_ME and ends at sr@latin, and "de_AT@euro" ends
  // at de. It never goes the other way: "pt" does not take the name for pt_BR but falls back to
  // the plain Name.
  const struct {
    const char* locale;
    const char* name;
  } cases[] = {
      {"de", "Systemüberwachung"},
      {"de_DE.UTF-8", "Systemüberwachung"},
      {"de_CH.UTF-8", "Systemmonitor CH"},
      {"de_AT@euro", "Systemüberwachung"},
      {"sr_RS.UTF-8@latin", "Nadgledanje RS"},
      {"sr_ME@latin", "Nadgledanje"},
      {"sr_RS", "Надгледање"},
      {"sr@latin", "Nadgledanje"},
      {"pt_BR", "Monitor do sistema"},
      {"pt", "System Monitor"},
      {"fr_FR", "System Monitor"},  // an empty localised name is passed over
      {"ja_JP.UTF-8", "システム モニター"},
      {"es", "System Monitor"},  // a key of another group
      {"it", "System Monitor"},
      {"", "System Monitor"},
      {"@latin", "System Monitor"},
      {"C", "System Monitor"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesktopEntries::nameIn(*entry, c.locale), c.name) << c.locale;
  }
}

TEST(DesktopEntriesParse, HostileFiles) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<DesktopEntry> entry;
  };
  // Builds an expected entry from the fields that differ from case to case. The defaults describe
  // an entry that is shown and has no arguments. Localised names have no parameter, so a case that
  // needs them sets them on the result.
  const auto entry = [](std::string name, std::string icon, std::string program,
                        std::string tryExec = "", bool noDisplay = false, bool hidden = false,
                        bool runsArgument = false, std::vector<ExecArgument> arguments = {}) {
    DesktopEntry made;
    made.name = std::move(name);
    made.icon = std::move(icon);
    made.program = std::move(program);
    made.tryExec = std::move(tryExec);
    made.noDisplay = noDisplay;
    made.hidden = hidden;
    made.runsArgument = runsArgument;
    made.arguments = std::move(arguments);
    return made;
  };
  // What a field code such as %F or %U becomes: a place that the process's files may fill, in
  // contrast to a literal word that has to match.
  const ExecArgument any{ExecArgument::Kind::Any, ""};
  const auto word = [](std::string text) {
    return ExecArgument{ExecArgument::Kind::Literal, std::move(text)};
  };
  // runsArgument is expected when a plain word follows the program: "xterm -e top" and "browser
  // --new-window -P x %U" set it, "browser --new-window %U" does not. A missing Type is accepted,
  // but Type=Link is not. The binary case uses the s suffix because a plain literal would end at
  // its first NUL, and it splits "\x7f" from "ELF" because the E would be read as another hex
  // digit.
  const std::vector<Case> cases = {
      {"plain",
       "# comment\n[Desktop Entry]\nType=Application\nName[de]=Editor DE\nName = Editor \n"
       "Name=Second\nIcon=accessories-text-editor\nTryExec=ed\nExec=ed %F\n",
       [&] {
         // The input has "Name = Editor " and later "Name=Second": the spaces around key and value
         // are dropped, and the first value stays.
         DesktopEntry made =
             entry("Editor", "accessories-text-editor", "ed", "ed", false, false, false, {any});
         made.localisedNames = {{"de", "Editor DE"}};
         return made;
       }()},
      {"CR LF", "[Desktop Entry]\r\nName=Term\r\nExec=xterm -e top\r\nNoDisplay=true\r\n",
       entry("Term", "", "xterm", "", true, false, true, {word("-e"), word("top")})},
      {"options only", "[Desktop Entry]\nName=Web\nExec=browser --new-window -P x %U\n",
       entry("Web", "", "browser", "", false, false, true,
             {word("--new-window"), word("-P"), word("x"), any})},
      {"options and field codes", "[Desktop Entry]\nName=Web\nExec=browser --new-window %U\n",
       entry("Web", "", "browser", "", false, false, false, {word("--new-window"), any})},
      {"no group", "Name=Lost\nExec=lost\n", std::nullopt},
      {"another group only", "[Desktop Action new]\nName=Lost\nExec=lost\n", std::nullopt},
      {"keys of other groups",
       "[Desktop Action new]\nName=Wrong\n[Desktop Entry]\nName=Right\n"
       "[Desktop Action x]\nExec=wrong\n",
       entry("Right", "", "")},
      {"not an application", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x\n",
       std::nullopt},
      {"lines without =", "[Desktop Entry]\nName\n=\nthis is no key\nName=Kept\nExec=k\n",
       entry("Kept", "", "k")},
      {"escapes", "[Desktop Entry]\nName=A\\sB\\tC\nIcon=/icons/x\\\\y.png\nHidden=1\n",
       entry("A B\tC", "/icons/x\\y.png", "", "", false, true)},
      {"non-UTF-8 kept as bytes", "[Desktop Entry]\nName=Caf\xE9\nExec=cafe\n",
       entry("Caf\xE9", "", "cafe")},
      {"binary before the group",
       "\x7f"
       "ELF\0\0\x02\n\xff\xfe=\xff\n[Desktop Entry]\nName=Z\nExec=z\0z\n"s,
       entry("Z", "", "z\0z"s)},
      {"unclosed group header", "[Desktop Entry\nName=Lost\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopEntries::parse(c.text), c.entry) << c.what;
  }
}

// Writes a small script and then sets the owner's permissions. Tests need the execute bit because
// a program without it is not found through the search path; the script itself is not run.
void writeExecutable(const testsupport::TempDir& dir, const std::string& relative) {
  dir.write(relative, "#!/bin/sh\n");
  fs::permissions(dir.file(relative), fs::perms::owner_all);
}

// Two applications folders (the user's before the system's) and a search path of our own.
class DesktopTree : public ::testing::Test {
 protected:
  void SetUp() override {
    writeExecutable(dir_, "bin/editor-real");
    // The program is a link, as with many system commands. The entry names "editor", while a
    // running process shows the link's target, so both paths have to lead to the entry.
    fs::create_symlink("editor-real", dir_.file("bin/editor"));
    writeExecutable(dir_, "bin/term");
    writeExecutable(dir_, "bin/tool");
    writeExecutable(dir_, "bin/hiddenprog");
    writeExecutable(dir_, "bin/launcher");
    writeExecutable(dir_, "bin/tryprog");
    writeExecutable(dir_, "bin/big");
    // Executable, but in a folder outside the search path that make() gives, so the entry that
    // names it bare cannot be matched to it.
    writeExecutable(dir_, "other/nowhere");
    dir_.write("bin/plain", "not executable");
    writeExecutable(dir_, "opt/My Viewer/viewer");
    writeExecutable(dir_, "bin/python3");
    writeExecutable(dir_, "bin/script-tool");

    const std::string user = "user/applications/";
    const std::string system = "system/applications/";
    dir_.write(system + "editor.desktop", "[Desktop Entry]\nName=Editor\nExec=editor %F\n");
    dir_.write(system + "sub/viewer.desktop", "[Desktop Entry]\nName=Viewer\nExec=\"" +
                                                  dir_.file("opt/My Viewer/viewer") + "\" %U\n");
    dir_.write(system + "hidden.desktop", "[Desktop Entry]\nName=Hidden\nExec=hiddenprog\n");
    // Has the same file name as the system's entry, and so the same id. The user's folder comes
    // first, so this entry takes the place of the other one, and being hidden it leaves the
    // program without an entry.
    dir_.write(user + "hidden.desktop", "[Desktop Entry]\nHidden=true\n");
    dir_.write(system + "term.desktop", "[Desktop Entry]\nName=System Term\nExec=term\n");
    dir_.write(user + "term.desktop", "[Desktop Entry]\nName=User Term\nExec=term\n");
    // Sorts before z-tool.desktop and starts the same program, so choosing by file name alone
    // would give "Helper". The expected answer is "Tool", because this entry has NoDisplay.
    dir_.write(system + "a-helper.desktop",
               "[Desktop Entry]\nName=Helper\nNoDisplay=true\n"
               "Exec=tool --helper\n");
    dir_.write(system + "z-tool.desktop", "[Desktop Entry]\nName=Tool\nExec=tool\n");
    // Reaches two programs: launcher through Exec, behind env and an assignment, and tryprog
    // through TryExec. Both are expected to give "Launch".
    dir_.write(system + "launch.desktop",
               "[Desktop Entry]\nName=Launch\nTryExec=tryprog\nExec=env A=1 launcher\n");
    dir_.write(system + "plain.desktop", "[Desktop Entry]\nName=Plain\nExec=plain\n");
    dir_.write(system + "nowhere.desktop", "[Desktop Entry]\nName=Nowhere\nExec=nowhere\n");
    // A line of 1048576 bytes follows the keys. The entry must still be found, and a reader that
    // stops partway has seen the keys it needs.
    dir_.write(system + "big.desktop",
               "[Desktop Entry]\nName=Big\nExec=big\n" + std::string(1 << 20, 'X') + "\n");
    // An interpreter's entry for one script names the script, not every program it runs.
    dir_.write(system + "script.desktop",
               "[Desktop Entry]\nName=Script Tool\nTryExec=python3\nExec=python3 " +
                   dir_.file("bin/script-tool") + " --start %f\n");
    // The program in Exec is the interpreter and the script is its argument. TryExec names the
    // script, which is how bin/script-tool gets this entry while bin/python3 gets none.
    dir_.write(system + "script2.desktop",
               "[Desktop Entry]\nName=Script Two\nTryExec=script-tool\nExec=python3 -u "
               "script-tool\n");
    // Has valid contents but not the .desktop ending, so it must not compete for "tool".
    dir_.write(system + "notes.txt", "[Desktop Entry]\nName=Notes\nExec=tool\n");
    // A folder with an entry's name, which must be passed over as a file.
    fs::create_directories(dir_.file(system + "folder.desktop"));
    // Opening a pipe for reading waits for a writer, and none ever comes. A scan that opened it in
    // the ordinary way would hang the tests instead of failing them.
    ASSERT_EQ(mkfifo(dir_.file(system + "pipe.desktop").c_str(), 0600), 0);  // would block
  }

  DesktopEntries make() const {
    // The order of the folders is their precedence, the user's first. The third folder does not
    // exist, and the search path has a relative, an empty and a missing element around the real
    // one; none of them may stop the lookup or add a match.
    return DesktopEntries({dir_.file("user/applications"), dir_.file("system/applications"),
                           dir_.file("missing/applications")},
                          "relative/bin::" + dir_.file("bin") + ":/nonexistent");
  }

  testsupport::TempDir dir_;
};

TEST_F(DesktopTree, EntryLaunchingAProgram) {
  const DesktopEntries entries = make();
  struct Case {
    std::string path;
    std::string name;  // empty: no entry
  };
  const std::vector<Case> cases = {
      {dir_.file("bin/editor"), "Editor"},
      {dir_.file("bin/editor-real"), "Editor"},  // what /proc shows for the symbolic link
      {dir_.file("bin/../bin/editor"), "Editor"},
      {dir_.file("opt/My Viewer/viewer"), "Viewer"},  // from a subfolder
      {dir_.file("bin/hiddenprog"), ""},              // the user's entry hides the system's
      {dir_.file("bin/term"), "User Term"},
      {dir_.file("bin/tool"), "Tool"},  // shown entries before NoDisplay ones
      {dir_.file("bin/launcher"), "Launch"},
      {dir_.file("bin/tryprog"), "Launch"},
      {"/usr/bin/env", ""},
      {dir_.file("bin/plain"), ""},      // not executable, so not found through the path
      {dir_.file("other/nowhere"), ""},  // not in the search path
      {dir_.file("bin/big"), "Big"},
      {dir_.file("bin/python3"), ""},
      {dir_.file("bin/script-tool"), "Script Two"},  // by its TryExec, the program it checks for
      {"editor", ""},
  };
  for (const Case& c : cases) {
    const DesktopEntry* entry = entries.entryLaunching(c.path);
    // A missing entry is shown as an empty name. No fixture that is expected to match has an empty
    // name, so the two cannot be confused.
    EXPECT_EQ(entry == nullptr ? "" : entry->name, c.name) << c.path;
  }
  const DesktopEntry* viewer = entries.entryLaunching(dir_.file("opt/My Viewer/viewer"));
  ASSERT_NE(viewer, nullptr);
  // The id is the path below the applications folder with its slashes turned into dashes, so
  // sub/viewer.desktop becomes sub-viewer.desktop, while file keeps the real path.
  EXPECT_EQ(viewer->id, "sub-viewer.desktop");
  EXPECT_EQ(viewer->file, dir_.file("system/applications/sub/viewer.desktop"));
}

// Sets or unsets an environment variable for the scope of a test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before set() runs, because the pointer from getenv may no longer be valid once the
    // variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // A variable that was unset is unset again, which is not the same as setting it to an empty
  // text.
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
  // A copy would restore the variable a second time, possibly after another scope had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Null means unset. The last argument of setenv makes it replace a value that is already there.
  void set(const char* value) {
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

TEST(DesktopEntriesFolders, FromTheXdgVariables) {
  struct Case {
    const char* dataHome;
    const char* home;
    const char* dataDirs;
    std::vector<std::string> folders;
  };
  // In the first case the relative and the empty element of "/a:relative::/b/" are dropped, and
  // the slash after /b is not doubled. In the second a relative XDG_DATA_HOME is ignored in favour
  // of the folder under HOME, and an empty XDG_DATA_DIRS gives the standard two. In the third
  // there is no home to build a user folder from, so the system's folders stand alone.
  const std::vector<Case> cases = {
      {"/x/data",
       "/home/u",
       "/a:relative::/b/",
       {"/x/data/applications", "/a/applications", "/b/applications"}},
      {"relative",
       "/home/u",
       "",
       {"/home/u/.local/share/applications", "/usr/local/share/applications",
        "/usr/share/applications"}},
      {nullptr, nullptr, nullptr, {"/usr/local/share/applications", "/usr/share/applications"}},
  };
  for (const Case& c : cases) {
    // The three variables hold for one pass of the loop and are put back at its end, so that no
    // case sees the values of the one before.
    const ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    const ScopedEnv home("HOME", c.home);
    const ScopedEnv dataDirs("XDG_DATA_DIRS", c.dataDirs);
    EXPECT_EQ(DesktopEntries::defaultApplicationFolders(), c.folders)
        << (c.dataHome ? c.dataHome : "(unset)");
  }
}

// The entry chosen for a process by its arguments: foot's server entry names only "foot
// --server", an entry whose field codes take the process's files still names it, and of two
// entries for one program the one whose arguments match wins.
TEST(DesktopEntriesArguments, ChosenByTheProcessArguments) {
  testsupport::TempDir dir;
  for (const char* program : {"foot", "srv", "viewer", "edit", "app", "ic"}) {
    writeExecutable(dir, std::string("bin/") + program);
  }
  const std::string apps = "data/applications/";
  dir.write(apps + "foot.desktop", "[Desktop Entry]\nName=Foot\nExec=foot\n");
  dir.write(apps + "foot-server.desktop",
            "[Desktop Entry]\nName=Foot Server\nTryExec=foot\nExec=foot --server\n");
  dir.write(apps + "foot-kde.desktop",
            "[Desktop Entry]\nName=Foot KDE\nOnlyShowIn=KDE;\nExec=foot --kde\n");
  dir.write(apps + "foot-hidden.desktop",
            "[Desktop Entry]\nName=Foot Hidden\nHidden=true\nExec=foot --hidden\n");
  dir.write(apps + "srv.desktop", "[Desktop Entry]\nName=Daemon\nExec=srv --daemon\n");
  dir.write(apps + "viewer.desktop", "[Desktop Entry]\nName=Viewer\nExec=viewer %U\n");
  dir.write(apps + "edit-new.desktop", "[Desktop Entry]\nName=Edit New\nExec=edit --new %f\n");
  dir.write(apps + "edit.desktop", "[Desktop Entry]\nName=Edit\nExec=edit\n");
  dir.write(apps + "app.desktop", "[Desktop Entry]\nName=App File\nExec=app --file=%f\n");
  dir.write(apps + "ic.desktop", "[Desktop Entry]\nName=Icon Go\nIcon=x\nExec=ic %i --go\n");
  // The third argument is the current desktop. With GNOME, the entry marked OnlyShowIn=KDE is out
  // of the choice even when its argument matches exactly.
  const DesktopEntries entries({dir.file("data/applications")}, dir.file("bin"), {"GNOME"});
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    std::string name;  // empty: no entry
  };
  // An entry whose Exec has arguments needs the process to match them: "edit --new %f" takes
  // "--new" with no file or one, but not with two, and then the bare "edit" entry steps in, as it
  // accepts whatever arguments there are. The program srv has no bare entry, so without "--daemon"
  // it gets none. In "--file=%f" the code is part of a word, so "--file" alone does not match. %i
  // may stand for nothing or for "--icon x", but not for half of that pair.
  const std::vector<Case> cases = {
      {"foot", {}, "Foot"},
      {"foot", {"--server"}, "Foot Server"},
      {"foot", {"--server", "extra"}, "Foot"},
      {"foot", {"-e", "htop"}, "Foot"},
      {"foot", {"--kde"}, "Foot"},     // not shown on this desktop
      {"foot", {"--hidden"}, "Foot"},  // hidden
      {"foot", {"--SERVER"}, "Foot"},
      {"foot", {""}, "Foot"},
      {"srv", {}, ""},  // its only entry has arguments that the process does not have
      {"srv", {"--daemon"}, "Daemon"},
      {"srv", {"--daemon", "--daemon"}, ""},
      {"viewer", {}, "Viewer"},
      {"viewer", {"a.png", "b.png"}, "Viewer"},
      {"edit", {}, "Edit"},
      {"edit", {"--new"}, "Edit New"},
      {"edit", {"--new", "notes.txt"}, "Edit New"},
      {"edit", {"--new", "a", "b"}, "Edit"},
      {"app", {"--file=/tmp/x"}, "App File"},
      {"app", {"--file"}, ""},
      {"app", {"--file=/tmp/x", "more"}, ""},
      {"ic", {"--go"}, "Icon Go"},
      {"ic", {"--icon", "x", "--go"}, "Icon Go"},
      {"ic", {"--icon", "--go"}, ""},
  };
  for (const Case& c : cases) {
    const DesktopEntry* entry =
        entries.entryLaunching(dir.file(std::string("bin/") + c.program), c.arguments);
    // The brackets make a failure readable: a process without arguments prints as "foot", one with
    // a single empty argument as "foot []".
    std::string shown = c.program;
    for (const std::string& argument : c.arguments) shown += " [" + argument + "]";
    EXPECT_EQ(entry == nullptr ? "" : entry->name, c.name) << shown;
  }
  // Without arguments, as the version information asks: never the server's entry.
  const DesktopEntry* plain = entries.entryLaunching(dir.file("bin/foot"));
  ASSERT_NE(plain, nullptr);
  // The call without an argument list must give the bare entry, although the server's entry names
  // the same program in both TryExec and Exec.
  EXPECT_EQ(plain->name, "Foot");
}

// The words of XDG_CURRENT_DESKTOP, as GLib splits them.
TEST(DesktopEntriesShowIn, CurrentDesktops) {
  // Unset and empty both give no words, not a single empty one. Once there is some text, empty
  // pieces are kept: "a::b:" has four pieces, the second and the last of them empty.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {nullptr, {}},
      {"", {}},
      {"GNOME", {"GNOME"}},
      {"ubuntu:GNOME", {"ubuntu", "GNOME"}},
      {"a::b:", {"a", "", "b", ""}},
  };
  for (const auto& [value, desktops] : cases) {
    const ScopedEnv current("XDG_CURRENT_DESKTOP", value);
    EXPECT_EQ(DesktopEntries::currentDesktops(), desktops) << (value ? value : "(unset)");
  }
}

// A Python with GLib's introspection bindings, or empty.
std::string pythonWithGio() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    // Asks for the same module and version as the script below, so a Python that passes here can
    // also run it. The output is discarded because a failed import is an ordinary result.
    const std::string probe = std::string(python) +
                              " -c 'import gi; gi.require_version(\"Gio\",\"2.0\")' "
                              ">/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

// Returns what the command prints. Its exit status is not reported, so a caller has to judge from
// the output whether the command worked.
std::string runCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // The count from each read is used for the append, so the buffer needs no terminator, and a
  // last, shorter block adds only its own bytes.
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Our decision of which entries a desktop shows against GLib's, over small fixture entries in a
// data folder of our own.
TEST(DesktopEntriesShowIn, AgreesWithGLib) {
  const std::string python = pythonWithGio();
  if (python.empty()) GTEST_SKIP() << "no Python with GLib's Gio bindings";
  testsupport::TempDir dir;
  // The table holds no expected results, since GLib's answers are the measure. It covers the forms
  // where two readers could differ: lists without a closing semicolon, empty lists and items, an
  // escaped separator ("GN\;OME" is one item), a colon inside an item, letter case, both keys in
  // one entry, and several spellings of the booleans.
  const std::vector<std::pair<std::string, std::string>> fixtures = {
      {"plain", ""},
      {"only-gnome", "OnlyShowIn=GNOME;\n"},
      {"only-gnome-bare", "OnlyShowIn=GNOME\n"},
      {"only-kde", "OnlyShowIn=KDE;\n"},
      {"only-lower", "OnlyShowIn=gnome;\n"},
      {"only-two", "OnlyShowIn=XFCE;KDE;\n"},
      {"only-empty", "OnlyShowIn=\n"},
      {"only-empty-item", "OnlyShowIn=;\n"},
      {"only-escaped", "OnlyShowIn=GN\\;OME;X\\sY;\n"},
      {"only-colon", "OnlyShowIn=ubuntu:GNOME;\n"},
      {"not-gnome", "NotShowIn=GNOME;\n"},
      {"not-empty", "NotShowIn=\n"},
      {"both-gnome", "OnlyShowIn=GNOME;KDE;\nNotShowIn=GNOME;\n"},
      {"not-kde-only-xfce", "NotShowIn=KDE;\nOnlyShowIn=XFCE;\n"},
      {"hidden", "Hidden=true\n"},
      {"hidden-one", "Hidden=1\n"},
      {"hidden-capital", "Hidden=True\n"},
      {"hidden-false", "Hidden=false\n"},
      {"nodisplay", "NoDisplay=true\n"},
      {"nodisplay-only-kde", "NoDisplay=true\nOnlyShowIn=KDE;\n"},
      {"hidden-only-gnome", "Hidden=true\nOnlyShowIn=GNOME;\n"},
  };
  for (const auto& [id, keys] : fixtures) {
    // The entries differ in the added keys alone. GLib does not load an entry whose program it
    // cannot find, so Exec names one that Linux systems have.
    dir.write("data/applications/" + id + ".desktop",
              "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=/bin/true\n" + keys);
  }
  // Prints one line for each file: its path and three numbers, 1 or 0, for should_show,
  // get_show_in and get_is_hidden. For an entry that GLib refuses, the word "unread" takes the
  // place of the numbers.
  dir.write("ask.py",
            "import sys, gi\n"
            "gi.require_version('Gio', '2.0')\n"
            "from gi.repository import Gio\n"
            "for path in sys.argv[1:]:\n"
            "    info = Gio.DesktopAppInfo.new_from_filename(path)\n"
            "    if info is None:\n"
            "        print(path, 'unread')\n"
            "        continue\n"
            "    print(path, int(info.should_show()), int(info.get_show_in(None)),\n"
            "          int(info.get_is_hidden()))\n");
  // The paths are joined with spaces and no quotes, and the answers are split at whitespace
  // further down, so neither the folder nor the ids may contain a space.
  std::string files;
  for (const auto& [id, keys] : fixtures)
    files += " " + dir.file("data/applications/" + id + ".desktop");
  for (const char* desktop :
       {"", "GNOME", "ubuntu:GNOME", "KDE", "XFCE:KDE", "gnome", "X-Other", "KDE:GNOME"}) {
    // Set in this process and inherited by the Python child, so both sides decide for the same
    // desktop.
    const ScopedEnv current("XDG_CURRENT_DESKTOP", desktop);
    const std::vector<std::string> desktops = DesktopEntries::currentDesktops();
    // Both data variables point into the test's folder, which keeps the entries installed on the
    // machine out of GLib's view.
    const std::string command = "env XDG_DATA_DIRS=" + dir.file("data") +
                                " XDG_DATA_HOME=" + dir.file("home") + " " + python + " " +
                                dir.file("ask.py") + files;
    std::istringstream answers(runCommand(command));
    // Counts the answers because a script that fails prints nothing; the loop would then end at
    // once, and the test would pass without having compared a single entry.
    int compared = 0;
    std::string path;
    std::string shouldShow;
    while (answers >> path >> shouldShow) {
      // Checked before the numbers are read: an "unread" line has none, and reading on would put
      // the stream into a failed state.
      ASSERT_NE(shouldShow, "unread") << path;
      int showIn = 0;
      int hidden = 0;
      answers >> showIn >> hidden;
      // Reads at most 65536 bytes, far more than a fixture holds, so that both sides judge the
      // same complete text.
      const std::optional<std::string> text = platform::posix::readRegularFilePrefix(path, 1 << 16);
      ASSERT_TRUE(text);
      const std::optional<DesktopEntry> entry = DesktopEntries::parse(*text);
      ASSERT_TRUE(entry) << path;
      const bool shown = DesktopEntries::shownOn(*entry, desktops);
      const std::string where = path + " on \"" + desktop + "\"";
      // GLib's should_show also counts NoDisplay, which shownOn leaves out, so it is added here.
      // The next check compares shownOn by itself with get_show_in, and Hidden is compared
      // separately, as it takes part in neither of the two.
      EXPECT_EQ(shown && !entry->noDisplay, shouldShow == "1") << where;
      EXPECT_EQ(shown, showIn == 1) << where;
      EXPECT_EQ(entry->hidden, hidden == 1) << where;
      ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(fixtures.size())) << desktop;
  }
}

}  // namespace
