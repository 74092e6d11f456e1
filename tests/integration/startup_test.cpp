// SPDX-License-Identifier: MIT
// Start-up on the real backend: the environment record built from the shipped files in
// build/bin, the text catalogue loaded, settings written to a store in a temporary folder.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/sqlite_registry.h"
#include "platform/posix/xdg_folders.h"
#include "support/test_support.h"

namespace {

// The real folders, except that the running executable is the shipped tool, so that the tool's
// folder is build/bin with its languages and data.
class ShippedToolFolders final : public platform::posix::XdgFolders {
 public:
  std::string executablePath() override { return TM_BIN_DIR "/tasksmanager"; }
};

TEST(Startup, RecordAndCatalogueFromTheShippedFiles) {
  testsupport::TempDir dir;
  ShippedToolFolders folders;
  platform::posix::PosixFileSystem files;
  platform::posix::SqliteRegistry registry(dir.file("user.db"), dir.file("machine.db"));

  auto vars = base::buildEnvironment(folders, files, registry);
  ASSERT_NE(vars, nullptr);
  EXPECT_EQ(vars->toolDir, TM_BIN_DIR "/");
  EXPECT_TRUE(base::passesVersionCheck(vars->version));
  EXPECT_EQ(base::lookupText(*vars, "24001"), "Task Manager");
  EXPECT_FALSE(vars->tempDir.empty());
  EXPECT_EQ(vars->tempDir.back(), '/');

  // The first start stored its choices; a second start reads them back unchanged.
  auto suite = registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, false);
  ASSERT_NE(suite, nullptr);
  EXPECT_EQ(suite->readString("Language"), "english.lng");
  auto settings = registry.openKey(platform::Hive::CurrentUser, base::kSuiteSettingsKey, false);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->readNumber("BackupsMax"), 60);
  settings->writeNumber("BackupsMax", 12);
  auto again = base::buildEnvironment(folders, files, registry);
  EXPECT_EQ(base::lookupText(*again, "24001"), "Task Manager");
  EXPECT_EQ(settings->readNumber("BackupsMax"), 12);
  EXPECT_EQ(settings->readNumber("BackupsDelete"), 1);
  EXPECT_EQ(suite->readString("Language"), "english.lng");
}

// The listing's and the exporter's record: read from a store that does not exist yet, it leaves
// no file behind, not even the store's folder.
TEST(Startup, AReadOnlyRecordCreatesNoSettingsFile) {
  testsupport::TempDir dir;
  ShippedToolFolders folders;
  platform::posix::PosixFileSystem files;
  const std::string user = dir.file("settings/user.db");
  platform::posix::SqliteRegistry registry(user, dir.file("settings/machine.db"));

  auto vars = base::buildEnvironment(folders, files, registry, base::SettingsAccess::ReadOnly);
  ASSERT_NE(vars, nullptr);
  EXPECT_EQ(base::lookupText(*vars, "24001"), "Task Manager");
  EXPECT_FALSE(files.directoryExists(dir.file("settings")));
  EXPECT_EQ(registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, false), nullptr);
}

TEST(Startup, CorruptUserStoreStartsWithDefaultsAndKeepsTheFile) {
  testsupport::TempDir dir;
  const std::string garbage = "this is not a settings database\n";
  dir.write("user.db", garbage);
  ShippedToolFolders folders;
  platform::posix::PosixFileSystem files;
  platform::posix::SqliteRegistry registry(dir.file("user.db"), dir.file("machine.db"));

  testing::internal::CaptureStderr();
  std::unique_ptr<base::Environment> vars;
  EXPECT_NO_THROW(vars = base::buildEnvironment(folders, files, registry));
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(vars, nullptr);
  // The suite key cannot be opened: English.
  EXPECT_EQ(base::lookupText(*vars, "24001"), "Task Manager");
  EXPECT_EQ(registry.openKey(platform::Hive::CurrentUser, base::kSuiteSettingsKey, false), nullptr);
  EXPECT_NE(said.find(dir.file("user.db")), std::string::npos) << said;
  EXPECT_EQ(files.readFile(dir.file("user.db"), 1024), garbage);
  // The machine's hive is a store of its own and keeps working.
  auto machine = registry.openKey(platform::Hive::LocalMachine, "Software\\Test", true);
  ASSERT_NE(machine, nullptr);
  machine->writeString("kept", "yes");
  EXPECT_EQ(machine->readString("kept"), "yes");
}

}  // namespace
