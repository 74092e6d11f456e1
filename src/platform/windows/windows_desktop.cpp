// SPDX-License-Identifier: MIT
#include "platform/windows/windows_desktop.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <exception>
#include <optional>
#include <utility>

#include "base/stored_program.h"
#include "base/text_utils.h"
#include "platform/windows/com_scope.h"
#include "platform/windows/wide_text.h"
#include "tarnwick/tarnwick.h"

namespace platform::windows {

namespace {

// Windows starts the "Debugger" of a program's image file execution options in the program's
// place: the task manager named there is the one that Ctrl+Shift+Esc and the taskbar start.
constexpr const char* kTaskManagerKey =
    "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";
constexpr const char* kTaskManagerValue = "Debugger";

constexpr base::StoredProgramPlace kTaskManagerPlace{kTaskManagerKey, kTaskManagerValue};

// Enables or disables the shut-down privilege in the tool's own token; the reason when that
// fails, also when the token does not hold the privilege at all.
std::optional<std::string> setShutdownPrivilege(bool enable) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return "the tool's own token cannot be opened: " + errorText(GetLastError());
  }
  std::optional<std::string> failure;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
    failure = "the shut-down privilege is unknown: " + errorText(GetLastError());
  } else if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) {
    failure = "the shut-down privilege cannot be enabled: " + errorText(GetLastError());
  } else if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
    failure = "this user may not shut the system down: " + errorText(ERROR_NOT_ALL_ASSIGNED);
  }
  CloseHandle(token);
  return failure;
}

bool startsWithFileScheme(std::string_view address) {
  constexpr std::string_view scheme = "file:";
  if (address.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if ((address[i] | 0x20) != scheme[i]) return false;
  }
  return true;
}

// Asks the shell to apply `verb` to `target`, without its own error boxes.
DesktopResult shellExecute(const wchar_t* verb, const std::wstring& target, ULONG extraMask) {
  ComScope com;
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | extraMask;
  request.lpVerb = verb;
  request.lpFile = target.c_str();
  request.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&request)) return DesktopResult::failure(errorText(GetLastError()));
  return DesktopResult::success();
}

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

WindowsDesktop::WindowsDesktop(Registry& settings)
    : WindowsDesktop(settings,
                     [](UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason); }) {}

WindowsDesktop::WindowsDesktop(Registry& settings, ExitWindows exitWindows)
    : settings_(settings), exitWindows_(std::move(exitWindows)) {}

void WindowsDesktop::prepareSession() {}

DesktopResult WindowsDesktop::endSession(UINT flags) {
  if (auto refused = setShutdownPrivilege(true)) return DesktopResult::failure(std::move(*refused));
  const BOOL asked = exitWindows_(flags, 0);
  const DWORD error = GetLastError();
  setShutdownPrivilege(false);
  if (!asked) return DesktopResult::failure(errorText(error));
  return DesktopResult::success();
}

void WindowsDesktop::restart(DesktopCallback done) { done(endSession(EWX_REBOOT)); }

void WindowsDesktop::shutDown(DesktopCallback done) { done(endSession(EWX_POWEROFF)); }

std::optional<SystemFont> WindowsDesktop::messageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return std::nullopt;
  }
  const LOGFONTW& font = metrics.lfMessageFont;
  const std::wstring face(font.lfFaceName, wcsnlen(font.lfFaceName, LF_FACESIZE));
  if (face.empty() || font.lfHeight == 0) return std::nullopt;
  // A negative height is the characters' height in pixels at the system's resolution, a positive
  // one the cell's; points are what a toolkit scales by its own resolution.
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  const double pixels = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
  return SystemFont{toUtf8(face), pixels * 72.0 / (dpi > 0 ? dpi : 96)};
}

DesktopResult WindowsDesktop::open(const std::string& address) {
  if (address.empty() || holdsNul(address)) return DesktopResult::failure("no address to open");
  std::wstring target = toWide(address);
  if (startsWithFileScheme(address)) {
    // The shell takes paths; the window hands over file addresses, percent-encoded.
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    const HRESULT converted = PathCreateFromUrlW(target.c_str(), path.data(), &length, 0);
    if (FAILED(converted)) {
      return DesktopResult::failure(
          address + " names no file: " + errorText(static_cast<unsigned long>(converted)));
    }
    path.resize(length);
    target = std::move(path);
  }
  return shellExecute(L"open", target, 0);
}

void WindowsDesktop::showProperties(const std::string& path, DesktopCallback done) {
  const std::wstring file = toWide(path);
  if (file.empty() || holdsNul(path) ||
      GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    done(DesktopResult::failure(path + ": " + errorText(ERROR_FILE_NOT_FOUND)));
    return;
  }
  done(shellExecute(L"properties", file, SEE_MASK_INVOKEIDLIST));
}

std::wstring WindowsDesktop::commandLine(const std::string& program,
                                         const std::vector<std::string>& arguments) {
  // The program's own name ends at the next quote, without escapes; a path holds no quote.
  std::wstring line = L"\"" + toWide(program) + L"\"";
  for (const std::string& argument : arguments) {
    const std::wstring text = toWide(argument);
    line += L' ';
    if (!text.empty() && text.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += text;
      continue;
    }
    // Backslashes are literal except before a quote, where each counts double.
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : text) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

DesktopResult WindowsDesktop::startProgram(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           const std::string& workingFolder) {
  if (program.empty() || holdsNul(program) || holdsNul(workingFolder)) {
    return DesktopResult::failure("no program to start");
  }
  for (const std::string& argument : arguments) {
    if (holdsNul(argument)) return DesktopResult::failure("an argument holds a NUL character");
  }
  const std::wstring file = toWide(program);
  std::wstring line = commandLine(program, arguments);
  const std::wstring folder = toWide(workingFolder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE |
                          CREATE_UNICODE_ENVIRONMENT,
                      nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
    return DesktopResult::failure(program + ": " + errorText(GetLastError()));
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return DesktopResult::success();
}

SystemMonitorSupport WindowsDesktop::canBecomeSystemMonitor() {
  return {true, SystemMonitorRefusal::None};
}

bool WindowsDesktop::isSystemMonitor(const std::string& executable) {
  return base::storedProgramNamesTool(settings_, kTaskManagerPlace, executable);
}

DesktopResult WindowsDesktop::becomeSystemMonitor(const std::string& executable, bool become) {
  return base::storeProgram(settings_, kTaskManagerPlace, executable, become);
}

std::string WindowsDesktop::aboutLibraryFileName() const { return TARNWICK_LIBRARY_FILE; }

AboutResult WindowsDesktop::showAbout(const std::string& toolFolder, void* owner,
                                      const std::string& title) {
  const std::string file = toolFolder + TARNWICK_LIBRARY_FILE;
  // The library's own dependencies come from its folder, not the current one.
  const HMODULE library =
      LoadLibraryExW(toWide(file).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    return {AboutOutcome::LibraryMissing, file + ": " + errorText(GetLastError())};
  }
  const FARPROC entry = GetProcAddress(library, kTarnwickShowWindowName);
  if (entry == nullptr) {
    const DWORD error = GetLastError();
    FreeLibrary(library);
    return {AboutOutcome::EntryMissing,
            file + ": no " + kTarnwickShowWindowName + ": " + errorText(error)};
  }
  const auto show = reinterpret_cast<TarnwickShowWindow>(reinterpret_cast<void (*)()>(entry));
  show(owner, 1, title.empty() ? nullptr : title.c_str(), 0);
  FreeLibrary(library);
  return {AboutOutcome::Shown, std::string()};
}

}  // namespace platform::windows
