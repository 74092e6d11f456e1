// SPDX-License-Identifier: MIT
#include "sampling/exe_info.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"

namespace {

// Checks how a command line is reduced to its arguments and how a program file is described by
// icon, company and description. The fakes stand for the system: FakeProcessSource holds the
// command lines, FakeFileInfoSource the version records and icon numbers by path, by extension or
// by process. Tables cover the text and range rules, and the later tests build up one source step
// by step, so the order of their set calls matters. This syntax goes to describeExecutable, which
// makes the expected results the same on any host.
const platform::PathSyntax kLinux{"/", '/', false};

// Without quotes, the cut takes the first space and no more, so a second space stays in " 30 40".
// With quotes, it ends at the closing quote and the space after it stays. An opening quote that is
// never closed is dropped alone, and the rest is kept.
TEST(ExeInfo, StripProgramPathTable) {
  const struct {
    const char* commandLine;
    const char* arguments;
  } cases[] = {
      {"", ""},
      {"sleep", ""},
      {"sleep 30", "30"},
      {"sleep  30 40", " 30 40"},
      {"\"/opt/my app/run\" --fast", " --fast"},
      {"\"/opt/my app/run\"", ""},
      {"\"unclosed quote here", "unclosed quote here"},
      {"\"\"", ""},
      {"/usr/bin/python3 \"a b\" c", "\"a b\" c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sampling::stripProgramPath(c.commandLine), c.arguments) << c.commandLine;
  }
}

// A process that rewrote its command line into a title shows the title whole: it names no
// program to strip.
TEST(ExeInfo, CommandLineArgumentsOfAProcess) {
  // The two title rows are quoted as a whole, so stripping them like a path would leave nothing;
  // the title has to be looked at first. Its trailing space is kept.
  const struct {
    const char* commandLine;
    const char* title;
    const char* arguments;
  } cases[] = {
      {"/usr/bin/sleep 30", "", "30"},
      {"\"sshd: someone [priv]\"", "sshd: someone [priv]", "sshd: someone [priv]"},
      {"\"postgres: checkpointer \"", "postgres: checkpointer ", "postgres: checkpointer "},
      {"\"/opt/my app/run\"", "", ""},
  };
  std::uint32_t id = 9;
  for (const auto& c : cases) {
    // A new source for each row holds one process only, so id + 100 is sure to be unknown.
    platform::fake::FakeProcessSource processes;
    platform::fake::FakeProcess p;
    p.processId = ++id;
    p.exeFile = "program";
    p.executablePath = "/usr/bin/program";
    p.commandLine = c.commandLine;
    p.commandLineTitle = c.title;
    processes.add(p);
    EXPECT_EQ(sampling::commandLineArguments(processes, id), c.arguments) << c.commandLine;
    EXPECT_EQ(sampling::commandLineArguments(processes, id + 100), "");  // no such process
  }
}

// A path's icon number is accepted up to 100000000, an extension's also above that. 1 << 40 fits
// neither result: cut to 32 bits it would become 0, a valid index, so the range has to be checked
// on the 64-bit answer.
TEST(ExeInfo, IconIndexBoundsTable) {
  const struct {
    std::int64_t answer;
    std::int32_t byPath;
    std::int32_t byExtension;
  } cases[] = {
      {-1, -1, -1},
      {0, 0, 0},
      {7, 7, 7},
      {100000000, 100000000, 100000000},
      {100000001, -1, 100000001},
      {std::int64_t{1} << 40, -1, -1},
  };
  for (const auto& c : cases) {
    platform::fake::FakeFileInfoSource files;
    files.setIconIndexByPath("/x", c.answer);
    files.setIconIndexByExtension(".x", c.answer);
    EXPECT_EQ(sampling::iconIndexByPath(files, "/x"), c.byPath) << c.answer;
    EXPECT_EQ(sampling::iconIndexByExtension(files, ".x"), c.byExtension) << c.answer;
  }
}

TEST(ExeInfo, DescriptionFallsBackToTheExtensionIcon) {
  platform::fake::FakeFileInfoSource files;
  platform::FileVersionInfo info;
  info.companyName = "Example Maintainers";
  info.fileDescription = "An example tool";
  files.setVersionInfo("/usr/bin/tool.sh", info);
  files.setIconIndexByExtension(".sh", 4);
  // The empty extension is a key of its own; the names without an extension below get this icon.
  files.setIconIndexByExtension("", 2);

  auto d = sampling::describeExecutable(files, 100, "/usr/bin/tool.sh", kLinux);
  EXPECT_EQ(d.company, "Example Maintainers");
  EXPECT_EQ(d.description, "An example tool");
  EXPECT_EQ(d.iconIndex, 4);

  // Set only now, so that the call above had to fall back to the extension; from here the path's
  // own icon wins over 4.
  files.setIconIndexByPath("/usr/bin/tool.sh", 9);
  EXPECT_EQ(sampling::describeExecutable(files, 100, "/usr/bin/tool.sh", kLinux).iconIndex, 9);

  // A bare name (no path could be had): no version information, the icon of no extension.
  d = sampling::describeExecutable(files, 100, "kworker", kLinux);
  EXPECT_TRUE(d.company.empty());
  EXPECT_EQ(d.iconIndex, 2);
  // A dot in a folder name is no extension.
  EXPECT_EQ(sampling::describeExecutable(files, 100, "/opt/v1.2/run", kLinux).iconIndex, 2);
}

// Process 200 has a record of its own for the same path, process 100 has none and gets the host's.
// The name comes from fileDescription alone; the description falls back to the summary, which is
// why the host's has a description but an empty name.
TEST(DescribeExecutable, AsksForTheRecordAsTheProcessSeesItsFile) {
  platform::fake::FakeFileInfoSource files;
  platform::FileVersionInfo host;
  host.companyName = "Host Maintainers";
  host.summary = "the host's web server";
  files.setVersionInfo("/usr/sbin/nginx", host);
  platform::FileVersionInfo container;
  container.companyName = "Container Maintainers";
  container.fileDescription = "Web Server";
  files.setProcessVersionInfo(200, "/usr/sbin/nginx", container);

  const auto inContainer = sampling::describeExecutable(files, 200, "/usr/sbin/nginx", kLinux);
  EXPECT_EQ(inContainer.company, "Container Maintainers");
  EXPECT_EQ(inContainer.description, "Web Server");
  EXPECT_EQ(inContainer.name, "Web Server");
  const auto onHost = sampling::describeExecutable(files, 100, "/usr/sbin/nginx", kLinux);
  EXPECT_EQ(onHost.company, "Host Maintainers");
  EXPECT_EQ(onHost.description, "the host's web server");
  EXPECT_TRUE(onHost.name.empty());
  EXPECT_EQ(sampling::readVersionInfo(files, 200, "/usr/sbin/nginx").companyName,
            "Container Maintainers");
  // Without a process id the host's record is read, even though a process has its own for this
  // path.
  EXPECT_EQ(sampling::readVersionInfo(files, "/usr/sbin/nginx").companyName, "Host Maintainers");
}

}  // namespace
