// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/registry.h"

namespace platform::windows {

/// The Windows desktop session.
///
/// - Restart and shut-down enable the shut-down privilege in the tool's own token, call
///   ExitWindowsEx (EWX_REBOOT or EWX_POWEROFF, reason 0) and disable the privilege again. A
///   token without the privilege, or a refusal of the system, is a failure with the system's
///   reason; the callback runs before the call returns.
/// - Open and properties go through ShellExecuteExW (the verb "open", or "properties" with the
///   shell's item list), without the shell's own error boxes: the reason is returned instead.
///   A "file:" URL is turned into its path first; other addresses are handed over as they are.
/// - Programs start by CreateProcessW, without a shell: the arguments are quoted as the C runtime
///   splits them, no handles are inherited, a console program gets a console of its own.
/// - The system's task manager is the image file execution options' "Debugger" of taskmgr.exe,
///   kept in the machine's hive of the settings store given to the constructor.
/// - The about library is `tarnwick.dll` from the tool's folder, by LoadLibraryW.
///
/// Thread: the user-interface thread, as the contract says.
class WindowsDesktop final : public Desktop {
 public:
  /// How the system is asked to end the session (ExitWindowsEx); tests give a stand-in that
  /// records the request, since the real call cannot be taken back.
  using ExitWindows = std::function<BOOL(UINT flags, DWORD reason)>;

  explicit WindowsDesktop(Registry& settings);
  WindowsDesktop(Registry& settings, ExitWindows exitWindows);

  void prepareSession() override;
  void restart(DesktopCallback done) override;
  void shutDown(DesktopCallback done) override;
  DesktopResult open(const std::string& address) override;
  /// `SystemParametersInfo(SPI_GETNONCLIENTMETRICS)`'s message font, its height turned into
  /// points at the system's resolution.
  std::optional<SystemFont> messageFont() override;
  void showProperties(const std::string& path, DesktopCallback done) override;
  DesktopResult startProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingFolder) override;
  SystemMonitorSupport canBecomeSystemMonitor() override;
  bool isSystemMonitor(const std::string& executable) override;
  DesktopResult becomeSystemMonitor(const std::string& executable, bool become) override;
  std::string aboutLibraryFileName() const override;
  AboutResult showAbout(const std::string& toolFolder, void* owner,
                        const std::string& title) override;

  /// The command line that CreateProcessW gets: `program` and `arguments`, each quoted where
  /// the C runtime (CommandLineToArgvW) would otherwise split or change it.
  static std::wstring commandLine(const std::string& program,
                                  const std::vector<std::string>& arguments);

 private:
  DesktopResult endSession(UINT flags);

  Registry& settings_;
  ExitWindows exitWindows_;
};

}  // namespace platform::windows
