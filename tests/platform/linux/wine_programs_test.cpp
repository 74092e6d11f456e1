// SPDX-License-Identifier: MIT
// The Windows programs that wine runs are described by their PE files, found through the
// process's Wine prefix, and never outside the prefix's drive folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/linux/linux_file_info_source.h"
#include "platform/posix/pe_image_builder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::linuxos::LinuxFileInfoSource;
using testsupport::TempDir;

std::string peWithCompany(std::u16string_view company) {
  using namespace pebuilder;  // NOLINT(google-build-using-namespace)
  // The string table's key 040904B0 is the language 0x0409 and the code page 0x04B0 written in
  // hex, the same pair that varInfo lists. The two must stay in step, or a reader that looks up
  // the table through the translation list would miss the company.
  const Node resource = root({stringInfo({table(u"040904B0", {str(u"CompanyName", company)})}),
                              varInfo({{0x0409, 0x04B0}})});
  return buildPe(bytes(resource)).bytes;
}

std::string environText(const std::map<std::string, std::string>& variables) {
  std::string text;
  // Each variable ends in a NUL, as in /proc/PID/environ: HOME=/nonexistent is followed by a zero
  // byte, not a newline.
  for (const auto& [name, value] : variables) text += name + "=" + value + '\0';
  return text;
}

struct WineCase {
  const char* name;
  bool prefixVariable;   // WINEPREFIX names the test's prefix
  const char* variable;  // else this value of WINEPREFIX, when not null
  const char* home;      // the user's home, below the temp folder ("" for none)
  bool otherNamespace;   // the process is in a mount namespace of its own
  const char* windowsPath;
  const char* company;  // what the record's CompanyName must be
};

// An empty company means that no record may be found. The escapes aim at a file that exists:
// C:\Program Files\..\..\secret.exe, joined naively to drive_c, gives pfx/secret.exe, whose
// company is "Outside", so a leak shows as that name instead of an empty one. The spellings in
// other case must reach the one file on disk, Tool/TOOL.EXE.
const WineCase kCases[] = {
    {"other case", true, nullptr, "", false, "C:\\program files\\tool\\tool.exe", "Prefix Tools"},
    {"exact case", true, nullptr, "", false, "C:\\Program Files\\Tool\\TOOL.EXE", "Prefix Tools"},
    {"forward slashes, lower drive", true, nullptr, "", false, "c:/PROGRAM FILES//tool/Tool.exe",
     "Prefix Tools"},
    {"dot dot inside the drive", true, nullptr, "", false,
     "C:\\Program Files\\Tool\\..\\TOOL\\.\\tool.exe", "Prefix Tools"},
    {"dot dot leaving the drive", true, nullptr, "", false, "C:\\Program Files\\..\\..\\secret.exe",
     ""},
    {"dot dot from the drive's top", true, nullptr, "", false, "C:\\..\\secret.exe", ""},
    {"link leading out of the drive", true, nullptr, "", false, "C:\\outside.exe", ""},
    {"missing file", true, nullptr, "", false, "C:\\Program Files\\Tool\\other.exe", ""},
    {"drive the prefix lacks", true, nullptr, "", false, "D:\\Program Files\\Tool\\tool.exe", ""},
    {"relative path after the drive", true, nullptr, "", false, "C:Program Files\\Tool\\tool.exe",
     ""},
    {"relative WINEPREFIX", false, "pfx", "", false, "C:\\Program Files\\Tool\\tool.exe", ""},
    {"no WINEPREFIX, no home", false, nullptr, "", false, "C:\\Program Files\\Tool\\tool.exe", ""},
    {"no WINEPREFIX, home without a prefix", false, nullptr, "bare-home", false,
     "C:\\Program Files\\Tool\\tool.exe", ""},
    {"no WINEPREFIX, the home's prefix", false, nullptr, "home", false,
     "C:\\program files\\tool\\tool.exe", "Home Tools"},
    {"another mount namespace", true, nullptr, "home", true, "C:\\Program Files\\Tool\\tool.exe",
     ""},
};

TEST(WinePrograms, WindowsPathsNameFilesOfTheProcesssPrefixDrive) {
  TempDir dir;
  // Stands for the mount namespace of the reading process. A case in the same namespace links its
  // own ns/mnt to this file, so both paths lead to one file.
  dir.write("proc/self/ns/mnt", "tool's namespace");
  dir.write("pfx/drive_c/Program Files/Tool/TOOL.EXE", peWithCompany(u"Prefix Tools"));
  dir.write("pfx/secret.exe", peWithCompany(u"Outside"));
  fs::create_directories(dir.file("pfx/dosdevices"));
  // Wine keeps its drive letters as links in dosdevices. With c: alone present, a path on D: has
  // nothing to resolve to, even though the same folders exist under C:.
  fs::create_directory_symlink("../drive_c", dir.file("pfx/dosdevices/c:"));
  fs::create_symlink("../secret.exe", dir.file("pfx/drive_c/outside.exe"));
  dir.write("home/.wine/drive_c/Program Files/Tool/tool.exe", peWithCompany(u"Home Tools"));
  fs::create_directories(dir.file("home/.wine/dosdevices"));
  fs::create_directory_symlink("../drive_c", dir.file("home/.wine/dosdevices/c:"));
  fs::create_directories(dir.file("bare-home"));
  // The secret file is there to be found by a mapping that lets ".." or links out.
  ASSERT_TRUE(fs::exists(dir.file("pfx/drive_c/../secret.exe")));

  std::uint32_t id = 100;
  for (const WineCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ++id;
    const std::string folder = "proc/" + std::to_string(id);
    if (c.otherNamespace) {
      // A separate file with other contents makes this a different namespace. The prefix and the
      // program are the ones that give "Prefix Tools" elsewhere, so the empty result expected here
      // comes from the namespace.
      dir.write(folder + "/ns/mnt", "namespace " + std::to_string(id));
      fs::create_directory_symlink(dir.path(), dir.file(folder + "/root"));
    } else {
      fs::create_directories(dir.file(folder + "/ns"));
      fs::create_symlink(dir.file("proc/self/ns/mnt"), dir.file(folder + "/ns/mnt"));
    }
    // The process's own HOME points nowhere, so "Home Tools" can come only from the homeOf
    // callback below, not from the environment.
    std::map<std::string, std::string> variables{{"HOME", "/nonexistent"}};
    if (c.prefixVariable) variables["WINEPREFIX"] = dir.file("pfx") + "/";
    if (c.variable != nullptr) variables["WINEPREFIX"] = c.variable;
    dir.write(folder + "/environ", environText(variables));

    LinuxFileInfoSource::Options options;
    options.dpkgRoot = dir.file("dpkg");
    options.docRoot = dir.file("doc");
    options.applicationFolders = {};
    options.procRoot = dir.file("proc");
    // An empty home has to stay empty: joined to the temp folder it would name the folder itself,
    // and the case without a home would test something else.
    const std::string home = c.home[0] == '\0' ? std::string() : dir.file(c.home);
    options.homeOf = [home](uid_t) { return home; };
    LinuxFileInfoSource source(options);
    EXPECT_EQ(source.readProcessVersionInfo(id, c.windowsPath, "").companyName, c.company);
  }
}

}  // namespace
