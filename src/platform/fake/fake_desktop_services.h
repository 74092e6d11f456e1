// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/registry.h"
#include "tarnwick/tarnwick.h"

namespace platform::fake {

/// Where the fake desktop keeps the system's task manager, as Windows keeps it: the string value
/// `kSystemMonitorValue` of this key of the machine's hive names the program, in double quotes.
inline constexpr const char* kSystemMonitorKey =
    "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";
inline constexpr const char* kSystemMonitorValue = "Debugger";

/// A desktop that asks nothing of the machine: it notes every request in `calls()` and answers
/// with the results the test scripted (success unless told otherwise). Callbacks run at once,
/// before the request returns.
///
/// The system's task manager is kept, as a system that reads it from the settings store keeps
/// it (`kSystemMonitorKey`), in the store given to `keepSystemMonitorIn`: a stored program names
/// the tool when it is the tool's path, once one pair of enclosing double quotes is removed,
/// ignoring the case of the letters A to Z. Without a store the tool cannot become it and the
/// refusal is `ChosenInKeyboardSettings`, as on a Linux desktop.
///
/// Thread: one thread, the test's.
class FakeDesktopServices final : public Desktop {
 public:
  /// The requests so far, one line each: "prepareSession", "restart", "shutDown",
  /// "open ADDRESS", "properties PATH", "start PROGRAM|ARG|...|@FOLDER", "about FOLDER|TITLE".
  const std::vector<std::string>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  /// The owner that the last about window was asked to be shown over.
  void* aboutOwner() const { return aboutOwner_; }

  void setSessionResult(DesktopResult result) { sessionResult_ = std::move(result); }
  void setOpenResult(DesktopResult result) { openResult_ = std::move(result); }
  void setPropertiesResult(DesktopResult result) { propertiesResult_ = std::move(result); }
  void setStartResult(DesktopResult result) { startResult_ = std::move(result); }
  void setAboutResult(AboutResult result) { aboutResult_ = std::move(result); }
  void keepSystemMonitorIn(Registry& store) { monitorStore_ = &store; }
  /// What `messageFont` answers; none at first, as on Linux.
  void setMessageFont(std::optional<SystemFont> font) { messageFont_ = std::move(font); }
  std::optional<SystemFont> messageFont() override { return messageFont_; }

  void prepareSession() override;
  void restart(DesktopCallback done) override;
  void shutDown(DesktopCallback done) override;
  DesktopResult open(const std::string& address) override;
  void showProperties(const std::string& path, DesktopCallback done) override;
  DesktopResult startProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingFolder) override;
  SystemMonitorSupport canBecomeSystemMonitor() override;
  bool isSystemMonitor(const std::string& executable) override;
  DesktopResult becomeSystemMonitor(const std::string& executable, bool become) override;
  std::string aboutLibraryFileName() const override { return TARNWICK_LIBRARY_FILE; }
  AboutResult showAbout(const std::string& toolFolder, void* owner,
                        const std::string& title) override;

 private:
  std::optional<SystemFont> messageFont_;
  std::vector<std::string> calls_;
  DesktopResult sessionResult_;
  DesktopResult openResult_;
  DesktopResult propertiesResult_;
  DesktopResult startResult_;
  AboutResult aboutResult_;
  Registry* monitorStore_ = nullptr;
  void* aboutOwner_ = nullptr;
};

}  // namespace platform::fake
