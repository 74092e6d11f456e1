// SPDX-License-Identifier: MIT
#include "platform/windows/windows_file_system.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/plain_text.h"
#include "platform/windows/wide_text.h"

namespace platform::windows {

namespace {

DWORD attributesOf(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(toWide(path).c_str());
}

bool isDelimiter(char c) { return c == '\\' || c == '/'; }

// Whether looking at `path` is cheap and safe: a path on a fixed drive. Anything else (another
// kind of drive, a network path, no drive at all) could block or wake a drive.
bool onFixedDrive(const std::string& path) {
  const bool driveLetter =
      path.size() >= 3 && path[1] == ':' && isDelimiter(path[2]) &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (!driveLetter) return false;
  const std::wstring root{static_cast<wchar_t>(path[0]), L':', L'\\'};
  return GetDriveTypeW(root.c_str()) == DRIVE_FIXED;
}

bool runsUnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Text from a profile call that fills the buffer up to size - 1 (or - 2 for lists) when the
// text does not fit.
template <typename Call>
std::wstring profileText(Call call, DWORD slack) {
  std::vector<wchar_t> buffer(512);
  for (int attempt = 0; attempt < 12; ++attempt) {
    const DWORD got = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got + slack < buffer.size()) return std::wstring(buffer.data(), got);
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

}  // namespace

bool WindowsFileSystem::fileExists(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool WindowsFileSystem::directoryExists(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string WindowsFileSystem::readFile(const std::string& path, std::size_t maxBytes) {
  const auto failure = [&](const char* what, const std::string& why) {
    return FileError(std::string(what) + " file \"" + path + "\": " + why);
  };
  const DWORD attributes = attributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw failure("Cannot read", "is a folder");
  }
  const HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw failure("Cannot open", errorText(GetLastError()));
  const auto fail = [&](const std::string& why) {
    CloseHandle(file);
    return failure("Cannot read", why);
  };
  // A console, a pipe or a device could block the caller or feed it without end.
  if (GetFileType(file) != FILE_TYPE_DISK) throw fail("not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) throw fail(errorText(GetLastError()));
  if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    throw fail(tooLarge);
  }

  std::string content;
  content.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      throw fail(errorText(GetLastError()));
    }
    if (got == 0) break;
    // The file may grow while it is read: the bound holds for what is read.
    if (got > maxBytes - content.size()) throw fail(tooLarge);
    content.append(buffer, got);
  }
  CloseHandle(file);
  return content;
}

std::optional<std::string> WindowsFileSystem::readIniValue(const std::string& file,
                                                           std::string_view section,
                                                           std::string_view key) {
  if (!fileExists(file)) return std::nullopt;
  const std::wstring wideFile = toWide(file);
  const std::wstring wideSection = toWide(section);
  // The section's key names, each ended by a zero: the key is there only when it is listed, so
  // that a missing key and an empty value are told apart.
  const std::wstring keys = profileText(
      [&](wchar_t* buffer, DWORD size) {
        return GetPrivateProfileStringW(wideSection.c_str(), nullptr, L"", buffer, size,
                                        wideFile.c_str());
      },
      2);
  std::wstring found;
  for (std::size_t start = 0; start < keys.size();) {
    const std::size_t end = keys.find(L'\0', start);
    const std::wstring_view name(keys.data() + start,
                                 (end == std::wstring::npos ? keys.size() : end) - start);
    if (text::equalsNoCase(toUtf8(name), key)) {
      found = std::wstring(name);
      break;
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  if (found.empty()) return std::nullopt;
  const std::wstring value = profileText(
      [&](wchar_t* buffer, DWORD size) {
        return GetPrivateProfileStringW(wideSection.c_str(), found.c_str(), L"", buffer, size,
                                        wideFile.c_str());
      },
      1);
  return toUtf8(value);
}

bool WindowsFileSystem::executablePresent(const std::string& path) {
  if (!onFixedDrive(path)) return true;
  if (attributesOf(path) != INVALID_FILE_ATTRIBUTES) return true;
  if (!runsUnderWow64()) return false;
  void* saved = nullptr;
  if (!Wow64DisableWow64FsRedirection(&saved)) return false;
  const bool present = attributesOf(path) != INVALID_FILE_ATTRIBUTES;
  Wow64RevertWow64FsRedirection(saved);
  return present;
}

std::string WindowsFileSystem::executableExtension() { return ".exe"; }

std::vector<std::string> WindowsFileSystem::loginShells() { return {}; }

std::vector<std::string> WindowsFileSystem::fileNames(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  std::string pattern = folder;
  if (!isDelimiter(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(toWide(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    names.push_back(toUtf8(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

}  // namespace platform::windows
