// SPDX-License-Identifier: MIT
#include "sampling/process_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_process_source.h"

namespace {

using platform::fake::FakeFolders;
using sampling::DetailRow;
using sampling::kFileSectionPicture;
using sampling::kNoPicture;
using sampling::kProcessSectionPicture;

// Checks the caption and value rows that describe a process and its program file, the text for an
// amount of memory, and the list of a process's modules. The fixture's tests first fill the row
// list and the fake sources, then build the rows for one process id from them and compare the
// whole list or look up single captions. The captions come from the numbered texts set here, so an
// expected caption has to match its text.
base::Environment catalogue() {
  base::Environment vars;
  vars.englishTexts = {"24035=Process",
                       "24036=Process ID",
                       "24037=File Name",
                       "24038=Command Line",
                       "24039=Folder",
                       "24040=Threads",
                       "24041=Priority",
                       "24025=High",
                       "24027=Normal",
                       "24042=Memory Usage",
                       "24043=Start Time",
                       "24044=Parent Process",
                       "24045=File",
                       "24046=File Type",
                       "24047=Company",
                       "24048=Description",
                       "24049=File Version",
                       "24050=Internal Name",
                       "24051=Copyright",
                       "24052=Trademarks",
                       "24053=Original File Name",
                       "24054=Product Name",
                       "24055=Product Version",
                       "24056=Comments",
                       "24064=Service",
                       "24205=Integrity"};
  vars.syntax = FakeFolders::linuxSyntax();
  return vars;
}

// GoogleTest makes a new fixture object for each test, so the row list and the fakes start empty
// and ids such as 50 or 300 can be used again.
class ProcessDetailsTest : public ::testing::Test {
 protected:
  // Tests change the returned record after the call, and one still reads it after a further add,
  // so appending to the list must leave earlier records where they are.
  sampling::ProcessRecord& add(std::uint32_t id, std::uint32_t parent, const std::string& exePath) {
    sampling::ProcessRecord& row = rows_.append();
    row.processId = id;
    row.parentProcessId = parent;
    row.exePath = exePath;
    // For "/usr/bin/vim" the last slash is at 8 and the name starts at 9. A name without a slash
    // works too: rfind gives npos, adding 1 wraps to 0, and the whole string is taken, as for
    // "System Idle Process".
    row.exeName = exePath.substr(exePath.rfind('/') + 1);
    row.programPath = row.exePath;
    row.programName = row.exeName;
    row.name = row.exeName;
    row.threadCount = 1;
    row.priorityBase = 8;
    // The program file has to exist for the File section to appear; a test of a vanished program
    // removes it again after this call.
    fileSystem_.addFile(exePath, "");
    return row;
  }

  // Builds the rows afresh at each call, so a change to the fakes shows in the next one. add()
  // fills the row list but not processes_; a test that needs the process source to know a process
  // adds it there itself.
  std::vector<DetailRow> rowsOf(std::uint32_t id) {
    return sampling::generalInformationRows(rows_, id,
                                            {fileSystem_, files_, vars_, ",", processes_});
  }

  // Gives the first row with the caption, or null. The pointer leads into the given vector: with a
  // temporary from rowsOf() it is good only until the end of the same full expression, so a result
  // that is kept needs a named vector.
  static const DetailRow* find(const std::vector<DetailRow>& rows, const std::string& caption) {
    for (const DetailRow& row : rows) {
      if (row.caption == caption) return &row;
    }
    return nullptr;
  }

  platform::fake::FakeFileSystem fileSystem_;
  platform::fake::FakeFileInfoSource files_;
  base::Environment vars_ = catalogue();
  sampling::ProcessList rows_;
  platform::fake::FakeProcessSource processes_;
};

TEST_F(ProcessDetailsTest, AProcessWithItsParentGivesAllRowsInOrder) {
  sampling::ProcessRecord& shell = add(40, 1, "/usr/bin/bash");
  // The name differs from the executable's name here, so that the parent's text shows both parts:
  // the name, then "bash" in brackets.
  shell.name = "GNU Bourne-Again SHell";
  sampling::ProcessRecord& editor = add(4711, 40, "/usr/bin/vim");
  editor.commandLine = "notes.txt";
  editor.threadCount = 3;
  editor.priorityBase = 13;
  editor.memUsage = 12345678;
  editor.startedText = "2024-01-01 09:30:00";
  platform::FileVersionInfo info;
  info.companyName = "Debian Vim Maintainers";
  info.fileDescription = "Vi IMproved";
  info.fileVersion = "2:9.0";
  info.internalName = "vim";
  info.legalCopyright = "Copyright Bram Moolenaar";
  info.originalFileName = "vim";
  info.productName = "Vim";
  info.productVersion = "2:9.0";
  info.comments = "https://www.vim.org/";
  files_.setVersionInfo("/usr/bin/vim", info);
  // Type names are looked up by extension, and "vim" has none, hence the empty key.
  files_.setTypeName("", "Program");

  // The whole list is compared, so order counts as well. An empty row parts the two sections,
  // Trademarks stays with an empty value although nothing was set for it, and no Integrity row
  // follows, as this process has no finding. The memory figure is 12345678 / 1048576 = 11.77,
  // rounded to 11.8.
  const std::vector<DetailRow> expected = {
      {"Process", kProcessSectionPicture, ""},
      {"Process ID", kNoPicture, "4711"},
      {"File Name", kNoPicture, "vim"},
      {"Command Line", kNoPicture, "notes.txt"},
      {"Folder", kNoPicture, "/usr/bin/"},
      {"Threads", kNoPicture, "3"},
      {"Priority", kNoPicture, "High"},
      {"Memory Usage", kNoPicture, "11.8 MiB (12,345,678 bytes)"},
      {"Start Time", kNoPicture, "2024-01-01 09:30:00"},
      {"Parent Process", kNoPicture, "GNU Bourne-Again SHell(bash)"},
      {"", kNoPicture, ""},
      {"File", kFileSectionPicture, ""},
      {"File Type", kNoPicture, "Program"},
      {"Company", kNoPicture, "Debian Vim Maintainers"},
      {"Description", kNoPicture, "Vi IMproved"},
      {"File Version", kNoPicture, "2:9.0"},
      {"Internal Name", kNoPicture, "vim"},
      {"Copyright", kNoPicture, "Copyright Bram Moolenaar"},
      {"Trademarks", kNoPicture, ""},
      {"Original File Name", kNoPicture, "vim"},
      {"Product Name", kNoPicture, "Vim"},
      {"Product Version", kNoPicture, "2:9.0"},
      {"Comments", kNoPicture, "https://www.vim.org/"},
  };
  EXPECT_EQ(rowsOf(4711), expected);
}

TEST_F(ProcessDetailsTest, AFlaggedProcessEndsTheFileSectionWithItsFinding) {
  sampling::ProcessRecord& flagged = add(50, 1, "/tmp/x/bash");
  flagged.integrity = sampling::kFindingImpostor;
  flagged.integrityReason = "impostor - named like /usr/bin/bash of package bash";
  add(51, 1, "/usr/bin/sleep");
  const std::vector<DetailRow> rows = rowsOf(50);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), (DetailRow{"Integrity", kNoPicture, flagged.integrityReason}));
  // A process without a finding gets no Integrity row at all, not one with an empty value.
  EXPECT_EQ(find(rowsOf(51), "Integrity"), nullptr);
}

// Without its program file there is nothing to describe: no File section, and the finding of a
// flagged process stays with the process.
TEST_F(ProcessDetailsTest, AProcessWhoseExecutableIsGoneHasNoFileSection) {
  sampling::ProcessRecord& gone = add(60, 1, "/tmp/x/miner");
  gone.integrity = sampling::kFindingImpostor;
  gone.integrityReason = "impostor";
  // Has to come after add(), which creates the file.
  fileSystem_.removeFile("/tmp/x/miner");
  const std::vector<DetailRow> rows = rowsOf(60);
  EXPECT_EQ(find(rows, "File"), nullptr);
  EXPECT_EQ(find(rows, "File Type"), nullptr);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), (DetailRow{"Integrity", kNoPicture, "impostor"}));
  // The finding follows the last process row directly, without the empty row that would part off a
  // File section. That last row is Start Time because the parent, process 1, is not in the list.
  EXPECT_EQ(rows[rows.size() - 2].caption, "Start Time");
}

// A program named by another system's path (a Windows program that wine runs) is described when
// the file information describes it for the process, its folder shown as that system spells it;
// a program of this system's paths that is gone stays undescribed whatever the source says.
TEST_F(ProcessDetailsTest, AProgramOfAnotherSystemsPathIsDescribedByTheProcesssRecord) {
  const struct {
    const char* name;
    const char* programPath;
    const char* programName;
    // The second case sets a record whose fields are all empty, which counts as no description.
    // The third names a company and still gets no File section, because its path is one of this
    // system and the file does not exist.
    const char* company;  // what the source says for the process; "" for nothing
    const char* folder;
    bool fileSection;
  } cases[] = {
      {"Windows program described", "C:\\Program Files\\Tool\\tool.exe", "tool.exe", "Prefix Tools",
       "C:\\Program Files\\Tool\\", true},
      {"Windows program undescribed", "C:\\windows\\notepad.exe", "notepad.exe", "",
       "C:\\windows\\", false},
      {"gone program of this system", "/opt/tool/tool", "tool", "Somebody", "/opt/tool/", false},
  };
  std::uint32_t id = 700;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    // The executable on disk is the same existing loader in all three cases, so the differing
    // results come from the program path set below. Were the section chosen by exePath, the second
    // and third case would have one too.
    sampling::ProcessRecord& row = add(id, 1, "/usr/lib/wine/wine64-preloader");
    row.programPath = c.programPath;
    row.programName = c.programName;
    platform::FileVersionInfo info;
    info.companyName = c.company;
    // The record is set for the process id together with the program path, and not for the path
    // alone as setVersionInfo() does.
    files_.setProcessVersionInfo(id, c.programPath, info);
    const std::vector<DetailRow> rows = rowsOf(id);
    const DetailRow* folder = find(rows, "Folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->value, c.folder);
    const DetailRow* company = find(rows, "Company");
    EXPECT_EQ(company != nullptr, c.fileSection);
    if (company != nullptr) {
      EXPECT_EQ(company->value, c.company);
    }
  }
}

TEST_F(ProcessDetailsTest, EdgeCasesOfTheProcessAndItsParent) {
  // Process 0 names itself as its parent, and that row is in the list; it must still get no Parent
  // Process row.
  add(0, 0, "System Idle Process");
  add(1, 0, "/usr/lib/systemd/systemd");
  add(300, 1, "/usr/sbin/cron.sh");
  add(301, 999, "/opt/tool/orphan.sh").memUsage = 0;  // its parent has ended
  files_.setTypeName("", "Program");
  files_.setTypeName(".sh", "Shell script");

  const auto idle = rowsOf(0);
  EXPECT_EQ(find(idle, "Parent Process"), nullptr);
  // Stops the test here if the row is missing, as the next line would otherwise follow a null
  // pointer.
  ASSERT_NE(find(idle, "File Type"), nullptr);
  EXPECT_EQ(find(idle, "File Type")->value, "Program");  // the bare name's type
  // A bare name has no folder part. The Folder row stays with an empty value, and so does Company,
  // for which no version information was set.
  EXPECT_EQ(find(idle, "Folder")->value, "");
  EXPECT_EQ(find(idle, "Company")->value, "");

  const auto child = rowsOf(300);
  // Name and executable name are equal here, and both are still written.
  EXPECT_EQ(find(child, "Parent Process")->value, "systemd(systemd)");
  EXPECT_EQ(find(child, "File Type")->value, "Shell script");

  const auto orphan = rowsOf(301);
  EXPECT_EQ(find(orphan, "Parent Process"), nullptr);
  EXPECT_EQ(find(orphan, "File Type")->value, "Shell script");
  // A use of zero keeps its row and reads "0 bytes"; it is not treated as unknown.
  EXPECT_EQ(find(orphan, "Memory Usage")->value, "0 bytes");

  // An id without a row in the list gives an empty result, without even the section captions.
  EXPECT_TRUE(rowsOf(12345).empty());
}

// A package's summary is the description a reader sees; the desktop entry's Name stays the
// product's.
TEST_F(ProcessDetailsTest, DescriptionIsTheSummaryWhereThereIsOne) {
  add(50, 1, "/usr/bin/editor");
  platform::FileVersionInfo info;
  info.fileDescription = "Text Editor";
  info.productName = "Text Editor";
  info.summary = "a small text editor";
  info.comments = "a small text editor - https://example.org";
  files_.setVersionInfo("/usr/bin/editor", info);
  // The summary goes before the file description, which is used when the summary is empty, as the
  // last expectation shows. The product name is the same in both cases.
  EXPECT_EQ(find(rowsOf(50), "Description")->value, "a small text editor");
  EXPECT_EQ(find(rowsOf(50), "Product Name")->value, "Text Editor");
  info.summary.clear();  // a Windows program's version resource
  files_.setVersionInfo("/usr/bin/editor", info);
  EXPECT_EQ(find(rowsOf(50), "Description")->value, "Text Editor");
}

// "Service" is what the process source says of the process, not a guess from its parent.
TEST_F(ProcessDetailsTest, FileTypeServiceWhenTheSourceSaysSo) {
  add(1, 0, "/usr/lib/systemd/systemd");
  add(300, 1, "/usr/sbin/cron.sh");
  add(301, 1, "/usr/bin/editor.sh");
  add(302, 300, "/usr/sbin/worker.sh");
  // All three programs end in .sh and so have a type name of their own; "Service" has to replace
  // it.
  files_.setTypeName(".sh", "Shell script");
  // 301 is a child of process 1 and no service, while 302 is a child of 300 and is one. A rule
  // that looked for process 1 as the parent would get both wrong.
  for (const auto& [id, service] : {std::pair{300u, true}, {301u, false}, {302u, true}}) {
    platform::fake::FakeProcess process;
    process.processId = id;
    process.exeFile = "x.sh";
    process.service = service;
    processes_.add(process);
  }
  const struct {
    std::uint32_t id;
    const char* type;
  } cases[] = {{300, "Service"}, {301, "Shell script"}, {302, "Service"}};
  for (const auto& c : cases) EXPECT_EQ(find(rowsOf(c.id), "File Type")->value, c.type) << c.id;
}

// Below 1024 the exact count stands alone, with "byte" for 1; from there on the scaled figure has
// one decimal and the count follows in brackets. The unit is chosen after rounding: 1048524 / 1024
// = 1023.949 stays 1023.9 KiB, while 1048575 gives 1024.0 and moves on to 1.0 MiB. TiB is the
// largest unit, so the greatest 64-bit value reads 16777216.0 TiB, its scaled part without
// thousands separators. The separators are strings, as a no-break space takes two bytes in UTF-8.
TEST(memoryUsageText, ScalesItsUnitAndKeepsTheExactCount) {
  const struct {
    std::uint64_t bytes;
    const char* thousands;
    const char* decimal;
    const char* expected;
  } cases[] = {
      {0, ",", ".", "0 bytes"},
      {1, ",", ".", "1 byte"},
      {1023, ",", ".", "1,023 bytes"},
      {1024, ",", ".", "1.0 KiB (1,024 bytes)"},
      {1536, ",", ".", "1.5 KiB (1,536 bytes)"},
      {3194880, ",", ".", "3.0 MiB (3,194,880 bytes)"},
      {1048575, ",", ".", "1.0 MiB (1,048,575 bytes)"},  // 1023.999 KiB rounds into the next unit
      {1048524, ",", ".", "1023.9 KiB (1,048,524 bytes)"},
      {12345678, ".", ",", "11,8 MiB (12.345.678 bytes)"},
      {1234567, "\u00a0", ",", "1,2 MiB (1\u00a0234\u00a0567 bytes)"},
      {5ull << 30, ",", ".", "5.0 GiB (5,368,709,120 bytes)"},
      {3ull << 40, ",", ".", "3.0 TiB (3,298,534,883,328 bytes)"},
      {18446744073709551615ull, ",", ".", "16777216.0 TiB (18,446,744,073,709,551,615 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sampling::memoryUsageText(c.bytes, c.thousands, c.decimal), c.expected) << c.bytes;
  }
}

TEST(moduleRows, LeaveOutTheExecutable) {
  platform::fake::FakeProcessSource processes;
  platform::fake::FakeProcess editor;
  editor.processId = 10;
  editor.exeFile = "vim";
  editor.executablePath = "/usr/bin/vim";
  // The first module has the path of executablePath, which marks it as the program itself; the
  // other two are what the list should keep.
  editor.modules = {{"/usr/bin/vim", 0x1000, 0x100, false},
                    {"/usr/lib/x86_64-linux-gnu/libc.so.6", 0x5000, 0x100, false},
                    {"/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", 0x9000, 0x200, false}};
  processes.add(editor);
  platform::fake::FakeProcess alone = editor;
  alone.processId = 11;
  // Leaves just the executable's own module, so nothing remains once it is left out.
  alone.modules.resize(1);
  processes.add(alone);
  platform::fake::FakeProcess hidden = editor;
  hidden.processId = 12;
  hidden.accessible = false;
  processes.add(hidden);
  const platform::PathSyntax syntax = FakeFolders::linuxSyntax();

  // The modules keep the source's order, and each name is the last part of its path.
  EXPECT_EQ(sampling::moduleRows(processes, 10, syntax),
            (std::vector<sampling::ModuleRow>{
                {"libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6", 0x5000, 0x100},
                {"ld-linux-x86-64.so.2", "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", 0x9000,
                 0x200}}));
  // A process with no other modules, one that cannot be accessed and one that does not exist all
  // give an empty list, so a caller cannot tell them apart by the result.
  EXPECT_TRUE(sampling::moduleRows(processes, 11, syntax).empty());
  EXPECT_TRUE(sampling::moduleRows(processes, 12, syntax).empty());
  EXPECT_TRUE(sampling::moduleRows(processes, 13, syntax).empty());  // gone
}

}  // namespace
