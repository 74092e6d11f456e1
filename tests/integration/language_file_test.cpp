// SPDX-License-Identifier: MIT
// The stored language on the real backend: names that reach out of the language folder, and
// files in it that would block the start (a FIFO without a writer) or never end (a device).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "platform/linux/linux_proc_folders.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/sqlite_registry.h"
#include "support/test_support.h"

namespace {

using ::testing::HasSubstr;

TEST(LanguageFile, OnlyARegularFileOfTheLanguageFolderIsRead) {
  testsupport::TempDir dir;
  dir.write("tool/languages/english.lng", "24006=End Process\n");
  dir.write("tool/languages/german.lng", "24006=Prozess beenden\n");
  dir.write("tool/outside.lng", "24006=Outside\n");
  dir.write("tool/languages/huge.lng", "24006=Huge\n" + std::string(std::size_t{2} << 20, '#'));
  dir.write("tool/languages/folder.lng/inner", "");
  const std::string languages = dir.file("tool/languages/");
  ASSERT_EQ(::mkfifo((languages + "pipe.lng").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (languages + "zero.lng").c_str()), 0);

  const struct {
    std::string language;
    std::string expectedFile;
    std::string text;
  } cases[] = {
      {"german.lng", "german.lng", "Prozess beenden"},
      {"../outside.lng", "english.lng", "End Process"},
      {dir.file("tool/outside.lng"), "english.lng", "End Process"},
      {"/dev/zero", "english.lng", "End Process"},
      {"pipe.lng", "english.lng", "End Process"},
      {"zero.lng", "english.lng", "End Process"},
      {"huge.lng", "english.lng", "End Process"},
      {"folder.lng", "english.lng", "End Process"},
  };
  platform::posix::PosixFileSystem files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    testsupport::TempDir store;
    platform::posix::SqliteRegistry registry(store.file("user.db"), store.file("machine.db"));
    registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, true)
        ->writeString("Language", c.language);
    base::Environment vars;
    vars.toolDir = dir.file("tool/");
    vars.syntax = platform::linuxos::LinuxProcFolders().pathSyntax();

    testing::internal::CaptureStderr();
    base::loadTextCatalogue(vars, files, registry);
    const std::string said = testing::internal::GetCapturedStderr();

    // A language that cannot be used is replaced by English in the store as well.
    EXPECT_EQ(registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, false)
                  ->readString("Language"),
              c.expectedFile);
    EXPECT_EQ(base::lookupText(vars, "24006"), c.text);
    const bool fellBack = c.expectedFile != c.language;
    EXPECT_EQ(vars.notices.size(), fellBack ? 1u : 0u);
    if (fellBack && !vars.notices.empty()) {
      EXPECT_THAT(vars.notices[0], HasSubstr(c.language));
      EXPECT_THAT(said, HasSubstr(vars.notices[0]));
    }
  }
}

}  // namespace
