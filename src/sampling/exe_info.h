// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_info_source.h"
#include "platform/path_syntax.h"
#include "platform/process_source.h"

namespace sampling {

using platform::FileVersionInfo;

/// Icon indexes above this count as no icon: the system answers such values for files it could
/// not place in its image list.
inline constexpr std::int64_t kLargestIconIndex = 100000000;

/// The version information of a file; an empty record when it has none. Any thread.
FileVersionInfo readVersionInfo(platform::FileInfoSource& files, const std::string& path,
                                std::string_view extraKey = {});

/// The version information of the file at `path` as process `processId` sees it (see
/// `FileInfoSource::readProcessVersionInfo`); an empty record when it has none. Any thread.
FileVersionInfo readVersionInfo(platform::FileInfoSource& files, std::uint32_t processId,
                                const std::string& path, std::string_view extraKey = {});

/// The catalogue index of a file's small icon; -1 for none (no answer, or an index above
/// `kLargestIconIndex`). 0 is an icon like any other. Any thread.
std::int32_t iconIndexByPath(platform::FileInfoSource& files, const std::string& path);

/// The catalogue index of the small icon of files with `extension` (dot included, may be empty);
/// -1 for none. Any thread.
std::int32_t iconIndexByExtension(platform::FileInfoSource& files, const std::string& extension);

/// The line that tells a reader what the file is: the version information's `Summary` (on
/// Linux a package's summary), else its `fileDescription`.
std::string descriptionText(const FileVersionInfo& info);

/// What a new row learns about its executable once, when it is created.
struct ExecutableDescription {
  std::string company;
  std::string description;  ///< for the reader, see `descriptionText`
  std::string name;         ///< what the version information names the program (FileDescription)
  std::string application;  ///< the sandboxed application the process runs, if any
  std::int32_t iconIndex = -1;
};

/// How the system presents the program at `exePath` run with `arguments` (a row's command-line
/// arguments, as `commandLineArguments` gives them): `FileInfoSource::describeProgram` over
/// their words. An icon index above `kLargestIconIndex` is none. Any thread.
platform::ProgramPresentation presentProgram(platform::FileInfoSource& files,
                                             const std::string& exePath,
                                             std::string_view arguments);

/// Company, description, name and icon of the executable at `exePath` that process `processId`
/// runs with `arguments`: the version information as the process sees it; the name and icon that
/// `presentProgram` gives, else the version information's name and the file's icon, else the icon
/// of its extension (a sandboxed application keeps its own name). Any thread.
ExecutableDescription describeExecutable(platform::FileInfoSource& files, std::uint32_t processId,
                                         const std::string& exePath,
                                         const platform::PathSyntax& syntax,
                                         std::string_view arguments = {});

/// The arguments of a command line with the program path stripped: a quoted program loses
/// everything up to its closing quote (the blank before the arguments stays); an unquoted one
/// loses everything up to the first blank; a program alone leaves nothing.
std::string stripProgramPath(std::string_view commandLine);

/// The command-line arguments of a running process (its command line, program path stripped);
/// for a process that rewrote its command line into a title, the whole title; empty when the
/// command line cannot be read. Any thread.
std::string commandLineArguments(platform::ProcessSource& processes, std::uint32_t processId);

}  // namespace sampling
