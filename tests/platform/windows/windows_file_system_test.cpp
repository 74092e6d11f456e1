// SPDX-License-Identifier: MIT
#include "platform/windows/windows_file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace {

using platform::windows::toWide;
using platform::windows::WindowsFileSystem;

// A folder of its own in the user's temporary folder, removed with what the test put there.
class TempFolder {
 public:
  TempFolder() {
    wchar_t temp[MAX_PATH];
    const DWORD got = GetTempPathW(MAX_PATH, temp);
    path_ = platform::windows::toUtf8(std::wstring_view(temp, got)) + "quorvia-fs-" +
            std::to_string(GetCurrentProcessId());
    CreateDirectoryW(toWide(path_).c_str(), nullptr);
  }
  ~TempFolder() {
    for (const std::string& file : files_) DeleteFileW(toWide(file).c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      RemoveDirectoryW(toWide(*it).c_str());
    }
    RemoveDirectoryW(toWide(path_).c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string file(const std::string& name) const { return path_ + "\\" + name; }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = file(name);
    const HANDLE handle = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (handle != INVALID_HANDLE_VALUE) {
      WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
      CloseHandle(handle);
    }
    files_.push_back(path);
    return path;
  }
  std::string folder(const std::string& name) {
    const std::string path = file(name);
    CreateDirectoryW(toWide(path).c_str(), nullptr);
    folders_.push_back(path);
    return path;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
  std::vector<std::string> folders_;
};

// The files directly in a folder by their UTF-8 names, without its folders.
TEST(WindowsFileSystem, FileNamesOfAFolder) {
  TempFolder dir;
  dir.folder("languages");
  dir.write("languages\\german.lng", "x");
  dir.write("languages\\K\xc3\xb6ln.lng", "x");
  dir.folder("languages\\sub");
  WindowsFileSystem files;
  for (const std::string& path :
       {dir.file("languages"), dir.file("languages") + "\\", dir.file("languages") + "/"}) {
    std::vector<std::string> names = files.fileNames(path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"K\xc3\xb6ln.lng", "german.lng"})) << path;
  }
  EXPECT_TRUE(files.fileNames(dir.file("nothing")).empty());
  EXPECT_TRUE(files.fileNames("").empty());
}

TEST(WindowsFileSystem, FilesAndFoldersByTheirUtf8Names) {
  TempFolder dir;
  const std::string file = dir.write("K\xc3\xb6ln.txt", "x");
  const std::string folder = dir.folder("sub");
  const struct {
    std::string path;
    bool file, folder;
  } cases[] = {
      {file, true, false},
      {dir.file("k\xc3\xb6ln.TXT"), true, false},  // names compare without case
      {folder, false, true},
      {folder + "\\", false, true},
      {dir.file("nothing"), false, false},
      {"", false, false},
  };
  WindowsFileSystem files;
  for (const auto& c : cases) {
    EXPECT_EQ(files.fileExists(c.path), c.file) << c.path;
    EXPECT_EQ(files.directoryExists(c.path), c.folder) << c.path;
  }
}

TEST(WindowsFileSystem, ReadFileIsBoundedAndReadsDiskFilesOnly) {
  TempFolder dir;
  const std::string content("line one\r\nbinary \0 byte\n", 25);
  const std::string data = dir.write("data.bin", content);
  const std::string big = dir.write("big.bin", std::string(4097, 'x'));
  const std::string folder = dir.folder("sub");
  WindowsFileSystem files;
  EXPECT_EQ(files.readFile(data, content.size()), content);
  EXPECT_EQ(files.readFile(big, 4097), std::string(4097, 'x'));
  const struct {
    std::string path, reason;
  } failures[] = {
      {dir.file("missing.lng"), "Cannot open"},
      {folder, "is a folder"},
      {"NUL", "not a regular file"},  // a device that never ends
      {big, "larger than 4096 bytes"},
  };
  for (const auto& c : failures) {
    try {
      files.readFile(c.path, 4096);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const platform::FileError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("\"" + c.path + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

TEST(WindowsFileSystem, IniValuesTellAnEmptyValueFromAMissingKey) {
  TempFolder dir;
  const std::string ini = dir.write("settings.ini",
                                    "[Portable]\r\nType = 1\r\nDataPath=D:\\q\r\nEmpty=\r\n"
                                    "[Other]\r\nType=2\r\n");
  const struct {
    std::string file, section, key;
    std::optional<std::string> expected;
  } cases[] = {
      {ini, "Portable", "Type", "1"},
      {ini, "PORTABLE", "datapath", "D:\\q"},
      {ini, "other", "TYPE", "2"},
      {ini, "Portable", "Empty", ""},
      {ini, "Portable", "Missing", std::nullopt},
      {ini, "Nowhere", "Type", std::nullopt},
      {dir.file("missing.ini"), "Portable", "Type", std::nullopt},
  };
  WindowsFileSystem files;
  for (const auto& c : cases) {
    EXPECT_EQ(files.readIniValue(c.file, c.section, c.key), c.expected)
        << c.file << " [" << c.section << "] " << c.key;
  }
}

// Only a fixed drive is looked at; elsewhere a look could block or wake a drive.
TEST(WindowsFileSystem, ExecutablePresentLooksOnFixedDrivesOnly) {
  TempFolder dir;
  const std::string tool = dir.write("tool.exe", "MZ");
  WindowsFileSystem files;
  ASSERT_EQ(GetDriveTypeW(toWide(tool.substr(0, 3)).c_str()), static_cast<UINT>(DRIVE_FIXED))
      << tool;
  const struct {
    std::string path;
    bool present;
  } cases[] = {
      {tool, true},
      {dir.file("gone.exe"), false},
      {dir.file(""), true},                   // the folder itself
      {"\\\\server\\share\\tool.exe", true},  // a network path
      {"tool.exe", true},                     // no drive at all
  };
  for (const auto& c : cases) EXPECT_EQ(files.executablePresent(c.path), c.present) << c.path;
  EXPECT_EQ(files.executableExtension(), ".exe");
}

}  // namespace
