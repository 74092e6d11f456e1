// SPDX-License-Identifier: MIT
// Start-up on the real backend: the environment record built from the shipped files in
// build/bin, the text catalogue loaded, settings written to a store in a temporary folder.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/global_vars.h"
#include "app/text_catalogue.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_system_facts.h"
#include "support/test_support.h"

namespace {

// The real system facts, except that the running executable is the shipped tool, so that the
// tool's folder is build/bin with its languages and data.
class ShippedToolFacts final : public platform::SystemFacts {
 public:
  std::string environmentVariable(std::string_view name) override {
    return real_.environmentVariable(name);
  }
  std::string environmentFolder(platform::EnvironmentFolder f) override {
    return real_.environmentFolder(f);
  }
  std::string systemDirectory() override { return real_.systemDirectory(); }
  std::optional<platform::ShellFolders> shellFolders(platform::Hive h) override {
    return real_.shellFolders(h);
  }
  std::string searchPathVariable() override { return real_.searchPathVariable(); }
  char searchPathSeparator() override { return real_.searchPathSeparator(); }
  platform::OsVersion osVersion() override { return real_.osVersion(); }
  platform::PathSyntax pathSyntax() override { return real_.pathSyntax(); }
  std::vector<platform::DriveRoot> logicalDrives() override { return real_.logicalDrives(); }
  std::string longPathName(const std::string& p) override { return real_.longPathName(p); }
  void switchRedirection(bool restore) override { real_.switchRedirection(restore); }
  std::string executablePath() override { return TM_BIN_DIR "/tasksmanager"; }
  bool fileExists(const std::string& p) override { return real_.fileExists(p); }
  bool directoryExists(const std::string& p) override { return real_.directoryExists(p); }
  std::string readFile(const std::string& p, std::size_t maxBytes) override {
    return real_.readFile(p, maxBytes);
  }
  std::optional<std::string> readIniValue(const std::string& f, std::string_view s,
                                          std::string_view k) override {
    return real_.readIniValue(f, s, k);
  }
  std::uint64_t currentFileTime() override { return real_.currentFileTime(); }
  std::uint64_t tickCount() override { return real_.tickCount(); }
  std::uint64_t bootTime() override { return real_.bootTime(); }
  std::optional<platform::CalendarTime> toLocalTime(std::uint64_t t) override {
    return real_.toLocalTime(t);
  }
  std::string formatShortDate(const platform::CalendarTime& t) override {
    return real_.formatShortDate(t);
  }
  std::string formatLongTime(const platform::CalendarTime& t) override {
    return real_.formatLongTime(t);
  }
  std::string decimalSeparator() override { return real_.decimalSeparator(); }
  std::string thousandsSeparator() override { return real_.thousandsSeparator(); }

 private:
  platform::linuxos::LinuxSystemFacts real_;
};

TEST(Startup, RecordAndCatalogueFromTheShippedFiles) {
  testsupport::TempDir dir;
  ShippedToolFacts system;
  platform::linuxos::LinuxRegistry registry(dir.file("user.db"), dir.file("machine.db"));

  auto vars = app::buildEnvironment(system, registry);
  ASSERT_NE(vars, nullptr);
  EXPECT_EQ(vars->ToolDir, TM_BIN_DIR "/");
  EXPECT_TRUE(app::passesVersionCheck(vars->Version));
  EXPECT_EQ(vars->LanguageFile, "english.lng");
  EXPECT_EQ(app::lookupText(*vars, "24001"), "Task Manager");
  EXPECT_FALSE(vars->TempDir.empty());
  EXPECT_EQ(vars->TempDir.back(), '/');

  // The first start stored its choices; a second start reads them back unchanged.
  auto suite = registry.openKey(platform::Hive::CurrentUser, app::kSuiteKey, false);
  ASSERT_NE(suite, nullptr);
  EXPECT_EQ(suite->readString("Language"), "english.lng");
  auto settings = registry.openKey(platform::Hive::CurrentUser, app::kSuiteSettingsKey, false);
  ASSERT_NE(settings, nullptr);
  settings->writeNumber("BackupsMax", 12);
  auto again = app::buildEnvironment(system, registry);
  EXPECT_EQ(again->BackupsMax, 12);
  EXPECT_EQ(again->BackupsDelete, 1);
}

TEST(Startup, CorruptUserStoreStartsWithDefaultsAndKeepsTheFile) {
  testsupport::TempDir dir;
  const std::string garbage = "this is not a settings database\n";
  dir.write("user.db", garbage);
  ShippedToolFacts system;
  platform::linuxos::LinuxRegistry registry(dir.file("user.db"), dir.file("machine.db"));

  testing::internal::CaptureStderr();
  std::unique_ptr<app::Environment> vars;
  EXPECT_NO_THROW(vars = app::buildEnvironment(system, registry));
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(vars, nullptr);
  // The suite key cannot be opened: English, and the suite settings stay 0.
  EXPECT_EQ(vars->LanguageFile, "english.lng");
  EXPECT_EQ(app::lookupText(*vars, "24001"), "Task Manager");
  EXPECT_EQ(vars->BackupsMax, 0);
  EXPECT_NE(said.find(dir.file("user.db")), std::string::npos) << said;
  EXPECT_EQ(system.readFile(dir.file("user.db"), 1024), garbage);
  // The machine's hive is a store of its own and keeps working.
  auto machine = registry.openKey(platform::Hive::LocalMachine, "Software\\Test", true);
  ASSERT_NE(machine, nullptr);
  machine->writeString("kept", "yes");
  EXPECT_EQ(machine->readString("kept"), "yes");
}

}  // namespace
