// SPDX-License-Identifier: MIT
#include "platform/posix/posix_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace {

using platform::posix::PosixFileSystem;

// Each row looks up one section and key in one of the files written first. Section and key names
// match whatever their case, and a value that can't be had comes back as nullopt, not as an error.
TEST(PosixFileSystem, ReadIniValue) {
  testsupport::TempDir dir;
  // "Type" stands in two sections with different values, so a lookup that ignored the section
  // would give 1 where the third row expects 2. The spaces around the first "=" must not end up in
  // the value.
  dir.write("settings.ini",
            "; the suite's portable settings\n"
            "[Portable]\n"
            "Type = 1\n"
            "DataPath=/media/usb/q\n"
            "dup=first\n"
            "dup=second\n"
            "[Other]\n"
            "Type=2\n");
  // The bad line comes after Type, so a reader that returned at the first match would wrongly give
  // "1".
  dir.write("broken.ini", "[Portable]\nType=1\nthis line has no equals sign\nDataPath=/x\n");
  dir.write("unclosed.ini", "[Portable\nType=1\n");
  // Writing a file below it makes folder.ini a directory, a path that exists but holds no
  // settings.
  dir.write("folder.ini/inner", "");
  struct Case {
    std::string file, section, key;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"settings.ini", "Portable", "Type", "1"},
      {"settings.ini", "PORTABLE", "datapath", "/media/usb/q"},
      {"settings.ini", "other", "TYPE", "2"},
      {"settings.ini", "Portable", "dup", "first"},
      {"settings.ini", "Portable", "Missing", std::nullopt},
      {"settings.ini", "Nowhere", "Type", std::nullopt},
      {"missing.ini", "Portable", "Type", std::nullopt},
      // A syntax error anywhere makes the whole file unusable, values before it included.
      {"broken.ini", "Portable", "Type", std::nullopt},
      {"unclosed.ini", "Portable", "Type", std::nullopt},
      {"folder.ini", "Portable", "Type", std::nullopt},
  };
  PosixFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " [" + c.section + "] " + c.key);
    EXPECT_EQ(files.readIniValue(dir.file(c.file), c.section, c.key), c.expected);
  }
}

TEST(PosixFileSystem, ReadFile) {
  testsupport::TempDir dir;
  // The explicit length keeps the text after the embedded NUL, where a plain C string would end.
  // It counts the 24 characters written and the literal's own terminating NUL.
  const std::string content("line one\r\nbinary \0 byte\n", 25);
  dir.write("data.bin", content);
  dir.write("sub/inner", "");
  // One file serves both sides of the bound: 4097 bytes are read in full under a bound of 4097 and
  // refused under 4096.
  dir.write("big.bin", std::string(4097, 'x'));
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  PosixFileSystem files;
  // The bound is inclusive: a file of exactly that size is still read, with its CR, LF and NUL
  // bytes unchanged.
  EXPECT_EQ(files.readFile(dir.file("data.bin"), content.size()), content);
  EXPECT_EQ(files.readFile(dir.file("big.bin"), 4097), std::string(4097, 'x'));

  // None of these may block or read without end: a FIFO without a writer, a device that never
  // ends, a file one byte over the bound.
  struct Case {
    std::string path, reason;
  };
  const std::vector<Case> failures = {
      {dir.file("missing.lng"), "No such file or directory"},
      {dir.file("sub"), "Is a directory"},
      {dir.file("pipe"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir.file("big.bin"), "larger than 4096 bytes"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.path);
    try {
      files.readFile(c.path, 4096);
      ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
      const std::string message = error.what();
      // The message has to name the path in quotes as well as the reason.
      EXPECT_NE(message.find("\"" + c.path + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

// The language folder's files: regular files (through a link too), never folders, pipes or
// dangling links; a folder that is not there has none.
TEST(PosixFileSystem, FileNamesOfAFolder) {
  testsupport::TempDir dir;
  dir.write("languages/german.lng", "x");
  dir.write("languages/with ) and\nnewline.lng", "x");
  dir.write("languages/sub/inner.lng", "x");
  dir.write("outside.lng", "x");
  const std::string folder = dir.file("languages");
  // The pipe and the links end in .lng like the real files, so only their type can decide whether
  // they are listed.
  ASSERT_EQ(::mkfifo((folder + "/pipe.lng").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.file("outside.lng").c_str(), (folder + "/linked.lng").c_str()), 0);
  // symlink() does not check its target, so this succeeds although "gone" is never created.
  ASSERT_EQ(::symlink((folder + "/gone").c_str(), (folder + "/dangling.lng").c_str()), 0);
  PosixFileSystem files;
  // The linked file appears under the link's name, not its target's, and sub/inner.lng is absent
  // because subfolders are not searched.
  const std::vector<std::string> expected = {"german.lng", "linked.lng", "with ) and\nnewline.lng"};
  for (const std::string& path : {folder, folder + "/"}) {
    std::vector<std::string> names = files.fileNames(path);
    // The order in which a directory yields its entries is unspecified, so the names are sorted
    // before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected) << path;
  }
  EXPECT_TRUE(files.fileNames(dir.file("nothing")).empty());
  // A path that names a regular file yields an empty list, just like a missing folder.
  EXPECT_TRUE(files.fileNames(dir.file("outside.lng")).empty());
  EXPECT_TRUE(files.fileNames("").empty());
}

TEST(PosixFileSystem, FileAndDirectoryExistence) {
  testsupport::TempDir dir;
  dir.write("sub/file.txt", "x");
  struct Case {
    std::string path;
    bool file, directory;
  };
  // The two checks exclude each other: a folder is not a file, with or without a trailing slash,
  // and a missing or empty path is neither.
  const std::vector<Case> cases = {
      {dir.file("sub/file.txt"), true, false},
      {dir.file("sub"), false, true},
      {dir.file("sub/"), false, true},
      {dir.file("nothing"), false, false},
      {"", false, false},
  };
  PosixFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files.fileExists(c.path), c.file);
    EXPECT_EQ(files.directoryExists(c.path), c.directory);
  }
}

// The File section of the details is shown when the process's file is there, whatever it is.
TEST(PosixFileSystem, ExecutablePresentWhenAFileOrFolderIsThere) {
  testsupport::TempDir dir;
  dir.write("bin/tool", "x");
  const struct {
    std::string path;
    bool present;
  } cases[] = {
      {dir.file("bin/tool"), true},
      {dir.file("bin"), true},
      {dir.file("bin/gone"), false},
      {"", false},
  };
  PosixFileSystem files;
  // A folder counts as present here, whereas fileExists is false for one.
  for (const auto& c : cases) EXPECT_EQ(files.executablePresent(c.path), c.present) << c.path;
  EXPECT_EQ(files.executableExtension(), "");
}

}  // namespace

// The shells file as shells(5) writes it, and as a damaged one may look.
TEST(PosixFileSystem, ParseShellsFile) {
  using platform::posix::parseShellsFile;
  EXPECT_EQ(parseShellsFile("# /etc/shells: valid login shells\n/bin/sh\n/usr/bin/bash\n"),
            (std::vector<std::string>{"/bin/sh", "/usr/bin/bash"}));
  // Indentation, the trailing comment and the CR are stripped from the first line; the blank line,
  // the repeated /bin/sh, the relative path and the commented-out shell are dropped. What remains
  // keeps the file's order.
  EXPECT_EQ(parseShellsFile("  /bin/zsh  # z\r\n\n\t/bin/sh\n/bin/sh\nrelative/sh\n#/bin/csh"),
            (std::vector<std::string>{"/bin/zsh", "/bin/sh"}));
  // A last line without a newline still counts.
  EXPECT_EQ(parseShellsFile("/usr/bin/fish"), std::vector<std::string>{"/usr/bin/fish"});
  EXPECT_TRUE(parseShellsFile("").empty());
  EXPECT_TRUE(parseShellsFile("\n\n# nothing\n").empty());
  // The NUL neither ends the parse nor splits the line: the nine bytes give one entry.
  const std::string binary("/bin/\0sh\n", 9);
  EXPECT_EQ(parseShellsFile(binary).size(), 1u);
}
