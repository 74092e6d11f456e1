// SPDX-License-Identifier: MIT
#include "platform/linux/linux_file_info_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace platform {

// Readable failure messages.
void PrintTo(const FileVersionInfo& info, std::ostream* out) {
  *out << "{Company \"" << info.companyName << "\", Description \"" << info.fileDescription
       << "\", FileVersion \"" << info.fileVersion << "\", Internal \"" << info.internalName
       << "\", Copyright \"" << info.legalCopyright << "\", Trademarks \"" << info.legalTrademarks
       << "\", Original \"" << info.originalFileName << "\", Product \"" << info.productName
       << "\", ProductVersion \"" << info.productVersion << "\", Comments \"" << info.comments
       << "\", Extra \"" << info.extraValue << "\", Summary \"" << info.summary << "\"}";
}

}  // namespace platform

namespace {

namespace fs = std::filesystem;
using platform::FileVersionInfo;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using platform::linuxos::DpkgDatabase;
using platform::linuxos::DpkgPackage;
using platform::linuxos::LinuxFileInfoSource;

// A package database, a copyright file and a desktop entry for programs in a temporary folder.
class FileInfoTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string installed = "Status: install ok installed\n";
    dir_.write("dpkg/status", "Package: tm-tool\n" + installed +
                                  "Maintainer: Jane Doe <jane@example.org>\n"
                                  "Architecture: amd64\n"
                                  "Version: 1.2-3\n"
                                  "Description: A tool for tests\n More text.\n"
                                  "Homepage: https://example.org/tool\n\n"
                                  "Package: tm-lib\n" +
                                  installed +
                                  "Version: 7\n\n"
                                  "Package: tm-pe\n" +
                                  installed + "Version: 9\n");
    dir_.write("dpkg/info/tm-tool.list", file("bin/tm-tool") + "\n" + file("bin/vanished") + "\n");
    dir_.write("dpkg/info/tm-lib.list", file("lib/libx.so.1") + "\n");
    dir_.write("dpkg/info/tm-pe.list", file("bin/setup.exe") + "\n");
    // Old copyright files are Latin-1: "©" and "é" as single bytes.
    dir_.write("doc/tm-tool/copyright", "Copyright \xA9 2001 Jos\xE9 Doe\n");
    dir_.write("apps/tm-tool.desktop",
               "[Desktop Entry]\nName=Tool Deluxe\nName[de]=Werkzeug Deluxe\nIcon=tm-tool-icon\n"
               "Exec=tm-tool %U\n");

    dir_.write("bin/tm-tool", "#!/bin/sh\n");
    fs::permissions(file("bin/tm-tool"), fs::perms::owner_all);
    dir_.write("bin/unowned", "#!/bin/sh\n");
    fs::permissions(file("bin/unowned"), fs::perms::owner_all);
    dir_.write("lib/libx.so.1", "");
    dir_.write("script.sh", "echo\n");
    // Just enough of a PE image for the probe: "MZ", e_lfanew = 0x40, "PE\0\0" there.
    std::string pe(0x40, '\0');
    pe[0] = 'M', pe[1] = 'Z', pe[0x3C] = 0x40;
    dir_.write("bin/setup.exe", pe + std::string("PE\0\0", 4) + std::string(64, '\0'));
  }

  std::string file(const std::string& relative) const { return dir_.file(relative); }

  LinuxFileInfoSource::Options options() const {
    LinuxFileInfoSource::Options o;
    o.dpkgRoot = file("dpkg");
    o.docRoot = file("doc");
    o.applicationFolders = {file("apps")};
    o.searchPath = file("bin");
    return o;
  }

  testsupport::TempDir dir_;
};

TEST_F(FileInfoTree, VersionInfoFromThePackage) {
  LinuxFileInfoSource source(options());
  FileVersionInfo tool;
  // The copyright file is not machine-readable: the holder of its first statement.
  tool.companyName = "Jos\xC3\xA9 Doe";
  tool.fileDescription = "Tool Deluxe";
  tool.fileVersion = "1.2-3";
  tool.internalName = "tm-tool";
  tool.legalCopyright = "Copyright \xC2\xA9 2001 Jos\xC3\xA9 Doe";
  tool.originalFileName = "tm-tool";
  tool.productName = "Tool Deluxe";
  tool.productVersion = "1.2-3";
  tool.comments = "A tool for tests - https://example.org/tool";
  tool.summary = "A tool for tests";
  EXPECT_EQ(source.readVersionInfo(file("bin/tm-tool"), ""), tool);
  tool.extraValue = "amd64";
  EXPECT_EQ(source.readVersionInfo(file("bin/tm-tool"), "Architecture"), tool);
  tool.extraValue = "";
  EXPECT_EQ(source.readVersionInfo(file("bin/tm-tool"), "No-Such-Field"), tool);

  FileVersionInfo lib;
  lib.fileVersion = lib.productVersion = "7";
  lib.internalName = lib.productName = "tm-lib";  // no desktop entry launches it
  lib.originalFileName = "libx.so.1";
  EXPECT_EQ(source.readVersionInfo(file("lib/libx.so.1"), ""), lib);

  // Nothing for: a PE image without a version resource (its package does not describe it), a
  // listed file that is gone, a file of no package, a folder, a bare name.
  for (const std::string& path : {file("bin/setup.exe"), file("bin/vanished"), file("bin/unowned"),
                                  file("bin"), std::string("tm-tool"), std::string()}) {
    EXPECT_EQ(source.readVersionInfo(path, ""), FileVersionInfo{}) << path;
  }
}

// The tool's language names a program by its desktop entry's Name in that language, in the
// version information and in its presentation; records read before the language was set are
// read again.
TEST_F(FileInfoTree, TheDesktopEntryNamesTheProgramInTheToolsLanguage) {
  LinuxFileInfoSource source(options());
  const std::string tool = file("bin/tm-tool");
  EXPECT_EQ(source.readVersionInfo(tool, "").fileDescription, "Tool Deluxe");
  const struct {
    const char* locale;
    const char* name;
  } cases[] = {{"de", "Werkzeug Deluxe"},
               {"de_AT", "Werkzeug Deluxe"},
               {"fr", "Tool Deluxe"},
               {"", "Tool Deluxe"},
               {"de", "Werkzeug Deluxe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    source.setNameLanguage(c.locale);
    const FileVersionInfo info = source.readVersionInfo(tool, "");
    EXPECT_EQ(info.fileDescription, c.name);
    EXPECT_EQ(info.productName, c.name);
    EXPECT_EQ(source.describeProgram(tool, {}).name, c.name);
  }
}

// What a program is called and who made it, over packages and desktop entries of our own: the
// desktop entry of exactly this program names it, a package's summary never does; the maker is
// the upstream holder of a machine-readable copyright file, else the maintainer.
TEST(FileInfoNaming, DescriptionAndMakerOfPackagedPrograms) {
  testsupport::TempDir dir;
  const auto stanza = [](const std::string& name, const std::string& summary) {
    return "Package: " + name +
           "\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1\n"
           "Maintainer: Matthias Klose <doko@debian.org>\nDescription: " +
           summary + "\n\n";
  };
  const std::string dep5 =
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n";
  struct Case {
    std::string package;
    std::string program;    // below bin/
    std::string copyright;  // the package's copyright file; none when empty
    std::string desktop;    // a desktop entry's text; none when empty
    std::string description;
    std::string company;
  };
  const std::vector<Case> cases = {
      {"bash", "bash",
       dep5 + "Files: *\nCopyright: (C) 1987-2022 Free Software Foundation, Inc.\n"
              "License: GPL-3+\n\nFiles: debian/*\nCopyright: 2001 Matthias Klose\n",
       "", "", "Free Software Foundation, Inc."},
      {"coreutils", "sleep", "", "", "", "Matthias Klose"},
      {"jwm", "jwm",
       dep5 + "Files: *\nCopyright:\n 2005-2023, Joe Wingbermuehle <joewing@joewing.net>\n", "", "",
       "Joe Wingbermuehle"},
      {"editor", "editor", "Copyright 2001 Old Style Holder\n",
       "[Desktop Entry]\nName=Text Editor\nExec=editor %F\n", "Text Editor", "Old Style Holder"},
      {"viewer", "viewer", "This package was put together by someone.\nCopyright: see below\n", "",
       "", "Matthias Klose"},  // a free text without a statement: the maintainer
      // An entry that runs a script through the interpreter does not name the interpreter.
      {"python3-minimal", "python3", dep5 + "Files: *\nCopyright: no-info-found\n",
       "[Desktop Entry]\nName=Some Script\nExec=python3 /usr/share/script.py\n", "",
       "Matthias Klose"},
  };
  std::string status;
  for (const Case& c : cases) {
    status += stanza(c.package, "very long summary of " + c.package);
    dir.write("dpkg/info/" + c.package + ".list", dir.file("bin/" + c.program) + "\n");
    dir.write("bin/" + c.program, "#!/bin/sh\n");
    fs::permissions(dir.file("bin/" + c.program), fs::perms::owner_all);
    if (!c.copyright.empty()) dir.write("doc/" + c.package + "/copyright", c.copyright);
    if (!c.desktop.empty()) dir.write("apps/" + c.package + ".desktop", c.desktop);
  }
  dir.write("dpkg/status", status);
  LinuxFileInfoSource::Options options;
  options.dpkgRoot = dir.file("dpkg");
  options.docRoot = dir.file("doc");
  options.applicationFolders = {dir.file("apps")};
  options.searchPath = dir.file("bin");
  LinuxFileInfoSource source(options);
  for (const Case& c : cases) {
    const FileVersionInfo info = source.readVersionInfo(dir.file("bin/" + c.program), "");
    EXPECT_EQ(info.fileDescription, c.description) << c.program;
    EXPECT_EQ(info.companyName, c.company) << c.program;
    EXPECT_EQ(info.summary, "very long summary of " + c.package) << c.program;
    EXPECT_EQ(info.internalName, c.package) << c.program;
  }
}

// An upgrade during a run replaces the file and the package's record: both are read again.
TEST_F(FileInfoTree, ChangedFileIsReadAgain) {
  LinuxFileInfoSource source(options());
  const std::string tool = file("bin/tm-tool");
  EXPECT_EQ(source.readVersionInfo(tool, "").fileVersion, "1.2-3");
  EXPECT_EQ(source.readVersionInfo(file("lib/libx.so.1"), "").fileVersion, "7");

  std::string status = readText(file("dpkg/status"));
  status.replace(status.find("Version: 1.2-3"), 14, "Version: 2.0-1");
  dir_.write("dpkg/status", status);
  EXPECT_EQ(source.readVersionInfo(tool, "").fileVersion, "1.2-3");  // the file is as it was

  dir_.write("bin/tm-tool", "#!/bin/sh\n# version 2\n");
  EXPECT_EQ(source.readVersionInfo(tool, "").fileVersion, "2.0-1");
  EXPECT_EQ(source.readVersionInfo(tool, "Version").extraValue, "2.0-1");
  // A changed modification time alone is a change too.
  status.replace(status.find("Version: 2.0-1"), 14, "Version: 2.0-2");
  dir_.write("dpkg/status", status);
  const auto later = fs::last_write_time(tool) + std::chrono::seconds(5);
  fs::last_write_time(tool, later);
  EXPECT_EQ(source.readVersionInfo(tool, "").fileVersion, "2.0-2");
}

TEST_F(FileInfoTree, IconCatalogue) {
  LinuxFileInfoSource source(options());
  const std::int64_t tool = source.iconIndexByPath(file("bin/tm-tool"));
  EXPECT_EQ(tool, 1);  // the first answer; 0 is reserved
  EXPECT_EQ(source.iconName(tool), "tm-tool-icon");

  const std::int64_t shell = source.iconIndexByExtension(".sh");
  EXPECT_EQ(source.iconName(shell), "application-x-shellscript");
  EXPECT_EQ(source.iconIndexByPath(file("script.sh")), shell);  // by extension, same name
  const std::int64_t executable = source.iconIndexByExtension("");
  EXPECT_EQ(source.iconName(executable), "application-x-executable");
  EXPECT_EQ(source.iconIndexByPath(file("bin/unowned")), executable);
  EXPECT_EQ(source.iconName(source.iconIndexByExtension(".zzq-unknown")),
            "application-octet-stream");
  EXPECT_EQ(source.iconIndexByPath(file("bin/tm-tool")), tool);
  EXPECT_EQ(std::set<std::int64_t>({tool, shell, executable}).size(), 3u);

  EXPECT_EQ(source.iconIndexByPath(file("bin/vanished")), -1);
  EXPECT_EQ(source.iconIndexByPath("tm-tool"), -1);
  for (const std::int64_t index : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1000}}) {
    EXPECT_EQ(source.iconName(index), "") << index;
  }

  EXPECT_NE(source.typeName(".sh"), "");
  EXPECT_NE(source.typeName(""), "");
  EXPECT_EQ(source.typeName(".zzq-unknown"), "");
}

TEST_F(FileInfoTree, ConcurrentLookupsAgree) {
  LinuxFileInfoSource source(options());  // fresh: the threads race to build the indexes
  const std::vector<std::string> paths = {file("bin/tm-tool"), file("script.sh"),
                                          file("bin/unowned"), file("lib/libx.so.1")};
  const std::vector<std::string> extensions = {".sh", "", ".png", ".txt"};
  struct Seen {
    std::map<std::string, std::int64_t> indexOfIcon;
    std::map<std::string, FileVersionInfo> records;
    bool consistent = true;
  };
  std::vector<Seen> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < paths.size(); ++k) {
        // Each thread starts elsewhere, so the catalogue grows in different orders.
        const std::string& path = paths[(k + t) % paths.size()];
        const std::string& extension = extensions[(k + t) % extensions.size()];
        seen[t].records[path] = source.readVersionInfo(path, "");
        for (const std::int64_t index :
             {source.iconIndexByPath(path), source.iconIndexByExtension(extension)}) {
          const auto [it, added] = seen[t].indexOfIcon.emplace(source.iconName(index), index);
          seen[t].consistent = seen[t].consistent && index > 0 && it->second == index;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.consistent);
    EXPECT_EQ(s.indexOfIcon, seen[0].indexOfIcon);
    EXPECT_EQ(s.records, seen[0].records);
  }
  EXPECT_EQ(seen[0].records[file("bin/tm-tool")].productName, "Tool Deluxe");
}

// This machine's own package database.
TEST(FileInfoRealMachine, Bash) {
  const std::string bash = fs::exists("/usr/bin/bash") ? "/usr/bin/bash" : "/bin/bash";
  if (!fs::exists("/var/lib/dpkg/status") || !fs::exists(bash)) {
    GTEST_SKIP() << "no dpkg database or no bash here";
  }
  LinuxFileInfoSource source;
  const FileVersionInfo info = source.readVersionInfo(bash, "");
  EXPECT_NE(info.companyName, "");
  EXPECT_EQ(info.companyName.find('<'), std::string::npos) << info.companyName;
  EXPECT_EQ(info.fileDescription, "");  // no desktop entry launches bash
  EXPECT_EQ(info.summary, "GNU Bourne Again SHell");
  EXPECT_EQ(info.companyName, "Free Software Foundation, Inc.");
  EXPECT_NE(info.fileVersion, "");
  EXPECT_EQ(info.productVersion, info.fileVersion);
  EXPECT_EQ(info.internalName, "bash");
  EXPECT_EQ(info.originalFileName, "bash");
  EXPECT_GT(source.iconIndexByPath(bash), 0);
}

TEST(FileInfoRealMachine, InitProcess) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/1/exe", error);
  if (error) GTEST_SKIP() << "cannot read /proc/1/exe: " << error.message();
  const DpkgDatabase packages;
  const DpkgPackage* owner = packages.packageOwning(exe.string());
  if (owner == nullptr) GTEST_SKIP() << exe << " belongs to no installed package";
  LinuxFileInfoSource source;
  const FileVersionInfo info = source.readVersionInfo(exe.string(), "");
  EXPECT_EQ(info.internalName, owner->name);
  EXPECT_NE(info.fileVersion, "");
}

}  // namespace
