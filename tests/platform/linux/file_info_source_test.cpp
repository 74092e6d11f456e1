// SPDX-License-Identifier: MIT
#include "platform/linux/linux_file_info_source.h"

#include <gtest/gtest.h>

#include <filesystem>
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
  *out << "{Company \"" << info.CompanyName << "\", Description \"" << info.FileDescription
       << "\", FileVersion \"" << info.FileVersion << "\", Internal \"" << info.InternalName
       << "\", Copyright \"" << info.LegalCopyright << "\", Trademarks \"" << info.LegalTrademarks
       << "\", Original \"" << info.OriginalFileName << "\", Product \"" << info.ProductName
       << "\", ProductVersion \"" << info.ProductVersion << "\", Comments \"" << info.Comments
       << "\", Extra \"" << info.ExtraValue << "\"}";
}

}  // namespace platform

namespace {

namespace fs = std::filesystem;
using platform::FileVersionInfo;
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
               "[Desktop Entry]\nName=Tool Deluxe\nIcon=tm-tool-icon\nExec=tm-tool %U\n");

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
  tool.CompanyName = "Jane Doe";
  tool.FileDescription = "A tool for tests";
  tool.FileVersion = "1.2-3";
  tool.InternalName = "tm-tool";
  tool.LegalCopyright = "Copyright \xC2\xA9 2001 Jos\xC3\xA9 Doe";
  tool.OriginalFileName = "tm-tool";
  tool.ProductName = "Tool Deluxe";
  tool.ProductVersion = "1.2-3";
  tool.Comments = "https://example.org/tool";
  EXPECT_EQ(source.readVersionInfo(file("bin/tm-tool"), ""), tool);
  tool.ExtraValue = "amd64";
  EXPECT_EQ(source.readVersionInfo(file("bin/tm-tool"), "Architecture"), tool);
  tool.ExtraValue = "";
  EXPECT_EQ(source.readVersionInfo(file("bin/tm-tool"), "No-Such-Field"), tool);

  FileVersionInfo lib;
  lib.FileVersion = lib.ProductVersion = "7";
  lib.InternalName = lib.ProductName = "tm-lib";  // no desktop entry launches it
  lib.OriginalFileName = "libx.so.1";
  EXPECT_EQ(source.readVersionInfo(file("lib/libx.so.1"), ""), lib);

  // Nothing for: a PE image without a version resource (its package does not describe it), a
  // listed file that is gone, a file of no package, a folder, a bare name.
  for (const std::string& path : {file("bin/setup.exe"), file("bin/vanished"), file("bin/unowned"),
                                  file("bin"), std::string("tm-tool"), std::string()}) {
    EXPECT_EQ(source.readVersionInfo(path, ""), FileVersionInfo{}) << path;
  }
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
  EXPECT_EQ(seen[0].records[file("bin/tm-tool")].ProductName, "Tool Deluxe");
}

// This machine's own package database.
TEST(FileInfoRealMachine, Bash) {
  const std::string bash = fs::exists("/usr/bin/bash") ? "/usr/bin/bash" : "/bin/bash";
  if (!fs::exists("/var/lib/dpkg/status") || !fs::exists(bash)) {
    GTEST_SKIP() << "no dpkg database or no bash here";
  }
  LinuxFileInfoSource source;
  const FileVersionInfo info = source.readVersionInfo(bash, "");
  EXPECT_NE(info.CompanyName, "");
  EXPECT_EQ(info.CompanyName.find('<'), std::string::npos) << info.CompanyName;
  EXPECT_EQ(info.FileDescription, "GNU Bourne Again SHell");
  EXPECT_NE(info.FileVersion, "");
  EXPECT_EQ(info.ProductVersion, info.FileVersion);
  EXPECT_EQ(info.InternalName, "bash");
  EXPECT_EQ(info.OriginalFileName, "bash");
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
  EXPECT_EQ(info.InternalName, owner->name);
  EXPECT_NE(info.FileVersion, "");
}

}  // namespace
