// SPDX-License-Identifier: MIT
#include "platform/windows/windows_folders.h"

#include <windows.h>
// After windows.h, which the shell headers need.
#include <shlobj.h>

#include "platform/windows/wide_text.h"

namespace platform::windows {

namespace {

// Wide text from a call that reports the length it needs when the buffer is too small.
template <typename Call>
std::wstring grownText(Call call) {
  // Say the buffer has 260 characters and the text needs 300 with its zero: the call returns 300,
  // the buffer grows to 301, and the second call returns 299, to which the text is cut. The loop
  // repeats because the value may grow between two calls; after eight tries the result is empty,
  // as it is when the call returns 0.
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD got = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    if (got < buffer.size()) {
      buffer.resize(got);
      return buffer;
    }
    buffer.resize(static_cast<std::size_t>(got) + 1);
  }
  return {};
}

// "C:\Temp\" becomes "C:\Temp", while "C:\" and a lone "\" stay: without its delimiter "C:" would
// mean the current folder of that drive.
std::string trimmed(std::string path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) {
    if (path.size() == 3 && path[1] == ':') break;  // "C:\" stays a root
    path.pop_back();
  }
  return path;
}

// KF_FLAG_DONT_VERIFY yields the path even when the folder does not exist. The shell allocates the
// text, and it has to be freed whether or not the call succeeded; CoTaskMemFree accepts null.
std::string shellFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::string text = SUCCEEDED(result) && path != nullptr ? toUtf8(path) : std::string();
  CoTaskMemFree(path);
  return text.empty() ? text : WindowsFolders::longForm(text);
}

// "a;;b" gives "a", "" and "b", and "a;" gives "a" and "". Only an empty text gives no entries at
// all. Quotes have no special meaning here.
std::vector<std::string> splitAtSemicolons(const std::string& text) {
  std::vector<std::string> entries;
  if (text.empty()) return entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(';', start);
    if (end == std::string::npos) {
      entries.push_back(text.substr(start));
      return entries;
    }
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);

}  // namespace

std::string WindowsFolders::longForm(const std::string& path) {
  const std::wstring wide = toWide(path);
  // The system resolves the long form by looking at the disk, so the path must exist; on failure
  // the caller's own spelling is kept.
  const std::wstring full = grownText(
      [&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(wide.c_str(), buffer, size); });
  return trimmed(full.empty() ? path : toUtf8(full));
}

std::string WindowsFolders::environmentVariable(std::string_view name) {
  const std::wstring wide = toWide(name);
  // An unset variable and one set to an empty text both come back as an empty string.
  return toUtf8(grownText([&](wchar_t* buffer, DWORD size) {
    return GetEnvironmentVariableW(wide.c_str(), buffer, size);
  }));
}

std::string WindowsFolders::executablePath() {
  // grownText does not fit here: GetModuleFileNameW never reports the length it needs, so the
  // buffer is doubled blindly. The eighth try has 260 * 128 = 33280 characters, more than the
  // longest path Windows allows.
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    // A path cut to the buffer fills it exactly; only a shorter one is whole.
    if (got < buffer.size()) return toUtf8(std::wstring_view(buffer.data(), got));
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

std::string WindowsFolders::knownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::AppData:
      return shellFolder(FOLDERID_RoamingAppData);
    case KnownFolder::ProgramFiles:
      return shellFolder(FOLDERID_ProgramFiles);
    case KnownFolder::CommonFiles:
      return shellFolder(FOLDERID_ProgramFilesCommon);
    case KnownFolder::OperatingSystem:
      return shellFolder(FOLDERID_Windows);
    case KnownFolder::SystemPrograms:
      return shellFolder(FOLDERID_System);
    case KnownFolder::Temp: {
      // GetTempPathW takes the size before the buffer, so the lambda swaps them. Its result ends
      // with "\", which longForm removes.
      const std::wstring temp =
          grownText([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
      return temp.empty() ? std::string() : longForm(toUtf8(temp));
    }
    case KnownFolder::AllUsers:
      return shellFolder(FOLDERID_ProgramData);
    case KnownFolder::UserProfile:
      return shellFolder(FOLDERID_Profile);
    case KnownFolder::PrivateRuntime:
      return {};
  }
  return {};
}

std::optional<ShellFolders> WindowsFolders::shellFolders(Hive hive) {
  const bool machine = hive == Hive::LocalMachine;
  ShellFolders folders{shellFolder(machine ? FOLDERID_CommonStartup : FOLDERID_Startup),
                       shellFolder(machine ? FOLDERID_CommonStartMenu : FOLDERID_StartMenu),
                       shellFolder(machine ? FOLDERID_CommonPrograms : FOLDERID_Programs)};
  // One folder found is enough for an answer; the others may then be empty.
  if (folders.startup.empty() && folders.startMenu.empty() && folders.programs.empty()) {
    return std::nullopt;
  }
  return folders;
}

std::vector<std::string> WindowsFolders::searchPath() {
  std::vector<std::string> folders = splitAtSemicolons(environmentVariable("PATH"));
  // The system looks in its own folders whatever PATH says.
  folders.push_back(knownFolder(KnownFolder::OperatingSystem) + "\\");
  // knownFolder trims the final delimiter, so it is put back here.
  folders.push_back(knownFolder(KnownFolder::SystemPrograms) + "\\");
  folders.push_back(knownFolder(KnownFolder::ProgramFiles) + "\\Internet Explorer");
  return folders;
}

OsVersion WindowsFolders::osVersion() {
  OsVersion version;
  version.numbering = VersionNumbering::WindowsNT;
  OSVERSIONINFOW info{};
  // The size must be set before the call; the system uses it to tell which structure it was given.
  info.dwOSVersionInfoSize = sizeof info;
  // ntdll.dll is loaded in every process, so its handle is looked up without taking a reference,
  // and there is nothing to release.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto call = ntdll == nullptr ? nullptr
                                     : reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(
                                           GetProcAddress(ntdll, "RtlGetVersion")));
  // On failure the caller still learns the numbering, with the version numbers left at their
  // defaults.
  if (call == nullptr || call(&info) != 0) return version;
  version.major = static_cast<int>(info.dwMajorVersion);
  version.minor = static_cast<int>(info.dwMinorVersion);
  version.release = std::to_string(info.dwMajorVersion) + "." +
                    std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
  return version;
}

PathSyntax WindowsFolders::pathSyntax() { return PathSyntax{"\\/", '\\', true}; }

SessionMenuName WindowsFolders::sessionMenuName() { return SessionMenuName::ExitWindows; }

}  // namespace platform::windows
